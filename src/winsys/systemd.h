// Service state on Linux, from systemd.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace winsys {

// Maps the output of `systemctl show --property=LoadState,ActiveState` to
// our state words: active → Running, activating → StartPending,
// deactivating → StopPending, inactive and failed → Stopped. A unit that
// is not loaded (unknown name, bad unit file) gives "" and false.
std::pair<std::string, bool> unitStateWord(std::string_view show);

// Asks systemctl (a name on the search path or a path) about the unit.
std::pair<std::string, bool> unitStatus(const std::string& systemctl, const std::string& name);

}  // namespace winsys
