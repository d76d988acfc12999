// The HTTP server against clients on loopback that misbehave on purpose.
#include "base/httpd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/text.h"
#include "support/gate.h"
#include "support/http_client.h"
#include "support/raw_client.h"
#include "support/wait.h"

namespace base {
namespace {

using testsupport::RawClient;
using testsupport::WaitUntil;

// Answers 200 with the path; "/boom" throws.
void Echo(HttpRequest& r, HttpResponse& w) {
  if (r.Path() == "/boom") throw std::runtime_error("boom");
  w.Send(200, "text/plain", "path " + r.Path());
}

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

class ServerTest : public ::testing::Test {
 protected:
  void Serve(HttpHandler h, HttpServerOptions opts = {}) {
    srv.emplace(std::move(h), opts);
    ASSERT_TRUE(srv->Listen("127.0.0.1", 0));
    port = srv->Port();
  }
  bool Serving() { return testsupport::Get(port, "/alive").body == "path /alive"; }
  void TearDown() override {
    if (srv) srv->Close(std::chrono::seconds(5));
  }
  std::optional<HttpServer> srv;
  int port = 0;
};

TEST_F(ServerTest, HugeHeadsAre431AndTheServerLivesOn) {
  Serve(Echo);
  const std::string big(65534, 'a');
  struct Case {
    const char* name;
    std::string request;
  } cases[] = {
      {"field value", "GET / HTTP/1.1\r\nX-A: " + big + "\r\n\r\n"},
      {"field name", "GET / HTTP/1.1\r\n" + big + ": 1\r\n\r\n"},
      {"cookie", "GET / HTTP/1.1\r\nCookie: " + std::string(200000, 'c') + "\r\n\r\n"},
      {"head over 1 MiB", "GET / HTTP/1.1\r\nCookie: " + std::string(3 << 20, 'c') + "\r\n\r\n"},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 2; ++round) {  // the attack again after its fault
      RawClient cl(port);
      EXPECT_TRUE(cl.Send(c.request)) << c.name;  // all of it: the server reads on after refusing
      cl.EndSend();
      auto a = cl.Answer();
      EXPECT_EQ(a.status, 431) << c.name << " " << a.error;
      EXPECT_TRUE(cl.Closed()) << c.name;
      EXPECT_TRUE(Serving()) << c.name;
    }
  }
}

TEST_F(ServerTest, HeadBlankLinesAndTransferCodings) {
  Serve(Echo);
  RawClient cl(port);
  // HEAD gets the head of the GET answer and nothing more, so the next
  // answer on the connection parses; an empty line before a request is
  // skipped.
  ASSERT_TRUE(cl.Send("HEAD /h HTTP/1.1\r\nHost: x\r\n\r\n\r\n" + Get("/next")));
  auto head = cl.Answer(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-length"), "7");
  EXPECT_EQ(head.body, "");
  auto next = cl.Answer();
  EXPECT_EQ(next.status, 200);
  EXPECT_EQ(next.body, "path /next");

  for (const char* te : {"gzip", "gzip, chunked", "identity"}) {
    RawClient bad(port);
    ASSERT_TRUE(bad.Send(std::string("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + te +
                         "\r\n\r\nabc"));
    bad.EndSend();
    EXPECT_EQ(bad.Answer().status, 400) << te;
    EXPECT_TRUE(bad.Closed()) << te;
  }
  EXPECT_TRUE(Serving());
}

TEST_F(ServerTest, HandlerExceptionIs500) {
  Serve(Echo);
  auto a = testsupport::Get(port, "/boom");
  EXPECT_EQ(a.status, 500);
  EXPECT_TRUE(Serving());
}

TEST_F(ServerTest, ConnectionsPastTheCapGet503) {
  HttpServerOptions opts;
  opts.max_connections = 3;
  Serve(Echo, opts);
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawClient>(port));
  ASSERT_TRUE(WaitUntil([&] { return srv->OpenConnections() == 3; }));
  for (int round = 0; round < 2; ++round) {
    RawClient extra(port);
    EXPECT_EQ(extra.Answer().status, 503);
    EXPECT_TRUE(extra.Closed());
  }
  idle.pop_back();
  ASSERT_TRUE(WaitUntil([&] { return srv->OpenConnections() == 2; }));
  EXPECT_TRUE(Serving());
}

TEST_F(ServerTest, HeadMemoryHasATotalBudget) {
  HttpServerOptions opts;
  opts.header_budget = 300 << 10;
  Serve(Echo, opts);
  // Two unfinished heads of 200 KB: together past the budget, so one of
  // them is refused; a small request still fits.
  const std::string part = "GET / HTTP/1.1\r\nX-A: " + std::string(200000, 'a');
  RawClient a(port), b(port);
  ASSERT_TRUE(a.Send(part));
  ASSERT_TRUE(b.Send(part));
  std::string got_a, got_b;
  bool closed_a = a.Closed(std::chrono::seconds(3), &got_a);
  bool closed_b = b.Closed(std::chrono::seconds(3), &got_b);
  EXPECT_NE(closed_a, closed_b);
  EXPECT_EQ((closed_a ? got_a : got_b).rfind("HTTP/1.1 503", 0), 0u);
  EXPECT_TRUE(Serving());
}

TEST_F(ServerTest, SilentBodyEndsWithATimeout) {
  std::mutex mu;
  std::optional<Error> err;
  HttpServerOptions opts;
  opts.body_timeout = std::chrono::seconds(1);
  Serve(
      [&](HttpRequest& r, HttpResponse& w) {
        StringWriter out;
        int64_t n = 0;
        auto st = Copy(out, r.Body(), n);
        std::lock_guard<std::mutex> l(mu);
        if (!st) err = st.error();
        w.Send(400, "text/plain", "cut");
      },
      opts);
  RawClient cl(port);
  ASSERT_TRUE(cl.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n0123456789"));
  // The time-out closes the connection: the peer is taken for gone.
  std::string got;
  EXPECT_TRUE(cl.Closed(std::chrono::seconds(10), &got));
  EXPECT_EQ(got, "");
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(mu);
    return err.has_value();
  }));
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(err->text(), "超过 1 秒没有收到数据");
  EXPECT_EQ(err->kind(), ErrKind::kTimeout);
}

// An answer given before the body was read: with the lingering close the
// sender can push its whole body and still read the answer; the close is
// bounded in what it reads.
TEST_F(ServerTest, EarlyAnswerLingersThenCloses) {
  const std::string body(32 << 20, 'z');
  const std::string head =
      "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  struct Case {
    size_t linger_bytes;
    bool whole_body_sent;
  } cases[] = {{64 << 20, true}, {1 << 20, false}};
  for (const auto& c : cases) {
    HttpServerOptions opts;
    opts.linger_bytes = c.linger_bytes;
    Serve([](HttpRequest&, HttpResponse& w) { w.Send(401, "application/json", "{\"ok\":false}\n"); },
          opts);
    RawClient cl(port);
    bool sent = cl.Send(head + body);
    EXPECT_EQ(sent, c.whole_body_sent) << c.linger_bytes;
    if (c.whole_body_sent) {
      cl.EndSend();
      auto a = cl.Answer();
      EXPECT_EQ(a.status, 401);
      EXPECT_EQ(a.body, "{\"ok\":false}\n");
      EXPECT_TRUE(cl.Closed());
    }
    srv->Close();
  }
}

// Handlers below read their whole body, then wait at a gate before they
// answer: the request is complete, so a stop owes them their answer.
using testsupport::Gate;

TEST_F(ServerTest, CloseCutsTransfersButOwedAnswersGoOut) {
  Gate gate;
  std::mutex mu;
  std::optional<Error> upload_err;
  std::atomic<bool> uploading{false}, owed_sent{false};
  Serve([&](HttpRequest& r, HttpResponse& w) {
    StringWriter out;
    int64_t n = 0;
    if (r.Path() == "/upload") uploading = true;
    auto st = Copy(out, r.Body(), n);
    if (!st) {
      std::lock_guard<std::mutex> l(mu);
      upload_err = st.error();
      return;
    }
    gate.Wait();
    owed_sent = w.Send(200, "text/plain", "done " + out.s);
  });
  RawClient owed(port), upload(port), idle(port);
  ASSERT_TRUE(owed.Send("POST /owed HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(upload.Send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nhalf"));
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == 1 && uploading; }));
  ASSERT_TRUE(WaitUntil([&] { return srv->OpenConnections() == 3; }));

  std::thread closer([&] { srv->Close(std::chrono::seconds(20)); });
  EXPECT_TRUE(idle.Closed());
  EXPECT_TRUE(upload.Closed());
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard<std::mutex> l(mu);
    return upload_err.has_value();
  }));
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(upload_err->text(), "共享端已停止");
    EXPECT_EQ(upload_err->kind(), ErrKind::kCanceled);
  }
  gate.Open();
  auto a = owed.Answer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "done ok");
  EXPECT_EQ(a.Header("connection"), "close");
  closer.join();
  EXPECT_TRUE(owed_sent);
  EXPECT_EQ(testsupport::Get(port, "/alive").status, 0);
}

TEST_F(ServerTest, CloseCutsAnOwedAnswerPastTheLimit) {
  Gate gate;
  std::promise<bool> sent;
  Serve([&](HttpRequest&, HttpResponse& w) {
    gate.Wait();
    sent.set_value(w.Send(200, "text/plain", "late"));
  });
  RawClient cl(port);
  ASSERT_TRUE(cl.Send(Get("/stuck")));
  ASSERT_TRUE(WaitUntil([&] { return gate.Arrived() == 1; }));
  srv->Close(std::chrono::milliseconds(100));
  std::string got;
  EXPECT_TRUE(cl.Closed(std::chrono::seconds(10), &got));
  EXPECT_EQ(got, "");
  // The handler still runs after Close returned; its answer fails and the
  // server's threads end with it.
  gate.Open();
  auto f = sent.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(f.get());
}

}  // namespace
}  // namespace base
