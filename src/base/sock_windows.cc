#include <winsock2.h>
#include <mstcpip.h>

#include "base/sock.h"

namespace base {

int WaitReadable(intptr_t s, std::chrono::milliseconds limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(static_cast<SOCKET>(s), &set);
  timeval tv{static_cast<long>(limit.count() / 1000), static_cast<long>((limit.count() % 1000) * 1000)};
  int r = select(0, &set, nullptr, nullptr, &tv);
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

void SetKeepAlive(intptr_t s, std::chrono::seconds interval) {
  tcp_keepalive ka{};
  ka.onoff = 1;
  ka.keepalivetime = static_cast<ULONG>(interval.count() * 1000);
  ka.keepaliveinterval = static_cast<ULONG>(interval.count() * 1000);
  DWORD ret = 0;
  WSAIoctl(static_cast<SOCKET>(s), SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &ret, nullptr,
           nullptr);
}

}  // namespace base
