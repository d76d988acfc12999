#include "support/http_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/text.h"

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

HttpAnswer Http(int port, const HttpCall& call) {
  HttpAnswer out;
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(call.timeout);
  boost::system::error_code ec;
  bool done = false;
  stream.async_connect(tcp::endpoint(asio::ip::make_address(call.host), port),
                       [&](boost::system::error_code e) { ec = e; done = true; });
  ioc.run();
  if (ec) {
    out.error = ec.message();
    return out;
  }
  http::request<http::string_body> req{http::string_to_verb(call.method), call.target, 11};
  if (req.method() == http::verb::unknown) req.method_string(call.method);
  req.set(http::field::host, call.host);
  for (auto& [k, v] : call.headers) req.set(k, v);
  req.body() = call.body;
  if (call.chunked) req.chunked(true);
  else if (!call.body.empty() || call.method == "POST") req.prepare_payload();
  beast::flat_buffer buf;
  http::response_parser<http::string_body> res;
  res.body_limit(boost::none);
  http::request_serializer<http::string_body> sr{req};
  auto read_answer = [&](boost::system::error_code e, size_t) {
    if (e) {
      // The server may answer before it read the whole body; read anyway.
      out.error = e.message();
    }
    http::async_read(stream, buf, res, [&](boost::system::error_code e2, size_t) { ec = e2; });
  };
  ioc.restart();
  if (call.before_body) {
    http::async_write_header(stream, sr, [&](boost::system::error_code e, size_t n) {
      if (e) return read_answer(e, n);
      call.before_body();
      http::async_write(stream, sr, read_answer);
    });
  } else {
    http::async_write(stream, sr, read_answer);
  }
  ioc.run();
  if (ec) {
    out.error = ec.message();
    return out;
  }
  auto& m = res.get();
  out.status = m.result_int();
  out.body = m.body();
  for (auto& f : m) out.headers[base::ToLower(std::string(f.name_string()))] = std::string(f.value());
  return out;
}

std::string RawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout,
                        std::atomic<bool>* connected, bool* timed_out) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(timeout);
  std::string got;
  std::array<char, 65536> chunk;
  boost::system::error_code end;
  std::function<void()> read_more = [&] {
    stream.async_read_some(asio::buffer(chunk), [&](boost::system::error_code e, size_t n) {
      got.append(chunk.data(), n);
      if (!e) read_more();
      else end = e;
    });
  };
  stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                       [&](boost::system::error_code e) {
                         end = e;
                         if (e) return;
                         if (connected) *connected = true;
                         read_more();
                         asio::async_write(stream, asio::buffer(bytes),
                                           [&](boost::system::error_code, size_t) {});
                       });
  ioc.run();
  if (timed_out) *timed_out = end == beast::error::timeout;
  return got;
}

}  // namespace testsupport
