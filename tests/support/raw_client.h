// A test client that speaks HTTP/1.1 on one connection as the test tells
// it: raw bytes out, answers read one at a time, every wait bounded.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include "support/http_client.h"

namespace testsupport {

class RawClient {
 public:
  explicit RawClient(int port, const std::string& host = "127.0.0.1");
  bool Connected() const { return connected_; }
  // Writes all bytes; false when the connection failed first.
  bool Send(std::string_view bytes);
  // Reads one answer (its body as its head says; none for an answer to
  // HEAD). status 0 when none arrived within the limit.
  HttpAnswer Answer(bool to_head = false, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Reads and drops until the server ends the connection; false when it is
  // still open after the limit. got receives what arrived.
  bool Closed(std::chrono::milliseconds limit = std::chrono::seconds(10), std::string* got = nullptr);
  // Ends the sending side (the peer reads an end of stream).
  void EndSend();
  void Close();

 private:
  boost::asio::io_context ioc_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buf_;
  bool connected_ = false;
};

}  // namespace testsupport
