#include "ombrihost/flags.h"

#include <gtest/gtest.h>

namespace ombrihost {
namespace {

TEST(Flags, ParsesLikeTheCommandLineContract) {
  struct Case {
    std::vector<std::string> args;
    ParseOutcome::Kind kind;
    Options want;
    size_t rest;
  } cases[] = {
      {{}, ParseOutcome::kOK, {}, 0},
      {{"-console"}, ParseOutcome::kOK, {false, false, false, true}, 0},
      {{"--console"}, ParseOutcome::kOK, {false, false, false, true}, 0},
      {{"-console=true"}, ParseOutcome::kOK, {false, false, false, true}, 0},
      {{"-console=false"}, ParseOutcome::kOK, {}, 0},
      {{"-install", "-console"}, ParseOutcome::kOK, {false, true, false, true}, 0},
      {{"-service", "x", "-install"}, ParseOutcome::kOK, {true, false, false, false}, 2},
      {{"--", "-install"}, ParseOutcome::kOK, {}, 1},
      {{"-", "-install"}, ParseOutcome::kOK, {}, 2},
      {{"-bogus"}, ParseOutcome::kBad, {}, 0},
      {{"-console=maybe"}, ParseOutcome::kBad, {}, 0},
      {{"---console"}, ParseOutcome::kBad, {}, 0},
      {{"-h"}, ParseOutcome::kHelp, {}, 0},
      {{"--help"}, ParseOutcome::kHelp, {}, 0},
  };
  for (const auto& c : cases) {
    Options o;
    auto r = ParseOptions(c.args, o);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.kind, c.kind) << label;
    if (c.kind != ParseOutcome::kOK) continue;
    EXPECT_EQ(o.service, c.want.service) << label;
    EXPECT_EQ(o.install, c.want.install) << label;
    EXPECT_EQ(o.uninstall, c.want.uninstall) << label;
    EXPECT_EQ(o.console, c.want.console) << label;
    EXPECT_EQ(r.rest.size(), c.rest) << label;
  }
  std::string usage = Usage();
  for (const char* help : {"以 Windows 服务身份运行（服务管理器调用）", "安装为开机自启服务", "卸载服务",
                           "在控制台前台运行（排障用）"})
    EXPECT_NE(usage.find(help), std::string::npos) << help;
}

}  // namespace
}  // namespace ombrihost
