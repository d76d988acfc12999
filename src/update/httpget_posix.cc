/*
 * Implements HttpGet with one libcurl easy handle per call. HttpGet sets the options, then
 * curl_easy_perform drives onBody, which reports the status to the handler through transfer::head
 * before the first chunk and forwards each chunk to the handler's body. A handler error is stored
 * in the transfer and aborts the write. Afterwards a stored handler error wins over curl's own
 * result code, which classify maps to a failure kind. The CA file override is process-wide state
 * behind a mutex, read once at the start of each call.
 */
#include <curl/curl.h>

#include <mutex>
#include <optional>

#include "base/text.h"
#include "update/httpget.h"

namespace update {
namespace {

std::mutex caMu;
std::string caFile;  // guarded by caMu

// curl_global_init is not thread-safe, so call_once runs it a single time for the process before
// any handle is made.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct transfer {
  CURL* curl = nullptr;
  const HttpHandler* handler = nullptr;
  bool headDone = false;
  int status = 0;
  std::optional<base::Error> stopped;  // the handler's error that ended it

  // Calls the handler's head at most once, whether from the first body chunk or after an answer
  // without a body. False means the handler refused and stopped holds its error.
  bool head() {
    if (headDone) return true;
    headDone = true;
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    status = static_cast<int>(code);
    if (handler->head) {
      if (auto st = handler->head(status); !st) {
        stopped = st.error();
        return false;
      }
    }
    return true;
  }
};

// libcurl passes only the final answer's body here: the bodies of redirects
// it follows are dropped.
size_t onBody(char* p, size_t size, size_t n, void* userdata) {
  auto* t = static_cast<transfer*>(userdata);
  size_t len = size * n;
  if (!t->head()) return CURL_WRITEFUNC_ERROR;
  if (len > 0 && t->handler->body) {
    if (auto st = t->handler->body(std::string_view(p, len)); !st) {
      t->stopped = st.error();
      // Returning anything other than len makes curl_easy_perform fail with a write error; stopped
      // lets HttpGet return the handler's error instead of that code.
      return CURL_WRITEFUNC_ERROR;
    }
  }
  return len;
}

httpFailure classify(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return httpFailure::kResolve;
    case CURLE_COULDNT_CONNECT: return httpFailure::kConnect;
    case CURLE_OPERATION_TIMEDOUT: return httpFailure::kTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return httpFailure::kCert;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_USE_SSL_FAILED: return httpFailure::kTLS;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR: return httpFailure::kCutOff;
    case CURLE_TOO_MANY_REDIRECTS: return httpFailure::kRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return httpFailure::kBadURL;
    default: return httpFailure::kOther;
  }
}

}  // namespace

void TEST_SetCAFile(const std::string& path) {
  std::lock_guard<std::mutex> l(caMu);
  caFile = path;
}

base::Result<int> HttpGet(const std::string& url, std::chrono::milliseconds limit,
                          const HttpHandler& handler) {
  globalInit();
  CURL* curl = curl_easy_init();
  if (!curl) return base::Fail(httpError(httpFailure::kOther, url, "curl_easy_init"));
  transfer t;
  t.curl = curl;
  t.handler = &handler;
  char errbuf[CURL_ERROR_SIZE] = "";
  std::string ca;
  {
    std::lock_guard<std::mutex> l(caMu);
    // Copied under the lock so a concurrent TEST_SetCAFile cannot change the string while it is
    // read.
    ca = caFile;
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // A limit of zero or less becomes 1 ms, because a timeout of 0 tells libcurl never to time out.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count() > 0 ? limit.count() : 1));
  // Keeps libcurl from using signals for its timeouts, which would be unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Caps each write callback piece at 256 KiB, the largest chunk the handler's body is promised.
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ombrihost");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());

  CURLcode rc = curl_easy_perform(curl);
  // With no body onBody never runs, so head is called here so the handler still sees the status;
  // if it already ran, this call does nothing.
  if (rc == CURLE_OK) t.head();  // an answer without a body
  curl_easy_cleanup(curl);

  // Checked first because libcurl reports a handler's refusal only as a write error.
  if (t.stopped) return base::Fail(*t.stopped);
  if (rc != CURLE_OK) {
    // The error buffer, when libcurl filled it, is more specific than the generic text for the
    // code.
    std::string detail = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    return base::Fail(httpError(classify(rc), url, base::TrimSpace(detail)));
  }
  return t.status;
}

}  // namespace update
