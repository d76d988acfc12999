#include "base/file.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace base {
namespace fs = std::filesystem;

namespace {

fs::path P(const std::string& s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

std::string U8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

Error FromEC(const std::error_code& ec, const std::string& path) {
  ErrKind kind = ec == std::errc::no_such_file_or_directory ? ErrKind::kNotExist
                 : ec == std::errc::file_exists             ? ErrKind::kExists
                                                            : ErrKind::kPlain;
  std::string text = ec.category() == std::system_category() ? SysErrorText(ec.value())
                                                             : ec.message();
  return Error(path.empty() ? text : path + ": " + text, kind, ec.value());
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  auto f = File::Open(path);
  if (!f) return Fail(f.error());
  std::string out;
  char buf[65536];
  for (;;) {
    auto n = f->Read(buf, sizeof buf);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

Status WriteFile(const std::string& path, std::string_view data) {
  auto f = File::Create(path);
  if (!f) return Fail(f.error());
  if (auto st = f->Write(data.data(), data.size()); !st) return st;
  return f->Close();
}

Status ReplaceFile(const std::string& path, std::string_view data) {
  std::string tmp = path + ".tmp";
  Status st = WriteFile(tmp, data);
  if (st) st = Rename(tmp, path);
  if (!st) (void)RemoveFile(tmp);
  return st;
}

Status Rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(P(from), P(to), ec);
  if (ec) return Fail(FromEC(ec, to));
  return {};
}

Status RemoveFile(const std::string& path) {
  std::error_code ec;
  if (!fs::remove(P(path), ec) && ec) return Fail(FromEC(ec, path));
  return {};
}

Status RemoveAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(P(path), ec);
  if (ec) return Fail(FromEC(ec, path));
  return {};
}

Status MkdirAll(const std::string& path) {
  std::error_code ec;
  fs::create_directories(P(path), ec);
  if (ec) return Fail(FromEC(ec, path));
  return {};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(P(path), ec);
}

bool IsDir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(P(path), ec);
}

Result<int64_t> FileSize(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(P(path), ec);
  if (ec) return Fail(FromEC(ec, path));
  return static_cast<int64_t>(n);
}

Result<int64_t> ModTime(const std::string& path) {
  std::error_code ec;
  auto t = fs::last_write_time(P(path), ec);
  if (ec) return Fail(FromEC(ec, path));
  return static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

Result<std::vector<DirEntry>> ReadDir(const std::string& path) {
  std::error_code ec;
  std::vector<DirEntry> out;
  fs::directory_iterator it(P(path), ec);
  if (ec) return Fail(FromEC(ec, path));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Fail(FromEC(ec, path));
    std::error_code ec2;
    out.push_back({U8(it->path().filename()), it->is_directory(ec2)});
  }
  if (ec) return Fail(FromEC(ec, path));
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return U8(P(a) / P(b));
}

std::string DirName(const std::string& path) { return U8(P(path).parent_path()); }
std::string BaseName(const std::string& path) { return U8(P(path).filename()); }

std::string TempDir() {
  std::error_code ec;
  auto p = fs::temp_directory_path(ec);
  if (ec) return ".";
  std::string s = U8(p);
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

Result<std::string> MakeTempDir(const std::string& dir, const std::string& prefix) {
  static thread_local std::mt19937_64 rng(std::random_device{}());
  for (int i = 0; i < 100; ++i) {
    std::string p = JoinPath(dir, prefix + std::to_string(rng() % 10000000000ULL));
    std::error_code ec;
    if (fs::create_directory(P(p), ec)) return p;
    if (ec) return Fail(FromEC(ec, p));
  }
  return Fail("无法建立临时文件夹", ErrKind::kExists);
}

}  // namespace base
