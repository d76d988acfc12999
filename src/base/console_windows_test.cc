// Standard output and error when they are not a console (a pipe, as in CI
// and when a parent collects the output; a file): the UTF-8 bytes pass
// unchanged. The console itself is shown by the console end-to-end test,
// which runs the program on a terminal.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/log.h"
#include "base/proc.h"
#include "base/text.h"

namespace base {
namespace {

const std::string kText = "设置网页 http://127.0.0.1:9641/ ，按 Ctrl+C 停止。😀\n";

// Points a standard handle at h while the test writes, then back.
class StdRedirect {
 public:
  StdRedirect(DWORD which, HANDLE h) : which_(which), old_(GetStdHandle(which)) {
    SetStdHandle(which, h);
  }
  ~StdRedirect() { SetStdHandle(which_, old_); }

 private:
  DWORD which_;
  HANDLE old_;
};

std::string ReadAll(HANDLE r) {
  std::string got;
  char buf[4096];
  DWORD n = 0;
  while (::ReadFile(r, buf, sizeof buf, &n, nullptr) && n > 0) got.append(buf, n);
  return got;
}

TEST(StdOutput, PipeGetsTheUTF8Bytes) {
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 1 << 20));
    DWORD mode = 0;
    EXPECT_FALSE(GetConsoleMode(w, &mode)) << "a pipe is no console";
    {
      StdRedirect to(which, w);
      auto st = which == STD_OUTPUT_HANDLE ? WriteStdout(kText) : WriteStderr(kText);
      ASSERT_TRUE(st) << st.error().text();
      if (which == STD_ERROR_HANDLE) Log("共享端已在端口 9640 监听");
    }
    CloseHandle(w);
    std::string got = ReadAll(r);
    CloseHandle(r);
    EXPECT_TRUE(got.starts_with(kText)) << which;
    if (which == STD_ERROR_HANDLE) {
      // The process log goes the same way.
      EXPECT_TRUE(got.ends_with(" 共享端已在端口 9640 监听\n")) << got;
    }
  }
}

TEST(StdOutput, FileGetsTheUTF8Bytes) {
  auto dir = MakeTempDir(TempDir(), "stdout-");
  ASSERT_TRUE(dir);
  std::string path = JoinPath(*dir, "out.txt");
  HANDLE f = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  {
    StdRedirect to(STD_OUTPUT_HANDLE, f);
    ASSERT_TRUE(WriteStdout(kText));
  }
  CloseHandle(f);
  EXPECT_EQ(ReadFile(path).value_or("<unreadable>"), kText);
  RemoveAll(*dir);
}

}  // namespace
}  // namespace base
