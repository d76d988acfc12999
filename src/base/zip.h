// A zip archive written straight into a stream while it is built: nothing
// is seeked back to, so the archive can go out as an HTTP body.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/io.h"

namespace base {

// The sizes at which the writer switches to ZIP64 records. The defaults
// are the format's own limits; tests lower them to exercise ZIP64 on small
// archives.
struct ZipLimits {
  uint64_t max32 = 0xFFFFFFFF;  // a size or offset at least this large needs ZIP64
  uint64_t max16 = 0xFFFF;      // this many entries need ZIP64
};

// Entries are Deflate-compressed, with sizes and CRC in a data descriptor
// after the data, a zero date and time, and UTF-8 names (flag bit 11).
// ZIP64 records appear only where a size, an offset or the entry count
// passes the classic limits. Not thread-safe. After the first failure every
// call returns that failure.
class ZipWriter {
 public:
  explicit ZipWriter(Writer& out, ZipLimits limits = {});
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Ends the current entry and starts a new one. Folders in the name are
  // separated by "/"; a name ending in "/" is a folder entry, which takes
  // no data.
  Status Begin(const std::string& name);
  // Adds data to the current entry.
  Status Write(const char* p, size_t n);
  // Ends the current entry and writes the central directory and the end
  // records. The underlying stream is not closed.
  Status Finish();

  // Bytes handed to the underlying stream so far.
  uint64_t written() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace base
