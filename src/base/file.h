// Files and folders with UTF-8 paths on both platforms.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/io.h"

namespace base {

class File : public Reader, public Writer {
 public:
  File() = default;
  File(File&& o) noexcept;
  File& operator=(File&& o) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  static Result<File> Open(const std::string& path);             // read only
  static Result<File> Create(const std::string& path);           // write, truncates
  static Result<File> CreateExclusive(const std::string& path);  // never opens an existing file (kExists)
  static Result<File> OpenAppend(const std::string& path);       // write at end, creates

  Result<size_t> Read(char* p, size_t n) override;
  Status Write(const char* p, size_t n) override;
  Status Seek(int64_t offset);  // from the start
  Status Truncate(int64_t size);
  Status Sync();
  Status Close();
  bool IsOpen() const;

 private:
  intptr_t h_ = -1;  // fd or HANDLE
};

Result<std::string> ReadFile(const std::string& path);  // kNotExist when missing
Status WriteFile(const std::string& path, std::string_view data);
// Writes data to path + ".tmp" and renames it over path, so a reader never
// sees a half-written file; a .tmp that failed is removed.
Status ReplaceFile(const std::string& path, std::string_view data);
// Replaces `to` if it exists.
Status Rename(const std::string& from, const std::string& to);
Status RemoveFile(const std::string& path);
Status RemoveAll(const std::string& path);
Status MkdirAll(const std::string& path);
bool Exists(const std::string& path);
bool IsDir(const std::string& path);
Result<int64_t> FileSize(const std::string& path);
// Modification time in nanoseconds since the epoch.
Result<int64_t> ModTime(const std::string& path);
// Bytes free for this user on the disk that holds path.
Result<int64_t> DiskFree(const std::string& path);

struct DirEntry {
  std::string name;
  bool dir = false;
};
// The entries of a folder, in byte order of their names.
Result<std::vector<DirEntry>> ReadDir(const std::string& path);

std::string JoinPath(const std::string& a, const std::string& b);
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string TempDir();
// An environment variable as UTF-8; "" when unset.
std::string Getenv(const std::string& name);
// Full path of the running executable, or "".
std::string ExePath();
// A new, uniquely named folder inside dir whose name starts with prefix.
Result<std::string> MakeTempDir(const std::string& dir, const std::string& prefix);

}  // namespace base
