// The runtime turns config.json into running servers: it owns the share
// host and the forwarders, looks at the file every 2 seconds and applies it
// when it has changed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/stop.h"
#include "rprint/config.h"
#include "rprint/pdf.h"
#include "rprint/spool.h"

namespace rprint {

class Host;
class JobLog;
class Forwarder;

class Runtime {
 public:
  std::string CfgPath;
  std::shared_ptr<Spooler> Spool;
  std::shared_ptr<JobLog> Log;
  std::string Name;
  std::string Version;
  std::shared_ptr<PDFPrinter> PDF;  // may be null
  std::function<std::pair<PDFOptions, bool>(const std::string&)> JobOptions;  // may be empty

  // How often the file is looked at; tests may shorten it before Start.
  std::chrono::milliseconds PollInterval{2000};
  // Where the share host keeps received files ("" = the data folder's spool).
  std::string HostTempDir;
  // Keeps the local printer queues in step with the remote entries each
  // time they are applied (SyncForwardQueues); may be empty.
  std::function<void(const std::vector<Remote>&, std::set<std::string>&)> SyncQueues;
  // Tests: a shorter silence limit for the forwarders' local connections.
  std::chrono::milliseconds ForwarderIdleLimit{0};

  Runtime();
  ~Runtime();

  // Starts everything: wraps the spooler in the printer list cache, waits
  // for the first printer list (at most 25 s), applies the file once and
  // starts the poll.
  void Start();
  // Stops the poll, the share host (at most 30 s) and every forwarder.
  void Stop();
  // Print requests the share host is handling now; 0 when none runs.
  int Busy();

  // Tests: the port the running host listens on, 0 when none runs.
  int HostPort();
  // Tests: the IDs of the running forwarders.
  std::vector<std::string> ForwarderIDs();
  // Tests only: how many looks at the file the poll has finished.
  int TEST_Polls() const { return polls_.load(); }

 private:
  void reload(bool force);
  void applyShare(const ShareConfig& s);
  // Stops and forgets the running host; false when none runs.
  bool stopHost();
  void applyRemotes(const std::vector<Remote>& remotes);

  std::mutex mu_;
  std::shared_ptr<Host> host_;
  int64_t hostPort_ = 0;
  std::map<std::string, std::shared_ptr<Forwarder>> fwds_;
  std::map<std::string, Remote> fwdKeys_;
  std::set<std::string> queues_;  // the local queues SyncQueues keeps
  int64_t mtime_ = 0;
  bool applied_ = false;
  std::shared_ptr<base::StopSignal> stop_;
  std::thread poll_;
  std::atomic<int> polls_{0};
};

}  // namespace rprint
