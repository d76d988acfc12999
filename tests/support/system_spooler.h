// The system spooler on the queues of the test environment, for the tests
// of the spooler bindings: skipped when the environment is not up.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rprint/spool.h"
#include "support/cups_env.h"
#include "support/spooler_facts.h"

namespace testsupport {

inline const rprint::PrinterInfo* FindPrinter(const std::vector<rprint::PrinterInfo>& list,
                                              const std::string& name) {
  for (const auto& p : list)
    if (p.Name == name) return &p;
  return nullptr;
}

class SystemSpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = CupsEnvFromEnvironment();
    if (!e) GTEST_SKIP() << kNoCupsEnv;
    env = *e;
    spooler = rprint::NewSystemSpooler();
  }
  CupsEnv env;
  SpoolerFacts facts = SystemSpoolerFacts();
  std::shared_ptr<rprint::Spooler> spooler;
};

}  // namespace testsupport
