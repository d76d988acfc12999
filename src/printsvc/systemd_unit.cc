#include "printsvc/systemd_unit.h"

namespace printsvc {

std::string unitTemplate() {
  return
#include "systemd_unit.inc"
      ;
}

base::Result<std::string> renderUnit(const std::string& exe) {
  // In double quotes for blanks; "%" starts a specifier and is doubled.
  // systemd refuses quotes, backslashes and control characters in the
  // program's path however they are written.
  std::string quoted = "\"";
  for (unsigned char c : exe) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\')
      return base::Fail("程序所在的路径含有 systemd 不接受的字符（引号、反斜杠或控制字符），"
                        "请把程序放到普通的文件夹里再安装: " + exe);
    if (c == '%') quoted += '%';
    quoted += static_cast<char>(c);
  }
  quoted += "\"";

  std::string in = unitTemplate(), out;
  size_t at = 0;
  while (at < in.size()) {
    size_t nl = in.find('\n', at);
    size_t end = nl == std::string::npos ? in.size() : nl + 1;
    std::string line = in.substr(at, end - at);
    if (line.rfind("ExecStart=", 0) == 0) line = "ExecStart=" + quoted + " -service\n";
    out += line;
    at = end;
  }
  return out;
}

}  // namespace printsvc
