// gzip streams (RFC 1952) over zlib.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace base {

// Decompresses a gzip stream read from src. Concatenated members are read
// as one stream. Errors carry short Chinese texts.
class GzipReader : public Reader {
 public:
  explicit GzipReader(Reader& src);
  ~GzipReader() override;
  // Reads the first member's header. A source that is empty or does not
  // begin with a gzip header fails here; a fault in the data after the
  // header (a damaged block, a wrong checksum) is reported by Read, however
  // short the document.
  Status Open();
  Result<size_t> Read(char* p, size_t n) override;

 private:
  struct Z;
  Result<size_t> Fill();
  Reader& src_;
  std::unique_ptr<Z> z_;
  std::vector<char> in_;
  std::vector<char> pending_;  // output produced while reading the header
  size_t pending_at_ = 0;
  bool done_ = false;
  bool src_eof_ = false;
  std::optional<Error> data_error_;  // met by Open after the header; Read reports it
};

// Compresses into dst at the default level.
class GzipWriter : public Writer {
 public:
  explicit GzipWriter(Writer& dst, int level = -1);
  ~GzipWriter() override;
  Status Write(const char* p, size_t n) override;
  // Writes the rest and the trailer.
  Status Close();

 private:
  struct Z;
  Status Pump(int flush);
  Writer& dst_;
  std::unique_ptr<Z> z_;
  std::vector<char> out_;
  bool closed_ = false;
};

}  // namespace base
