// The local update server of the test environment (tests/env/up.sh starts
// tests/env/update_server.py), as a test sees it: each test gets a folder
// of its own on the server, puts manifests and packages in it and reads
// back the requests the server saw.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class UpdateSite {
 public:
  // A new, empty folder on the server; null when the environment is not
  // up (skip with kNoUpdateServer). HTTPS clients of this process trust
  // the environment's test CA from then on.
  static std::unique_ptr<UpdateSite> Open();

  // The folder's base URL: http://127.0.0.1:PORT/<folder>, or the same
  // over https.
  std::string Base(bool tls = false) const;
  std::string URL(const std::string& path, bool tls = false) const {
    return Base(tls) + "/" + path;
  }
  // Puts a file at path (below the folder; "api/projects/latest" is the
  // manifest), or its rule: a JSON object such as {"status":503},
  // {"redirect":"/x"}, {"cut":true}, {"stall":true}, {"hang":true},
  // {"hold":true} (see update_server.py).
  void Put(const std::string& path, std::string_view body) const;
  void Rule(const std::string& path, const std::string& json) const;
  // Lets a request held by {"hold":true} go on.
  void Release(const std::string& path) const;
  // The request lines the server saw for this folder (path and query), in
  // order.
  std::vector<std::string> Requests() const;
  // The folder's path on the server ("/site-…"), as request lines start.
  const std::string& Folder() const { return folder_; }
  // The folder as this program reaches it.
  const std::string& Dir() const { return dir_; }

  ~UpdateSite();

 private:
  UpdateSite() = default;
  std::string dir_, folder_;
  int port_ = 0, tlsPort_ = 0;
};

inline constexpr const char* kNoUpdateServer =
    "no update server (OMBRI_UPDATE_ROOT and friends unset): run through scripts/test.sh or "
    "source tests/env/up.sh";

// Makes this process's HTTPS clients trust the CA in the PEM file (a Unix
// path). libcurl takes the file; on Windows the certificate goes into the
// machine's trusted root store.
bool TrustTestCA(const std::string& unixPath);

}  // namespace testsupport
