// When the CUPS scheduler cannot be reached, the error names the server and
// gives the connection's own reason, never a stale errno text.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <thread>

#include "base/file.h"
#include "base/io.h"
#include "base/proc.h"
#include "rprint/spool.h"
#include "support/tempdir.h"

namespace rprint {
namespace {

// A domain socket file that nobody listens on any more.
std::string DeadSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);
  return path;
}

TEST(CupsErrors, UnreachableSchedulerGivesItsOwnReason) {
  testsupport::TempDir dir;
  std::string old = base::Getenv("CUPS_SERVER");
  struct Case {
    const char* name;
    std::string server;
  } cases[] = {
      {"no socket file", dir.Join("none.sock")},
      {"socket nobody listens on", DeadSocket(dir.Join("dead.sock"))},
      {"unresolvable host", "no-such-host.invalid"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(base::Setenv("CUPS_SERVER", c.server));
    // libcups keeps the server per thread: a new thread reads it afresh.
    std::string list, print;
    std::thread([&] {
      auto spooler = NewSystemSpooler();
      auto p = spooler->Printers();
      list = p ? "<no error>" : p.error().text();
      base::StringReader data("x");
      auto id = spooler->PrintRaw("OmbriA", "doc", data);
      print = id ? "<no error>" : id.error().text();
    }).join();
    const std::string frame = "连接 CUPS「" + c.server + "」失败: ";
    EXPECT_TRUE(list.starts_with("读取打印机列表失败: " + frame)) << c.name << ": " << list;
    EXPECT_TRUE(print.starts_with("打开打印机「OmbriA」失败: " + frame)) << c.name << ": " << print;
    std::string reason = list.substr(list.find(frame) == std::string::npos ? 0 : list.find(frame) + frame.size());
    EXPECT_FALSE(reason.empty()) << c.name;
    EXPECT_EQ(reason.find("Bad file descriptor"), std::string::npos) << c.name << ": " << list;
    EXPECT_EQ(reason.find("Success"), std::string::npos) << c.name << ": " << list;
  }
  if (old.empty()) base::Unsetenv("CUPS_SERVER");
  else base::Setenv("CUPS_SERVER", old);
}

}  // namespace
}  // namespace rprint
