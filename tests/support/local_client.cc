#include "support/local_client.h"

#include <boost/asio.hpp>
#include <thread>

#include "base/sock.h"

namespace testsupport {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const char* EndingName(Ending e) {
  switch (e) {
    case Ending::kOrderly: return "orderly close";
    case Ending::kReset: return "reset";
    case Ending::kTimeout: return "still open";
    case Ending::kNoConnect: return "no connection";
  }
  return "?";
}

Ending SendLocalJob(int port, const LocalJob& job, std::chrono::milliseconds wait) {
  asio::io_context ioc;
  tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return Ending::kNoConnect;
  // Writes may fail once the forwarder resets the connection; that is one
  // of the outcomes being looked at, so write on a task of its own.
  boost::system::error_code wec;
  std::thread writer([&] {
    asio::write(s, asio::buffer(job.data), wec);
    if (job.stall_after_data.count() > 0) std::this_thread::sleep_for(job.stall_after_data);
    if (!wec && job.finish) s.shutdown(tcp::socket::shutdown_send, wec);
  });
  Ending out = Ending::kTimeout;
  auto end = std::chrono::steady_clock::now() + wait;
  char buf[4096];
  while (std::chrono::steady_clock::now() < end) {
    int r = base::WaitReadable(s.native_handle(), std::chrono::milliseconds(100));
    if (r == 0) continue;
    size_t n = s.read_some(asio::buffer(buf), ec);
    if (!ec && n > 0) continue;
    out = ec == asio::error::eof ? Ending::kOrderly : Ending::kReset;
    break;
  }
  writer.join();
  // A reset may show on the write instead; the read then sees a plain end.
  if (out == Ending::kOrderly &&
      (wec == asio::error::connection_reset || wec == asio::error::broken_pipe))
    out = Ending::kReset;
  return out;
}

}  // namespace testsupport
