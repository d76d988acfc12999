#include "support/raw_client.h"

#include <boost/beast/http.hpp>

#include "base/text.h"

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

RawClient::RawClient(int port, const std::string& host) : stream_(ioc_) {
  boost::system::error_code ec;
  stream_.socket().connect(tcp::endpoint(asio::ip::make_address(host), static_cast<unsigned short>(port)), ec);
  connected_ = !ec;
}

bool RawClient::Send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(stream_.socket(), asio::buffer(bytes.data(), bytes.size()), ec);
  return !ec;
}

HttpAnswer RawClient::Answer(bool to_head, std::chrono::milliseconds limit) {
  HttpAnswer out;
  http::response_parser<http::string_body> p;
  p.body_limit(boost::none);
  p.skip(to_head);
  boost::system::error_code ec = asio::error::timed_out;
  stream_.expires_after(limit);
  http::async_read(stream_, buf_, p, [&](boost::system::error_code e, size_t) { ec = e; });
  ioc_.restart();
  ioc_.run();
  if (ec) {
    out.error = ec.message();
    return out;
  }
  auto& m = p.get();
  out.status = m.result_int();
  out.body = m.body();
  for (auto& f : m) out.headers[base::ToLower(std::string(f.name_string()))] = std::string(f.value());
  return out;
}

bool RawClient::Closed(std::chrono::milliseconds limit, std::string* got) {
  bool closed = false;
  std::array<char, 65536> chunk;
  if (got) got->assign(static_cast<const char*>(buf_.data().data()), buf_.size());
  buf_.consume(buf_.size());
  stream_.expires_after(limit);
  std::function<void()> more = [&] {
    stream_.async_read_some(asio::buffer(chunk), [&](boost::system::error_code e, size_t n) {
      if (got) got->append(chunk.data(), n);
      if (!e) return more();
      closed = e != beast::error::timeout;
    });
  };
  more();
  ioc_.restart();
  ioc_.run();
  return closed;
}

void RawClient::EndSend() {
  boost::system::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
}

void RawClient::Close() {
  boost::system::error_code ec;
  stream_.socket().close(ec);
}

}  // namespace testsupport
