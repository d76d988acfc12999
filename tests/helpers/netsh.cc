// Stands in for netsh's firewall commands in tests. It keeps the rules in
// a file and records every call, both in the folder named by
// OMBRI_NETSH_DIR ("rules" and "calls", one JSON array of arguments per
// line), and answers as netsh does on a Chinese system: GBK text, status 1
// on failure.
//   OMBRI_NETSH_FAIL=text   "add" prints the text and fails; so does a file
//                           "fail" in OMBRI_NETSH_DIR holding the text, for
//                           tests that switch failures on while the program
//                           that runs netsh keeps running
//   OMBRI_NETSH_SLEEP=ms    "add" sleeps first
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "base/text.h"

namespace {

// "没有与指定标准相匹配的规则。", "已删除 %d 规则。", "确定。" in GBK.
const char kNoMatch[] =
    "\xC3\xBB\xD3\xD0\xD3\xEB\xD6\xB8\xB6\xA8\xB1\xEA\xD7\xBC\xCF\xE0\xC6\xA5\xC5\xE4\xB5\xC4"
    "\xB9\xE6\xD4\xF2\xA1\xA3";
const char kDeleted[] = "\xD2\xD1\xC9\xBE\xB3\xFD %d \xB9\xE6\xD4\xF2\xA1\xA3";
const char kOK[] = "\xC8\xB7\xB6\xA8\xA1\xA3";

std::vector<base::Json> readLines(const std::string& path) {
  std::vector<base::Json> out;
  auto text = base::ReadFile(path);
  if (!text) return out;
  size_t start = 0;
  while (start < text->size()) {
    size_t nl = text->find('\n', start);
    if (nl == std::string::npos) nl = text->size();
    if (nl > start) out.push_back(base::Json::parse(text->substr(start, nl - start)));
    start = nl + 1;
  }
  return out;
}

void writeLines(const std::string& path, const std::vector<base::Json>& lines) {
  std::string text;
  for (const auto& l : lines) text += l.dump() + "\n";
  base::WriteFile(path, text);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string dir = base::Getenv("OMBRI_NETSH_DIR");
  if (dir.empty()) {
    base::WriteStderr("netsh stand-in: OMBRI_NETSH_DIR is not set\n");
    return 2;
  }
  base::Json call = base::Json::array();
  for (size_t i = 1; i < args.size(); ++i) call.push_back(args[i]);
  auto f = base::File::OpenAppend(base::JoinPath(dir, "calls"));
  if (f) {
    std::string line = call.dump() + "\n";
    f->Write(line.data(), line.size());
  }

  std::string rulesPath = base::JoinPath(dir, "rules");
  std::vector<base::Json> rules = readLines(rulesPath);
  bool firewall = args.size() >= 6 && args[1] == "advfirewall" && args[2] == "firewall" &&
                  args[4] == "rule" && args[5].starts_with("name=");
  if (firewall && args[3] == "delete" && args.size() == 6) {
    std::vector<base::Json> kept;
    for (const auto& r : rules)
      if (r[4] != args[5]) kept.push_back(r);
    size_t removed = rules.size() - kept.size();
    if (removed == 0) {
      base::WriteStdout(std::string("\r\n") + kNoMatch + "\r\n\r\n");
      return 1;
    }
    writeLines(rulesPath, kept);
    base::WriteStdout("\r\n" + base::Sprintf(kDeleted, static_cast<int>(removed)) + "\r\n" + kOK +
                      "\r\n\r\n");
    return 0;
  }
  if (firewall && args[3] == "add") {
    std::string sleep = base::Getenv("OMBRI_NETSH_SLEEP");
    if (!sleep.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(sleep)));
    std::string fail = base::Getenv("OMBRI_NETSH_FAIL");
    if (fail.empty()) fail = base::ReadFile(base::JoinPath(dir, "fail")).value_or("");
    if (!fail.empty()) {
      base::WriteStdout(fail + "\r\n");
      return 1;
    }
    rules.push_back(call);
    writeLines(rulesPath, rules);
    base::WriteStdout(std::string(kOK) + "\r\n\r\n");
    return 0;
  }
  base::WriteStdout("\r\n\xC3\xFC\xC1\xEE\xCE\xDE\xD0\xA7\xA1\xA3\r\n");  // "命令无效。"
  return 1;
}
