// System helpers: running console programs hidden with a time limit,
// reading a service's state, and opening a firewall port.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace winsys {

// What a hidden run gives back. A program that ran and exited with a
// non-zero status yields its output and an error together; callers use
// both.
struct RunResult {
  std::string text;                  // the output, decoded to UTF-8 and trimmed
  std::optional<base::Error> error;  // absent on success
  bool ok() const { return !error; }
};

// Windows process creation flag: the program gets no console at all.
inline constexpr uint32_t kCreateNoWindow = 0x08000000;  // CREATE_NO_WINDOW

// Runs a program with its window hidden and waits at most `limit` for it.
// A bare program name is looked up on the search path (PATH, and PATHEXT
// on Windows). Standard output and standard error go into one buffer in
// the order written; the buffer is decoded with gbk::Decode and trimmed.
// Errors:
// - the program cannot be found or started: at once, with empty text
//   (kNotExist when it was not found);
// - it exited with a non-zero status: kExit, code() = the status,
//   "退出码 N", together with the output;
// - the limit passed: the program and everything it started are killed,
//   the output is dropped, and the error is kTimeout "命令超时: <program
//   as passed>".
// Each call owns its process; calls from several threads are fine.
RunResult RunHidden(std::chrono::milliseconds limit, const std::string& program,
                    const std::vector<std::string>& args);
// The same with extra Windows process creation flags (kCreateNoWindow).
// Other platforms ignore them.
RunResult RunHiddenFlags(std::chrono::milliseconds limit, const std::string& program,
                         const std::vector<std::string>& args, uint32_t creationFlags);

// The state of a service: "Stopped", "StartPending", "StopPending",
// "Running" or "Unknown", with ok true; "" and false when it cannot be read
// (no such service, no service manager, a failed query). Windows asks the
// service control manager; Linux asks systemd for the unit of that name.
std::pair<std::string, bool> ServiceStatus(const std::string& name);
// Tests only: on Linux, ServiceStatus asks systemctl (a stand-in first on
// PATH) even where systemd is not the init system. Windows ignores it.
void TEST_AssumeSystemd(bool on);

// Makes sure there is exactly one inbound firewall rule of that name
// allowing the port (removes every rule of the name first, then adds it).
// An empty remoteip admits every address. Fails with
// "添加防火墙规则失败: <error> (<netsh output>)". Windows only: elsewhere
// it succeeds without doing anything.
base::Status EnsureFirewallRule(const std::string& name, int port, const std::string& protocol,
                                const std::string& remoteip);
// Removes every rule of that name; failures are ignored.
void RemoveFirewallRule(const std::string& name);

}  // namespace winsys
