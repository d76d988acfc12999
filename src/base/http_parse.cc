#include "base/http_parse.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cctype>
#include <cstring>

#include "base/text.h"

namespace base {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

size_t BlankLinesBefore(std::string_view buf) {
  size_t at = 0;
  while (buf.size() - at >= 2 && buf[at] == '\r' && buf[at + 1] == '\n') at += 2;
  return at;
}

size_t HeadEnd(std::string_view buf, size_t from) {
  size_t start = from > 3 ? from - 3 : 0;
  auto end = buf.find("\r\n\r\n", start);
  return end == std::string_view::npos ? 0 : end + 4;
}

class RequestParser::Impl : public http::basic_parser<true> {
 public:
  explicit Impl(RequestParser& p) : p_(p) {}
  std::string_view head;  // the bytes being parsed, while ParseHead runs

 private:
  void on_request_impl(http::verb, string_view method, string_view target, int,
                       error_code&) override {
    p_.method_.assign(method.data(), method.size());
    p_.target_.assign(target.data(), target.size());
  }
  void on_response_impl(int, string_view, int, error_code&) override {}

  void on_field_impl(http::field f, string_view name, string_view value,
                     error_code& ec) override {
    if (p_.head_done_) {
      // A chunked body's trailer: read and dropped, within the line limit.
      p_.trailer_bytes_ += name.size() + value.size() + 4;
      if (p_.trailer_bytes_ >= p_.limits_.max_line) {
        p_.line_error_ = "请求尾部字段过长";
        ec = http::error::header_limit;
      }
      return;
    }
    // The blanks after the value, which the parser has trimmed: they are
    // kept for callers that compare a value exactly as sent.
    std::string_view trail;
    if (!value.empty() && value.data() >= head.data() &&
        value.data() + value.size() <= head.data() + head.size()) {
      const char* e = value.data() + value.size();
      const char* end = head.data() + head.size();
      const char* t = e;
      while (t < end && (*t == ' ' || *t == '\t')) ++t;
      trail = std::string_view(e, static_cast<size_t>(t - e));
    }
    if (name.size() + 2 + value.size() + trail.size() >= p_.limits_.max_field) {
      p_.field_too_long_ = true;
      ec = http::error::header_limit;
      return;
    }
    if (f == http::field::transfer_encoding &&
        !EqualFold(TrimSpace(std::string_view(value.data(), value.size())), "chunked"))
      p_.bad_te_ = true;
    p_.fields_.push_back({std::string(name.data(), name.size()),
                          std::string(value.data(), value.size()), std::string(trail)});
  }

  void on_header_impl(error_code& ec) override {
    if (p_.bad_te_) ec = http::error::bad_transfer_encoding;
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}

  size_t take(string_view body, error_code& ec) {
    size_t room = p_.cap_ - p_.produced_;
    if (room == 0) {
      ec = http::error::need_buffer;
      return 0;
    }
    size_t k = std::min(room, body.size());
    std::memcpy(p_.out_ + p_.produced_, body.data(), k);
    p_.produced_ += k;
    return k;
  }
  size_t on_body_impl(string_view body, error_code& ec) override { return take(body, ec); }
  void on_chunk_header_impl(std::uint64_t, string_view ext, error_code& ec) override {
    if (ext.size() + 20 >= p_.limits_.max_line) {
      p_.line_error_ = "分块长度行过长";
      ec = http::error::header_limit;
    }
  }
  size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    return take(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  RequestParser& p_;
};

RequestParser::RequestParser(HttpLimits limits)
    : impl_(std::make_unique<Impl>(*this)), limits_(limits) {
  impl_->header_limit(static_cast<std::uint32_t>(limits_.max_head + 4));
  impl_->body_limit(boost::none);
}

RequestParser::~RequestParser() = default;

int RequestParser::ParseHead(std::string_view head) {
  if (head.size() > limits_.max_head) return 431;
  impl_->head = head;
  error_code ec;
  size_t used = impl_->put(boost::asio::buffer(head.data(), head.size()), ec);
  impl_->head = {};
  if (field_too_long_ || ec == http::error::header_limit) return 431;
  if (ec || used != head.size() || !impl_->is_header_done()) return 400;
  head_done_ = true;
  keep_alive_ = impl_->keep_alive();
  const std::string* expect = Field("Expect");
  expect_continue_ = expect && EqualFold(*expect, "100-continue");
  impl_->eager(true);
  return 0;
}

const std::string* RequestParser::Field(std::string_view name) const {
  for (const auto& f : fields_)
    if (EqualFold(f.name, name)) return &f.value;
  return nullptr;
}

std::string RequestParser::RawField(std::string_view name) const {
  for (const auto& f : fields_)
    if (EqualFold(f.name, name)) return f.value + f.trail;
  return "";
}

size_t RequestParser::HeadBytes() const {
  size_t n = sizeof(*this) + method_.capacity() + target_.capacity() +
             fields_.capacity() * sizeof(FieldEntry);
  for (const auto& f : fields_) n += f.name.capacity() + f.value.capacity() + f.trail.capacity();
  return n;
}

bool RequestParser::BodyDone() const { return head_done_ && impl_->is_done(); }

namespace {

// Whether the unparsed bytes of a chunked body begin with its last chunk,
// so that what follows is the trailer.
bool AtLastChunk(std::string_view in) {
  if (in.substr(0, 2) == "\r\n") in.remove_prefix(2);
  size_t zeros = 0;
  while (zeros < in.size() && in[zeros] == '0') ++zeros;
  if (zeros == 0 || zeros == in.size()) return false;
  return !std::isxdigit(static_cast<unsigned char>(in[zeros]));
}

}  // namespace

Result<size_t> RequestParser::PutBody(std::string_view in, char* out, size_t cap,
                                      size_t& produced) {
  produced = 0;
  if (!head_done_) return Fail("请求头还没有读完");
  if (body_error_) return Fail(*body_error_);
  if (impl_->is_done() || in.empty()) return size_t{0};
  out_ = out;
  cap_ = cap;
  produced_ = 0;
  error_code ec;
  size_t used = impl_->put(boost::asio::buffer(in.data(), in.size()), ec);
  produced = produced_;
  out_ = nullptr;
  if (ec == http::error::need_buffer) ec = {};
  if (ec == http::error::need_more) {
    ec = {};
    if (used == 0 && produced == 0 && in.size() >= limits_.max_line)
      line_error_ = AtLastChunk(in) ? "请求尾部字段过长" : "分块长度行过长";
  }
  if (line_error_) body_error_ = Error(line_error_);
  else if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
    body_error_ = Error("分块格式不对");
  else if (ec)
    body_error_ = Error("请求数据格式不对");
  // What was decoded before a fault is handed out first; the fault comes
  // with the next call.
  if (body_error_ && produced == 0) return Fail(*body_error_);
  return used;
}

Status RequestParser::PutEOF() {
  if (BodyDone()) return {};
  if (!head_done_) return Fail(Error("连接提前断开", ErrKind::kUnexpectedEOF));
  error_code ec;
  impl_->put_eof(ec);
  if (ec) return Fail(Error("连接提前断开", ErrKind::kUnexpectedEOF));
  return {};
}

}  // namespace base
