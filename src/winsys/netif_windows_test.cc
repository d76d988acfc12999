#include <gtest/gtest.h>

#include "base/text.h"
#include "support/platform.h"
#include "support/ztcli.h"
#include "winsys/helpers_test.h"
#include "winsys/netif.h"

namespace winsys {
namespace {

using ZeroTierCliWindowsTest = testing::HelperTest;
using testsupport::ZeroTierStandIn;
using Form = ZeroTierStandIn::Form;
using Where = ZeroTierStandIn::Where;

TEST_F(ZeroTierCliWindowsTest, BatchFileWinsAndRunsThroughCmd) {
  // Both forms in both program folders: the batch file of the 64-bit
  // folder comes first.
  ZeroTierStandIn zt(dir_, Form::kBatAndExe, Where::kProgramFilesX86);
  zt.Add(Form::kBatAndExe, Where::kProgramFiles);
  std::string bat = zt.PathOf(Form::kBatAndExe, Where::kProgramFiles);
  EXPECT_EQ(FindZeroTierCli(), bat);
  EXPECT_EQ(RunZeroTierCli({"info"}), "200 info 89e92ceeff 1.6.6 ONLINE");
  auto calls = zt.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["via"], "bat");
  EXPECT_EQ(calls[0]["argv"], base::Json::array({"info"}));
  // Windows shows cmd's own command line to the batch file; Wine's cmd
  // does not (its CMDCMDLINE is empty), and there only the batch file
  // having run at all shows that cmd ran it.
  std::string line = base::ToLower(calls[0]["cmdline"].get<std::string>());
  if (!testsupport::UnderWine()) {
    EXPECT_NE(line.find("/c"), std::string::npos) << line;
    EXPECT_NE(line.find(base::ToLower(bat)), std::string::npos) << line;
  }
}

TEST_F(ZeroTierCliWindowsTest, ProgramFolderOrderAndForms) {
  struct Case {
    const char* title;
    std::vector<std::pair<Form, Where>> installed;
    Form foundForm;
    Where foundWhere;
    const char* via;
  } cases[] = {
      {"program alone, 64-bit folder", {{Form::kExe, Where::kProgramFiles}}, Form::kExe,
       Where::kProgramFiles, "exe"},
      {"program alone, 32-bit folder", {{Form::kExe, Where::kProgramFilesX86}}, Form::kExe,
       Where::kProgramFilesX86, "exe"},
      // A folder with blanks and brackets, as real installations have.
      {"batch file, 32-bit folder", {{Form::kBatAndExe, Where::kProgramFilesX86}},
       Form::kBatAndExe, Where::kProgramFilesX86, "bat"},
      {"64-bit program before 32-bit batch file",
       {{Form::kBatAndExe, Where::kProgramFilesX86}, {Form::kExe, Where::kProgramFiles}},
       Form::kExe, Where::kProgramFiles, "exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    auto sub = base::MakeTempDir(dir_, "case-");
    ASSERT_TRUE(sub);
    ZeroTierStandIn zt(*sub, Form::kNone);
    for (auto [form, where] : c.installed) zt.Add(form, where);
    EXPECT_EQ(FindZeroTierCli(), zt.PathOf(c.foundForm, c.foundWhere));
    EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "200 join OK");
    auto calls = zt.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["via"], c.via);
    EXPECT_EQ(calls[0]["argv"], base::Json::array({"join", "8056c2e21c000001"}));
  }
}

TEST_F(ZeroTierCliWindowsTest, BatchFileNeverGetsCommandCharacters) {
  ZeroTierStandIn zt(dir_);
  for (const char* id : {"8056c2e21c000001&calc", "a|b", "x>y", "%PATH%", "\"q\"", "(x)", "a^b"}) {
    EXPECT_EQ(ZeroTierJoin(id), "") << id;
  }
  EXPECT_TRUE(zt.Calls().empty());
}

}  // namespace
}  // namespace winsys
