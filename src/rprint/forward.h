// A forwarder makes a printer on another PC usable as a local printer: it
// listens on 127.0.0.1:<LocalPort>, takes the raw stream a local printer
// queue sends there and posts it, gzip-compressed, to the remote share
// host. The local spooler learns the outcome only from how the connection
// ends: an orderly close when the remote answered, a reset when it could
// not be reached or the transfer broke, so that the job stays queued and is
// sent again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "rprint/config.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "rprint/pdfopts.h"
#include "rprint/spool.h"

namespace rprint {

// True for the port of a local queue that feeds a forwarder: its name, in
// upper case, begins with "OMBRIRP_".
bool IsForwardPort(const std::string& port);

class Forwarder : public std::enable_shared_from_this<Forwarder> {
 public:
  Remote R;
  std::shared_ptr<Spooler> Spool;  // may be null; only for the document name
  std::shared_ptr<JobLog> Log;
  std::string From;
  std::function<std::pair<PDFOptions, bool>(const std::string&)> Options;  // may be empty

  // Silence allowed on the local connection (120 s); tests may shorten it.
  std::chrono::milliseconds IdleLimit{120000};
  std::chrono::milliseconds DialLimit{4000};
  // The first pause before a sender speaking the line printer protocol
  // hears that its job failed; it doubles with each failure in a row up to
  // 30 times this. Tests may shorten it.
  std::chrono::milliseconds RetryPause{10000};

  Forwarder();
  ~Forwarder();

  // Opens 127.0.0.1:<LocalPort> and starts accepting. "本机端口 %d 被占用: …"
  base::Status Start();
  // Closes the listener; jobs already accepted run to their end.
  void Stop();

  // The order in which the remote's addresses are tried: the last good one
  // first, then the configured ones.
  std::vector<std::string> addrOrder();

  struct State;

 private:
  struct Failure {
    bool log = false;
    std::chrono::milliseconds pause{0};
  };
  // The lpd sender's own pause after a refused job.
  static constexpr std::chrono::milliseconds kLpdOwnPause{30000};
  Failure failed(const std::string& kind);
  // The remote answered: the failures in a row end.
  void reachable();
  void handle(std::shared_ptr<void> local);
  std::shared_ptr<State> st_;
};

}  // namespace rprint
