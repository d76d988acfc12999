// The PDF engines behind PDFPrinter: SumatraPDF on Windows, CUPS elsewhere,
// and the pieces they share (the capability cache, the document's file
// name, the reading of a Windows driver's answers).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rprint/pdf.h"
#include "rprint/pdfopts.h"

namespace rprint {

// This platform's engine: SumatraPDF when it lies beside the program
// (Windows), CUPS when the scheduler answers (elsewhere); null when there
// is none.
std::shared_ptr<PDFPrinter> NewSystemPDFPrinter();

// --- SumatraPDF (Windows) ---

// How long one job may take before the program is killed.
inline constexpr std::chrono::seconds kPDFPrintLimit{600};

// <folder of the running program>\pdf\SumatraPDF.exe when it is a file;
// otherwise "".
std::string FindSumatra();
// A SumatraPDF engine on that program with an empty capability cache; null
// for an empty path.
std::shared_ptr<PDFPrinter> NewPDFPrinter(const std::string& exe);
// The same with another time limit, for tests.
std::shared_ptr<PDFPrinter> NewPDFPrinterWithLimit(const std::string& exe,
                                                   std::chrono::milliseconds limit);

// The value of SumatraPDF's -print-settings: pages, simplex/duplexlong/
// duplexshort, color/monochrome, paper=<name> (not B5), bin=<source> (not
// when it holds a comma or a double quote), <copies>x; joined with ",",
// "" when nothing applies.
std::string SumatraSettings(const PDFOptions& o);

// A document name fit for a file name: control characters and \ / : * ? "
// < > | become "_", white space is trimmed at both ends, at most 80 code
// points are kept, and "远程打印" stands for an empty result.
std::string safeFileName(std::string_view doc);

// --- a Windows driver's answers (DeviceCapabilitiesW) ---

inline constexpr uint16_t kDCPapers = 2;         // DC_PAPERS
inline constexpr uint16_t kDCDuplex = 7;         // DC_DUPLEX
inline constexpr uint16_t kDCBinNames = 12;      // DC_BINNAMES
inline constexpr uint16_t kDCColorDevice = 32;   // DC_COLORDEVICE
inline constexpr size_t kBinNameChars = 24;      // UTF-16 units per bin name slot

// One capability question: with buf null the count or value, else the items
// written into buf (16-bit paper codes, or 24-unit UTF-16 name slots). -1 on
// failure.
using DeviceCapFn = std::function<long(uint16_t cap, void* buf)>;
// The capabilities from a driver's answers. A question that fails leaves
// its capability false or empty.
PrinterCaps ReadDeviceCaps(const DeviceCapFn& ask);
// The knownMedia names of the recognised paper codes (1, 5, 8, 9, 11, 13),
// in order, without repeats.
std::vector<std::string> MediaFromPaperCodes(const uint16_t* codes, size_t n);
// The non-empty trimmed names of n slots of kBinNameChars UTF-16 units.
std::vector<std::string> SourcesFromBinNames(const char16_t* slots, size_t n);

// --- CUPS ---

// The CUPS engine: jobs go to the scheduler as application/pdf with the
// options as IPP job attributes; capabilities come from the queue's
// supported attributes.
std::shared_ptr<PDFPrinter> NewCupsPDFPrinter();
// The PWG media name a knownMedia name is submitted as ("A4" ->
// "iso_a4_210x297mm"); "" for any other text. B5 is JIS B5 (182 x 257 mm),
// the size Windows drivers call B5.
std::string PWGMedia(std::string_view name);
// Page ranges as (first, last) pairs from text such as "1-3,5": "a-" runs
// to the end, "-b" starts at 1; empty pieces and ranges that cannot be
// printed (0, first after last, too large) are dropped. The pairs come
// sorted, with ranges that overlap joined ("5,1-2,2-3" gives 1-3 and
// 5-5), as IPP's page-ranges must be.
std::vector<std::pair<int, int>> PageRanges(std::string_view pages);

// --- the capability cache both engines keep ---

// Capabilities per printer name (exact text), each kept for 300 seconds.
// The lock is held only for the lookup and the store, never across a
// query; two callers that miss together both query, and the later store
// wins. A query that gives nothing is not stored.
class CapsCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using QueryFn = std::function<std::optional<PrinterCaps>(const std::string& printer)>;
  static constexpr std::chrono::seconds kMaxAge{300};

  explicit CapsCache(QueryFn query, Clock now = std::chrono::steady_clock::now)
      : query_(std::move(query)), now_(std::move(now)) {}
  std::shared_ptr<const PrinterCaps> Get(const std::string& printer);

 private:
  struct Entry {
    std::shared_ptr<const PrinterCaps> c;
    std::chrono::steady_clock::time_point at;
  };
  const QueryFn query_;
  const Clock now_;
  std::mutex mu_;
  std::map<std::string, Entry> caps_;  // guarded by mu_
};

}  // namespace rprint
