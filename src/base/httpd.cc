#include "base/httpd.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/netutil.h"
#include "base/text.h"

namespace base {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct HttpServer::State : std::enable_shared_from_this<HttpServer::State> {
  HttpHandler handler;
  HttpServerOptions opts;
  asio::io_context ioc;  // the acceptor's
  std::optional<tcp::acceptor> acceptor;
  std::thread accept_thread;
  int port = 0;

  std::mutex mu;
  std::condition_variable cv;
  std::map<uint64_t, std::shared_ptr<HttpConn>> conns;
  uint64_t next_id = 0;
  bool closed = false;

  void AcceptNext();
};

class HttpConn {
 public:
  explicit HttpConn(std::shared_ptr<HttpServer::State> st)
      : st_(std::move(st)), stream_(ioc_), req_(this), res_(this) {}

  asio::io_context& ioc() { return ioc_; }
  tcp::socket& socket() { return stream_.socket(); }

  void Serve(HttpHandler handler);

  // From another thread: cut the connection off now.
  void Cut() {
    std::lock_guard<std::mutex> l(mu_);
    cut_ = true;
    if (!closed_) {
      // Shutting the socket down at the OS level is safe from any thread and
      // makes a pending read or write fail at once; the close itself runs on
      // the connection's own thread.
      boost::system::error_code ec;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
      asio::post(ioc_, [this] {
        boost::system::error_code ec2;
        stream_.socket().close(ec2);
      });
    }
  }

  // Runs one asynchronous operation to its end on this thread.
  template <class Init>
  boost::system::error_code Run(Init&& init, size_t* n = nullptr) {
    boost::system::error_code result;
    size_t bytes = 0;
    init([&](boost::system::error_code ec, size_t k) {
      result = ec;
      bytes = k;
    });
    ioc_.restart();
    ioc_.run();
    if (n) *n = bytes;
    return result;
  }

  Result<size_t> ReadBody(char* p, size_t n);
  bool BodyDone() const { return !parser_ || parser_->is_done(); }
  bool SendResponse(int status, std::string_view ctype, std::string_view body, bool has_body);
  Status StartStream(int status);
  Status WriteChunk(const char* p, size_t n);
  Status FinishStream();
  void Abort() { aborted_ = true; CloseSocket(); }
  void AddHeader(std::string_view k, std::string_view v) { headers_.emplace_back(k, v); }

 private:
  void CloseSocket() {
    std::lock_guard<std::mutex> l(mu_);
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }
  bool KeepAlive() const {
    return !cut_ && keep_alive_ && parser_ && parser_->is_done();
  }
  void ApplyHeaders(http::fields& f) {
    for (auto& [k, v] : headers_) f.set(k, v);
  }
  Status SendContinue();

  std::shared_ptr<HttpServer::State> st_;
  asio::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buf_;
  std::optional<http::request_parser<http::buffer_body>> parser_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::mutex mu_;
  bool closed_ = false;
  std::atomic<bool> cut_{false};
  bool keep_alive_ = false;
  bool expect_continue_ = false;
  bool aborted_ = false;
  bool failed_ = false;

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

namespace {

const char* StatusReason(int status) {
  auto s = http::obsolete_reason(static_cast<http::status>(status));
  return s.empty() ? "Status" : s.data();
}

}  // namespace

// ---- request / response facades ----

std::string HttpRequest::Header(std::string_view name) const {
  auto& f = conn_->parser_->get();
  auto it = f.find(beast::string_view(name.data(), name.size()));
  if (it == f.end()) return "";
  return std::string(it->value());
}

std::string HttpRequest::RawHeader(std::string_view name) const {
  std::string_view head = raw_head_;
  auto eol = head.find("\r\n");
  head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);  // skip the request line
  while (!head.empty()) {
    eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    auto colon = line.find(':');
    if (colon == std::string_view::npos || !EqualFold(line.substr(0, colon), name)) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return std::string(v);
  }
  return "";
}

bool HttpRequest::HasHeader(std::string_view name) const {
  auto& f = conn_->parser_->get();
  return f.find(beast::string_view(name.data(), name.size())) != f.end();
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

// ---- connection ----

Status HttpConn::SendContinue() {
  expect_continue_ = false;
  static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
  auto ec = Run([&](auto h) {
    asio::async_write(stream_, asio::buffer(kContinue, sizeof kContinue - 1), h);
  });
  if (ec) return Fail(FromAsio(ec));
  return {};
}

Result<size_t> HttpConn::ReadBody(char* p, size_t n) {
  if (!parser_ || parser_->is_done() || n == 0) return size_t{0};
  if (expect_continue_) {
    if (auto st = SendContinue(); !st) return Fail(st.error());
  }
  for (;;) {
    auto& body = parser_->get().body();
    body.data = p;
    body.size = n;
    body.more = true;
    auto ec = Run([&](auto h) { http::async_read_some(stream_, buf_, *parser_, h); });
    size_t got = n - parser_->get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec) {
      failed_ = true;
      if (ec == http::error::partial_message || ec == asio::error::eof ||
          ec == http::error::end_of_stream)
        return Fail(Error("unexpected EOF", ErrKind::kUnexpectedEOF));
      return Fail(FromAsio(ec));
    }
    if (got > 0) return got;
    if (parser_->is_done()) return size_t{0};
  }
}

bool HttpConn::SendResponse(int status, std::string_view ctype, std::string_view body,
                            bool has_body) {
  http::response<http::string_body> res{static_cast<http::status>(status), 11};
  res.reason(StatusReason(status));
  ApplyHeaders(res);
  if (has_body && !ctype.empty()) res.set(http::field::content_type, ctype);
  if (has_body) res.body().assign(body.data(), body.size());
  res.keep_alive(KeepAlive());
  if (has_body || status != 204) res.prepare_payload();
  auto ec = Run([&](auto h) { http::async_write(stream_, res, h); });
  if (ec) {
    failed_ = true;
    return false;
  }
  return true;
}

Status HttpConn::StartStream(int status) {
  http::response<http::empty_body> res{static_cast<http::status>(status), 11};
  res.reason(StatusReason(status));
  ApplyHeaders(res);
  res.chunked(true);
  res.keep_alive(false);
  http::response_serializer<http::empty_body> sr{res};
  auto ec = Run([&](auto h) { http::async_write_header(stream_, sr, h); });
  if (ec) {
    failed_ = true;
    return Fail(FromAsio(ec));
  }
  return {};
}

Status HttpConn::WriteChunk(const char* p, size_t n) {
  if (n == 0) return {};
  auto ec = Run([&](auto h) { asio::async_write(stream_, http::make_chunk(asio::buffer(p, n)), h); });
  if (ec) {
    failed_ = true;
    return Fail(FromAsio(ec));
  }
  return {};
}

Status HttpConn::FinishStream() {
  auto ec = Run([&](auto h) { asio::async_write(stream_, http::make_chunk_last(), h); });
  failed_ = true;  // a streamed answer always ends the connection
  if (ec) return Fail(FromAsio(ec));
  return {};
}

void HttpConn::Serve(HttpHandler handler) {
  {
    boost::system::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    req_.remote_ = ec ? std::string("?:0") : EndpointText(ep.address(), ep.port());
  }
  bool first = true;
  while (!cut_) {
    // Wait for the next request: the idle limit between requests, then the
    // header limit for reading the request's head.
    if (!first && buf_.size() == 0) {
      stream_.expires_after(st_->opts.idle_timeout);
      size_t n = 0;
      auto ec = Run([&](auto h) { stream_.async_read_some(buf_.prepare(4096), h); }, &n);
      if (ec) break;
      buf_.commit(n);
    }
    first = false;
    stream_.expires_after(st_->opts.header_timeout);
    // Read the whole head first and keep its raw text: header values are
    // then available exactly as sent, trailing blanks included.
    bool too_big = false;
    boost::system::error_code ec;
    for (;;) {
      std::string_view have(static_cast<const char*>(buf_.data().data()), buf_.size());
      auto end = have.find("\r\n\r\n");
      if (end != std::string_view::npos) {
        req_.raw_head_.assign(have.substr(0, end + 2));
        break;
      }
      if (have.size() > st_->opts.max_header_bytes) {
        too_big = true;
        break;
      }
      size_t n = 0;
      ec = Run([&](auto h) { stream_.async_read_some(buf_.prepare(65536), h); }, &n);
      buf_.commit(n);
      if (ec) break;
    }
    if (too_big) {
      keep_alive_ = false;
      SendResponse(431, "text/plain; charset=utf-8", "431 Request Header Fields Too Large", true);
      break;
    }
    if (ec) {
      if (buf_.size() > 0 && ec != beast::error::timeout && ec != asio::error::operation_aborted) {
        keep_alive_ = false;
        SendResponse(400, "text/plain; charset=utf-8", "400 Bad Request", true);
      }
      break;
    }
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(st_->opts.max_header_bytes));
    parser_->body_limit(boost::none);
    ec = Run([&](auto h) { http::async_read_header(stream_, buf_, *parser_, h); });
    stream_.expires_never();
    if (ec) {
      if (ec == http::error::header_limit) {
        keep_alive_ = false;
        SendResponse(431, "text/plain; charset=utf-8", "431 Request Header Fields Too Large", true);
      } else if (ec != asio::error::eof && ec != beast::error::timeout &&
                 ec != http::error::end_of_stream && ec != asio::error::operation_aborted &&
                 ec != asio::error::connection_reset && ec != http::error::partial_message) {
        keep_alive_ = false;
        SendResponse(400, "text/plain; charset=utf-8", "400 Bad Request", true);
      }
      break;
    }
    auto& msg = parser_->get();
    req_.method_ = std::string(msg.method_string());
    std::string_view target(msg.target().data(), msg.target().size());
    auto q = target.find('?');
    req_.path_ = std::string(target.substr(0, q));
    req_.raw_query_ = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
    keep_alive_ = msg.keep_alive();
    auto expect = msg.find(http::field::expect);
    expect_continue_ = expect != msg.end() && EqualFold(std::string(expect->value()), "100-continue");
    headers_.clear();
    res_.started_ = res_.aborted_ = false;
    try {
      handler(req_, res_);
    } catch (const std::exception& e) {
      Logf("请求 %s 处理出错: %s", req_.path_.c_str(), e.what());
      if (!res_.started_) res_.Send(500, "text/plain; charset=utf-8", "500 Internal Server Error");
      failed_ = true;
    } catch (...) {
      failed_ = true;
    }
    if (!res_.started_) res_.SendEmpty(200);
    if (aborted_ || failed_ || !KeepAlive()) break;
  }
  CloseSocket();
}

// ---- server ----

void HttpServer::State::AcceptNext() {
  auto conn = std::make_shared<HttpConn>(shared_from_this());
  acceptor->async_accept(conn->socket(), [self = shared_from_this(), conn](
                                             boost::system::error_code ec) {
    if (ec == asio::error::operation_aborted || !self->acceptor || !self->acceptor->is_open())
      return;
    if (!ec) {
      HttpHandler h;
      uint64_t id;
      {
        std::lock_guard<std::mutex> l(self->mu);
        if (self->closed) return;
        h = self->handler;
        id = self->next_id++;
        self->conns[id] = conn;
      }
      std::thread([self, conn, h = std::move(h), id] {
        conn->Serve(h);
        std::lock_guard<std::mutex> l(self->mu);
        self->conns.erase(id);
        self->cv.notify_all();
      }).detach();
      self->AcceptNext();
      return;
    }
    // Accept errors such as too many open files: pause briefly, then go on.
    auto t = std::make_shared<asio::steady_timer>(self->ioc, std::chrono::milliseconds(200));
    t->async_wait([self, t](boost::system::error_code) {
      if (self->acceptor && self->acceptor->is_open()) self->AcceptNext();
    });
  });
}

HttpServer::HttpServer(HttpHandler handler, HttpServerOptions opts)
    : st_(std::make_shared<State>()) {
  st_->handler = std::move(handler);
  st_->opts = opts;
}

HttpServer::~HttpServer() { Close(std::chrono::milliseconds(0)); }

Status HttpServer::Listen(const std::string& address, int port) {
  boost::system::error_code ec;
  auto& acc = st_->acceptor.emplace(st_->ioc);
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
  st_->AcceptNext();
  st_->accept_thread = std::thread([st = st_] { st->ioc.run(); });
  return {};
}

int HttpServer::Port() const { return st_->port; }

int HttpServer::OpenConnections() const {
  std::lock_guard<std::mutex> l(st_->mu);
  return static_cast<int>(st_->conns.size());
}

void HttpServer::Close(std::chrono::milliseconds wait) {
  std::vector<std::shared_ptr<HttpConn>> conns;
  {
    std::lock_guard<std::mutex> l(st_->mu);
    if (st_->closed) return;
    st_->closed = true;
    for (auto& [id, c] : st_->conns) conns.push_back(c);
  }
  if (st_->acceptor) {
    asio::post(st_->ioc, [st = st_] {
      boost::system::error_code ec;
      if (st->acceptor) st->acceptor->close(ec);
      st->ioc.stop();
    });
  }
  if (st_->accept_thread.joinable()) st_->accept_thread.join();
  for (auto& c : conns) c->Cut();
  std::unique_lock<std::mutex> l(st_->mu);
  st_->cv.wait_for(l, wait, [&] { return st_->conns.empty(); });
  st_->handler = nullptr;  // lets go of whatever the handler holds
}

}  // namespace base
