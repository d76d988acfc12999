// A program for process tests that does what its arguments say, in order:
//   out:HEX     writes the bytes to standard output
//   err:HEX     writes the bytes to standard error
//   sleep:MS    sleeps
//   pid:NAME    writes its process id into the file NAME in the folder
//               named by OMBRI_ECHO_DIR
//   child:A,B   runs "ombri_echo A B" through the system shell (found on
//               PATH, in the same process group or job) and waits for it
//   exit:N      exits with status N
// It exits with 0 after the last action.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    size_t colon = a.find(':');
    std::string verb = a.substr(0, colon), value = colon == std::string::npos ? "" : a.substr(colon + 1);
    if (verb == "out") {
      base::WriteStdout(unhex(value));
    } else if (verb == "err") {
      base::WriteStderr(unhex(value));
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(value)));
    } else if (verb == "pid") {
      std::string path = base::JoinPath(base::Getenv("OMBRI_ECHO_DIR"), value);
      base::WriteFile(path + ".tmp", std::to_string(base::ProcessId()));
      base::Rename(path + ".tmp", path);
    } else if (verb == "child") {
      std::string cmd = "ombri_echo ";
      for (char c : value) cmd += c == ',' ? ' ' : c;
      std::system(cmd.c_str());
    } else if (verb == "exit") {
      return std::stoi(value);
    } else {
      base::WriteStderr("ombri_echo: unknown action " + a + "\n");
      return 2;
    }
  }
  return 0;
}
