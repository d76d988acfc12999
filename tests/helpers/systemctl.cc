// Stands in for systemctl in tests. Every call is recorded in the folder
// named by OMBRI_SYSTEMCTL_DIR ("calls", one JSON array of arguments per
// line). The units' state is the file "units" there: one JSON object with
// the units as keys and their properties as values, e.g.
//   {"ombri.service": {"LoadState": "loaded", "ActiveState": "active"}}
// and the key "booted": false for a machine whose init system is not
// systemd. A unit name without a suffix means NAME.service. The verbs
// change the file as systemd would change the unit:
//   show [--property=A,B] [--] UNIT   the properties as A=value lines
//                                     (an unknown unit: not-found, inactive)
//   daemon-reload    reads the *.service files of OMBRI_SYSTEMCTL_UNIT_DIR
//                    (if set): each is loaded, a unit whose file has gone
//                    is not-found; "ExecStart" holds the file's ExecStart
//   enable UNIT      UnitFileState=enabled   (a unit not loaded: fails)
//   disable UNIT     UnitFileState=disabled
//   start UNIT       ActiveState=active, or failed with status 1 when the
//                    unit has "FailStart": "yes" (not loaded: status 5)
//   stop UNIT        ActiveState=inactive    (not loaded: status 5)
//   reset-failed UNIT  failed becomes inactive
// Anything else is refused as systemctl refuses an unknown verb.
#include <string>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"

namespace {

std::string unitName(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".service" : name;
}

bool loaded(const base::Json& units, const std::string& unit) {
  return units.contains(unit) && units[unit].is_object() &&
         units[unit].value("LoadState", "") == "loaded";
}

// The value of the first "key=" line of a unit file.
std::string unitValue(const std::string& text, const std::string& key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    at = nl + 1;
  }
  return "";
}

void daemonReload(base::Json& units) {
  std::string dir = base::Getenv("OMBRI_SYSTEMCTL_UNIT_DIR");
  if (dir.empty()) return;
  for (auto& [name, state] : units.items())
    if (state.is_object() && !base::Exists(base::JoinPath(dir, name))) state["LoadState"] = "not-found";
  auto entries = base::ReadDir(dir);
  if (!entries) return;
  for (const auto& e : *entries) {
    if (e.dir || e.name.size() < 8 || e.name.substr(e.name.size() - 8) != ".service") continue;
    base::Json& u = units[e.name];
    if (!u.is_object()) u = base::Json::object();
    u["LoadState"] = "loaded";
    if (!u.contains("ActiveState")) u["ActiveState"] = "inactive";
    if (!u.contains("UnitFileState")) u["UnitFileState"] = "disabled";
    auto text = base::ReadFile(base::JoinPath(dir, e.name));
    u["ExecStart"] = text ? unitValue(*text, "ExecStart") : "";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string dir = base::Getenv("OMBRI_SYSTEMCTL_DIR");
  if (dir.empty()) {
    base::WriteStderr("systemctl stand-in: OMBRI_SYSTEMCTL_DIR is not set\n");
    return 2;
  }
  base::Json call = base::Json::array();
  for (size_t i = 1; i < args.size(); ++i) call.push_back(args[i]);
  if (auto f = base::File::OpenAppend(base::JoinPath(dir, "calls"))) {
    std::string line = call.dump() + "\n";
    (void)f->Write(line.data(), line.size());
    (void)f->Close();
  }

  std::string unitsPath = base::JoinPath(dir, "units");
  base::Json units = base::Json::object();
  if (auto text = base::ReadFile(unitsPath)) {
    if (auto j = base::ParseJSON(*text); j && j->is_object()) units = *j;
  }
  if (units.contains("booted") && units["booted"] == false) {
    base::WriteStderr(
        "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
        "Failed to connect to bus: Host is down\n");
    return 1;
  }

  std::string verb, unit;
  std::vector<std::string> props;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") continue;
    if (a.rfind("--property=", 0) == 0) {
      std::string list = a.substr(11);
      for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        if (comma > at) props.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    } else if (verb.empty()) {
      verb = a;
    } else if (unit.empty()) {
      unit = unitName(a);
    }
  }

  auto save = [&] { (void)base::WriteFile(unitsPath, units.dump(2)); };
  if (verb == "show" && !unit.empty()) {
    base::Json state = units.contains(unit) && units[unit].is_object()
                           ? units[unit]
                           : base::Json{{"LoadState", "not-found"}, {"ActiveState", "inactive"}};
    if (props.empty())
      for (auto& [k, v] : state.items()) props.push_back(k);
    std::string out;
    for (const auto& p : props)
      out += p + "=" + (state.contains(p) && state[p].is_string() ? state[p].get<std::string>() : "") + "\n";
    base::WriteStdout(out);
    return 0;
  }
  if (verb == "daemon-reload") {
    daemonReload(units);
    save();
    return 0;
  }
  if (unit.empty() || (verb != "enable" && verb != "disable" && verb != "start" && verb != "stop" &&
                       verb != "reset-failed")) {
    base::WriteStderr("Unknown command verb " + verb + ".\n");
    return 1;
  }
  if (!loaded(units, unit)) {
    if (verb == "enable" || verb == "disable") {
      base::WriteStderr("Failed to " + verb + " unit: Unit file " + unit + " does not exist.\n");
      return 1;
    }
    if (verb == "reset-failed") return 0;
    base::WriteStderr("Failed to " + verb + " " + unit + ": Unit " + unit + " not loaded.\n");
    return 5;
  }
  base::Json& u = units[unit];
  if (verb == "enable") u["UnitFileState"] = "enabled";
  if (verb == "disable") u["UnitFileState"] = "disabled";
  if (verb == "stop") u["ActiveState"] = "inactive";
  if (verb == "reset-failed" && u.value("ActiveState", "") == "failed") u["ActiveState"] = "inactive";
  if (verb == "start") {
    if (u.value("FailStart", "") == "yes") {
      u["ActiveState"] = "failed";
      save();
      base::WriteStderr("Job for " + unit +
                        " failed because the control process exited with error code.\n");
      return 1;
    }
    u["ActiveState"] = "active";
  }
  save();
  return 0;
}
