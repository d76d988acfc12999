/*
 * Builds the error both HTTP clients return: "访问 <url> 失败: " followed by the kind's wording and,
 * when given, the detail in full-width parentheses. Only timeouts and cut-off bodies get their own
 * error kind; every other failure is a plain error.
 */
#include "update/httpget.h"

namespace update {

base::Error httpError(httpFailure kind, const std::string& url, const std::string& detail) {
  const char* words = "网络错误";
  base::ErrKind ek = base::ErrKind::kPlain;
  switch (kind) {
    case httpFailure::kResolve: words = "找不到服务器（域名解析失败）"; break;
    case httpFailure::kConnect: words = "连不上服务器"; break;
    case httpFailure::kTimeout:
      words = "超时，网络太慢或服务器没有应答";
      ek = base::ErrKind::kTimeout;
      break;
    case httpFailure::kTLS: words = "安全连接（HTTPS）建立失败"; break;
    case httpFailure::kCert: words = "服务器的 HTTPS 证书不可信"; break;
    case httpFailure::kCutOff:
      words = "连接中断，数据没有收完整";
      ek = base::ErrKind::kUnexpectedEOF;
      break;
    case httpFailure::kRedirects: words = "重定向次数太多"; break;
    case httpFailure::kBadURL: words = "网址无效"; break;
    // kOther keeps the generic wording set above.
    case httpFailure::kOther: break;
  }
  std::string text = "访问 " + url + " 失败: " + words;
  if (!detail.empty()) text += "（" + detail + "）";
  return base::Error(text, ek);
}

}  // namespace update
