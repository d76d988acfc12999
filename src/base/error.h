// Error values: a Simplified Chinese message, an optional wrapped cause and,
// where the failure came from the system, its error code.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace base {

// What kind of failure an error (or one of its causes) is, for callers that
// must react to a cause rather than to words.
enum class ErrKind {
  kPlain,
  kEOF,          // a stream ended
  kUnexpectedEOF,// a stream ended before it was complete
  kTimeout,      // a time limit passed
  kNotExist,     // a file or object does not exist
  kExists,       // a file already exists
  kExit,         // a program ended with a non-zero exit status
  kClosed,       // the other side or the owner closed the stream
  kCanceled,
};

class Error {
 public:
  explicit Error(std::string text, ErrKind kind = ErrKind::kPlain, long code = 0)
      : text_(std::move(text)), kind_(kind), code_(code) {}

  // "words: <cause text>", keeping the cause inspectable.
  static Error Wrap(std::string_view words, const Error& cause);
  // The system's error text for an errno value (POSIX) or a Win32 error
  // code (Windows), converted to UTF-8.
  static Error Sys(long code);
  // Sys of the calling thread's last error (errno / GetLastError()).
  static Error LastSys();

  const std::string& text() const { return text_; }
  ErrKind kind() const { return kind_; }
  long code() const { return code_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps is of that kind.
  bool Is(ErrKind kind) const;
  // The first error in the chain (this one included) of that kind.
  const Error* Find(ErrKind kind) const;

 private:
  std::string text_;
  ErrKind kind_ = ErrKind::kPlain;
  long code_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string text, ErrKind kind = ErrKind::kPlain) {
  return std::unexpected<Error>(Error(std::move(text), kind));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> FailWrap(std::string_view words, const Error& cause) {
  return std::unexpected<Error>(Error::Wrap(words, cause));
}

// The system's message text for a code (platform file).
std::string SysErrorText(long code);
long LastSysError();

}  // namespace base
