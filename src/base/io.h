// Byte streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"

namespace base {

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes; 0 means the end of the stream (never returned for
  // n > 0 otherwise).
  virtual Result<size_t> Read(char* p, size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all n bytes or fails.
  virtual Status Write(const char* p, size_t n) = 0;
};

// Copies until the end of r or the first error; at most limit bytes are
// read (limit < 0: no limit). written receives the count copied.
Status Copy(Writer& w, Reader& r, int64_t& written, int64_t limit = -1,
            size_t buffer = 256 * 1024);

// Reads a whole stream into a string.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string s) : s_(std::move(s)) {}
  Result<size_t> Read(char* p, size_t n) override;

 private:
  std::string s_;
  size_t at_ = 0;
};

class StringWriter : public Writer {
 public:
  Status Write(const char* p, size_t n) override {
    s.append(p, n);
    return {};
  }
  std::string s;
};

}  // namespace base
