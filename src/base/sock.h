// Socket options and waits that asio does not offer portably.
#pragma once

#include <chrono>
#include <cstdint>

namespace base {

// Waits until the socket has data (or an end or error) to read. Returns 1
// when readable, 0 on time-out, -1 on error.
int WaitReadable(intptr_t native_socket, std::chrono::milliseconds limit);
// TCP keep-alive on, with probes every `interval` after as much idleness.
void SetKeepAlive(intptr_t native_socket, std::chrono::seconds interval);

}  // namespace base
