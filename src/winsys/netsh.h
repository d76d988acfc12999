// The netsh commands behind the firewall rules. Kept apart from the
// platform files so that both builds test them against a stand-in netsh.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace winsys {

inline constexpr std::chrono::milliseconds kNetshLimit = std::chrono::seconds(15);

// netsh advfirewall firewall delete rule name=<name>; the result is ignored.
void netshDeleteRule(const std::string& name, std::chrono::milliseconds limit = kNetshLimit);
// Deletes every rule of the name, then adds the inbound rule.
base::Status netshEnsureRule(const std::string& name, int port, const std::string& protocol,
                             const std::string& remoteip,
                             std::chrono::milliseconds limit = kNetshLimit);

}  // namespace winsys
