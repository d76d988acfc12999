// The request parser under the HTTP server: a request head parsed from its
// raw bytes, and a body decoded from the bytes that follow it. No sockets
// here, so that tests and the fuzz target drive it with plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace base {

struct HttpLimits {
  size_t max_head = 1 << 20;      // request line and fields, the blank line included
  size_t max_field = 64 * 1024;   // one field line: name, colon and value
  size_t max_line = 64 * 1024;    // a chunk-size line, or a chunked body's trailer
};

// Leading empty lines (CRLF) before a request, which a server ignores: the
// number of bytes to skip at the start of buf.
size_t BlankLinesBefore(std::string_view buf);

// Where a request head ends in buf: the number of bytes up to and including
// the empty line that closes it; 0 while it is incomplete. `from` lets a
// caller resume a scan over a growing buffer (the bytes before it were seen).
size_t HeadEnd(std::string_view buf, size_t from = 0);

class RequestParser {
 public:
  explicit RequestParser(HttpLimits limits = {});
  ~RequestParser();
  RequestParser(const RequestParser&) = delete;
  RequestParser& operator=(const RequestParser&) = delete;

  // Parses a complete head as HeadEnd delimits it. Returns 0, or the status
  // to refuse the request with: 431 when the head or one field is over its
  // limit, 400 for anything malformed (a Transfer-Encoding other than
  // chunked included). Call once.
  int ParseHead(std::string_view head);

  const std::string& Method() const { return method_; }
  const std::string& Target() const { return target_; }
  bool KeepAlive() const { return keep_alive_; }
  bool ExpectContinue() const { return expect_continue_; }
  // The value of the first field of that name (ignoring case), without the
  // blanks around it; nullptr when there is none.
  const std::string* Field(std::string_view name) const;
  // The same value with the blanks that followed it kept, as sent.
  std::string RawField(std::string_view name) const;
  // Memory held for the parsed head.
  size_t HeadBytes() const;

  // Decodes body bytes from `in` into out (at most cap bytes) and sets
  // produced. Returns the number of bytes of `in` used. Nothing used and
  // nothing produced means that more input is needed; a chunk-size line or
  // trailer longer than the limit fails instead (its text names it).
  Result<size_t> PutBody(std::string_view in, char* out, size_t cap, size_t& produced);
  // The peer's end of the stream: fails (kUnexpectedEOF) unless the body
  // was complete.
  Status PutEOF();
  bool BodyDone() const;

 private:
  class Impl;
  friend class Impl;
  std::unique_ptr<Impl> impl_;
  HttpLimits limits_;
  std::string method_, target_;
  struct FieldEntry {
    std::string name, value, trail;  // trail: the blanks after the value
  };
  std::vector<FieldEntry> fields_;
  bool keep_alive_ = false;
  bool expect_continue_ = false;
  bool bad_te_ = false;
  bool field_too_long_ = false;
  bool head_done_ = false;
  size_t trailer_bytes_ = 0;
  const char* line_error_ = nullptr;  // a chunk-size line or trailer over the limit
  std::optional<Error> body_error_;   // once the body failed, every later step fails alike
  // The output window of the body step in progress.
  char* out_ = nullptr;
  size_t cap_ = 0, produced_ = 0;
};

}  // namespace base
