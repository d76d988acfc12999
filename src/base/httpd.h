// A small HTTP/1.1 server on Boost.Beast.
//
// A few I/O threads accept connections and read request heads
// asynchronously; each complete head is handed to a bounded pool of handler
// threads, where handlers keep a blocking style: reading the body and
// writing the answer are asynchronous operations on the shared I/O threads
// that the handler waits for, each with its own time limit. What a peer can
// make the server hold is bounded: the number of connections, the memory
// of each head and of all heads together, the handler threads.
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
  // The request body, decoded from chunked transfer coding if needed. A
  // read that waits longer than the body limit of silence fails (kTimeout);
  // a connection cut off by Close fails with kCanceled.
  Reader& Body();
  bool BodyDone() const;

 private:
  friend class HttpConn;
  explicit HttpRequest(HttpConn* c) : conn_(c) {}
  HttpConn* conn_;
  std::string method_, path_, raw_query_, remote_;
};

// The answer to one request. A HEAD request gets the same head as a GET
// would, without the body.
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

// Runs on a handler thread, never on an I/O thread; the request and the
// response are valid until it returns. An exception from it becomes a 500
// answer (or a closed connection once the answer has begun). A handler that
// answers before it has read the whole body gets a lingering close: the
// server stops sending, reads on and drops what comes (bounded in time and
// amount), then closes, so that the answer reaches the peer instead of a
// reset.
using HttpHandler = std::function<void(HttpRequest&, HttpResponse&)>;

struct HttpServerOptions {
  std::chrono::milliseconds header_timeout{15000};  // reading a request's head
  std::chrono::milliseconds idle_timeout{60000};    // waiting for the next request
  // Silence while a body is read or an answer written: no byte moving for
  // this long ends the transfer.
  std::chrono::milliseconds body_timeout{120000};
  size_t max_header_bytes = 1 << 20;  // one head; more is answered 431
  size_t header_budget = 32 << 20;    // all heads being read; past it 503
  size_t max_connections = 512;       // past it a new connection gets 503 and is closed
  size_t max_handlers = 64;           // handler threads; further requests wait for one
  int io_threads = 2;
  // The lingering close after an answer given before the body was read.
  std::chrono::milliseconds linger_time{10000};
  size_t linger_bytes = 16 << 20;
};

class HttpServer {
 public:
  HttpServer(HttpHandler handler, HttpServerOptions opts = {});
  ~HttpServer();
  // Listens on every IPv4 and IPv6 address (address "") or the given one
  // and serves on background threads. Port 0 picks a free port. Call once.
  Status Listen(const std::string& address, int port);
  int Port() const;
  // Closes the listener and every connection that waits for or sends a
  // request; a handler that has its whole request may still write its
  // answer. Waits until every connection has ended or the limit has
  // passed, then cuts off what is left. Threads and descriptors are
  // released once the last handler has returned (at once when all ended
  // within the limit). Safe to call more than once, also from a handler.
  void Close(std::chrono::milliseconds wait = std::chrono::seconds(30));
  int OpenConnections() const;

  struct State;

 private:
  std::shared_ptr<State> st_;
};

}  // namespace base
