// /v1/driver: tells a peer which driver a shared printer uses and, when the
// driver did not ship with the system, streams its folder as a zip archive.
#include "base/file.h"
#include "base/zip.h"
#include "rprint/host.h"

namespace rprint {

namespace {

// The response body as the zip writer's output.
class ResponseBody : public base::Writer {
 public:
  explicit ResponseBody(base::HttpResponse& w) : w_(w) {}
  base::Status Write(const char* p, size_t n) override { return w_.Write(p, n); }

 private:
  base::HttpResponse& w_;
};

// Adds every file below dir, depth first, entries of each folder in byte
// order of their names, a sub-folder's files right after it.
base::Status AddFolder(base::ZipWriter& zip, const std::string& dir, const std::string& prefix) {
  auto entries = base::ReadDir(dir);
  if (!entries) return base::Fail(entries.error());
  std::vector<char> buf(256 * 1024);
  for (const auto& e : *entries) {
    std::string path = base::JoinPath(dir, e.name);
    std::string name = prefix.empty() ? e.name : prefix + "/" + e.name;
    if (e.dir) {
      if (auto st = AddFolder(zip, path, name); !st) return st;
      continue;
    }
    auto f = base::File::Open(path);
    if (!f) return base::Fail(f.error());
    if (auto st = zip.Begin(name); !st) return st;
    for (;;) {
      auto n = f->Read(buf.data(), buf.size());
      if (!n) return base::Fail(n.error());
      if (*n == 0) break;
      if (auto st = zip.Write(buf.data(), *n); !st) return st;
    }
  }
  return {};
}

}  // namespace

void Host::handleDriver(base::HttpRequest& r, base::HttpResponse& w) {
  auto p = sharedPrinter(r, w);
  if (!p) return;
  auto pkg = Spool->DriverPackage(p->Driver);
  if (!pkg) {
    writeJSON(w, 500, ToJson(PrintResult{false, 0, "读取驱动失败: " + pkg.error().text()}));
    return;
  }
  w.SetHeader("X-Ombriprint-Driver", pkg->Name);
  w.SetHeader("X-Ombriprint-Env", pkg->Env);
  if (pkg->Inbox) {
    w.SendEmpty(204);  // the peer uses its own copy of this driver
    return;
  }
  w.SetHeader("X-Ombriprint-Inf", pkg->Inf);
  w.SetHeader("Content-Type", "application/zip");
  // From here on nothing but the archive may be sent: any failure cuts the
  // connection, so the peer sees a broken archive rather than a wrong one.
  if (!w.StartStream(200)) {
    w.Abort();
    return;
  }
  ResponseBody body(w);
  base::ZipWriter zip(body);
  if (!AddFolder(zip, pkg->Dir, "") || !zip.Finish() || !w.FinishStream()) w.Abort();
}

}  // namespace rprint
