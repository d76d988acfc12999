#include <sys/socket.h>

#include "base/netutil.h"

namespace base {

void SetReuseAddress(intptr_t s) {
  int one = 1;
  setsockopt(static_cast<int>(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

}  // namespace base
