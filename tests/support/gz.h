#pragma once

#include <string>

#include "base/gzip.h"

namespace testsupport {

inline std::string Gzip(const std::string& data) {
  base::StringWriter out;
  base::GzipWriter w(out);
  (void)w.Write(data.data(), data.size());
  (void)w.Close();
  return out.s;
}

}  // namespace testsupport
