// A system handle that closes itself: H is the handle's type, Close the
// function that frees it. A null handle stands for none.
#pragma once

namespace base {

template <class H, auto Close>
class ScopedHandle {
 public:
  explicit ScopedHandle(H h = H{}) : h_(h) {}
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() { reset(); }
  void reset(H h = H{}) {
    if (h_) Close(h_);
    h_ = h;
  }
  H get() const { return h_; }
  explicit operator bool() const { return h_ != H{}; }

 private:
  H h_;
};

}  // namespace base
