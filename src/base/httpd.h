// A small HTTP/1.1 server on Boost.Beast. Each connection is served on its
// own thread, with blocking-style handler code; every socket operation runs
// on the connection's own io_context so that time limits and a cut-off from
// Stop still apply to it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/io.h"

namespace base {

class HttpConn;

// One request as a handler sees it. The body is read on demand.
class HttpRequest {
 public:
  const std::string& Method() const { return method_; }
  const std::string& Path() const { return path_; }          // without the query
  const std::string& RawQuery() const { return raw_query_; }  // after "?", undecoded
  // The value of a header (names matched ignoring case), "" when missing.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // The first header of that name exactly as sent: only the blanks between
  // the colon and the value are dropped, trailing ones are kept.
  std::string RawHeader(std::string_view name) const;
  // The peer's address as "host:port" ("[v6]:port" for IPv6, with a zone
  // "%…" when the address has one). IPv4 peers on a dual-stack socket are
  // shown in their plain IPv4 form.
  const std::string& RemoteAddr() const { return remote_; }
  // The request body, decoded from chunked transfer coding if needed.
  Reader& Body();
  bool BodyDone() const;

 private:
  friend class HttpConn;
  explicit HttpRequest(HttpConn* c) : conn_(c) {}
  HttpConn* conn_;
  std::string method_, path_, raw_query_, remote_, raw_head_;
};

class HttpResponse {
 public:
  void SetHeader(std::string_view name, std::string_view value);
  // A complete answer with a known length. Returns false when it could not
  // be written (the connection is then closed).
  bool Send(int status, std::string_view content_type, std::string_view body);
  bool SendEmpty(int status);
  // A streamed answer in chunked transfer coding: StartStream, Write…,
  // FinishStream. After a failure the stream must be abandoned.
  Status StartStream(int status);
  Status Write(const char* p, size_t n);
  Status FinishStream();
  // Closes the connection without completing the answer, so the peer sees
  // a cut-off response.
  void Abort();
  bool Started() const { return started_; }

 private:
  friend class HttpConn;
  explicit HttpResponse(HttpConn* c) : conn_(c) {}
  HttpConn* conn_;
  bool started_ = false;
  bool aborted_ = false;
};

using HttpHandler = std::function<void(HttpRequest&, HttpResponse&)>;

struct HttpServerOptions {
  std::chrono::milliseconds header_timeout{15000};  // reading a request's headers
  std::chrono::milliseconds idle_timeout{60000};    // waiting for the next request
  size_t max_header_bytes = 1 << 20;
};

class HttpServer {
 public:
  HttpServer(HttpHandler handler, HttpServerOptions opts = {});
  ~HttpServer();
  // Listens on every IPv4 and IPv6 address (address "" ) or the given one
  // and serves on background threads. Port 0 picks a free port.
  Status Listen(const std::string& address, int port);
  int Port() const;
  // Closes the listener and cuts off every open connection; waits until
  // the connections have ended or the limit has passed.
  void Close(std::chrono::milliseconds wait = std::chrono::seconds(30));
  int OpenConnections() const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace base
