#include "rprint/forward.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <cstring>
#include <thread>

#include "base/pgzip.h"
#include "base/log.h"
#include "base/netutil.h"
#include "base/sock.h"
#include "base/text.h"
#include "base/url.h"

namespace rprint {

bool IsForwardPort(const std::string& port) {
  static const std::string prefix = "OMBRIRP_";
  if (port.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = port[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct Forwarder::State {
  std::mutex mu;
  asio::io_context ioc;  // the listener's
  std::optional<tcp::acceptor> ln;
  std::thread accept_thread;
  std::string lastGood;
  bool closed = false;
};

namespace {

using Sock = std::shared_ptr<tcp::socket>;

// Reads the local connection through a 256 KiB buffer; each wait for data
// may last at most the idle limit.
class LocalReader : public base::Reader {
 public:
  LocalReader(tcp::socket& s, std::chrono::milliseconds idle) : s_(s), idle_(idle), buf_(262144) {}

  // Waits for the first byte without taking it.
  base::Status Peek() {
    if (at_ < end_) return {};
    auto st = Fill();
    if (!st) return base::Fail(st.error());
    if (*st == 0) return base::Fail(base::Error("EOF", base::ErrKind::kEOF));
    return {};
  }
  base::Result<size_t> Read(char* p, size_t n) override {
    if (at_ == end_) {
      auto st = Fill();
      if (!st || *st == 0) return st;
    }
    size_t k = std::min(n, end_ - at_);
    std::memcpy(p, buf_.data() + at_, k);
    at_ += k;
    return k;
  }

 private:
  base::Result<size_t> Fill() {
    int r = base::WaitReadable(s_.native_handle(), idle_);
    if (r == 0)
      return base::Fail(base::Error(base::Sprintf("本机打印数据中断超过 %lld 秒",
                                                  static_cast<long long>(idle_.count() / 1000)),
                                    base::ErrKind::kTimeout));
    boost::system::error_code ec;
    size_t n = s_.read_some(asio::buffer(buf_), ec);
    if (ec == asio::error::eof) return size_t{0};
    if (ec) return base::Fail(base::FromAsio(ec));
    at_ = 0;
    end_ = n;
    return n;
  }

  tcp::socket& s_;
  std::chrono::milliseconds idle_;
  std::vector<char> buf_;
  size_t at_ = 0, end_ = 0;
};

// Writes HTTP chunks to the remote connection and counts the payload bytes.
class ChunkWriter : public base::Writer {
 public:
  explicit ChunkWriter(tcp::socket& s) : s_(s) {}
  base::Status Write(const char* p, size_t n) override {
    if (n == 0) return {};
    std::string head = base::Sprintf("%zx\r\n", n);
    std::array<asio::const_buffer, 3> bufs{asio::buffer(head), asio::buffer(p, n),
                                           asio::buffer("\r\n", 2)};
    boost::system::error_code ec;
    asio::write(s_, bufs, ec);
    if (ec) return base::Fail(base::FromAsio(ec));
    wire += static_cast<int64_t>(n);
    return {};
  }
  base::Status End() {
    boost::system::error_code ec;
    asio::write(s_, asio::buffer("0\r\n\r\n", 5), ec);
    if (ec) return base::Fail(base::FromAsio(ec));
    return {};
  }
  std::atomic<int64_t> wire{0};

 private:
  tcp::socket& s_;
};

// Closes the local connection with a reset, so the spooler keeps the job.
void abort(tcp::socket& s) {
  boost::system::error_code ec;
  s.set_option(asio::socket_base::linger(true, 0), ec);
  s.close(ec);
}

void closeOrderly(tcp::socket& s) {
  boost::system::error_code ec;
  s.shutdown(tcp::socket::shutdown_send, ec);
  s.close(ec);
}

}  // namespace

Forwarder::Forwarder() : st_(std::make_shared<State>()) {}

Forwarder::~Forwarder() { Stop(); }

base::Status Forwarder::Start() {
  boost::system::error_code ec;
  auto& ln = st_->ln.emplace(st_->ioc);
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(R.LocalPort));
  ln.open(ep.protocol(), ec);
  if (!ec) {
    base::SetReuseAddress(ln.native_handle());
    ln.bind(ep, ec);
  }
  if (!ec) ln.listen(asio::socket_base::max_listen_connections, ec);
  if (ec || R.LocalPort < 1 || R.LocalPort > 65535) {
    if (!ec) ec = asio::error::invalid_argument;
    boost::system::error_code ignored;
    ln.close(ignored);
    st_->ln.reset();
    return base::FailWrap(base::Sprintf("本机端口 %lld 被占用", static_cast<long long>(R.LocalPort)),
                          base::FromAsio(ec));
  }
  // serve: accept, hand each connection to its own task, accept again; on
  // an accept error pause 200 ms unless the forwarder was stopped.
  std::weak_ptr<Forwarder> weak = weak_from_this();
  auto st = st_;
  auto accept = std::make_shared<std::function<void()>>();
  *accept = [st, weak, accept] {
    auto sock = std::make_shared<tcp::socket>(st->ioc);
    st->ln->async_accept(*sock, [st, weak, accept, sock](boost::system::error_code ec) {
      if (!ec) {
        if (auto self = weak.lock()) {
          std::thread([self, sock] { self->handle(sock); }).detach();
        } else {
          abort(*sock);
        }
        (*accept)();
        return;
      }
      {
        std::lock_guard<std::mutex> l(st->mu);
        if (st->closed) return;
      }
      auto t = std::make_shared<asio::steady_timer>(st->ioc, std::chrono::milliseconds(200));
      t->async_wait([t, accept](boost::system::error_code) { (*accept)(); });
    });
  };
  (*accept)();
  st_->accept_thread = std::thread([st, accept] {
    st->ioc.run();
    // Let the cancelled accept finish, then break the self-reference.
    st->ioc.restart();
    st->ioc.run();
    *accept = nullptr;
  });
  return {};
}

void Forwarder::Stop() {
  {
    std::lock_guard<std::mutex> l(st_->mu);
    if (st_->closed) return;
    st_->closed = true;
  }
  if (st_->ln) {
    asio::post(st_->ioc, [st = st_] {
      boost::system::error_code ec;
      st->ln->close(ec);
    });
  }
  if (st_->accept_thread.joinable()) {
    if (st_->accept_thread.get_id() == std::this_thread::get_id()) st_->accept_thread.detach();
    else st_->accept_thread.join();
  }
}

std::vector<std::string> Forwarder::addrOrder() {
  std::string good;
  {
    std::lock_guard<std::mutex> l(st_->mu);
    good = st_->lastGood;
  }
  std::vector<std::string> out;
  if (!good.empty()) out.push_back(good);
  if (R.Addrs)
    for (const auto& a : *R.Addrs)
      if (a != good) out.push_back(a);
  return out;
}

namespace {

struct Dialed {
  std::shared_ptr<asio::io_context> ioc;
  Sock sock;
  std::string addr;
};

base::Result<Dialed> dialHost(const std::vector<std::string>& order, int64_t port,
                              std::chrono::milliseconds limit) {
  if (order.empty()) return base::Fail("没有共享端地址");
  base::Error last("没有共享端地址");
  for (const auto& addr : order) {
    auto ioc = std::make_shared<asio::io_context>();
    // Names are resolved as well as literal addresses; each attempt, the
    // lookup included, has the same limit.
    tcp::resolver resolver(*ioc);
    auto sock = std::make_shared<tcp::socket>(*ioc);
    boost::system::error_code result = asio::error::timed_out;
    bool done = false;
    std::string host = addr;
    resolver.async_resolve(host, std::to_string(port),
                           [&](boost::system::error_code ec, tcp::resolver::results_type eps) {
                             if (ec) {
                               result = ec;
                               done = true;
                               return;
                             }
                             asio::async_connect(*sock, eps,
                                                 [&](boost::system::error_code ec2, const tcp::endpoint&) {
                                                   result = ec2;
                                                   done = true;
                                                 });
                           });
    ioc->run_for(limit);
    if (!done) {
      boost::system::error_code ignored;
      resolver.cancel();
      sock->close(ignored);
      ioc->restart();
      ioc->run();
      result = asio::error::timed_out;
    }
    if (!result) return Dialed{ioc, sock, addr};
    std::string where = addr.find(':') != std::string::npos ? "[" + addr + "]" : addr;
    last = base::Error("连接 " + where + ":" + std::to_string(port) + " 失败: " +
                       base::FromAsio(result).text());
  }
  return base::Fail(last);
}

}  // namespace

void Forwarder::handle(std::shared_ptr<void> local_any) {
  auto local_sock = std::static_pointer_cast<tcp::socket>(local_any);
  tcp::socket& local = *local_sock;
  auto start = std::chrono::steady_clock::now();
  JobRecord rec;
  rec.Dir = "out";
  rec.Printer = R.LocalName;
  rec.Peer = R.HostName;
  if (Spool) rec.Doc = Spool->CurrentDoc(R.QueueName()).first;

  PDFOptions opts;
  bool pdf = R.Mode == "pdf";
  if (pdf && Options) opts = Options(R.QueueName()).first;

  auto finish = [&](const base::Error* err) {
    rec.Millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    if (err) {
      rec.Error = err->text();
      rec.OK = false;
    } else {
      rec.OK = true;
    }
    if (rec.Bytes > 0 || err) AddJob(Log.get(), rec);
  };

  auto dialed = dialHost(addrOrder(), R.Port, DialLimit);
  if (!dialed) {
    abort(local);
    base::Logf("远程打印 %s: 连不上共享端 %s: %s", R.LocalName.c_str(), R.HostName.c_str(),
               dialed.error().text().c_str());
    base::Error e("连不上共享端「" + R.HostName + "」，作业留在本机队列，稍后自动重试");
    finish(&e);
    return;
  }
  {
    std::lock_guard<std::mutex> l(st_->mu);
    st_->lastGood = dialed->addr;
  }
  tcp::socket& remote = *dialed->sock;

  LocalReader in(local, IdleLimit);
  if (!in.Peek()) {
    boost::system::error_code ec;
    remote.close(ec);
    closeOrderly(local);
    return;
  }

  // post: the request head, then the body compressed on a copier task
  // while this task waits for the answer.
  base::Query q = pdf ? Values(opts) : base::Query{};
  q.emplace("printer", R.Printer);
  q.emplace("doc", rec.Doc);
  q.emplace("from", From);
  std::string path = (pdf ? "/v1/print-pdf?" : "/v1/print?") + base::EncodeQuery(q);
  const std::string& addr = dialed->addr;
  auto fail_transfer = [&](const base::Error& cause) {
    return base::Error::Wrap("传给共享端「" + R.HostName + "」中断", cause);
  };
  base::SetKeepAlive(remote.native_handle(), std::chrono::seconds(15));

  std::string host_hdr = (addr.find(':') != std::string::npos ? "[" + addr + "]" : addr) + ":" +
                         std::to_string(R.Port);
  bool url_ok = true;
  for (char c : addr)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '-' || c == '_'))
      url_ok = false;
  if (!url_ok) {
    boost::system::error_code ec;
    remote.close(ec);
    base::Error e("地址「" + addr + "」不能组成网址");
    abort(local);
    base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    finish(&e);
    return;
  }
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host_hdr +
                     "\r\nUser-Agent: ombrihost\r\nTransfer-Encoding: chunked\r\nContent-Type: " +
                     (pdf ? "application/pdf" : "application/octet-stream") + "\r\n";
  if (!R.Key.empty()) head += "X-OmbriPrint-Key: " + R.Key + "\r\n";
  head += "Connection: close\r\n\r\n";

  ChunkWriter chunks(remote);
  std::atomic<bool> answered{false};
  std::atomic<bool> local_failed{false};  // the local stream broke or stalled
  std::optional<base::Error> copy_err;
  std::atomic<int64_t> raw{0};
  std::thread copier;
  boost::system::error_code ec;
  asio::write(remote, asio::buffer(head), ec);
  if (!ec) {
    copier = std::thread([&] {
      // On every core once the job is longer than one block.
      base::ParallelGzipWriter gz(chunks);
      std::vector<char> buf(262144);
      base::Status st;
      for (;;) {
        auto n = in.Read(buf.data(), buf.size());
        if (!n) {
          st = base::Fail(n.error());
          local_failed = true;
          break;
        }
        if (*n == 0) break;
        raw += static_cast<int64_t>(*n);
        // Once the remote has answered, the rest of the job is read and
        // dropped, so the orderly close is not turned into a reset by
        // unread data and the spooler counts the job as sent.
        if (answered) continue;
        st = gz.Write(buf.data(), *n);
        if (!st) {
          if (answered) {
            st = {};
            continue;
          }
          break;
        }
      }
      if (st && !answered) st = gz.Close();
      if (st && !answered) st = chunks.End();
      if (!st && !answered) {
        copy_err = st.error();
        // The body failed: end the exchange so the wait for the answer ends too.
        boost::system::error_code ignored;
        remote.shutdown(tcp::socket::shutdown_both, ignored);
      }
    });
  }

  boost::beast::flat_buffer rbuf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(16 << 20);
  if (!ec) http::read(remote, rbuf, parser, ec);
  if (!ec && local_failed) {
    if (copier.joinable()) copier.join();
    ec = boost::asio::error::connection_aborted;
  }
  if (ec) {
    // No answer: the transfer broke. Stop reading the local side too, since
    // the job is reset anyway.
    boost::system::error_code ignored;
    remote.shutdown(tcp::socket::shutdown_both, ignored);
    local.shutdown(tcp::socket::shutdown_receive, ignored);
    if (copier.joinable()) copier.join();
    rec.Bytes = raw;
    rec.Wire = chunks.wire;
    base::Error cause = copy_err ? *copy_err : base::FromAsio(ec);
    if (!copy_err && (ec == http::error::partial_message || ec == asio::error::eof ||
                      ec == http::error::end_of_stream))
      cause = base::Error("共享端关闭了连接", base::ErrKind::kUnexpectedEOF);
    base::Error e = fail_transfer(cause);
    remote.close(ignored);
    abort(local);
    base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    finish(&e);
    return;
  }
  answered = true;
  {
    // The answer is in: a copier stuck sending to the remote must not wait.
    boost::system::error_code ignored;
    remote.shutdown(tcp::socket::shutdown_both, ignored);
  }
  if (copier.joinable()) copier.join();
  rec.Bytes = raw;
  rec.Wire = chunks.wire;
  {
    boost::system::error_code ignored;
    remote.close(ignored);
  }
  int status = parser.get().result_int();
  auto parsed = base::ParseJSON(parser.get().body());
  if (!parsed || !parsed->is_object()) {
    base::Error e(base::Sprintf("共享端返回 HTTP %d", status));
    abort(local);
    base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    finish(&e);
    return;
  }
  const base::Json& j = *parsed;
  PrintResult res;
  if (j.contains("ok") && j["ok"].is_boolean()) res.OK = j["ok"].get<bool>();
  if (j.contains("error") && j["error"].is_string()) res.Error = j["error"].get<std::string>();
  if (!res.OK && res.Error.empty()) res.Error = base::Sprintf("共享端返回 HTTP %d", status);
  closeOrderly(local);
  if (res.OK) {
    finish(nullptr);
  } else {
    base::Error e(res.Error);
    finish(&e);
  }
}

}  // namespace rprint
