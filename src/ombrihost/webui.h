// The settings server: the settings page and its JSON API on 127.0.0.1.
// It never touches the running share host; it writes config.json, and the
// runtime applies the change at its next look at the file.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/httpd.h"
#include "base/stop.h"
#include "printsvc/printsvc.h"
#include "rprint/runtime.h"

namespace ombrihost {

// Tests only: another port, a shorter pause before a new try, the firewall
// calls, and the service identity an update started from the page uses
// (its service name goes into the update script). Users always get the
// defaults.
struct uiTestHooks {
  int port = printsvc::kSettingsPort;
  std::chrono::milliseconds retry{30000};
  printsvc::Spec spec = printsvc::spec();
  std::function<base::Status(const std::string& name, int port, const std::string& protocol,
                             const std::string& remoteip)>
      ensureFirewall;  // empty: winsys::EnsureFirewallRule
  std::function<void(const std::string& name)> removeFirewall;  // empty: winsys::RemoveFirewallRule
};

// The Host check: a Host header naming this server, "127.0.0.1" or
// "localhost" (any case), with no port or exactly the server's port.
// Everything else is refused: other names and addresses, any IPv6 form.
bool localHost(const std::string& host, int port = printsvc::kSettingsPort);

class webUI {
 public:
  // rt must outlive the webUI; its spooler, job log and configuration file
  // are what the API shows and changes.
  explicit webUI(rprint::Runtime& rt, uiTestHooks hooks = {});

  // The request handler: Host check, then the routes. Runs on the
  // server's connection threads, several at once.
  void handler(base::HttpRequest& r, base::HttpResponse& w);

  // Saves the share settings into config.json, opening the share port in
  // the firewall when sharing is on (removing the rule when it is off).
  // Returns "" on success or the message to show. The file is written only
  // when every step before worked. Saves never interleave.
  std::string saveShare(bool enabled, const std::optional<std::vector<std::string>>& printers,
                        const std::string& key);

  // The update status message shown on the page ("update" of the state).
  void setUpd(const std::string& msg);

 private:
  // Runs op only for a POST carrying "X-OmbriPrint-UI: 1"; 403 otherwise.
  void post(base::HttpRequest& r, base::HttpResponse& w,
            void (webUI::*op)(base::HttpRequest&, base::HttpResponse&));
  void handleIndex(base::HttpRequest& r, base::HttpResponse& w);
  void handleIcon(base::HttpRequest& r, base::HttpResponse& w);
  void handleState(base::HttpRequest& r, base::HttpResponse& w);
  void handleShare(base::HttpRequest& r, base::HttpResponse& w);
  void handleCheckUpdate(base::HttpRequest& r, base::HttpResponse& w);
  void handleUpdate(base::HttpRequest& r, base::HttpResponse& w);
  void handleZT(base::HttpRequest& r, base::HttpResponse& w);
  void handleZTSetup(base::HttpRequest& r, base::HttpResponse& w);
  std::string updMsg();

  rprint::Runtime& rt_;
  const uiTestHooks hooks_;
  std::mutex mu_;  // held by saveShare from loading the file to saving it
  // The update status message. An update started from the page runs on a
  // thread of its own that may outlive this object, so the message lives
  // in a box that the thread shares.
  struct updBox {
    std::mutex updMu;    // guards updMsg
    std::string updMsg;
  };
  const std::shared_ptr<updBox> upd_ = std::make_shared<updBox>();
};

// Runs the settings server on 127.0.0.1:9641 until stop fires.
// An update started from the page goes on on its own thread after the
// server has stopped (it ends when the installation has been launched);
// it reads rt's busy count once, after asking the update server, so rt
// should stay until the process ends. While the
// port cannot be opened it logs why and tries again every 30 s. Returns
// once stop has fired and the server is closed.
void serveUI(rprint::Runtime& rt, base::StopSignal& stop, const uiTestHooks& hooks = {});

}  // namespace ombrihost
