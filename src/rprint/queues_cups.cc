#include <cups/cups.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "base/log.h"
#include "rprint/cups_client_cups.h"
#include "rprint/queues.h"

namespace rprint {

using cupsclient::Conn;
using cupsclient::Ipp;

namespace {

struct queueInfo {
  std::string uri, info;
};

// Every queue with its device and description.
bool listQueues(Conn& c, std::map<std::string, queueInfo>& out) {
  ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const attrs[] = {"printer-name", "device-uri", "printer-info"};
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, attrs);
  Ipp resp(cupsDoRequest(c.get(), req, "/"));
  if (!resp.p) return cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;  // no queue at all
  std::string name;
  queueInfo q;
  auto flush = [&] {
    if (!name.empty()) out[name] = q;
    name.clear();
    q = {};
  };
  for (ipp_attribute_t* a = ippFirstAttribute(resp.p); a; a = ippNextAttribute(resp.p)) {
    const char* n = ippGetName(a);
    if (!n) {
      flush();
      continue;
    }
    const char* v = ippGetString(a, 0, nullptr);
    if (!v) continue;
    if (!strcmp(n, "printer-name")) name = v;
    else if (!strcmp(n, "device-uri")) q.uri = v;
    else if (!strcmp(n, "printer-info")) q.info = v;
  }
  flush();
  return true;
}

// Whether CUPS takes the name for a queue: printable, no blank and none of
// / \ ? ' " #, at most 127 bytes.
bool queueNameOK(const std::string& n) {
  if (n.empty() || n.size() > 127) return false;
  for (unsigned char c : n)
    if (c <= ' ' || c == 127 || c == '/' || c == '\\' || c == '?' || c == '\'' || c == '"' || c == '#')
      return false;
  return true;
}

bool addOrModify(Conn& c, const std::string& name, const std::string& uri, const std::string& info) {
  cupsclient::QueueUri q;
  if (!cupsclient::MakeQueueUri(name, q)) return false;
  ipp_t* req = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, q.uri);
  ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, uri.c_str());
  ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr,
               cupsclient::IppName(info).c_str());
  // A job the forwarder refuses is run again at once; the forwarder and
  // the lpd backend set the pace.
  ippAddString(req, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-error-policy", nullptr,
               "retry-current-job");
  ippAddBoolean(req, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(req, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  Ipp resp(cupsDoRequest(c.get(), req, "/admin/"));
  return !cupsclient::Failed(cupsLastError());
}

bool remove(Conn& c, const std::string& name) {
  cupsclient::QueueUri q;
  if (!cupsclient::MakeQueueUri(name, q)) return false;
  ipp_t* req = ippNewRequest(IPP_OP_CUPS_DELETE_PRINTER);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, q.uri);
  Ipp resp(cupsDoRequest(c.get(), req, "/admin/"));
  return !cupsclient::Failed(cupsLastError());
}

// Each problem once per queue and text, not at every look at config.json.
void logOnce(const std::string& text) {
  static std::mutex mu;
  static std::set<std::string> seen;
  {
    std::lock_guard<std::mutex> l(mu);
    if (!seen.insert(text).second) return;
  }
  base::Log(text);
}

}  // namespace

void SyncForwardQueues(const std::vector<Remote>& remotes, std::set<std::string>& mine) {
  auto c = cupsclient::Connect();
  if (!c) {
    logOnce("本机打印队列没有同步: " + c.error().text());
    return;
  }
  std::map<std::string, queueInfo> have;
  if (!listQueues(*c, have)) {
    logOnce("本机打印队列没有同步: 读取打印队列失败: " + cupsclient::LastCupsError().text());
    return;
  }
  std::set<std::string> wanted;
  for (const Remote& r : remotes) {
    std::string name = r.QueueName();
    wanted.insert(name);
    if (!queueNameOK(name)) {
      logOnce("远程打印机「" + r.LocalName + "」: 打印队列名「" + name +
              "」不能用（不能有空格和 / \\ ? ' \" #），请在 config.json 里给它设 queue");
      continue;
    }
    std::string uri = ForwardDeviceURI(r.LocalPort);
    auto it = have.find(name);
    if (it != have.end() && !IsForwardDeviceURI(it->second.uri)) {
      logOnce("本机已有打印队列「" + name + "」，不是本程序建的，没有改动它");
      continue;
    }
    mine.insert(name);
    if (it != have.end() && it->second.uri == uri && it->second.info == r.LocalName) continue;
    bool made = it == have.end();
    if (!addOrModify(*c, name, uri, r.LocalName)) {
      logOnce("本机打印队列「" + name + "」" + (made ? "建立" : "更新") +
              "失败: " + cupsclient::LastCupsError().text());
      continue;
    }
    base::Logf("本机打印队列「%s」已%s（本机端口 %lld）", name.c_str(), made ? "建立" : "更新",
               static_cast<long long>(r.LocalPort));
  }
  for (auto it = mine.begin(); it != mine.end();) {
    const std::string& name = *it;
    auto q = have.find(name);
    if (wanted.count(name)) {
      ++it;
      continue;
    }
    if (q != have.end() && IsForwardDeviceURI(q->second.uri)) {
      if (!remove(*c, name)) {
        logOnce("本机打印队列「" + name + "」删除失败: " + cupsclient::LastCupsError().text());
        ++it;
        continue;
      }
      base::Logf("本机打印队列「%s」已删除", name.c_str());
    }
    it = mine.erase(it);
  }
}

}  // namespace rprint
