/*
 * Reads and writes the user's settings as JSON. DecodeConfig parses text, walks it with Decoder,
 * then lets Normalize repair ports and trim the share key. EncodeConfig writes the fields back in
 * a fixed key order. LoadConfig and SaveConfig add file access and both hold one process-wide
 * mutex, so a load and a save never interleave. A missing file loads as the normalised default
 * Config, and a save goes through a temporary file that is renamed over the target.
 */
#include "rprint/config.h"

#include <mutex>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "rprint/paths.h"

namespace rprint {

using base::Json;

namespace {

// A function-local static, so the mutex exists on first use.
std::mutex& ConfigLock() {
  static std::mutex mu;
  return mu;
}

// Decoding follows the usual rules of a strict JSON decoder: keys match
// fields ignoring letter case (the last of several wins), unknown keys are
// skipped, null leaves a field as it was, any other wrong type fails.
struct Decoder {
  // Keeps only the first message, because Fail never overwrites it, so the reported path is where
  // decoding first went wrong.
  std::string err;

  bool Fail(const std::string& where, const char* want) {
    if (err.empty()) err = "「" + where + "」的值应为" + want;
    return false;
  }
  bool Str(const Json& v, const std::string& where, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return Fail(where, "文本");
    out = v.get<std::string>();
    return true;
  }
  bool Bool(const Json& v, const std::string& where, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return Fail(where, "true 或 false");
    out = v.get<bool>();
    return true;
  }
  bool Int(const Json& v, const std::string& where, int64_t& out) {
    if (v.is_null()) return true;
    long long n;
    // The tests show that text, a fraction and a value beyond 64 bits all fail here.
    if (!base::JsonInt64(v, n)) return Fail(where, "整数");
    out = n;
    return true;
  }
  bool StrList(const Json& v, const std::string& where,
               std::optional<std::vector<std::string>>& out) {
    // Unlike the scalar readers, null here clears the list back to nullopt.
    if (v.is_null()) {
      out.reset();
      return true;
    }
    if (!v.is_array()) return Fail(where, "文本列表");
    std::vector<std::string> list;
    for (const auto& e : v) {
      std::string s;
      // A null element is kept as an empty string, so [null, "HP"] decodes to {"", "HP"}.
      if (!e.is_null() && !Str(e, where, s)) return false;
      list.push_back(s);
    }
    out = std::move(list);
    return true;
  }

  template <class F>
  bool Object(const Json& v, const std::string& where, F&& field) {
    if (v.is_null()) return true;
    if (!v.is_object()) return Fail(where, "对象");
    // Keys are lowered before matching, so "PORT" and "port" reach the same field, and the later
    // one in the object overwrites the earlier.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!field(base::ToLower(it.key()), it.value())) return false;
    return true;
  }

  bool Share(const Json& v, ShareConfig& s) {
    return Object(v, "share", [&](const std::string& k, const Json& x) {
      if (k == "enabled") return Bool(x, "share.enabled", s.Enabled);
      if (k == "port") return Int(x, "share.port", s.Port);
      if (k == "key") return Str(x, "share.key", s.Key);
      if (k == "printers") return StrList(x, "share.printers", s.Printers);
      // Unknown keys are skipped and not kept, so the next save drops them.
      return true;
    });
  }

  bool RemoteEntry(const Json& v, Remote& r) {
    return Object(v, "remotes", [&](const std::string& k, const Json& x) {
      if (k == "id") return Str(x, "remotes.id", r.ID);
      if (k == "hostname") return Str(x, "remotes.hostName", r.HostName);
      if (k == "addrs") return StrList(x, "remotes.addrs", r.Addrs);
      if (k == "port") return Int(x, "remotes.port", r.Port);
      if (k == "key") return Str(x, "remotes.key", r.Key);
      if (k == "printer") return Str(x, "remotes.printer", r.Printer);
      if (k == "driver") return Str(x, "remotes.driver", r.Driver);
      if (k == "localname") return Str(x, "remotes.localName", r.LocalName);
      if (k == "localport") return Int(x, "remotes.localPort", r.LocalPort);
      if (k == "addedat") return Str(x, "remotes.addedAt", r.AddedAt);
      if (k == "mode") return Str(x, "remotes.mode", r.Mode);
      if (k == "queue") return Str(x, "remotes.queue", r.Queue);
      return true;
    });
  }

  bool Root(const Json& v, Config& c) {
    if (v.is_null()) return true;
    if (!v.is_object()) {
      err = "设置文件应为一个 JSON 对象";
      return false;
    }
    return Object(v, "", [&](const std::string& k, const Json& x) {
      if (k == "share") return Share(x, c.Share);
      if (k == "ztnetwork") return Str(x, "ztNetwork", c.ZTNetwork);
      if (k == "updateserver") return Str(x, "updateServer", c.UpdateServer);
      if (k == "remotes") {
        if (x.is_null()) {
          c.Remotes.reset();
          return true;
        }
        if (!x.is_array()) return Fail("remotes", "列表");
        // Each entry starts from a fresh Remote, so keys missing from one entry get Remote's
        // defaults. One bad entry fails the whole load.
        std::vector<Remote> list;
        for (const auto& e : x) {
          Remote r;
          if (!RemoteEntry(e, r)) return false;
          list.push_back(std::move(r));
        }
        c.Remotes = std::move(list);
        return true;
      }
      return true;
    });
  }
};

Json ListOrNull(const std::optional<std::vector<std::string>>& v) {
  // nullopt becomes null while an empty vector becomes [], so the two stay distinct across a save
  // and a load.
  return v ? Json(*v) : Json(nullptr);
}

}  // namespace

bool ShareConfig::Shared(const std::string& name) const {
  // With no list, nothing is shared. The match covers the whole name, so "Office" does not match
  // "Office Laser".
  if (!Printers) return false;
  for (const auto& p : *Printers)
    if (base::EqualFold(p, name)) return true;
  return false;
}

std::string ConfigPath() { return base::JoinPath(DataDir(), "config.json"); }

void Normalize(Config& c) {
  // A share port outside 1..65535, such as 0, -5 or 65536, becomes 9640. A remote port is replaced
  // only when it is zero or negative, so 70000 stays.
  if (c.Share.Port < 1 || c.Share.Port > 65535) c.Share.Port = 9640;
  c.Share.Key = base::TrimSpace(c.Share.Key);
  if (c.Remotes)
    for (auto& r : *c.Remotes)
      if (r.Port <= 0) r.Port = 9640;
}

base::Result<Config> DecodeConfig(const std::string& text) {
  auto parsed = base::ParseJSON(text);
  if (!parsed) return base::Fail("设置文件不是有效的 JSON");
  Json& v = *parsed;
  Config c;
  // Starts at 0 instead of the 9640 default. A file without a share port keeps 0 until Normalize
  // below turns it into 9640.
  c.Share.Port = 0;
  Decoder d;
  if (!d.Root(v, c)) return base::Fail(d.err);
  Normalize(c);
  return c;
}

std::string EncodeConfig(const Config& c) {
  Json share = {{"enabled", c.Share.Enabled},
                {"port", c.Share.Port},
                {"key", c.Share.Key},
                {"printers", ListOrNull(c.Share.Printers)}};
  Json remotes = nullptr;
  if (c.Remotes) {
    remotes = Json::array();
    for (const auto& r : *c.Remotes) {
      Json e = {{"id", r.ID},         {"hostName", r.HostName}, {"addrs", ListOrNull(r.Addrs)},
                {"port", r.Port},     {"key", r.Key},           {"printer", r.Printer},
                {"driver", r.Driver}, {"localName", r.LocalName}, {"localPort", r.LocalPort},
                {"addedAt", r.AddedAt}};
      // mode and queue are left out when empty, as updateServer is below, so files without them
      // come back without them.
      if (!r.Mode.empty()) e["mode"] = r.Mode;
      if (!r.Queue.empty()) e["queue"] = r.Queue;
      remotes.push_back(std::move(e));
    }
  }
  Json root = {{"share", std::move(share)}, {"remotes", std::move(remotes)},
               {"ztNetwork", c.ZTNetwork}};
  if (!c.UpdateServer.empty()) root["updateServer"] = c.UpdateServer;
  return base::EncodeJSON(root, 2);
}

base::Result<Config> LoadConfig(const std::string& path) {
  std::lock_guard<std::mutex> lock(ConfigLock());
  auto text = base::ReadFile(path);
  if (!text) {
    // Only a missing file counts as empty settings. Any other read error is returned.
    if (text.error().kind() == base::ErrKind::kNotExist) {
      Config c;
      Normalize(c);
      return c;
    }
    return base::Fail(text.error());
  }
  return DecodeConfig(*text);
}

base::Status SaveConfig(const std::string& path, Config& c) {
  std::lock_guard<std::mutex> lock(ConfigLock());
  // This normalises the caller's Config too, so after a save it equals what a later load returns.
  Normalize(c);
  std::string text = EncodeConfig(c);
  if (auto st = base::MkdirAll(base::DirName(path)); !st) return st;
  std::string tmp = path + ".tmp";
  // The whole text goes to path + ".tmp" first, so a failed write leaves the existing file as it
  // was.
  if (auto st = base::WriteFile(tmp, text); !st) return st;
  return base::Rename(tmp, path);
}

}  // namespace rprint
