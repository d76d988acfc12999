// The update manifest and verified downloads. The update server answers
// GET <base>/api/projects/latest (with "?channel=beta" for beta versions)
// with a JSON manifest naming the current packages of each product line
// and the ZeroTier installers. The operations keep no state between calls
// and may run on several threads at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace update {

// The update server used when neither the caller nor config.json
// ("updateServer") names one.
inline constexpr char kDefaultServer[] = "https://update.ombrihost.cn";

// Editions of a running copy.
inline constexpr char kSetup[] = "setup";        // installed by the installer
inline constexpr char kPortable[] = "portable";  // a bare executable copied by hand

// One downloadable package of the manifest.
struct Info {
  std::string Version;
  std::string URL;
  std::string SHA256;  // 64 hex digits, either case
  int64_t Size = 0;    // shown to the user, never checked
  std::string PublishedAt;

  // A package is offered only with both an address and a digest.
  bool Offered() const { return !URL.empty() && !SHA256.empty(); }
  bool operator==(const Info&) const = default;
};

// "setup" when the installer's "unins000.exe" lies beside the running
// executable, else "portable".
std::string DetectEdition();

// The running executable's full path ("" when it cannot be found).
std::string RunningExe();
// Tests only: make RunningExe answer this path ("" undoes it).
void TEST_SetExePath(const std::string& path);

// A version of the beta line: at least 2 characters, starting with "CS" in
// either case.
bool IsBeta(std::string_view version);
// 1 when a is newer than b, -1 when older, 0 when equal. An optional "CS"
// prefix is ignored; the dot-separated parts compare as numbers, a missing
// part or one that is no decimal number counting as 0.
int CompareVersions(std::string_view a, std::string_view b);

// The base URL to use: server when it is not empty, else config.json's
// "updateServer" when set, else kDefaultServer.
std::string ServerBase(const std::string& server);

// Asks the update server whether a newer package of this product line
// ("printer", "storage", anything else: "client") and edition ("setup",
// anything else: the portable one) than version is offered. An empty server
// selects ServerBase(""). Returns the package, nullopt when none is newer
// (a beta copy is never offered a release package, nor the reverse), or
// an error: the transfer's own, "HTTP %d，返回不是JSON", the server's
// "message", or "HTTP %d" when it gave none. The limit covers the request.
base::Result<std::optional<Info>> Check(const std::string& server, const std::string& line,
                                        const std::string& edition, const std::string& version,
                                        std::chrono::milliseconds limit);

// The ZeroTier installer the manifest offers: "zerotier7" for Windows
// before 10 (legacy), else "zerotier"; nullopt when it offers none.
base::Result<std::optional<Info>> CheckZeroTierFor(const std::string& server, bool legacy,
                                                   std::chrono::milliseconds limit);

// Downloads the package into dir (created when missing), under the last
// element of its URL (percent-decoded) followed by ".part", and renames it
// to that name only once its SHA-256 matches. Returns the full path of the
// verified file. On every failure the ".part" file is gone and an earlier
// file of the final name is untouched; errors: the transfer's own, "下载失败
// HTTP %d" for a status other than 200, a file error, or the digest
// mismatch "校验失败：文件 sha256 与清单不符，已丢弃（可能下载损坏或被篡改）". The
// limit covers the whole transfer, body included. Two downloads of one
// package into one folder at the same time must not happen.
base::Result<std::string> Download(const Info& info, const std::string& dir,
                                   std::chrono::milliseconds limit);

}  // namespace update
