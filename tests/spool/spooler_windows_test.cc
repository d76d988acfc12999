// WinSpooler under Wine, whose winspool sits on the private cupsd of
// tests/env/up.sh. What both bindings promise is in
// spooler_contract_test.cc; Wine's EnumJobsW is a stub and its drivers have
// no INF path, so the job choice and INF rules are covered by the table
// tests.
#include <gtest/gtest.h>

#include "rprint/spool.h"
#include "support/cups_env.h"

namespace {

// Wine's EnumJobsW lists nothing: an existing queue answers empty too.
TEST(WinSpoolerOnCups, CurrentDocIsEmptyUnderWine) {
  auto env = testsupport::CupsEnvFromEnvironment();
  if (!env) GTEST_SKIP() << testsupport::kNoCupsEnv;
  auto spooler = rprint::NewSystemSpooler();
  EXPECT_EQ(spooler->CurrentDoc(env->queueA), std::make_pair(std::string(), std::string()));
}

}  // namespace
