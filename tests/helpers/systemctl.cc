// Stands in for systemctl in tests. Every call is recorded in the folder
// named by OMBRI_SYSTEMCTL_DIR ("calls", one JSON array of arguments per
// line), and the answers come from the file "units" there: one JSON object
// with the units as keys and their properties as values, e.g.
//   {"ombri.service": {"LoadState": "loaded", "ActiveState": "active"}}
// and the key "booted": false for a machine whose init system is not
// systemd. A unit name without a suffix means NAME.service.
//   show [--property=A,B] [--] UNIT   the properties as A=value lines
//                                     (an unknown unit: not-found, inactive)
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

  base::Json units = base::Json::object();
  if (auto text = base::ReadFile(base::JoinPath(dir, "units"))) {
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
  if (verb != "show" || unit.empty()) {
    base::WriteStderr("Unknown command verb " + verb + ".\n");
    return 1;
  }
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
