// A temporary folder removed at the end of a test.
#pragma once

#include <string>

#include "base/file.h"

namespace testsupport {

class TempDir {
 public:
  TempDir() : path_(*base::MakeTempDir(base::TempDir(), "ombri-test-")) {}
  ~TempDir() { (void)base::RemoveAll(path_); }
  const std::string& path() const { return path_; }
  std::string Join(const std::string& name) const { return base::JoinPath(path_, name); }

 private:
  std::string path_;
};

}  // namespace testsupport
