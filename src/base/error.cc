#include "base/error.h"

namespace base {

Error Error::Wrap(std::string_view words, const Error& cause) {
  Error e(std::string(words) + ": " + cause.text(), cause.kind(), cause.code());
  e.cause_ = std::make_shared<const Error>(cause);
  return e;
}

Error Error::Sys(long code) { return Error(SysErrorText(code), ErrKind::kPlain, code); }

Error Error::LastSys() { return Sys(LastSysError()); }

const Error* Error::Find(ErrKind kind) const {
  for (const Error* e = this; e; e = e->cause_.get())
    if (e->kind_ == kind) return e;
  return nullptr;
}

bool Error::Is(ErrKind kind) const { return Find(kind) != nullptr; }

}  // namespace base
