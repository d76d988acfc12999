#include "support/update_site.h"

#include "base/file.h"
#include "base/text.h"
#include "support/cups_env.h"
#include "support/lines.h"

namespace testsupport {

std::unique_ptr<UpdateSite> UpdateSite::Open() {
  std::string root = base::Getenv("OMBRI_UPDATE_ROOT");
  std::string port = base::Getenv("OMBRI_UPDATE_PORT"), tls = base::Getenv("OMBRI_UPDATE_TLS_PORT");
  std::string ca = base::Getenv("OMBRI_UPDATE_CA");
  if (root.empty() || port.empty() || tls.empty() || ca.empty()) return nullptr;
  if (!TrustTestCA(ca)) return nullptr;
  auto dir = base::MakeTempDir(HostPath(root), "site-");
  if (!dir) return nullptr;
  std::unique_ptr<UpdateSite> s(new UpdateSite);
  s->dir_ = *dir;
  s->folder_ = base::Sprintf("/%s", base::BaseName(*dir).c_str());
  s->port_ = std::stoi(port);
  s->tlsPort_ = std::stoi(tls);
  return s;
}

UpdateSite::~UpdateSite() { (void)base::RemoveAll(dir_); }

std::string UpdateSite::Base(bool tls) const {
  return (tls ? "https://127.0.0.1:" + std::to_string(tlsPort_)
              : "http://127.0.0.1:" + std::to_string(port_)) +
         folder_;
}

void UpdateSite::Put(const std::string& path, std::string_view body) const {
  std::string file = base::JoinPath(dir_, path);
  (void)base::MkdirAll(base::DirName(file));
  (void)base::WriteFile(file, body);
}

void UpdateSite::Rule(const std::string& path, const std::string& json) const {
  Put(path + ".rule", json);
}

void UpdateSite::Release(const std::string& path) const { Put(path + ".go", ""); }

std::vector<std::string> UpdateSite::Requests() const {
  return FileLines(base::JoinPath(dir_, "requests.log"));
}

}  // namespace testsupport
