#include "base/netutil.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>

namespace base {

Error FromAsio(const boost::system::error_code& ec) {
  ErrKind kind = ErrKind::kPlain;
  if (ec == boost::asio::error::eof) kind = ErrKind::kEOF;
  else if (ec == boost::beast::error::timeout || ec == boost::asio::error::timed_out)
    kind = ErrKind::kTimeout;
  std::string text = ec.category() == boost::system::system_category()
                         ? SysErrorText(ec.value())
                         : ec.message();
  return Error(text, kind, ec.value());
}

std::string EndpointText(const boost::asio::ip::address& a, uint16_t port) {
  if (a.is_v6() && a.to_v6().is_v4_mapped())
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string() +
           ":" + std::to_string(port);
  if (a.is_v6()) return "[" + a.to_string() + "]:" + std::to_string(port);
  return a.to_string() + ":" + std::to_string(port);
}

bool SplitHostPort(const std::string& hp, std::string& host, std::string& port) {
  auto colon = hp.rfind(':');
  if (colon == std::string::npos) return false;
  host = hp.substr(0, colon);
  port = hp.substr(colon + 1);
  if (!host.empty() && host.front() == '[') {
    if (host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return false;  // an IPv6 literal must be in brackets
  }
  return true;
}

std::optional<boost::asio::ip::address> ParseIP(const std::string& s) {
  if (s.find('%') != std::string::npos) return std::nullopt;
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(s, ec);
  if (ec) return std::nullopt;
  return a;
}

}  // namespace base
