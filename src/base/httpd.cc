#include "base/httpd.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/http_parse.h"
#include "base/log.h"
#include "base/netutil.h"
#include "base/sock.h"
#include "base/text.h"

namespace base {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kFirstRead = 4096;       // the first read of a head
constexpr size_t kHeadRead = 64 * 1024;   // later reads of a head
constexpr size_t kBodyRead = 64 * 1024;   // each read of a body
constexpr size_t kLingerRead = 16 * 1024;
constexpr std::chrono::milliseconds kAcceptRetry{200};
constexpr std::chrono::seconds kKeepAlive{15};
constexpr std::chrono::seconds kLingerQuiet{2};  // a lingering close ends after this much silence

const char* StatusReason(int status) {
  auto s = http::obsolete_reason(static_cast<http::status>(status));
  return s.empty() ? "Status" : s.data();
}

// A whole plain-text answer that ends the connection: the refusals the
// server makes before any handler runs.
std::string Canned(int status, std::string_view text) {
  return Sprintf("HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\n"
                 "Content-Length: %zu\r\nConnection: close\r\n\r\n",
                 status, StatusReason(status), text.size()) +
         std::string(text);
}

const char kBusyText[] = "服务繁忙，请稍后再试\n";

}  // namespace

class HttpConn;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  State(HttpHandler h, HttpServerOptions o) : handler(std::move(h)), opts(o) {}

  HttpHandler handler;  // guarded by mu; copied for each request, dropped by Close
  const HttpServerOptions opts;
  asio::io_context ioc;
  asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(ioc)};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  // On accept_strand once serving.
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> accept_retry;
  bool accept_failing = false;
  // Started by Listen, joined by Shutdown.
  std::vector<std::thread> io_threads;
  int port = 0;
  std::atomic<bool> closing{false};
  std::atomic<size_t> head_bytes{0};  // memory of the heads being read

  std::mutex mu;
  std::condition_variable ended;    // a connection ended
  std::condition_variable work_cv;  // a request was queued, or the workers stop
  // Guarded by mu:
  std::map<uint64_t, std::weak_ptr<HttpConn>> conns;  // every live connection
  uint64_t next_id = 0;
  bool closed = false;
  std::deque<std::shared_ptr<HttpConn>> queue;  // requests waiting for a handler thread
  std::vector<std::thread> workers;
  size_t idle_workers = 0;
  bool stop_workers = false;

  // Takes n bytes from the budget of head memory; false when it is spent.
  bool Charge(size_t n) {
    size_t cur = head_bytes.load();
    do {
      if (cur + n > opts.header_budget) return false;
    } while (!head_bytes.compare_exchange_weak(cur, cur + n));
    return true;
  }
  void Release(size_t n) { head_bytes -= n; }

  void AcceptNext();
  void RetryAccept(error_code ec);
  void OnAccept(error_code ec, tcp::socket s);
  void Admit(tcp::socket s);
  bool Submit(std::shared_ptr<HttpConn> c);
  void IoLoop();
  void Work();
  bool WaitEnded(std::chrono::milliseconds limit);
  void Shutdown();
};

namespace {
thread_local const HttpServer::State* tls_worker_of = nullptr;  // the server a handler thread serves
}

class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  HttpConn(std::shared_ptr<HttpServer::State> st, tcp::socket s, uint64_t id, std::string remote)
      : st_(std::move(st)), stream_(std::move(s)), id_(id), remote_(std::move(remote)),
        req_(this), res_(this) {}

  ~HttpConn() {
    if (charged_) st_->Release(charged_);
    {
      std::lock_guard<std::mutex> l(st_->mu);
      st_->conns.erase(id_);
    }
    st_->ended.notify_all();
  }

  // From the accept strand: serve the connection on its own strand.
  void Start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      boost::system::error_code ec;
      self->stream_.socket().set_option(tcp::no_delay(true), ec);
      SetKeepAlive(self->stream_.socket().native_handle(), kKeepAlive);
      self->BeginHead(true);
    });
  }

  // From Close: ends the connection unless its handler has the whole
  // request and owes the answer (and `owed_too` is false).
  void PostCut(bool owed_too) {
    asio::post(stream_.get_executor(), [self = shared_from_this(), owed_too] { self->Cut(owed_too); });
  }

  // On a handler thread.
  void Serve(const HttpHandler& handler);

  Result<size_t> ReadBody(char* p, size_t n);
  // Body bytes the socket holds already, read without waiting (0 if none).
  size_t ReadReady();
  bool SendResponse(int status, std::string_view ctype, std::string_view body, bool has_body);
  Status StartStream(int status);
  Status WriteChunk(const char* p, size_t n);
  Status FinishStream();
  void Abort();
  void AddHeader(std::string_view k, std::string_view v) { headers_.emplace_back(k, v); }
  const RequestParser& parser() const { return *parser_; }
  bool BodyDone() const { return body_done_; }

 private:
  enum class Phase { kHead, kQueued, kHandler, kLinger, kDone };

  // ---- on the connection's strand ----
  void BeginHead(bool first);
  void ContinueHead();
  void OnHeadRead(error_code ec, size_t n);
  void OnHead(size_t end);
  void Refuse(int status, std::string_view text);
  void Linger();
  void Discard();
  void AfterHandler();
  void Cut(bool owed_too);
  void CloseNow();
  void FreeRequest();
  // Adjusts this connection's share of the head budget to n bytes.
  bool Recharge(size_t n) {
    if (n > charged_ && !st_->Charge(n - charged_)) return false;
    if (n < charged_) st_->Release(charged_ - n);
    charged_ = n;
    return true;
  }
  std::string_view Buffered() const {
    return {static_cast<const char*>(buf_.data().data()), buf_.size()};
  }

  // ---- on a handler thread ----
  // Runs one asynchronous operation on the connection's strand and waits
  // for its end. start receives the completion handler.
  template <class Op>
  error_code Await(Op&& start, size_t* n = nullptr);
  bool KeepAlive() const {
    return keep_alive_ && body_done_ && !cut_ && !closing_ && !st_->closing;
  }
  Status SendContinue();
  Error BodyError(error_code ec) const;
  Result<size_t> BodyFail(Error e) {
    failed_ = true;
    body_err_ = e;
    return Fail(std::move(e));
  }
  template <class Fields>
  void ApplyHeaders(Fields& f) {
    for (auto& [k, v] : headers_) f.set(k, v);
  }

  std::shared_ptr<HttpServer::State> st_;
  beast::tcp_stream stream_;
  const uint64_t id_;
  const std::string remote_;
  beast::flat_buffer buf_;
  std::unique_ptr<RequestParser> parser_;
  size_t charged_ = 0;    // head budget held (strand, or the handler thread while it runs)
  size_t scanned_ = 0;    // head bytes already searched for the empty line
  bool begun_ = false;    // the head has its first byte
  Clock::time_point deadline_;
  Clock::time_point linger_end_;
  size_t linger_left_ = 0;

  std::atomic<Phase> phase_{Phase::kHead};
  std::atomic<bool> cut_{false};       // Close ended the connection
  // Held by a handler reading the socket directly and by a cut closing it
  // while the handler runs, so the read never meets a closed descriptor.
  std::mutex sock_mu_;
  std::atomic<bool> closing_{false};   // Close let an owed answer go out
  std::atomic<bool> body_done_{false};
  // Per request, set on the strand before the handler runs, then the
  // handler thread's.
  bool keep_alive_ = false;
  bool expect_continue_ = false;
  bool head_only_ = false;  // a HEAD request
  bool failed_ = false;     // a read or write failed
  bool aborted_ = false;
  bool streamed_ = false;
  std::optional<Error> body_err_;
  std::vector<std::pair<std::string, std::string>> headers_;

  friend class HttpRequest;
  friend class HttpResponse;
  HttpRequest req_;
  HttpResponse res_;
  class BodyReader : public Reader {
   public:
    explicit BodyReader(HttpConn* c) : c_(c) {}
    Result<size_t> Read(char* p, size_t n) override { return c_->ReadBody(p, n); }

   private:
    HttpConn* c_;
  } body_{this};
};

// ---- request / response facades ----

std::string HttpRequest::Header(std::string_view name) const {
  const std::string* v = conn_->parser().Field(name);
  return v ? *v : "";
}

bool HttpRequest::HasHeader(std::string_view name) const {
  return conn_->parser().Field(name) != nullptr;
}

std::string HttpRequest::RawHeader(std::string_view name) const {
  return conn_->parser().RawField(name);
}

Reader& HttpRequest::Body() { return conn_->body_; }
bool HttpRequest::BodyDone() const { return conn_->BodyDone(); }

void HttpResponse::SetHeader(std::string_view name, std::string_view value) {
  conn_->AddHeader(name, value);
}

bool HttpResponse::Send(int status, std::string_view ctype, std::string_view body) {
  started_ = true;
  return conn_->SendResponse(status, ctype, body, true);
}

bool HttpResponse::SendEmpty(int status) {
  started_ = true;
  return conn_->SendResponse(status, "", "", false);
}

Status HttpResponse::StartStream(int status) {
  started_ = true;
  return conn_->StartStream(status);
}
Status HttpResponse::Write(const char* p, size_t n) { return conn_->WriteChunk(p, n); }
Status HttpResponse::FinishStream() { return conn_->FinishStream(); }
void HttpResponse::Abort() {
  started_ = aborted_ = true;
  conn_->Abort();
}

// ---- connection: reading heads (strand) ----

void HttpConn::BeginHead(bool first) {
  phase_ = Phase::kHead;
  // The first request's header limit counts from the accept; later ones
  // first wait up to the idle limit for their first byte.
  begun_ = first;
  scanned_ = 0;
  deadline_ = Clock::now() + (first ? st_->opts.header_timeout : st_->opts.idle_timeout);
  ContinueHead();
}

void HttpConn::ContinueHead() {
  if (cut_) return CloseNow();
  // Empty lines before a request are skipped.
  if (size_t skip = BlankLinesBefore(Buffered())) {
    buf_.consume(skip);
    scanned_ = 0;
  }
  std::string_view have = Buffered();
  if (!have.empty() && !begun_) {
    begun_ = true;
    deadline_ = Clock::now() + st_->opts.header_timeout;
  }
  if (size_t end = HeadEnd(have, scanned_)) return OnHead(end);
  scanned_ = have.size();
  const size_t max = st_->opts.max_header_bytes;
  if (have.size() > max) return Refuse(431, "431 Request Header Fields Too Large");
  size_t want = std::min(have.empty() ? kFirstRead : kHeadRead, max + 1 - have.size());
  if (buf_.capacity() - buf_.size() < want) {
    size_t cap = std::min(max + 1, std::max(buf_.size() + want, 2 * buf_.capacity()));
    if (!Recharge(cap)) return Refuse(503, kBusyText);
    buf_.reserve(cap);
  }
  stream_.expires_at(deadline_);
  stream_.async_read_some(buf_.prepare(want), [self = shared_from_this()](error_code ec, size_t n) {
    self->OnHeadRead(ec, n);
  });
}

void HttpConn::OnHeadRead(error_code ec, size_t n) {
  buf_.commit(n);
  if (!ec) return ContinueHead();
  // A peer that ends its side in the middle of a head gets a 400; time-outs
  // and resets just close.
  if (!cut_ && ec == asio::error::eof && !Buffered().empty()) return Refuse(400, "400 Bad Request");
  CloseNow();
}

void HttpConn::OnHead(size_t end) {
  parser_ = std::make_unique<RequestParser>(HttpLimits{st_->opts.max_header_bytes});
  int status = parser_->ParseHead(Buffered().substr(0, end));
  buf_.consume(end);
  if (status == 431) return Refuse(431, "431 Request Header Fields Too Large");
  if (status != 0) return Refuse(400, "400 Bad Request");
  if (buf_.capacity() > kHeadRead) buf_.shrink_to_fit();
  if (!Recharge(parser_->HeadBytes() + buf_.capacity())) return Refuse(503, kBusyText);
  stream_.expires_never();
  body_done_ = parser_->BodyDone();
  keep_alive_ = parser_->KeepAlive();
  expect_continue_ = parser_->ExpectContinue();
  head_only_ = parser_->Method() == "HEAD";
  failed_ = aborted_ = streamed_ = false;
  body_err_.reset();
  headers_.clear();
  phase_ = Phase::kQueued;
  if (!st_->Submit(shared_from_this())) CloseNow();
}

// Answers a request the server itself refuses, then closes in the lingering
// way so that the answer is not lost to a reset.
void HttpConn::Refuse(int status, std::string_view text) {
  FreeRequest();
  auto msg = std::make_shared<std::string>(Canned(status, text));
  stream_.expires_after(std::min<std::chrono::milliseconds>(st_->opts.body_timeout, std::chrono::seconds(10)));
  asio::async_write(stream_, asio::buffer(*msg), [self = shared_from_this(), msg](error_code ec, size_t) {
    if (ec) return self->CloseNow();
    self->Linger();
  });
}

// ---- connection: after the handler (strand) ----

void HttpConn::AfterHandler() {
  if (cut_ || failed_ || aborted_) return CloseNow();
  if (!body_done_) return Linger();
  if (!keep_alive_ || closing_ || streamed_ || st_->closing) return CloseNow();
  // Keep-alive: bytes of a next request may be buffered already.
  parser_.reset();
  if (buf_.capacity() > kHeadRead) buf_.shrink_to_fit();
  Recharge(buf_.capacity());
  BeginHead(false);
}

void HttpConn::Linger() {
  if (cut_) return CloseNow();
  phase_ = Phase::kLinger;
  FreeRequest();
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return CloseNow();
  linger_end_ = Clock::now() + st_->opts.linger_time;
  linger_left_ = st_->opts.linger_bytes;
  Discard();
}

void HttpConn::Discard() {
  if (cut_) return CloseNow();
  buf_.consume(buf_.size());
  stream_.expires_at(std::min(linger_end_, Clock::now() + kLingerQuiet));
  stream_.async_read_some(buf_.prepare(kLingerRead), [self = shared_from_this()](error_code ec, size_t n) {
    if (ec || n >= self->linger_left_) return self->CloseNow();
    self->linger_left_ -= n;
    self->Discard();
  });
}

void HttpConn::Cut(bool owed_too) {
  Phase ph = phase_.load();
  if (ph == Phase::kDone) return;
  if (ph == Phase::kHandler && body_done_ && !owed_too) {
    closing_ = true;
    return;
  }
  cut_ = true;
  if (ph == Phase::kQueued && phase_.compare_exchange_strong(ph, Phase::kDone)) return CloseNow();
  if (phase_.load() == Phase::kHandler) {
    // The handler's pending operation fails at once; it ends the
    // connection itself when it returns.
    std::lock_guard<std::mutex> l(sock_mu_);
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    return;
  }
  CloseNow();
}

void HttpConn::CloseNow() {
  phase_ = Phase::kDone;
  error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.close();
  FreeRequest();
}

void HttpConn::FreeRequest() {
  parser_.reset();
  buf_.consume(buf_.size());
  buf_.shrink_to_fit();
  Recharge(0);
}

// ---- connection: the handler's side ----

template <class Op>
error_code HttpConn::Await(Op&& start, size_t* n) {
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    error_code ec;
    size_t n = 0;
  };
  auto w = std::make_shared<Wait>();
  auto finish = [w](error_code ec, size_t k) {
    std::lock_guard<std::mutex> l(w->mu);
    w->ec = ec;
    w->n = k;
    w->done = true;
    w->cv.notify_all();
  };
  asio::dispatch(stream_.get_executor(), [self = shared_from_this(), &start, finish] {
    if (self->cut_) return finish(asio::error::operation_aborted, 0);
    try {
      start(finish);
    } catch (...) {
      finish(asio::error::no_memory, 0);
    }
  });
  std::unique_lock<std::mutex> l(w->mu);
  w->cv.wait(l, [&] { return w->done; });
  if (n) *n = w->n;
  return w->ec;
}

void HttpConn::Serve(const HttpHandler& handler) {
  Phase expect = Phase::kQueued;
  if (!phase_.compare_exchange_strong(expect, Phase::kHandler)) return;  // cut while queued
  if (!handler) {
    cut_ = true;
  } else {
    std::string_view target = parser_->Target();
    auto q = target.find('?');
    req_.method_ = parser_->Method();
    req_.path_ = std::string(target.substr(0, q));
    req_.raw_query_ = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
    req_.remote_ = remote_;
    res_.started_ = res_.aborted_ = false;
    try {
      handler(req_, res_);
    } catch (const std::exception& e) {
      Logf("请求 %s 处理出错: %s", req_.path_.c_str(), e.what());
      if (!res_.started_) res_.Send(500, "text/plain; charset=utf-8", "500 Internal Server Error");
      failed_ = true;
    } catch (...) {
      if (!res_.started_) res_.Send(500, "text/plain; charset=utf-8", "500 Internal Server Error");
      failed_ = true;
    }
    if (!res_.started_ && !cut_) res_.SendEmpty(200);
  }
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->AfterHandler(); });
}

Error HttpConn::BodyError(error_code ec) const {
  if (cut_) return Error("共享端已停止", ErrKind::kCanceled);
  if (ec == beast::error::timeout) {
    long long secs = std::chrono::duration_cast<std::chrono::seconds>(st_->opts.body_timeout).count();
    return Error(Sprintf("超过 %lld 秒没有收到数据", secs), ErrKind::kTimeout);
  }
  return FromAsio(ec);
}

Status HttpConn::SendContinue() {
  static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
  auto ec = Await([&](auto done) {
    stream_.expires_after(st_->opts.body_timeout);
    asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1), done);
  });
  if (ec) return Fail(BodyError(ec));
  return {};
}

Result<size_t> HttpConn::ReadBody(char* p, size_t n) {
  if (body_err_) return Fail(*body_err_);
  if (!parser_ || body_done_ || n == 0) return size_t{0};
  if (expect_continue_) {
    expect_continue_ = false;
    if (auto st = SendContinue(); !st) return BodyFail(st.error());
  }
  for (;;) {
    if (buf_.size() > 0) {
      size_t produced = 0;
      auto used = parser_->PutBody(Buffered(), p, n, produced);
      if (!used) return BodyFail(used.error());
      buf_.consume(*used);
      if (parser_->BodyDone()) body_done_ = true;
      if (produced > 0) return produced;
      if (body_done_) return size_t{0};
      if (*used > 0) continue;
    } else if (parser_->BodyDone()) {
      body_done_ = true;
      return size_t{0};
    }
    // Bytes already in the socket are taken on this thread. Handing each
    // read to an I/O thread and back costs two wake-ups, and on a busy
    // machine those waits, not the reads, set the pace of a large job.
    if (size_t got = ReadReady(); got > 0) {
      buf_.commit(got);
      continue;
    }
    size_t got = 0;
    auto ec = Await(
        [&](auto done) {
          stream_.expires_after(st_->opts.body_timeout);
          stream_.async_read_some(buf_.prepare(kBodyRead), done);
        },
        &got);
    buf_.commit(got);
    if (ec == asio::error::eof && !cut_) {
      if (auto st = parser_->PutEOF(); !st) return BodyFail(st.error());
      body_done_ = true;
      return size_t{0};
    }
    if (ec) return BodyFail(BodyError(ec));
  }
}

size_t HttpConn::ReadReady() {
  std::lock_guard<std::mutex> l(sock_mu_);
  auto& sock = stream_.socket();
  if (cut_ || !sock.is_open()) return 0;
  error_code ec;
  // Only this call reads without waiting; the server's own operations are
  // asynchronous and do not look at this mode.
  if (!sock.non_blocking()) sock.non_blocking(true, ec);
  if (ec) return 0;
  size_t got = sock.read_some(buf_.prepare(kBodyRead), ec);
  return ec ? 0 : got;
}

bool HttpConn::SendResponse(int status, std::string_view ctype, std::string_view body,
                            bool has_body) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  try {
    res.reason(StatusReason(status));
    ApplyHeaders(res);
    if (has_body && !ctype.empty()) res.set(http::field::content_type, ctype);
    if (has_body) res.body().assign(body.data(), body.size());
    res.keep_alive(KeepAlive());
    if (has_body || status != 204) res.prepare_payload();
  } catch (const std::exception& e) {
    Logf("回答 %d 出错: %s", status, e.what());
    failed_ = true;
    return false;
  }
  error_code ec;
  if (head_only_) {
    http::response_serializer<http::string_body> sr{res};
    ec = Await([&](auto done) {
      stream_.expires_after(st_->opts.body_timeout);
      http::async_write_header(stream_, sr, done);
    });
  } else {
    ec = Await([&](auto done) {
      stream_.expires_after(st_->opts.body_timeout);
      http::async_write(stream_, res, done);
    });
  }
  if (ec) {
    failed_ = true;
    return false;
  }
  return true;
}

Status HttpConn::StartStream(int status) {
  http::response<http::empty_body> res{static_cast<http::status>(status), 11};
  try {
    res.reason(StatusReason(status));
    ApplyHeaders(res);
    res.chunked(true);
    res.keep_alive(false);
  } catch (const std::exception& e) {
    failed_ = true;
    return Fail(Sprintf("回答 %d 出错: %s", status, e.what()));
  }
  streamed_ = true;
  http::response_serializer<http::empty_body> sr{res};
  auto ec = Await([&](auto done) {
    stream_.expires_after(st_->opts.body_timeout);
    http::async_write_header(stream_, sr, done);
  });
  if (ec) {
    failed_ = true;
    return Fail(BodyError(ec));
  }
  return {};
}

Status HttpConn::WriteChunk(const char* p, size_t n) {
  if (head_only_) return Fail("HEAD 请求的回答没有正文");
  if (n == 0) return {};
  auto ec = Await([&](auto done) {
    stream_.expires_after(st_->opts.body_timeout);
    asio::async_write(stream_, http::make_chunk(asio::buffer(p, n)), done);
  });
  if (ec) {
    failed_ = true;
    return Fail(BodyError(ec));
  }
  return {};
}

Status HttpConn::FinishStream() {
  if (head_only_) return {};
  auto ec = Await([&](auto done) {
    stream_.expires_after(st_->opts.body_timeout);
    asio::async_write(stream_, http::make_chunk_last(), done);
  });
  if (ec) {
    failed_ = true;
    return Fail(BodyError(ec));
  }
  return {};
}

void HttpConn::Abort() {
  aborted_ = true;
  Await([&](auto done) {
    error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
    done(error_code{}, 0);
  });
}

// ---- server ----

void HttpServer::State::AcceptNext() {
  try {
    acceptor->async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket s) {
      OnAccept(ec, std::move(s));
    });
  } catch (const std::exception&) {
    RetryAccept(asio::error::no_memory);
  }
}

// Out of descriptors, memory or buffers: the connections wait in the
// backlog while the server pauses, then it accepts again.
void HttpServer::State::RetryAccept(error_code ec) {
  if (!accept_failing) Logf("接受连接失败: %s，稍后重试", FromAsio(ec).text().c_str());
  accept_failing = true;
  accept_retry->expires_after(kAcceptRetry);
  accept_retry->async_wait([this](error_code e) {
    if (!e && acceptor->is_open()) AcceptNext();
  });
}

void HttpServer::State::OnAccept(error_code ec, tcp::socket s) {
  if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
  if (ec) return RetryAccept(ec);
  accept_failing = false;
  try {
    Admit(std::move(s));
  } catch (const std::exception& e) {
    Logf("接受连接失败: %s", e.what());
  }
  AcceptNext();
}

void HttpServer::State::Admit(tcp::socket s) {
  bool full;
  uint64_t id = 0;
  {
    std::lock_guard<std::mutex> l(mu);
    if (closed) return;
    full = conns.size() >= opts.max_connections;
    if (!full) id = next_id++;
  }
  error_code ec;
  if (full) {
    static const std::string busy = Canned(503, kBusyText);
    s.non_blocking(true, ec);
    s.write_some(asio::buffer(busy), ec);
    s.shutdown(tcp::socket::shutdown_both, ec);
    s.close(ec);
    return;
  }
  auto ep = s.remote_endpoint(ec);
  std::string remote = ec ? std::string("?:0") : EndpointText(ep.address(), ep.port());
  auto c = std::make_shared<HttpConn>(shared_from_this(), std::move(s), id, std::move(remote));
  {
    std::lock_guard<std::mutex> l(mu);
    if (closed) return;
    conns[id] = c;
  }
  c->Start();
}

bool HttpServer::State::Submit(std::shared_ptr<HttpConn> c) {
  std::unique_lock<std::mutex> l(mu);
  if (closed) return false;
  queue.push_back(std::move(c));
  if (queue.size() > idle_workers && workers.size() < opts.max_handlers) {
    try {
      workers.emplace_back([this] { Work(); });
    } catch (const std::exception& e) {
      // No new thread: the request waits for a running one, or, with
      // none running, is refused.
      if (workers.empty()) {
        queue.pop_back();
        return false;
      }
    }
  }
  l.unlock();
  work_cv.notify_one();
  return true;
}

void HttpServer::State::Work() {
  tls_worker_of = this;
  for (;;) {
    std::shared_ptr<HttpConn> c;
    HttpHandler h;
    {
      std::unique_lock<std::mutex> l(mu);
      ++idle_workers;
      work_cv.wait(l, [&] { return stop_workers || !queue.empty(); });
      --idle_workers;
      if (queue.empty()) return;
      c = std::move(queue.front());
      queue.pop_front();
      try {
        h = handler;
      } catch (...) {
      }
    }
    c->Serve(h);
  }
}

void HttpServer::State::IoLoop() {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      Logf("网络线程出错: %s", e.what());
    } catch (...) {
    }
  }
}

bool HttpServer::State::WaitEnded(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> l(mu);
  return ended.wait_for(l, limit, [&] { return conns.empty(); });
}

void HttpServer::State::Shutdown() {
  std::vector<std::thread> ws;
  {
    std::lock_guard<std::mutex> l(mu);
    stop_workers = true;
    ws.swap(workers);
    handler = nullptr;
  }
  work_cv.notify_all();
  for (auto& t : ws) t.join();
  work.reset();
  for (auto& t : io_threads) t.join();
  io_threads.clear();
}

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions opts)
    : st_(std::make_shared<State>(std::move(handler), opts)) {}

HttpServer::~HttpServer() { Close(std::chrono::milliseconds(0)); }

Status HttpServer::Listen(const std::string& address, int port) {
  boost::system::error_code ec;
  auto& acc = st_->acceptor.emplace(st_->accept_strand);
  auto open = [&](const tcp::endpoint& ep, bool dual) {
    ec = {};
    if (acc.is_open()) acc.close(ec);
    acc.open(ep.protocol(), ec);
    if (ec) return;
    if (dual) acc.set_option(asio::ip::v6_only(false), ec);
    if (ec) return;
    // Exclusive on Windows by default; on POSIX allow rebinding a port that
    // still has connections in TIME_WAIT.
    SetReuseAddress(acc.native_handle());
    acc.bind(ep, ec);
    if (ec) return;
    acc.listen(asio::socket_base::max_listen_connections, ec);
  };
  if (address.empty()) {
    open(tcp::endpoint(asio::ip::address_v6::any(), static_cast<unsigned short>(port)), true);
    if (ec && ec != asio::error::address_in_use && ec != asio::error::access_denied)
      open(tcp::endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(port)), false);
  } else {
    auto addr = asio::ip::make_address(address, ec);
    if (!ec) open(tcp::endpoint(addr, static_cast<unsigned short>(port)), false);
  }
  if (ec) {
    boost::system::error_code ignored;
    acc.close(ignored);
    st_->acceptor.reset();
    return Fail(FromAsio(ec));
  }
  st_->port = acc.local_endpoint(ec).port();
  st_->accept_retry.emplace(st_->accept_strand);
  st_->work.emplace(st_->ioc.get_executor());
  try {
    for (int i = 0; i < std::max(1, st_->opts.io_threads); ++i)
      st_->io_threads.emplace_back([st = st_.get()] { st->IoLoop(); });
  } catch (const std::exception& e) {
    boost::system::error_code ignored;
    acc.close(ignored);
    st_->work.reset();
    st_->ioc.stop();
    for (auto& t : st_->io_threads) t.join();
    st_->io_threads.clear();
    st_->acceptor.reset();
    return Fail(std::string("启动网络线程失败: ") + e.what());
  }
  asio::post(st_->accept_strand, [st = st_.get()] { st->AcceptNext(); });
  return {};
}

int HttpServer::Port() const { return st_->port; }

int HttpServer::OpenConnections() const {
  std::lock_guard<std::mutex> l(st_->mu);
  return static_cast<int>(st_->conns.size());
}

void HttpServer::Close(std::chrono::milliseconds wait) {
  std::shared_ptr<State> st = st_;
  auto live = [&] {
    std::vector<std::weak_ptr<HttpConn>> v;
    std::lock_guard<std::mutex> l(st->mu);
    for (auto& [id, c] : st->conns) v.push_back(c);
    return v;
  };
  {
    std::lock_guard<std::mutex> l(st->mu);
    if (st->closed) return;
    st->closed = true;
    st->closing = true;
  }
  if (st->io_threads.empty()) return;  // never served
  asio::post(st->accept_strand, [s = st.get()] {
    error_code ec;
    s->acceptor->close(ec);
    s->accept_retry->cancel();
  });
  for (auto& w : live())
    if (auto c = w.lock()) c->PostCut(false);
  bool all = st->WaitEnded(wait);
  if (!all)
    for (auto& w : live())
      if (auto c = w.lock()) c->PostCut(true);
  if (all && tls_worker_of != st.get()) {
    st->Shutdown();
    return;
  }
  // Handlers still run (stuck in a slow call, or this is one of them): the
  // threads are released once the last connection has ended.
  try {
    std::thread([st] {
      st->WaitEnded(std::chrono::hours(24 * 365));
      st->Shutdown();
    }).detach();
  } catch (const std::exception& e) {
    Logf("停止服务时无法启动线程: %s", e.what());
  }
}

}  // namespace base
