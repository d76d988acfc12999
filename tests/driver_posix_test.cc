// /v1/driver against a test driver folder, read back with unzip and
// python3's zipfile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "base/file.h"
#include "rprint/host.h"
#include "support/fake_spool.h"
#include "support/http_client.h"
#include "support/tempdir.h"

namespace rprint {
namespace {

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drv = dir.Join("abc.inf_amd64_1234");
    std::mt19937 rng(4);
    std::string big(3 << 20, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    files = {{"abc.inf", "[Version]\r\nSignature=\"$Windows NT$\"\r\n"},
             {"abc.cat", "catalog"},
             {"amd64/abc.dll", big},
             {"amd64/sub/empty.bin", ""},
             {"中文/说明.txt", "驱动说明"}};
    for (auto& [name, data] : files) {
      std::string path = drv + "/" + name;
      ASSERT_TRUE(base::MkdirAll(base::DirName(path)));
      ASSERT_TRUE(base::WriteFile(path, data));
    }
    ASSERT_TRUE(base::MkdirAll(drv + "/empty-folder"));
    spool = std::make_shared<testsupport::FakeSpooler>();
    spool->SetPrinters({{"Shop", "ABC Laser", "p", "就绪", true, 0, false},
                        {"Inbox", "Microsoft PS Class Driver", "p", "就绪", true, 0, false},
                        {"Gone", "Removed Driver", "p", "就绪", true, 0, false},
                        {"Hidden", "ABC Laser", "p", "就绪", true, 0, false}});
    spool->SetDriver({"abc laser", drv, "abc.inf", false, "Windows x64"});
    spool->SetDriver({"Microsoft PS Class Driver", "", "ntprint.inf", true, "Windows x64"});
    host = std::make_shared<Host>();
    host->Spool = spool;
    ShareConfig c;
    c.Enabled = true;
    c.Printers = std::vector<std::string>{"Shop", "Inbox", "Gone"};
    host->SetConfig(c);
    ASSERT_TRUE(host->Start(0));
  }
  void TearDown() override { host->Stop(); }

  testsupport::TempDir dir;
  std::string drv;
  std::vector<std::pair<std::string, std::string>> files;
  std::shared_ptr<testsupport::FakeSpooler> spool;
  std::shared_ptr<Host> host;
};

int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

TEST_F(DriverTest, FolderArrivesAsAZipThatRealReadersAccept) {
  auto a = testsupport::Get(host->Port(), "/v1/driver?printer=shop");
  ASSERT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.Header("x-ombriprint-driver"), "ABC Laser");
  EXPECT_EQ(a.Header("x-ombriprint-env"), "Windows x64");
  EXPECT_EQ(a.Header("x-ombriprint-inf"), "abc.inf");
  EXPECT_EQ(a.Header("content-type"), "application/zip");
  std::string zip = dir.Join("got.zip");
  ASSERT_TRUE(base::WriteFile(zip, a.body));
  EXPECT_EQ(Sh("unzip -t " + zip), 0);
  std::string names = dir.Join("names.txt");
  ASSERT_EQ(Sh("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                "assert z.testzip() is None; "
                "assert all(i.date_time==(1980,0,0,0,0,0) and i.compress_type==8 for i in z.infolist()); "
                "open(sys.argv[2],\"w\",encoding=\"utf-8\").write(\"\\n\".join(i.filename for i in z.infolist())); "
                "z.extractall(sys.argv[3])' " + zip + " " + names + " " + dir.Join("out")),
            0);
  EXPECT_EQ(*base::ReadFile(names),
            "abc.cat\nabc.inf\namd64/abc.dll\namd64/sub/empty.bin\n中文/说明.txt");
  for (auto& [name, data] : files) EXPECT_EQ(*base::ReadFile(dir.Join("out/" + name)), data) << name;
  if (Sh("command -v bsdtar") == 0) EXPECT_EQ(Sh("bsdtar -tf " + zip), 0);
}

TEST_F(DriverTest, AnswersBeforeTheArchive) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/v1/driver?printer=Inbox", 204, ""},
      {"/v1/driver?printer=Gone", 500,
       "{\"ok\":false,\"job\":0,\"error\":\"读取驱动失败: 本机找不到驱动「Removed Driver」\"}\n"},
      {"/v1/driver?printer=Hidden", 404, "{\"ok\":false,\"job\":0,\"error\":\"共享端没有共享打印机「Hidden」\"}\n"},
  };
  for (const auto& c : cases) {
    auto a = testsupport::Get(host->Port(), c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
    if (c.status == 204) {
      EXPECT_EQ(a.Header("x-ombriprint-driver"), "Microsoft PS Class Driver");
      EXPECT_EQ(a.Header("x-ombriprint-env"), "Windows x64");
      EXPECT_EQ(a.Header("x-ombriprint-inf"), "");
    }
  }
  ShareConfig c = host->config();
  c.Key = "k";
  host->SetConfig(c);
  EXPECT_EQ(testsupport::Get(host->Port(), "/v1/driver?printer=Shop").status, 401);
}

TEST_F(DriverTest, UnreadableFileCutsTheAnswerOff) {
  ASSERT_EQ(symlink("/nonexistent/file", (drv + "/amd64/broken.dll").c_str()), 0);
  auto a = testsupport::Get(host->Port(), "/v1/driver?printer=Shop");
  EXPECT_EQ(a.status, 0);  // no complete answer
  EXPECT_EQ(a.body.find("\"error\""), std::string::npos);
  EXPECT_EQ(testsupport::Get(host->Port(), "/v1/info").status, 200);  // still serving
}

}  // namespace
}  // namespace rprint
