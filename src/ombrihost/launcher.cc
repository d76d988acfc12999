#include "ombrihost/launcher.h"

#include <boost/asio.hpp>
#include <thread>

#include "base/text.h"
#include "ombrihost/platform.h"
#include "printsvc/service.h"

namespace ombrihost {

namespace asio = boost::asio;
using asio::ip::tcp;

bool uiAlive(int port) {
  asio::io_context ioc;
  tcp::socket sock(ioc);
  boost::system::error_code result = asio::error::timed_out;
  bool done = false;
  sock.async_connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port),
                     [&](boost::system::error_code ec) {
                       result = ec;
                       done = true;
                     });
  ioc.run_for(std::chrono::seconds(1));
  boost::system::error_code ignored;
  sock.close(ignored);
  if (!done) {
    ioc.restart();
    ioc.run();
    return false;
  }
  return !result;
}

void openUI(const launcherTestHooks& hooks) {
  const printsvc::Spec s = printsvc::spec();
  if (printsvc::State(s) != "运行中") {
    if (auto st = printsvc::Install(s); !st) {
      showError("启动后台服务失败：" + st.error().text() + "\n\n" + adminAdvice());
      return;
    }
  }
  for (int i = 0; i < 40; ++i) {
    if (uiAlive(hooks.port)) break;
    std::this_thread::sleep_for(hooks.pause);
  }
  const int port = printsvc::kSettingsPort;
  if (!openBrowser(base::Sprintf("http://127.0.0.1:%d/", port)))
    showError(base::Sprintf("打不开浏览器，请手动在浏览器里打开 http://127.0.0.1:%d/", port));
}

}  // namespace ombrihost
