#include "ombrihost/flags.h"

namespace ombrihost {
namespace {

struct Flag {
  const char* name;
  const char* help;
  bool Options::*field;
};

const Flag kFlags[] = {
    {"console", "在控制台前台运行（排障用）", &Options::console},
    {"install", "安装为开机自启服务", &Options::install},
    {"service", "以 Windows 服务身份运行（服务管理器调用）", &Options::service},
    {"uninstall", "卸载服务", &Options::uninstall},
};

bool ParseBool(const std::string& v, bool& out) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") {
    out = true;
    return true;
  }
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    out = false;
    return true;
  }
  return false;
}

}  // namespace

std::string Usage() {
  std::string s = "用法: ombrihost [选项]\n";
  for (const auto& f : kFlags) s += std::string("  -") + f.name + "\n    \t" + f.help + "\n";
  return s;
}

ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& out) {
  ParseOutcome r;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // "-" alone and plain words end the options
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) {  // "--" ends the options and is dropped
      ++i;
      break;
    }
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      r.kind = ParseOutcome::kBad;
      r.error = "选项格式不对: " + a;
      return r;
    }
    std::string value;
    bool has_value = false;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    if (name == "h" || name == "help") {
      r.kind = ParseOutcome::kHelp;
      return r;
    }
    const Flag* flag = nullptr;
    for (const auto& f : kFlags)
      if (name == f.name) flag = &f;
    if (!flag) {
      r.kind = ParseOutcome::kBad;
      r.error = "没有这个选项: -" + name;
      return r;
    }
    bool v = true;
    if (has_value && !ParseBool(value, v)) {
      r.kind = ParseOutcome::kBad;
      r.error = "选项 -" + name + " 的值「" + value + "」不对，只能是 true 或 false";
      return r;
    }
    out.*(flag->field) = v;
  }
  r.rest.assign(args.begin() + static_cast<long>(i), args.end());
  return r;
}

}  // namespace ombrihost
