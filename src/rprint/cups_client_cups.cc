#include "rprint/cups_client_cups.h"

#include <cerrno>

#include "base/text.h"

namespace rprint::cupsclient {

base::Error LastCupsError() {
  const char* s = cupsLastErrorString();
  return base::Error(s && *s ? s : "CUPS 错误", base::ErrKind::kPlain,
                     static_cast<long>(cupsLastError()));
}

base::Result<Conn> Connect() {
  const char* server = cupsServer();
  auto fail = [&](const base::Error& why) {
    return base::FailWrap(std::string("连接 CUPS「") + server + "」失败", why);
  };
  // Made first and connected second, so that each failure comes with its
  // own reason: the address lookup's from libcups, the connection's from
  // the connection itself (errno is stale by the time httpConnect2 has
  // cleaned up after a failed connect).
  http_t* h = httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr);
  if (!h) return fail(LastCupsError());
  Conn c(h);
  if (httpReconnect2(h, 30000, nullptr) != 0) {
    int err = httpError(h);
    return fail(err ? base::Error::Sys(err) : LastCupsError());
  }
  return c;
}

std::string IppName(std::string_view name) { return base::CutBytes(name, IPP_MAX_NAME - 1); }

bool MakeQueueUri(const std::string& printer, QueueUri& u) {
  if (printer.find('\0') != std::string::npos) return false;
  char scheme[32], user[256], host[256];
  int port;
  return httpAssembleURIf(HTTP_URI_CODING_ALL, u.uri, sizeof u.uri, "ipp", nullptr, "localhost",
                          ippPort(), "/printers/%s", printer.c_str()) >= HTTP_URI_STATUS_OK &&
         httpSeparateURI(HTTP_URI_CODING_NONE, u.uri, scheme, sizeof scheme, user, sizeof user,
                         host, sizeof host, &port, u.resource,
                         sizeof u.resource) >= HTTP_URI_STATUS_OK;
}

}  // namespace rprint::cupsclient
