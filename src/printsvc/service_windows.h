// The failure actions handed to the service control manager, built from
// serviceRecovery().
#pragma once

#include <windows.h>

#include <vector>

#include "printsvc/service.h"

namespace printsvc {

class failureActions {
 public:
  explicit failureActions(const recoveryPlan& plan);
  failureActions(const failureActions&) = delete;
  failureActions& operator=(const failureActions&) = delete;
  // Valid as long as this object lives.
  SERVICE_FAILURE_ACTIONSW* get() { return &fa_; }

 private:
  std::vector<SC_ACTION> actions_;
  SERVICE_FAILURE_ACTIONSW fa_{};
};

}  // namespace printsvc
