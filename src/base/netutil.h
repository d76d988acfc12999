// Small network helpers shared by the servers and clients.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace base {

// An asio/system error as an Error: common network failures in Chinese
// words (connection closed, reset, timed out, refused, …), anything else
// with the system's own text (UTF-8 on Windows too). The code is kept; end
// of stream maps to ErrKind::kEOF, a message cut short to kUnexpectedEOF,
// time-outs to kTimeout, a cancelled operation to kCanceled and a closed
// socket to kClosed.
Error FromAsio(const boost::system::error_code& ec);

// "a.b.c.d:port" or "[v6]:port"; IPv4-mapped IPv6 addresses in IPv4 form.
std::string EndpointText(const boost::asio::ip::address& a, uint16_t port);

// Splits "host:port" / "[host]:port" into its host part; false when the
// text has no port.
bool SplitHostPort(const std::string& hostport, std::string& host, std::string& port);

// Parses an IP address text. Texts with a zone ("fe80::1%eth0") do not parse.
std::optional<boost::asio::ip::address> ParseIP(const std::string& s);

// Lets a listening socket rebind a port whose old connections linger
// (POSIX); nothing on Windows, where that would let others share the port.
void SetReuseAddress(intptr_t native_socket);

}  // namespace base
