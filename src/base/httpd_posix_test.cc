// Descriptors and threads of the HTTP server across many stops, counted in
// /proc.
#include <dirent.h>

#include <gtest/gtest.h>

#include "base/httpd.h"
#include "support/gate.h"
#include "support/http_client.h"
#include "support/raw_client.h"
#include "support/wait.h"

namespace base {
namespace {

int Entries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}
int Fds() { return Entries("/proc/self/fd"); }
int Threads() { return Entries("/proc/self/task"); }

TEST(HttpServerPosix, NothingLeftBehindAcrossStops) {
  testsupport::Gate gate;
  auto handler = [&](HttpRequest& r, HttpResponse& w) {
    if (r.Path() == "/stuck") gate.Wait();
    w.Send(200, "text/plain", "ok");
  };
  auto cycle = [&](bool stuck) {
    HttpServer srv(handler);
    ASSERT_TRUE(srv.Listen("127.0.0.1", 0));
    EXPECT_EQ(testsupport::Get(srv.Port(), "/").status, 200);
    testsupport::RawClient idle(srv.Port());
    testsupport::RawClient slow(srv.Port());
    if (stuck) ASSERT_TRUE(slow.Send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return srv.OpenConnections() == 2; }));
    srv.Close(std::chrono::milliseconds(stuck ? 50 : 30000));
  };
  cycle(false);
  const int fds = Fds(), threads = Threads();
  for (int i = 0; i < 50; ++i) cycle(false);
  EXPECT_EQ(Fds(), fds);
  EXPECT_EQ(Threads(), threads);

  // Handlers still running when Close gives up keep their threads until
  // they return, and no longer.
  for (int i = 0; i < 5; ++i) cycle(true);
  EXPECT_GT(Threads(), threads);
  gate.Open();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Threads() == threads && Fds() == fds; }));
  EXPECT_EQ(Fds(), fds);
  EXPECT_EQ(Threads(), threads);
}

}  // namespace
}  // namespace base
