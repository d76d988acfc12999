// The steps of the update check, apart for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update.h"

namespace update {

struct editionSet {
  std::optional<Info> setup;
  std::optional<Info> portable;
};

// The manifest as the server sends it.
struct apiResp {
  bool success = false;
  std::optional<editionSet> storage, client, printer;
  std::optional<Info> zerotier, zerotier7;
  std::string message;
};

// Reads the manifest: nullopt when the text is not JSON of its shape (a
// value of the wrong type anywhere). Unknown keys are skipped; null leaves
// a value as it was.
std::optional<apiResp> decodeManifest(std::string_view text);

// server without trailing "/", then "/api/projects/latest", then
// "?channel=beta" when beta.
std::string manifestURL(std::string_view server, bool beta);

// The package Check answers for a decoded manifest.
std::optional<Info> chooseOffer(const apiResp& m, const std::string& line,
                                const std::string& edition, const std::string& version);
std::optional<Info> chooseZeroTier(const apiResp& m, bool legacy);

// The file name a download is saved under: the URL's last path element,
// percent-decoded when that works and gives a non-empty name; a slash or
// a backslash ends an element.
std::string downloadName(std::string_view url);

}  // namespace update
