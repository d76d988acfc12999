// The lines of a text file, for tests that read what a stand-in recorded.
#pragma once

#include <string>
#include <vector>

#include "base/file.h"

namespace testsupport {

// Split at "\n"; a last line without a line end counts. Empty when the file
// cannot be read.
inline std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> out;
  auto text = base::ReadFile(path);
  if (!text) return out;
  size_t at = 0;
  while (at < text->size()) {
    size_t nl = text->find('\n', at);
    if (nl == std::string::npos) nl = text->size();
    out.push_back(text->substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace testsupport
