/*
 * Builds the data folder path from ProgramData, or from the platform's default root.
 */
#include "rprint/paths.h"

#include "base/file.h"

namespace rprint {

std::string DataDir() {
  std::string root = base::Getenv("ProgramData");
  if (root.empty()) root = defaultDataRoot();
  return base::JoinPath(root, "OmbriRemotePrint");
}

}  // namespace rprint
