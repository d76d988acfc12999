#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.h"

namespace base {
namespace {

Error PathError(const std::string& path, int e) {
  ErrKind kind = e == ENOENT ? ErrKind::kNotExist : e == EEXIST ? ErrKind::kExists : ErrKind::kPlain;
  return Error(path + ": " + SysErrorText(e), kind, e);
}

Result<File> OpenWith(const std::string& path, int flags, File&& f, intptr_t& h) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(PathError(path, errno));
  h = fd;
  return std::move(f);
}

}  // namespace

File::File(File&& o) noexcept : h_(o.h_) { o.h_ = -1; }
File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    h_ = o.h_;
    o.h_ = -1;
  }
  return *this;
}
File::~File() { Close(); }

Result<File> File::Open(const std::string& path) {
  File f;
  return OpenWith(path, O_RDONLY, std::move(f), f.h_);
}
Result<File> File::Create(const std::string& path) {
  File f;
  return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC, std::move(f), f.h_);
}
Result<File> File::CreateExclusive(const std::string& path) {
  File f;
  return OpenWith(path, O_RDWR | O_CREAT | O_EXCL, std::move(f), f.h_);
}
Result<File> File::OpenAppend(const std::string& path) {
  File f;
  return OpenWith(path, O_WRONLY | O_CREAT | O_APPEND, std::move(f), f.h_);
}

bool File::IsOpen() const { return h_ >= 0; }

Result<size_t> File::Read(char* p, size_t n) {
  for (;;) {
    ssize_t k = ::read(static_cast<int>(h_), p, n);
    if (k >= 0) return static_cast<size_t>(k);
    if (errno != EINTR) return Fail(Error::LastSys());
  }
}

Status File::Write(const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::write(static_cast<int>(h_), p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::LastSys());
    }
    p += k;
    n -= static_cast<size_t>(k);
  }
  return {};
}

Status File::Seek(int64_t offset) {
  if (::lseek(static_cast<int>(h_), offset, SEEK_SET) < 0) return Fail(Error::LastSys());
  return {};
}

Status File::Truncate(int64_t size) {
  if (::ftruncate(static_cast<int>(h_), size) < 0) return Fail(Error::LastSys());
  return {};
}

Status File::Sync() {
  if (::fsync(static_cast<int>(h_)) < 0) return Fail(Error::LastSys());
  return {};
}

Status File::Close() {
  if (h_ < 0) return {};
  int r = ::close(static_cast<int>(h_));
  h_ = -1;
  if (r < 0) return Fail(Error::LastSys());
  return {};
}

std::string Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

std::string ExePath() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, n);
}

Result<int64_t> DiskFree(const std::string& path) {
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return Fail(PathError(path, errno));
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

}  // namespace base
