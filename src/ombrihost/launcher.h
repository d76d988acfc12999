// The desktop launcher: makes sure the service is installed and running,
// waits for the settings page and opens it in the browser.
#pragma once

#include <chrono>
#include <string>

#include "printsvc/printsvc.h"

namespace ombrihost {

// Yes when a TCP connection to 127.0.0.1:port opens within 1 s; the
// connection is closed again at once.
bool uiAlive(int port = printsvc::kSettingsPort);

// Tests only: the settings port to wait for and the pause between tries.
// The page that is opened is always http://127.0.0.1:9641/.
struct launcherTestHooks {
  int port = printsvc::kSettingsPort;
  std::chrono::milliseconds pause{250};
};

// The launcher's whole run. When the service's state is not "运行中" it
// installs (or re-points) and starts the service; a failure is shown with
// advice on running the program with the rights it needs, and nothing
// more happens. Then it waits for the settings server (40 tries of up to
// 1 s, 250 ms apart; after the last one it goes on anyway) and opens the
// page. Errors are shown through showError.
void openUI(const launcherTestHooks& hooks = {});

}  // namespace ombrihost
