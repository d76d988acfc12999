#include "base/netutil.h"

namespace base {

void SetReuseAddress(intptr_t) {}

}  // namespace base
