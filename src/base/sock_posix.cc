#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "base/sock.h"

namespace base {

int WaitReadable(intptr_t s, std::chrono::milliseconds limit) {
  pollfd p{static_cast<int>(s), POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, static_cast<int>(limit.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r > 0 ? 1 : 0;
  }
}

void SetKeepAlive(intptr_t s, std::chrono::seconds interval) {
  int fd = static_cast<int>(s), on = 1, secs = static_cast<int>(interval.count());
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
}

}  // namespace base
