// The service identity and the assembly of the sharing runtime.
#pragma once

#include <memory>
#include <string>

#include "rprint/runtime.h"

namespace printsvc {

inline constexpr char kVersion[] = "CS1.0.5";
inline constexpr int kSettingsPort = 9641;

struct Spec {
  std::string Name;
  std::string Display;
  std::string Desc;
  std::string Channel;
  std::string Version;
  std::string SetupBase;
  bool SetupOnly = false;
};

// The identity every mode copies, with Version set to the program version.
Spec spec();

// A new, not yet started runtime on this machine's spooler, job log and
// PDF engine.
std::unique_ptr<rprint::Runtime> NewRuntime(const std::string& name, const std::string& version);

// The computer's host name; "未知主机" when it cannot be learned.
std::string Hostname();
std::string SystemHostname();  // platform file; "" on failure

}  // namespace printsvc
