// A small HTTP(S) GET client: libcurl on Linux, WinHTTP on Windows.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace update {

// What to do with the answer. head runs once, with the final status (after
// redirects), before any part of the body; body runs for each piece of the
// body in order, pieces of at most 256 KiB. An error from either ends the
// transfer, and HttpGet returns that error unchanged.
struct HttpHandler {
  std::function<base::Status(int status)> head;
  std::function<base::Status(std::string_view chunk)> body;
};

// Sends a GET to url (http or https), following redirects. The limit covers
// everything: resolving, connecting, the TLS handshake, the headers and the
// whole body. Returns the final status once the body has been read to its
// end. A transfer that fails returns a Chinese message naming what went
// wrong, with kTimeout when the limit passed and kUnexpectedEOF when the
// body ended before its announced length. HTTPS trusts the system's
// certificate authorities. Calls from several threads are fine.
base::Result<int> HttpGet(const std::string& url, std::chrono::milliseconds limit,
                          const HttpHandler& handler);

// Tests only: a PEM file of certificate authorities that HTTPS trusts in
// place of the system's ("" goes back to the system's). libcurl takes it;
// WinHTTP ignores it and only trusts the Windows certificate store.
void TEST_SetCAFile(const std::string& path);

// The kinds of failure both clients tell apart, and their wording.
enum class httpFailure {
  kResolve,    // the server name does not resolve
  kConnect,    // no connection
  kTimeout,    // the limit passed
  kTLS,        // the secure connection failed
  kCert,       // the server's certificate is not trusted
  kCutOff,     // the connection broke off before the answer was complete
  kRedirects,  // too many redirects
  kBadURL,     // the address cannot be used
  kOther,
};
base::Error httpError(httpFailure kind, const std::string& url, const std::string& detail);

}  // namespace update
