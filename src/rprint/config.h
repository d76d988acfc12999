// config.json: what the user chose. Read and written only through
// LoadConfig and SaveConfig.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "rprint/paths.h"

namespace rprint {

struct ShareConfig {
  bool Enabled = false;
  int64_t Port = 9640;
  std::string Key;
  std::optional<std::vector<std::string>> Printers;  // nullopt is written as null

  // True when some entry names the printer, ignoring letter case (any script).
  bool Shared(const std::string& name) const;
  bool operator==(const ShareConfig&) const = default;
};

struct Remote {
  std::string ID;
  std::string HostName;
  std::optional<std::vector<std::string>> Addrs;
  int64_t Port = 0;
  std::string Key;
  std::string Printer;
  std::string Driver;
  std::string LocalName;
  int64_t LocalPort = 0;
  std::string AddedAt;
  std::string Mode;   // omitted when empty
  std::string Queue;  // omitted when empty

  // The local spooler queue: Queue when set, else LocalName.
  const std::string& QueueName() const { return Queue.empty() ? LocalName : Queue; }
  bool operator==(const Remote&) const = default;
};

struct Config {
  ShareConfig Share;
  std::optional<std::vector<Remote>> Remotes;
  std::string ZTNetwork;
  // Base URL of the update server; empty means the built-in one. Omitted
  // from the file when empty.
  std::string UpdateServer;
  bool operator==(const Config&) const = default;
};

// The data folder joined with "config.json".
std::string ConfigPath();

void Normalize(Config& c);

// A missing file gives the normalised empty configuration. A value of the
// wrong type fails the whole load.
base::Result<Config> LoadConfig(const std::string& path);
// Normalises c in place, then writes path + ".tmp" and renames it over path.
base::Status SaveConfig(const std::string& path, Config& c);

// The JSON text SaveConfig writes (two-blank indent, no trailing newline).
std::string EncodeConfig(const Config& c);
base::Result<Config> DecodeConfig(const std::string& text);

}  // namespace rprint
