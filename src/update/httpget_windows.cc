/*
 * Implements HttpGet over synchronous WinHTTP: a session, a connection and a request, each closed
 * by a scoped handle when run returns. getter::run splits the URL, sends the GET, reads the status
 * and Content-Length, calls the handler's head, then loops, asking how much data is available and
 * reading it in pieces of at most 256 KiB into the handler's body. One deadline, fixed when the
 * getter is built, covers every step: before each blocking call limitNextCall sets the time
 * remaining as the request's timeouts. classify maps WinHTTP and Winsock codes to failure kinds
 * and errorText words them.
 */
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <vector>

#include "base/scoped.h"
#include "base/text.h"
#include "update/httpget.h"

namespace update {
namespace {

using clock = std::chrono::steady_clock;

using scopedInternet = base::ScopedHandle<HINTERNET, &WinHttpCloseHandle>;

// Any code not listed here is kOther.
httpFailure classify(DWORD e) {
  switch (e) {
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT: return httpFailure::kTimeout;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return httpFailure::kResolve;
    case ERROR_WINHTTP_CANNOT_CONNECT:
    case WSAECONNREFUSED: return httpFailure::kConnect;
    case ERROR_WINHTTP_CONNECTION_ERROR:
    case WSAECONNRESET:
    case WSAECONNABORTED: return httpFailure::kCutOff;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE: return httpFailure::kCert;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return httpFailure::kTLS;
    case ERROR_WINHTTP_REDIRECT_FAILED: return httpFailure::kRedirects;
    case ERROR_WINHTTP_INVALID_URL:
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return httpFailure::kBadURL;
    default: return httpFailure::kOther;
  }
}

// WinHTTP's own codes have their texts in winhttp.dll, not in the system.
std::string errorText(DWORD e) {
  wchar_t* buf = nullptr;
  // Looks the code up in winhttp.dll's message table and then in the system's; FormatMessageW
  // allocates the buffer, which is freed with LocalFree.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                               FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleW(L"winhttp.dll"), e, 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = base::TrimSpace(base::Utf16ToUtf8(std::wstring_view(buf, n)));
  if (buf) LocalFree(buf);
  // Falls back to the system's text when neither table knows the code.
  if (text.empty()) text = base::SysErrorText(static_cast<long>(e));
  // The numeric code is always appended in brackets, so the message carries it even when the text
  // is generic.
  return text + base::Sprintf(" [%lu]", static_cast<unsigned long>(e));
}

class getter {
 public:
  // The deadline is fixed here, so the time spent cracking the URL and opening handles also counts
  // toward the limit.
  getter(const std::string& url, std::chrono::milliseconds limit, const HttpHandler& h)
      : url_(url), deadline_(clock::now() + limit), handler_(h) {}

  base::Result<int> run();

 private:
  base::Error fail(DWORD e) { return httpError(classify(e), url_, errorText(e)); }
  base::Error timeout() { return httpError(httpFailure::kTimeout, url_, ""); }

  // Every blocking call gets what is left of the limit, and reads take only
  // what has arrived: so no single call can outlast the limit, whatever the
  // server does. (Wine waits for the headers without end unless the
  // response time-out is set on the request.)
  bool limitNextCall(HINTERNET req) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - clock::now());
    // Once the deadline has passed, the caller fails with a timeout without making the call.
    if (left.count() <= 0) return false;
    // Clamped to the largest int because WinHttpSetTimeouts takes int milliseconds; a limit of
    // several weeks still sets 2147483647.
    int ms = static_cast<int>(std::min<long long>(left.count(), 0x7fffffff));
    // Resolve, connect, send and receive timeouts all get the time remaining.
    WinHttpSetTimeouts(req, ms, ms, ms, ms);
    DWORD v = static_cast<DWORD>(ms);
    WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
    return true;
  }

  std::string url_;
  clock::time_point deadline_;
  const HttpHandler& handler_;
};

base::Result<int> getter::run() {
  std::wstring wurl = base::Wide(url_);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  // Lengths of -1 with null pointers make WinHttpCrackUrl return pointers into wurl instead of
  // copies, so host and path are taken from wurl's own buffer.
  uc.dwSchemeLength = static_cast<DWORD>(-1);
  uc.dwHostNameLength = static_cast<DWORD>(-1);
  uc.dwUrlPathLength = static_cast<DWORD>(-1);
  uc.dwExtraInfoLength = static_cast<DWORD>(-1);
  // Anything that will not parse, is not http or https, or has no host fails as kBadURL without
  // detail.
  if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &uc) ||
      (uc.nScheme != INTERNET_SCHEME_HTTP && uc.nScheme != INTERNET_SCHEME_HTTPS) ||
      uc.dwHostNameLength == 0)
    return base::Fail(httpError(httpFailure::kBadURL, url_, ""));
  std::wstring host(uc.lpszHostName, uc.dwHostNameLength);
  std::wstring path(uc.lpszUrlPath, uc.dwUrlPathLength);
  // The extra info holds the query (and any fragment), which becomes part of the request path.
  if (uc.lpszExtraInfo) path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  scopedInternet session(WinHttpOpen(L"ombrihost", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return base::Fail(fail(GetLastError()));
  // Windows 7 offers only TLS 1.0 unless asked; an older system without
  // TLS 1.1/1.2 refuses the option and keeps its default.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_1 |
                    WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  // The result is ignored: a system that refuses the option keeps its default protocols.
  WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  scopedInternet conn(WinHttpConnect(session.get(), host.c_str(), uc.nPort, 0));
  if (!conn) return base::Fail(fail(GetLastError()));
  scopedInternet req(WinHttpOpenRequest(conn.get(), L"GET", path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return base::Fail(fail(GetLastError()));

  if (!limitNextCall(req.get())) return base::Fail(timeout());
  if (!WinHttpSendRequest(req.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                          0, 0))
    return base::Fail(fail(GetLastError()));
  if (!limitNextCall(req.get())) return base::Fail(timeout());
  if (!WinHttpReceiveResponse(req.get(), nullptr)) return base::Fail(fail(GetLastError()));

  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return base::Fail(fail(GetLastError()));
  // The announced length, to tell a body that broke off from a whole one.
  int64_t announced = -1;
  wchar_t lenText[32];
  // lenSize is in bytes on input and output, hence the division by sizeof(wchar_t) below. If the
  // query fails, announced stays -1 and no length check happens.
  DWORD lenSize = sizeof lenText;
  if (WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                          lenText, &lenSize, WINHTTP_NO_HEADER_INDEX)) {
    int64_t n;
    // An unparsable value also leaves announced at -1.
    if (base::ParseInt64(base::Utf16ToUtf8(std::wstring_view(lenText, lenSize / sizeof(wchar_t))), n))
      announced = n;
  }
  if (handler_.head) {
    if (auto st = handler_.head(static_cast<int>(status)); !st) return base::Fail(st.error());
  }

  std::vector<char> buf(256 * 1024);
  int64_t received = 0;
  for (;;) {
    if (!limitNextCall(req.get())) return base::Fail(timeout());
    DWORD avail = 0;
    // WinHttpQueryDataAvailable reports 0 bytes at the end of the response.
    if (!WinHttpQueryDataAvailable(req.get(), &avail)) return base::Fail(fail(GetLastError()));
    if (avail == 0) break;
    // Reads only what has arrived, at most the buffer's size, so WinHttpReadData does not wait for
    // more.
    DWORD want = std::min<DWORD>(avail, static_cast<DWORD>(buf.size())), got = 0;
    if (!limitNextCall(req.get())) return base::Fail(timeout());
    if (!WinHttpReadData(req.get(), buf.data(), want, &got)) return base::Fail(fail(GetLastError()));
    if (got == 0) break;
    received += got;
    if (handler_.body) {
      if (auto st = handler_.body(std::string_view(buf.data(), got)); !st)
        return base::Fail(st.error());
    }
  }
  // Only a body shorter than announced counts as cut off: 1000 bytes received of 5000 announced
  // gives kCutOff with both counts in the detail. An answer with no Content-Length cannot be
  // checked.
  if (announced >= 0 && received < announced)
    return base::Fail(httpError(httpFailure::kCutOff, url_,
                                base::Sprintf("收到 %lld / %lld 字节", static_cast<long long>(received),
                                              static_cast<long long>(announced))));
  return static_cast<int>(status);
}

}  // namespace

void TEST_SetCAFile(const std::string&) {}

base::Result<int> HttpGet(const std::string& url, std::chrono::milliseconds limit,
                          const HttpHandler& handler) {
  // A fresh getter per call, so concurrent calls share no state.
  return getter(url, limit, handler).run();
}

}  // namespace update
