#include <windows.h>

#include "base/file.h"
#include "base/text.h"

namespace base {
namespace {

HANDLE H(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

Error PathError(const std::string& path, DWORD e) {
  ErrKind kind = (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? ErrKind::kNotExist
                 : (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS)  ? ErrKind::kExists
                                                                          : ErrKind::kPlain;
  return Error(path + ": " + SysErrorText(e), kind, static_cast<long>(e));
}

Result<File> OpenWith(const std::string& path, DWORD access, DWORD disposition, File&& f,
                      intptr_t& h) {
  HANDLE fh = CreateFileW(Wide(path).c_str(), access,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fh == INVALID_HANDLE_VALUE) return Fail(PathError(path, GetLastError()));
  h = reinterpret_cast<intptr_t>(fh);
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
  return OpenWith(path, GENERIC_READ, OPEN_EXISTING, std::move(f), f.h_);
}
Result<File> File::Create(const std::string& path) {
  File f;
  return OpenWith(path, GENERIC_WRITE, CREATE_ALWAYS, std::move(f), f.h_);
}
Result<File> File::CreateExclusive(const std::string& path) {
  File f;
  return OpenWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, std::move(f), f.h_);
}
Result<File> File::OpenAppend(const std::string& path) {
  File f;
  auto r = OpenWith(path, FILE_APPEND_DATA, OPEN_ALWAYS, std::move(f), f.h_);
  return r;
}

bool File::IsOpen() const { return h_ != -1; }

Result<size_t> File::Read(char* p, size_t n) {
  DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n), got = 0;
  if (!::ReadFile(H(h_), p, want, &got, nullptr)) {
    DWORD e = GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(Error::Sys(e));
  }
  return static_cast<size_t>(got);
}

Status File::Write(const char* p, size_t n) {
  while (n > 0) {
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n), put = 0;
    if (!::WriteFile(H(h_), p, want, &put, nullptr)) return Fail(Error::LastSys());
    p += put;
    n -= put;
  }
  return {};
}

Status File::Seek(int64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = offset;
  if (!SetFilePointerEx(H(h_), li, nullptr, FILE_BEGIN)) return Fail(Error::LastSys());
  return {};
}

Status File::Truncate(int64_t size) {
  if (auto st = Seek(size); !st) return st;
  if (!SetEndOfFile(H(h_))) return Fail(Error::LastSys());
  return {};
}

Status File::Sync() {
  if (!FlushFileBuffers(H(h_))) return Fail(Error::LastSys());
  return {};
}

Status File::Close() {
  if (h_ == -1) return {};
  BOOL ok = CloseHandle(H(h_));
  h_ = -1;
  if (!ok) return Fail(Error::LastSys());
  return {};
}

std::string Getenv(const std::string& name) {
  std::wstring w = Wide(name);
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), v.data(), n);
  v.resize(n);
  return Utf16ToUtf8(std::wstring_view(v));
}

std::string ExePath() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return "";
  buf.resize(n);
  return Utf16ToUtf8(std::wstring_view(buf));
}

Result<int64_t> DiskFree(const std::string& path) {
  ULARGE_INTEGER avail{};
  if (!GetDiskFreeSpaceExW(Wide(path).c_str(), &avail, nullptr, nullptr))
    return Fail(PathError(path, GetLastError()));
  return static_cast<int64_t>(avail.QuadPart);
}

}  // namespace base
