// A share host whose printer "Shop" uses a driver that did not ship with
// the system, with a test driver folder: sub-folders, an empty file, an
// empty folder, Chinese names and a file bigger than one read buffer.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "rprint/host.h"
#include "support/fake_spool.h"
#include "support/tempdir.h"

namespace testsupport {

class DriverHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drv = dir.Join("abc.inf_amd64_1234");
    std::mt19937 rng(4);
    std::string big(3 << 20, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    // In the order the archive holds them: each folder's entries in byte
    // order of their names, a sub-folder's files right after it.
    files = {{"abc.cat", "catalog"},
             {"abc.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n"},
             {"amd64/abc.dll", big},
             {"amd64/sub/empty.bin", ""},
             {"中文/说明.txt", "驱动说明"}};
    for (auto& [name, data] : files) {
      std::string path = base::JoinPath(drv, name);
      ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
      ASSERT_TRUE(base::WriteFile(path, data));
    }
    ASSERT_TRUE(base::MkdirAll(base::JoinPath(drv, "empty-folder")));
    spool = std::make_shared<FakeSpooler>();
    spool->SetPrinters({{"Shop", "ABC Laser", "p", "就绪", true, 0, false},
                        {"Inbox", "Microsoft PS Class Driver", "p", "就绪", true, 0, false},
                        {"Gone", "Removed Driver", "p", "就绪", true, 0, false},
                        {"Hidden", "ABC Laser", "p", "就绪", true, 0, false}});
    spool->SetDriver({"abc laser", drv, "abc.inf", false, "Windows x64"});
    spool->SetDriver({"Microsoft PS Class Driver", "", "ntprint.inf", true, "Windows x64"});
    host = std::make_shared<rprint::Host>();
    host->Spool = spool;
    rprint::ShareConfig c;
    c.Enabled = true;
    c.Printers = std::vector<std::string>{"Shop", "Inbox", "Gone"};
    host->SetConfig(c);
    ASSERT_TRUE(host->Start(0));
  }
  void TearDown() override { host->Stop(); }

  TempDir dir;
  std::string drv;
  std::vector<std::pair<std::string, std::string>> files;
  std::shared_ptr<FakeSpooler> spool;
  std::shared_ptr<rprint::Host> host;
};

}  // namespace testsupport
