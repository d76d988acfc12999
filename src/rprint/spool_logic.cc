#include "rprint/spool_logic.h"

#include <algorithm>
#include <initializer_list>

#include "base/text.h"

namespace rprint {
namespace {

struct StatusRow {
  uint32_t bit;
  const char* text;
  bool online;
};

// In the order they are tried: the first row whose bit is set decides.
constexpr StatusRow kStatusTexts[] = {
    {0x80, "脱机", false},             // PRINTER_STATUS_OFFLINE
    {0x1000, "不可用", false},         // PRINTER_STATUS_NOT_AVAILABLE
    {0x8, "卡纸", false},              // PRINTER_STATUS_PAPER_JAM
    {0x10, "缺纸", false},             // PRINTER_STATUS_PAPER_OUT
    {0x40000, "没有墨粉", false},      // PRINTER_STATUS_NO_TONER
    {0x400000, "机盖打开", false},     // PRINTER_STATUS_DOOR_OPEN
    {0x100000, "需要人工处理", false}, // PRINTER_STATUS_USER_INTERVENTION
    {0x40, "纸张问题", false},         // PRINTER_STATUS_PAPER_PROBLEM
    {0x800, "出纸盒满", false},        // PRINTER_STATUS_OUTPUT_BIN_FULL
    {0x2, "出错", false},              // PRINTER_STATUS_ERROR
    {0x1, "已暂停", false},            // PRINTER_STATUS_PAUSED
    {0x20, "等待手动送纸", true},      // PRINTER_STATUS_MANUAL_FEED
    {0x400, "正在打印", true},         // PRINTER_STATUS_PRINTING
    {0x4000, "正在处理", true},        // PRINTER_STATUS_PROCESSING
    {0x200, "忙", true},               // PRINTER_STATUS_BUSY
    {0x10000, "预热中", true},         // PRINTER_STATUS_WARMING_UP
    {0x8000, "初始化", true},          // PRINTER_STATUS_INITIALIZING
    {0x2000, "等待中", true},          // PRINTER_STATUS_WAITING
    {0x20000, "墨粉不足", true},       // PRINTER_STATUS_TONER_LOW
    {0x1000000, "节能模式", true},     // PRINTER_STATUS_POWER_SAVE
};
constexpr uint32_t kAttributeWorkOffline = 0x400;

// The CUPS table follows the Windows one row for row where IPP has a
// matching printer-state-reasons keyword or queue state.
enum class When {
  kReason,             // one of the keywords is among the reasons
  kStoppedRejecting,   // queue stopped and not accepting jobs
  kRejecting,          // queue not accepting jobs
  kErrorReason,        // any reason reported with the -error suffix
  kStopped,            // queue stopped (cupsdisable) or "paused"
  kProcessing,         // printer-state processing
};
struct CupsRow {
  When when;
  std::initializer_list<std::string_view> keywords;
  const char* text;
  bool online;
};
const CupsRow kCupsStatusTexts[] = {
    {When::kReason, {"offline"}, "脱机", false},
    {When::kStoppedRejecting, {}, "脱机", false},
    {When::kReason, {"shutdown", "printer-shutdown"}, "不可用", false},
    {When::kRejecting, {}, "不可用", false},
    {When::kReason, {"media-jam"}, "卡纸", false},
    {When::kReason, {"media-empty", "media-needed"}, "缺纸", false},
    {When::kReason, {"toner-empty", "marker-supply-empty"}, "没有墨粉", false},
    {When::kReason, {"door-open", "cover-open", "interlock-open"}, "机盖打开", false},
    {When::kReason, {"input-tray-missing", "media-path-failure"}, "纸张问题", false},
    {When::kReason, {"output-area-full", "output-tray-missing"}, "出纸盒满", false},
    {When::kErrorReason, {}, "出错", false},
    {When::kStopped, {}, "已暂停", false},
    {When::kProcessing, {}, "正在打印", true},
    {When::kReason, {"toner-low", "marker-supply-low"}, "墨粉不足", true},
};

constexpr int kIppPrinterProcessing = 4;
constexpr int kIppPrinterStopped = 5;

std::string_view StripSeverity(std::string_view r) {
  for (std::string_view suffix : {"-report", "-warning", "-error"})
    if (r.size() > suffix.size() && r.ends_with(suffix)) return r.substr(0, r.size() - suffix.size());
  return r;
}

}  // namespace

PrinterStatus StatusText(uint32_t status, uint32_t attributes) {
  if (attributes & kAttributeWorkOffline) return {"脱机", false};
  for (const auto& row : kStatusTexts)
    if (status & row.bit) return {row.text, row.online};
  return {"就绪", true};
}

PrinterStatus CupsStatusText(int state, const std::vector<std::string>& reasons, bool accepting) {
  auto has = [&](std::initializer_list<std::string_view> keywords) {
    for (const auto& r : reasons) {
      std::string_view k = StripSeverity(r);
      for (auto want : keywords)
        if (k == want) return true;
    }
    return false;
  };
  bool stopped = state == kIppPrinterStopped || has({"paused"});
  for (const auto& row : kCupsStatusTexts) {
    bool match = false;
    switch (row.when) {
      case When::kReason: match = has(row.keywords); break;
      case When::kStoppedRejecting: match = stopped && !accepting; break;
      case When::kRejecting: match = !accepting; break;
      case When::kErrorReason:
        match = std::any_of(reasons.begin(), reasons.end(),
                            [](const std::string& r) { return r.ends_with("-error"); });
        break;
      case When::kStopped: match = stopped; break;
      case When::kProcessing: match = state == kIppPrinterProcessing; break;
    }
    if (match) return {row.text, row.online};
  }
  return {"就绪", true};
}

void MarkDefault(std::vector<PrinterInfo>& printers, std::string_view defaultName) {
  for (auto& p : printers) p.Default = !defaultName.empty() && base::EqualFold(p.Name, defaultName);
}

std::optional<size_t> ChooseCurrentJob(const std::vector<QueueJob>& jobs) {
  std::optional<size_t> best;
  for (size_t i = 0; i < jobs.size(); i++) {
    if (jobs[i].Printing) return i;
    if (!best || jobs[i].Position < jobs[*best].Position) best = i;
  }
  return best;
}

std::string CleanWindowsPath(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '/', '\\');

  // The volume: "C:" or the "\\host\share" of a UNC path.
  size_t volLen = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    volLen = 2;
  } else if (p.size() > 2 && p[0] == '\\' && p[1] == '\\' && p[2] != '\\') {
    size_t host = p.find('\\', 2);
    if (host != std::string::npos) {
      size_t share = p.find('\\', host + 1);
      volLen = share == std::string::npos ? p.size() : share;
    }
  }
  std::string vol = p.substr(0, volLen);
  std::string_view rest = std::string_view(p).substr(volLen);
  bool rooted = !rest.empty() && rest[0] == '\\';

  std::vector<std::string_view> elems;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('\\', at);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view e = rest.substr(at, end - at);
    at = end + 1;
    if (e.empty() || e == ".") continue;
    if (e == "..") {
      if (!elems.empty() && elems.back() != "..") {
        elems.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing above the root
    }
    elems.push_back(e);
  }

  std::string out = vol;
  if (rooted) out += '\\';
  for (size_t i = 0; i < elems.size(); i++) {
    if (i) out += '\\';
    out += elems[i];
  }
  return out.empty() ? std::string(1, '.') : out;
}

InfLocation ClassifyInf(std::string_view path) {
  if (base::TrimSpace(path).empty()) return {"", "", true};
  std::string clean = CleanWindowsPath(path);
  size_t sep = clean.rfind('\\');
  InfLocation loc;
  if (sep == std::string::npos) {
    loc.Inf = clean;
  } else {
    loc.Inf = clean.substr(sep + 1);
    loc.Dir = clean.substr(0, sep);
  }
  std::string inf = base::ToLower(loc.Inf);
  if (inf.starts_with("ntprint") || inf.starts_with("prnms")) {
    loc.Inbox = true;
  } else {
    loc.Inbox = base::ToLower(loc.Dir).find("driverstore\\filerepository") == std::string::npos;
  }
  return loc;
}

}  // namespace rprint
