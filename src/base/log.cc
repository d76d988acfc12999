#include "base/log.h"

#include <cstdarg>
#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"

namespace base {
namespace {

std::mutex mu;
// Guarded by mu: where the lines go. file wins over out; neither means
// standard error.
std::unique_ptr<File> file;
std::FILE* out = nullptr;
std::function<void(const std::string&)> hook;

}  // namespace

void Log(std::string_view message) {
  LocalTime t = Now();
  std::string line = Sprintf("%04d/%02d/%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour,
                             t.minute, t.second);
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lock(mu);
  if (file) {
    (void)file->Write(line.data(), line.size());
  } else if (out) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  } else {
    // Through WriteStderr, which writes a console as text and anything
    // else as the UTF-8 bytes.
    (void)WriteStderr(line);
  }
  if (hook) hook(std::string(message));
}

void Logf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[2048];
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  Log(std::string_view(buf, std::min<size_t>(n, sizeof buf - 1)));
}

void SetLogFile(std::FILE* f) {
  std::lock_guard<std::mutex> lock(mu);
  file.reset();
  if (out && out != f) std::fclose(out);
  out = f;
}

Status SetLogPath(const std::string& path) {
  auto f = File::OpenAppend(path);
  if (!f) return Fail(f.error());
  auto opened = std::make_unique<File>(std::move(*f));
  std::lock_guard<std::mutex> lock(mu);
  file = std::move(opened);
  return {};
}

void SetLogHook(std::function<void(const std::string&)> h) {
  std::lock_guard<std::mutex> lock(mu);
  hook = std::move(h);
}

}  // namespace base
