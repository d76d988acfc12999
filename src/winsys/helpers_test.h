// Test set-up shared by the winsys tests: the stand-in programs built from
// tests/helpers (ombri_echo, netsh, systemctl) lie beside the test executable, and
// that folder goes first on PATH so that they are found before any real
// program of the same name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/file.h"
#include "base/proc.h"

namespace winsys::testing {

inline void PutHelpersFirstOnPath() {
  static bool done = [] {
    std::string dir = base::DirName(base::ExePath());
    base::Setenv("PATH", dir + base::PathListSeparator() + base::Getenv("PATH"));
    return true;
  }();
  (void)done;
}

// A fresh folder per test, also handed to the stand-ins.
class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutHelpersFirstOnPath();
    auto d = base::MakeTempDir(base::TempDir(), "winsys-");
    ASSERT_TRUE(d);
    dir_ = *d;
    base::Setenv("OMBRI_ECHO_DIR", dir_);
    base::Setenv("OMBRI_NETSH_DIR", dir_);
    base::Setenv("OMBRI_SYSTEMCTL_DIR", dir_);
    base::Unsetenv("OMBRI_NETSH_FAIL");
    base::Unsetenv("OMBRI_NETSH_SLEEP");
  }
  void TearDown() override { base::RemoveAll(dir_); }

  // The argument lists netsh was called with, one line each.
  std::vector<std::string> NetshCalls() { return Lines("calls"); }
  std::vector<std::string> NetshRules() { return Lines("rules"); }

  std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> out;
    auto text = base::ReadFile(base::JoinPath(dir_, file));
    if (!text) return out;
    size_t start = 0;
    while (start < text->size()) {
      size_t nl = text->find('\n', start);
      out.push_back(text->substr(start, nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    return out;
  }

  std::string dir_;
};

}  // namespace winsys::testing
