/*
 * Fetches the update manifest and performs verified downloads. Check and CheckZeroTierFor resolve
 * the server base and build the manifest URL. They fetch the manifest into memory through HttpGet,
 * decode it with decodeManifest, then pick a package with chooseOffer or chooseZeroTier. Download
 * streams the package into a ".part" file while hashing it, checks the digest, then renames the
 * file into place. The only shared state is the test override of the executable path, guarded by a
 * mutex.
 */
#include "update/update.h"

#include <mutex>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "rprint/config.h"
#include "update/httpget.h"
#include "update/sha256.h"
#include "update/update_internal.h"

namespace update {

using base::Json;

namespace {

std::mutex exeMu;
std::string testExe;  // guarded by exeMu

bool startsWithCS(std::string_view v) {
  // Only the first two characters are checked, in either case: "cs" and "Cs1.0" qualify, "C" does
  // not.
  return v.size() >= 2 && (v[0] == 'C' || v[0] == 'c') && (v[1] == 'S' || v[1] == 's');
}

// Decoding follows a strict JSON decoder: a value of the wrong type fails
// the whole manifest, null leaves a field as it was, other keys are
// skipped.
bool readText(const Json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool readInfo(const Json& v, std::optional<Info>& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  // Starts from any value already present, so a key given twice merges into the first, and fields
  // that are absent or null keep earlier values.
  Info info = out.value_or(Info{});
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& k = it.key();
    const Json& x = it.value();
    bool ok = true;
    if (k == "version") ok = readText(x, info.Version);
    else if (k == "url") ok = readText(x, info.URL);
    else if (k == "sha256") ok = readText(x, info.SHA256);
    else if (k == "published_at") ok = readText(x, info.PublishedAt);
    else if (k == "size" && !x.is_null()) {
      long long n;
      ok = base::JsonInt64(x, n);
      info.Size = n;
    }
    if (!ok) return false;
  }
  out = std::move(info);
  return true;
}

bool readSet(const Json& v, std::optional<editionSet>& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  editionSet set = out.value_or(editionSet{});
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Keys other than "setup" and "portable" are skipped.
    if (it.key() == "setup" && !readInfo(it.value(), set.setup)) return false;
    if (it.key() == "portable" && !readInfo(it.value(), set.portable)) return false;
  }
  out = std::move(set);
  return true;
}

std::optional<Info> offered(const std::optional<Info>& p) {
  // A package without an address or a digest counts as none offered.
  if (!p || !p->Offered()) return std::nullopt;
  return p;
}

// The last element of a path, a slash or a backslash ending each.
std::string_view lastElement(std::string_view s) {
  // For example "a/b\\c.exe" gives "c.exe"; a string with no separator is returned whole.
  size_t cut = s.find_last_of("/\\");
  return cut == std::string_view::npos ? s : s.substr(cut + 1);
}

base::Result<apiResp> fetchManifest(const std::string& url, std::chrono::milliseconds limit) {
  int status = 0;
  std::string body;
  HttpHandler h;
  // The status is kept only for error messages. The body is buffered whatever the status, because
  // the JSON carries its own success flag.
  h.head = [&](int s) -> base::Status {
    status = s;
    return {};
  };
  h.body = [&](std::string_view chunk) -> base::Status {
    body.append(chunk);
    return {};
  };
  if (auto got = HttpGet(url, limit, h); !got) return base::Fail(got.error());
  auto m = decodeManifest(body);
  if (!m) return base::Fail(base::Sprintf("HTTP %d，返回不是JSON", status));
  if (!m->success) {
    // The server's own message is preferred over the bare status.
    if (!m->message.empty()) return base::Fail(m->message);
    return base::Fail(base::Sprintf("HTTP %d", status));
  }
  return std::move(*m);
}

}  // namespace

std::optional<apiResp> decodeManifest(std::string_view text) {
  auto parsed = base::ParseJSON(text);
  if (!parsed) return std::nullopt;
  apiResp m;
  // A JSON null decodes to an empty manifest with success false, which fetchManifest reports as
  // "HTTP %d".
  if (parsed->is_null()) return m;
  if (!parsed->is_object()) return std::nullopt;
  for (auto it = parsed->begin(); it != parsed->end(); ++it) {
    const std::string& k = it.key();
    const Json& x = it.value();
    bool ok = true;
    if (k == "success") {
      // Only a boolean or null is accepted for success; null leaves it false.
      if (!x.is_null() && !x.is_boolean()) return std::nullopt;
      if (x.is_boolean()) m.success = x.get<bool>();
    } else if (k == "message") ok = readText(x, m.message);
    else if (k == "storage") ok = readSet(x, m.storage);
    else if (k == "client") ok = readSet(x, m.client);
    else if (k == "printer") ok = readSet(x, m.printer);
    else if (k == "zerotier") ok = readInfo(x, m.zerotier);
    else if (k == "zerotier7") ok = readInfo(x, m.zerotier7);
    if (!ok) return std::nullopt;
  }
  return m;
}

std::string manifestURL(std::string_view server, bool beta) {
  while (!server.empty() && server.back() == '/') server.remove_suffix(1);
  std::string url = std::string(server) + "/api/projects/latest";
  if (beta) url += "?channel=beta";
  return url;
}

std::optional<Info> chooseOffer(const apiResp& m, const std::string& line,
                                const std::string& edition, const std::string& version) {
  // Any line other than "printer" or "storage" reads the client set.
  const std::optional<editionSet>& set = line == "printer"   ? m.printer
                                         : line == "storage" ? m.storage
                                                             : m.client;
  if (!set) return std::nullopt;
  // Any edition other than kSetup picks the portable package.
  auto pkg = offered(edition == kSetup ? set->setup : set->portable);
  if (!pkg) return std::nullopt;
  // Keeps the beta and release lines apart.
  if (IsBeta(pkg->Version) != IsBeta(version)) return std::nullopt;
  // Only a strictly newer version is offered: "1.2.10" against a running "1.2.9" compares 10 > 9
  // and is offered; an equal version is not.
  if (CompareVersions(pkg->Version, version) <= 0) return std::nullopt;
  return pkg;
}

std::optional<Info> chooseZeroTier(const apiResp& m, bool legacy) {
  return offered(legacy ? m.zerotier7 : m.zerotier);
}

std::string downloadName(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  std::string name(lastElement(url));
  // Splitting again after decoding keeps an encoded "%2F" or "%5C" from carrying a directory into
  // the name: "a%2Fb.exe" gives "b.exe". If decoding fails or gives an empty name, the raw element
  // stays.
  if (auto decoded = base::PathUnescape(name); decoded && !decoded->empty())
    name = std::string(lastElement(*decoded));
  return name;
}

bool IsBeta(std::string_view version) { return startsWithCS(version); }

int CompareVersions(std::string_view a, std::string_view b) {
  auto parts = [](std::string_view v) {
    if (startsWithCS(v)) v.remove_prefix(2);
    std::vector<int64_t> out;
    for (;;) {
      size_t dot = v.find('.');
      int64_t n = 0;
      // A part that is not a number counts as 0: "1.x.3" gives [1, 0, 3], and an empty version
      // gives [0].
      if (!base::ParseInt64(base::TrimSpace(v.substr(0, dot)), n)) n = 0;
      out.push_back(n);
      if (dot == std::string_view::npos) break;
      v.remove_prefix(dot + 1);
    }
    return out;
  };
  std::vector<int64_t> pa = parts(a), pb = parts(b);
  // The shorter list is padded with zeros, so "1.2" equals "1.2.0".
  for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
    int64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::string RunningExe() {
  {
    std::lock_guard<std::mutex> l(exeMu);
    if (!testExe.empty()) return testExe;
  }
  return base::ExePath();
}

void TEST_SetExePath(const std::string& path) {
  std::lock_guard<std::mutex> l(exeMu);
  testExe = path;
}

std::string DetectEdition() {
  std::string exe = RunningExe();
  // An unknown executable path counts as portable.
  if (exe.empty()) return kPortable;
  return base::Exists(base::JoinPath(base::DirName(exe), "unins000.exe")) ? kSetup : kPortable;
}

std::string ServerBase(const std::string& server) {
  if (!server.empty()) return server;
  // The config file is read on every call, so a changed "updateServer" takes effect on the next
  // check.
  if (auto cfg = rprint::LoadConfig(rprint::ConfigPath())) {
    std::string s = base::TrimSpace(cfg->UpdateServer);
    if (!s.empty()) return s;
  }
  return kDefaultServer;
}

base::Result<std::optional<Info>> Check(const std::string& server, const std::string& line,
                                        const std::string& edition, const std::string& version,
                                        std::chrono::milliseconds limit) {
  // A beta version asks for the beta channel's manifest.
  auto m = fetchManifest(manifestURL(ServerBase(server), IsBeta(version)), limit);
  if (!m) return base::Fail(m.error());
  return chooseOffer(*m, line, edition, version);
}

base::Result<std::optional<Info>> CheckZeroTierFor(const std::string& server, bool legacy,
                                                   std::chrono::milliseconds limit) {
  // ZeroTier installers always come from the release channel's manifest.
  auto m = fetchManifest(manifestURL(ServerBase(server), false), limit);
  if (!m) return base::Fail(m.error());
  return chooseZeroTier(*m, legacy);
}

base::Result<std::string> Download(const Info& info, const std::string& dir,
                                   std::chrono::milliseconds limit) {
  if (auto st = base::MkdirAll(dir); !st) return base::Fail(st.error());
  std::string final = base::JoinPath(dir, downloadName(info.URL));
  std::string part = final + ".part";

  // The ".part" file is made only for an answer of 200, so any other
  // status leaves nothing behind.
  std::optional<base::File> file;
  Sha256 digest;
  HttpHandler h;
  // The file is created only after a status of 200. A 404, for example, fails here, so HttpGet
  // returns "下载失败 HTTP 404" and no file exists.
  h.head = [&](int status) -> base::Status {
    if (status != 200) return base::Fail(base::Sprintf("下载失败 HTTP %d", status));
    auto f = base::File::Create(part);
    if (!f) return base::Fail(f.error());
    file = std::move(*f);
    return {};
  };
  h.body = [&](std::string_view chunk) -> base::Status {
    // The body runs only after head has succeeded, so the file is open here.
    if (auto st = file->Write(chunk.data(), chunk.size()); !st) return st;
    digest.Update(chunk);
    return {};
  };
  auto got = HttpGet(info.URL, limit, h);
  if (!got) {
    // A failure after a 200 leaves a partial file, which is closed and removed.
    if (file) {
      (void)file->Close();
      (void)base::RemoveFile(part);
    }
    return base::Fail(got.error());
  }
  // A successful transfer in which head never ran has no file, and is reported as no answer.
  if (!file) return base::Fail(httpError(httpFailure::kOther, info.URL, "没有收到应答"));
  if (auto st = file->Close(); !st) {
    (void)base::RemoveFile(part);
    return base::Fail(st.error());
  }
  // Both sides are lower-cased because the manifest may give the digest in either case.
  if (base::ToLower(digest.HexDigest()) != base::ToLower(info.SHA256)) {
    (void)base::RemoveFile(part);
    return base::Fail("校验失败：文件 sha256 与清单不符，已丢弃（可能下载损坏或被篡改）");
  }
  (void)base::RemoveFile(final);
  if (auto st = base::Rename(part, final); !st) {
    (void)base::RemoveFile(part);
    return base::Fail(st.error());
  }
  return final;
}

}  // namespace update
