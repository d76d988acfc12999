// The share host: the HTTP print server peers call to use this PC's shared
// printers.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "base/error.h"
#include "base/httpd.h"
#include "base/json.h"
#include "rprint/config.h"
#include "rprint/pdf.h"
#include "rprint/spool.h"

namespace rprint {

class JobLog;
struct incomingJob;

struct PrintResult {
  bool OK = false;
  int64_t Job = 0;
  std::string Error;
};
base::Json ToJson(const PrintResult& r);

// Peers on loopback, private, link-local and shared (100.64.0.0/10)
// addresses are served; every other peer, and an address that did not
// parse, is refused.
bool AllowedPeer(const std::optional<boost::asio::ip::address>& ip);

// "http://" + address + ":" + port + path, IPv6 literals in brackets.
std::string HostURL(const std::string& addr, int64_t port, const std::string& path);

// Copies a decompressed job body, reading at most max + 1 bytes so that a
// document over the limit shows as copied > max.
base::Status CopyJobBody(base::Reader& gz, base::Writer& out, int64_t max, int64_t& copied);

// Writes a JSON answer: "application/json; charset=utf-8", a line break at
// the end, < > & escaped.
void writeJSON(base::HttpResponse& w, int status, const base::Json& v);

class Host : public std::enable_shared_from_this<Host> {
 public:
  std::shared_ptr<Spooler> Spool;
  std::shared_ptr<JobLog> Log;
  std::string Name;
  std::string Version;
  std::function<std::vector<std::string>()> Addrs;  // may be empty
  std::string TempDir;                               // "" = the data folder's "spool"
  std::shared_ptr<PDFPrinter> PDF;                   // may be null
  // The largest document accepted (4 GB); tests may lower it.
  int64_t MaxJobBytes = 4294967296LL;
  // The spool folder's budget: what all jobs being received may hold there
  // together (one 4 GB job and 2 GB of others), and the free disk space
  // that must remain. A job past either ends with 507. Tests may change them.
  int64_t SpoolBudget = 6LL << 30;
  int64_t DiskReserve = 1LL << 30;
  // Silence while a job's body is read: no byte for this long ends the job
  // as a transfer error. Tests may shorten it.
  std::chrono::milliseconds BodySilence{120000};
  // The list of jobs printed under a sender's job identity; "" means
  // "printed.log" in the data folder.
  std::string PrintedFile;

  // Replaces the share settings; requests that start afterwards see them.
  void SetConfig(const ShareConfig& c);
  ShareConfig config() const;

  // Listens on every IPv4 and IPv6 address at port (0: any free port).
  base::Status Start(int port);
  // Closes the listener and cuts off every connection; waits at most 30 s.
  void Stop();
  int Busy() const { return active_.load(); }
  int Port() const;

  // The request handler behind the server (peer filter and routes).
  void Handle(base::HttpRequest& r, base::HttpResponse& w);

 private:
  bool authorized(base::HttpRequest& r, const ShareConfig& cfg) const;
  std::optional<PrinterInfo> sharedPrinter(base::HttpRequest& r, base::HttpResponse& w);
  void route(base::HttpRequest& r, base::HttpResponse& w);
  void handleInfo(base::HttpRequest& r, base::HttpResponse& w);
  void handleCaps(base::HttpRequest& r, base::HttpResponse& w);
  // The print and driver routes; false when the path is none of them.
  bool routeJobs(base::HttpRequest& r, base::HttpResponse& w);
  void handlePrint(base::HttpRequest& r, base::HttpResponse& w);
  void handlePrintPDF(base::HttpRequest& r, base::HttpResponse& w);
  void handleDriver(base::HttpRequest& r, base::HttpResponse& w);
  // Takes the document of a print request into a temporary file; null when
  // it has answered the peer already.
  std::unique_ptr<incomingJob> receiveJob(base::HttpRequest& r, base::HttpResponse& w,
                                          const std::string& ext);
  void finishJob(base::HttpResponse& w, incomingJob& job, int status, const std::string& err,
                 int64_t jobID);

  mutable std::shared_mutex mu_;
  ShareConfig cfg_;
  mutable std::mutex srv_mu_;
  std::unique_ptr<base::HttpServer> srv_;
  std::atomic<int32_t> active_{0};
  std::atomic<int64_t> spoolHeld_{0};  // bytes in the files of jobs being received or printed

};

}  // namespace rprint
