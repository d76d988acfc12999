// /v1/driver read back with the readers people use: Info-ZIP's unzip,
// Python's zipfile and, where it is installed, libarchive's bsdtar.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file.h"
#include "support/driver_host.h"
#include "support/http_client.h"

namespace rprint {
namespace {

using DriverTest = testsupport::DriverHostTest;

// Output is discarded; std::system gives 0 only when the shell command exits 0, so callers compare
// with 0.
int Sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

TEST_F(DriverTest, FolderArrivesAsAZipThatRealReadersAccept) {
  auto a = testsupport::Get(host->Port(), "/v1/driver?printer=shop");
  ASSERT_EQ(a.status, 200) << a.error;
  std::string zip = dir.Join("got.zip");
  ASSERT_TRUE(base::WriteFile(zip, a.body));
  EXPECT_EQ(Sh("unzip -t " + zip), 0);
  std::string names = dir.Join("names.txt");
  // Python checks every CRC, then that each entry has the fixed (1980,0,0,0,0,0) timestamp and
  // Deflate method 8, writes the names one per line and extracts everything into out.
  ASSERT_EQ(Sh("python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                "assert z.testzip() is None; "
                "assert all(i.date_time==(1980,0,0,0,0,0) and i.compress_type==8 for i in z.infolist()); "
                "open(sys.argv[2],\"w\",encoding=\"utf-8\").write(\"\\n\".join(i.filename for i in z.infolist())); "
                "z.extractall(sys.argv[3])' " + zip + " " + names + " " + dir.Join("out")),
            0);
  // Entry names come back with "/" between folder names and the UTF-8 name intact.
  EXPECT_EQ(*base::ReadFile(names),
            "abc.cat\nabc.inf\namd64/abc.dll\namd64/sub/empty.bin\n中文/说明.txt");
  // Each extracted file's bytes must equal the fixture's data for that name.
  for (auto& [name, data] : files) EXPECT_EQ(*base::ReadFile(dir.Join("out/" + name)), data) << name;
  // bsdtar is tried only where the shell can find it, so its absence does not fail the test.
  if (Sh("command -v bsdtar") == 0) {
    EXPECT_EQ(Sh("bsdtar -tf " + zip), 0);
  }
}

}  // namespace
}  // namespace rprint
