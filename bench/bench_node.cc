// One node of the benchmark road, run as its own process so that its peak
// memory can be read from /proc:
//   bench_node host PORT       a share host whose printer drops the data
//   bench_node fwd LPORT HPORT [DIR]  a forwarder from 127.0.0.1:LPORT to the
//                                    host, with its job log in DIR/jobs.log
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "rprint/forward.h"
#include "rprint/host.h"
#include "rprint/joblog.h"

namespace {

// Counts and drops every byte: the road without a spooler behind it.
class SinkSpooler : public rprint::Spooler {
 public:
  base::Result<std::vector<rprint::PrinterInfo>> Printers() override {
    return std::vector<rprint::PrinterInfo>{{"Sink", "none", "null", "就绪", true, 0, true}};
  }
  base::Result<int64_t> PrintRaw(const std::string&, const std::string&, base::Reader& r) override {
    std::vector<char> buf(262144);
    for (;;) {
      auto n = r.Read(buf.data(), buf.size());
      if (!n) return base::Fail(n.error());
      if (*n == 0) return 1;
    }
  }
  std::pair<std::string, std::string> CurrentDoc(const std::string&) override { return {}; }
  base::Result<rprint::DriverPkg> DriverPackage(const std::string& d) override {
    return base::Fail("本机找不到驱动「" + d + "」");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::shared_ptr<rprint::Host> host;
  std::shared_ptr<rprint::Forwarder> fwd;
  if (mode == "host") {
    host = std::make_shared<rprint::Host>();
    host->Spool = std::make_shared<SinkSpooler>();
    host->TempDir = argc > 3 ? argv[3] : "/tmp";
    rprint::ShareConfig c;
    c.Enabled = true;
    c.Printers = std::vector<std::string>{"Sink"};
    host->SetConfig(c);
    if (!host->Start(std::atoi(argv[2]))) return 1;
  } else if (mode == "fwd" && argc >= 4) {
    fwd = std::make_shared<rprint::Forwarder>();
    fwd->R.HostName = "bench";
    fwd->R.Addrs = std::vector<std::string>{"127.0.0.1"};
    fwd->R.Port = std::atoi(argv[3]);
    fwd->R.Printer = "Sink";
    fwd->R.LocalName = "Bench";
    fwd->R.LocalPort = std::atoi(argv[2]);
    if (argc > 4) fwd->Log = rprint::NewJobLog(std::string(argv[4]) + "/jobs.log", 300);
    if (!fwd->Start()) return 1;
  } else {
    return 2;
  }
  std::puts("ready");
  std::fflush(stdout);
  int sig;
  sigwait(&set, &sig);
  if (host) host->Stop();
  if (fwd) fwd->Stop();
  return 0;
}
