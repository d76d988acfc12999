// What the CUPS bindings share: owners of what libcups hands out, the
// connection to the scheduler named by cupsServer(), and a queue's address.
#pragma once

#include <cups/cups.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace rprint::cupsclient {

class Conn {
 public:
  explicit Conn(http_t* h) : h_(h) {}
  Conn(Conn&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn() { Close(); }
  http_t* get() const { return h_; }
  void Close() {
    if (h_) httpClose(h_);
    h_ = nullptr;
  }

 private:
  http_t* h_;
};

struct Ipp {
  ipp_t* p;
  explicit Ipp(ipp_t* p) : p(p) {}
  Ipp(const Ipp&) = delete;
  Ipp& operator=(const Ipp&) = delete;
  ~Ipp() { ippDelete(p); }
};

// The last request's error, with the IPP status as its code.
base::Error LastCupsError();
inline bool Failed(ipp_status_t s) { return s > IPP_STATUS_OK_EVENTS_COMPLETE; }
// A new connection to the scheduler; "连接 CUPS「…」失败: …" when it cannot be made.
base::Result<Conn> Connect();

// A job or document name as IPP carries it: at most 255 bytes (RFC 8011
// name(MAX)); the scheduler would replace a longer one with "Untitled".
// Longer names are cut on whole code points and marked with "…".
std::string IppName(std::string_view name);

// A queue's URI and the HTTP resource its requests go to. False for a name
// that cannot form one (a name holding a NUL character).
struct QueueUri {
  char uri[HTTP_MAX_URI];
  char resource[HTTP_MAX_URI];
};
bool MakeQueueUri(const std::string& printer, QueueUri& u);

}  // namespace rprint::cupsclient
