#include "rprint/forward.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <cstring>
#include <set>
#include <thread>

#include "base/pgzip.h"
#include "base/log.h"
#include "base/netutil.h"
#include "base/sock.h"
#include "base/text.h"
#include "base/url.h"
#include "rprint/printed.h"
#include "update/sha256.h"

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
  // Failures in a row, and the kinds of them already in the log, so that
  // each kind is logged once until the remote answers again.
  int fails = 0;
  std::set<std::string> logged;
};

namespace {

using Sock = std::shared_ptr<tcp::socket>;

// Reads the local connection through a 256 KiB buffer; each wait for data
// may last at most the idle limit. Stop ends a wait at once (as the end of
// the stream), so that a job whose outcome is known is not read further.
class LocalReader : public base::Reader {
 public:
  LocalReader(tcp::socket& s, std::chrono::milliseconds idle) : s_(s), idle_(idle), buf_(262144) {}

  // Waits for the first byte without taking it.
  base::Status Peek() { return PeekFor(idle_); }
  base::Status PeekFor(std::chrono::milliseconds limit) {
    if (at_ < end_) return {};
    auto st = Fill(limit);
    if (!st) return base::Fail(st.error());
    if (*st == 0) return base::Fail(base::Error("EOF", base::ErrKind::kEOF));
    return {};
  }
  // The next byte after a successful Peek.
  char Next() const { return buf_[at_]; }
  base::Result<size_t> Read(char* p, size_t n) override {
    if (at_ == end_) {
      auto st = Fill(idle_);
      if (!st || *st == 0) return st;
    }
    size_t k = std::min(n, end_ - at_);
    std::memcpy(p, buf_.data() + at_, k);
    at_ += k;
    return k;
  }
  // Reads exactly n bytes (an early end is an error).
  base::Status ReadFull(char* p, size_t n) {
    while (n > 0) {
      auto k = Read(p, n);
      if (!k) return base::Fail(k.error());
      if (*k == 0) return base::Fail(base::Error("本机打印数据提前结束", base::ErrKind::kUnexpectedEOF));
      p += *k;
      n -= *k;
    }
    return {};
  }
  // A line ending in "\n", without it; at most max bytes.
  base::Result<std::string> Line(size_t max) {
    std::string out;
    for (;;) {
      char c;
      if (auto st = ReadFull(&c, 1); !st) return base::Fail(st.error());
      if (c == '\n') return out;
      if (out.size() >= max) return base::Fail("本机打印命令太长");
      out += c;
    }
  }
  void Stop() { stop_ = true; }

 private:
  base::Result<size_t> Fill(std::chrono::milliseconds limit) {
    // Waits in short steps so that Stop is seen soon.
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (stop_) return size_t{0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return base::Fail(base::Error(base::Sprintf("本机打印数据中断超过 %lld 秒",
                                                    static_cast<long long>(limit.count() / 1000)),
                                      base::ErrKind::kTimeout));
      int r = base::WaitReadable(s_.native_handle(), std::min(left, std::chrono::milliseconds(200)));
      if (r != 0) break;
    }
    if (stop_) return size_t{0};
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
  std::atomic<bool> stop_{false};
};

// The line printer protocol (RFC 1179) as CUPS's lpd backend speaks it to a
// forwarder: "\2queue\n", then a control file and a data file, each
// announced by a command and each acknowledged by one byte. The data file
// goes to the remote as the job; the last acknowledgement waits for the
// remote's answer. A zero byte there means the job is done with; any other
// byte makes the backend keep the job and send it again after 30 s.
class LpdJob {
 public:
  explicit LpdJob(tcp::socket& s, LocalReader& in) : s_(s), in_(in) {}

  // Takes the commands up to the start of the data file; false with an error
  // when the sender does not speak the protocol as expected.
  base::Status Start() {
    auto first = in_.Line(1024);
    if (!first) return base::Fail(first.error());
    if (first->empty() || (*first)[0] != '\2') return base::Fail("本机打印命令不认识");
    if (auto st = ack(); !st) return st;
    for (;;) {
      auto cmd = subcommand();
      if (!cmd) return base::Fail(cmd.error());
      if (cmd->first == '\3') {
        left_ = cmd->second;
        return {};
      }
      // A control file before the data: taken and acknowledged at once.
      if (auto st = skip(cmd->second + 1); !st) return st;
      haveControl_ = true;
      if (auto st = ack(); !st) return st;
    }
  }
  // The data file's bytes, then the end of the stream.
  base::Reader& Data() { return data_; }
  // After the data: its closing zero byte and, when the control file comes
  // second, that file. The last acknowledgement is left to Answer.
  base::Status Rest() {
    char z;
    if (auto st = in_.ReadFull(&z, 1); !st) return st;
    if (haveControl_) return {};
    if (auto st = ack(); !st) return st;
    auto cmd = subcommand();
    if (!cmd) return base::Fail(cmd.error());
    if (cmd->first != '\2') return base::Fail("本机打印命令不认识");
    return skip(cmd->second + 1);
  }
  // The last acknowledgement: true when the job is done with.
  void Answer(bool done) {
    char b = done ? 0 : 1;
    boost::system::error_code ec;
    asio::write(s_, asio::buffer(&b, 1), ec);
  }
  int64_t left() const { return left_; }

 private:
  class dataReader : public base::Reader {
   public:
    explicit dataReader(LpdJob& j) : j_(j) {}
    base::Result<size_t> Read(char* p, size_t n) override {
      if (j_.left_ <= 0) return size_t{0};
      auto k = j_.in_.Read(p, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), j_.left_)));
      if (!k) return k;
      if (*k == 0) return base::Fail(base::Error("本机打印数据提前结束", base::ErrKind::kUnexpectedEOF));
      j_.left_ -= static_cast<int64_t>(*k);
      return k;
    }

   private:
    LpdJob& j_;
  };

  base::Status ack() {
    boost::system::error_code ec;
    asio::write(s_, asio::buffer("\0", 1), ec);
    if (ec) return base::Fail(base::FromAsio(ec));
    return {};
  }
  // "\2<count> cfA…" or "\3<count> dfA…": the command and the count.
  base::Result<std::pair<char, int64_t>> subcommand() {
    auto line = in_.Line(1024);
    if (!line) return base::Fail(line.error());
    if (line->size() < 2 || ((*line)[0] != '\2' && (*line)[0] != '\3'))
      return base::Fail("本机打印命令不认识");
    int64_t n = 0;
    size_t i = 1;
    for (; i < line->size() && (*line)[i] >= '0' && (*line)[i] <= '9'; ++i) {
      n = n * 10 + ((*line)[i] - '0');
      if (n > (int64_t{1} << 40)) return base::Fail("本机打印数据太大");
    }
    if (i == 1) return base::Fail("本机打印命令不认识");
    if (auto st = ack(); !st) return base::Fail(st.error());
    return std::make_pair((*line)[0], n);
  }
  base::Status skip(int64_t n) {
    char buf[4096];
    while (n > 0) {
      size_t k = static_cast<size_t>(std::min<int64_t>(n, sizeof buf));
      if (auto st = in_.ReadFull(buf, k); !st) return st;
      n -= static_cast<int64_t>(k);
    }
    return {};
  }

  tcp::socket& s_;
  LocalReader& in_;
  int64_t left_ = 0;
  bool haveControl_ = false;
  dataReader data_{*this};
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

// One more failure in a row: whether to log it (the first of its kind
// since the remote last answered) and how long an LPD sender is kept
// waiting before it hears of it: 10 s, doubled each time up to 5 minutes.
Forwarder::Failure Forwarder::failed(const std::string& kind) {
  std::lock_guard<std::mutex> l(st_->mu);
  ++st_->fails;
  Failure f;
  f.log = st_->logged.insert(kind).second;
  int shift = std::min(st_->fails - 1, 5);
  f.pause = std::min(RetryPause * (1 << shift), RetryPause * 30);
  return f;
}

void Forwarder::reachable() {
  bool was;
  {
    std::lock_guard<std::mutex> l(st_->mu);
    was = st_->fails > 0;
    st_->fails = 0;
    st_->logged.clear();
  }
  if (was) base::Logf("远程打印 %s: 共享端 %s 又连上了", R.LocalName.c_str(), R.HostName.c_str());
}

void Forwarder::handle(std::shared_ptr<void> local_any) {
  auto local_sock = std::static_pointer_cast<tcp::socket>(local_any);
  tcp::socket& local = *local_sock;
  auto start = std::chrono::steady_clock::now();
  JobRecord rec;
  rec.Dir = "out";
  rec.Printer = R.LocalName;
  rec.Peer = R.HostName;
  CurrentJobInfo current;
  if (Spool) current = Spool->CurrentJob(R.QueueName());
  rec.Doc = current.Doc;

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
  LocalReader in(local, IdleLimit);
  // A sender speaking the line printer protocol begins with the byte 2; raw
  // printer data never does.
  auto isLpd = [&](std::chrono::milliseconds wait) {
    return in.PeekFor(wait) && in.Next() == '\2';
  };
  // The job goes back to the sender: an LPD sender is told so after the
  // pause, a raw one sees a reset.
  auto giveBack = [&](bool lpd, std::chrono::milliseconds pause, LpdJob* job) {
    if (!lpd) {
      abort(local);
      return;
    }
    std::this_thread::sleep_for(pause);
    if (job) {
      job->Answer(false);
    } else {
      boost::system::error_code ec;
      asio::write(local, asio::buffer("\1", 1), ec);
    }
    // Orderly, so that the refusal byte is read; with data still unread
    // the system resets the connection, which fails the sender too.
    closeOrderly(local);
  };

  auto dialed = dialHost(addrOrder(), R.Port, DialLimit);
  if (!dialed) {
    bool lpd = isLpd(std::chrono::milliseconds(2000));
    auto f = failed("away");
    if (f.log)
      base::Logf("远程打印 %s: 连不上共享端 %s: %s", R.LocalName.c_str(), R.HostName.c_str(),
                 dialed.error().text().c_str());
    giveBack(lpd, f.pause, nullptr);
    base::Error e("连不上共享端「" + R.HostName + "」，作业留在本机队列，稍后自动重试");
    finish(&e);
    return;
  }
  {
    std::lock_guard<std::mutex> l(st_->mu);
    st_->lastGood = dialed->addr;
  }
  tcp::socket& remote = *dialed->sock;

  if (!in.Peek()) {
    boost::system::error_code ec;
    remote.close(ec);
    closeOrderly(local);
    return;
  }
  bool lpd = in.Next() == '\2';
  std::optional<LpdJob> lpdJob;
  if (lpd) {
    lpdJob.emplace(local, in);
    if (auto st = lpdJob->Start(); !st) {
      boost::system::error_code ec;
      remote.close(ec);
      abort(local);
      base::Logf("远程打印 %s: %s", R.LocalName.c_str(), st.error().text().c_str());
      finish(&st.error());
      return;
    }
  }
  base::Reader& body = lpd ? lpdJob->Data() : static_cast<base::Reader&>(in);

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
    giveBack(lpd, std::chrono::milliseconds(0), lpdJob ? &*lpdJob : nullptr);
    base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    finish(&e);
    return;
  }
  std::string head = "POST " + path + " HTTP/1.1\r\nHost: " + host_hdr +
                     "\r\nUser-Agent: ombrihost\r\nTransfer-Encoding: chunked\r\nContent-Type: " +
                     (pdf ? "application/pdf" : "application/octet-stream") + "\r\n";
  if (!R.Key.empty()) head += "X-OmbriPrint-Key: " + R.Key + "\r\n";
  // The job's identity: the same for every time the local queue sends this
  // job again, and never the same for two jobs, so that the share host
  // prints it once.
  if (!current.Key.empty())
    head += std::string(kJobIDHeader) + ": " +
            update::Sha256Hex(From + "\n" + R.QueueName() + "\n" + current.Key) + "\r\n";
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
      // Set once the remote stops taking the body. The rest of the job is
      // read and dropped from then on, as after an answer: the remote may
      // have answered before it read the whole body (a job it has printed
      // before), and the answer decides how the job ends. When no answer
      // comes, the reading stops at once (stopCopier).
      bool sendFailed = false;
      auto dropping = [&] { return sendFailed || answered; };
      for (;;) {
        auto n = body.Read(buf.data(), buf.size());
        if (!n) {
          st = base::Fail(n.error());
          local_failed = true;
          break;
        }
        if (*n == 0) break;
        raw += static_cast<int64_t>(*n);
        if (dropping()) continue;
        if (auto w = gz.Write(buf.data(), *n); !w) {
          sendFailed = true;
          if (!answered) copy_err = w.error();
        }
      }
      if (st && !dropping()) {
        auto end = gz.Close();
        if (end) end = chunks.End();
        if (!end && !answered) copy_err = end.error();
      }
      if (st && lpdJob) {
        st = lpdJob->Rest();
        if (!st) local_failed = true;
      }
      if (local_failed && !answered) {
        copy_err = st.error();
        // The job's own stream failed: end the exchange so the wait for the
        // answer ends too.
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
  // Stops the copier without reading the rest of the job: the job goes back
  // to the local queue anyway.
  auto stopCopier = [&] {
    answered = true;
    in.Stop();
    boost::system::error_code ignored;
    remote.shutdown(tcp::socket::shutdown_both, ignored);
    if (copier.joinable()) copier.join();
    rec.Bytes = raw;
    rec.Wire = chunks.wire;
    remote.close(ignored);
  };
  if (ec) {
    // No answer: the transfer broke.
    bool localBroke = local_failed;  // before stopping the copier fails it
    stopCopier();
    base::Error cause = copy_err ? *copy_err : base::FromAsio(ec);
    if (!copy_err && (ec == http::error::partial_message || ec == asio::error::eof ||
                      ec == http::error::end_of_stream))
      cause = base::Error("共享端关闭了连接", base::ErrKind::kUnexpectedEOF);
    base::Error e = fail_transfer(cause);
    // A remote that breaks off is as away as one that cannot be reached.
    auto f = failed(localBroke ? "local" : "away");
    if (f.log) base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    giveBack(lpd, f.pause - std::min(f.pause, kLpdOwnPause), lpdJob ? &*lpdJob : nullptr);
    finish(&e);
    return;
  }
  int status = parser.get().result_int();
  auto parsed = base::ParseJSON(parser.get().body());
  // An answer that is not JSON, or a failure on the host's side that may
  // pass (5xx, except 501: that host cannot print PDF at all), keeps the job
  // in the local queue.
  if (!parsed || !parsed->is_object() || (status >= 500 && status != 501)) {
    stopCopier();
    std::string why = base::Sprintf("共享端返回 HTTP %d", status);
    if (parsed && parsed->is_object() && parsed->contains("error") && (*parsed)["error"].is_string())
      why += ": " + (*parsed)["error"].get<std::string>();
    base::Error e(why);
    auto f = failed(base::Sprintf("http-%d", status));
    if (f.log) base::Logf("远程打印 %s: %s", R.LocalName.c_str(), e.text().c_str());
    giveBack(lpd, f.pause - std::min(f.pause, kLpdOwnPause), lpdJob ? &*lpdJob : nullptr);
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
  reachable();
  const base::Json& j = *parsed;
  PrintResult res;
  if (j.contains("ok") && j["ok"].is_boolean()) res.OK = j["ok"].get<bool>();
  if (j.contains("error") && j["error"].is_string()) res.Error = j["error"].get<std::string>();
  if (!res.OK && res.Error.empty()) res.Error = base::Sprintf("共享端返回 HTTP %d", status);
  if (lpdJob) lpdJob->Answer(true);
  closeOrderly(local);
  if (res.OK) {
    finish(nullptr);
  } else {
    base::Error e(res.Error);
    finish(&e);
  }
}

}  // namespace rprint
