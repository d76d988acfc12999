// The CUPS engine: CUPS prints PDF itself, so a job is the received file
// sent to the queue as application/pdf in one Print-Job request, with the
// options as IPP job attributes. The capabilities are the queue's supported
// attributes.
#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/file.h"
#include "base/text.h"
#include "rprint/cups_client_cups.h"
#include "rprint/pdf_engine.h"

namespace rprint {
namespace {

using namespace cupsclient;

std::vector<std::string> Strings(ipp_attribute_t* a) {
  std::vector<std::string> out;
  for (int i = 0; a && i < ippGetCount(a); i++) {
    const char* s = ippGetString(a, i, nullptr);
    if (s) out.push_back(s);
  }
  return out;
}

std::optional<PrinterCaps> QueueCaps(const std::string& printer) {
  QueueUri u;
  if (printer.empty() || !MakeQueueUri(printer, u)) return std::nullopt;
  auto c = Connect();
  if (!c) return std::nullopt;
  static const char* const kAttrs[] = {"sides-supported", "print-color-mode-supported",
                                       "media-supported", "media-source-supported"};
  ipp_t* req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, u.uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, kAttrs);
  Ipp resp(cupsDoRequest(c->get(), req, u.resource));
  if (!resp.p || Failed(cupsLastError())) return std::nullopt;

  PrinterCaps caps;
  for (const auto& s : Strings(ippFindAttribute(resp.p, "sides-supported", IPP_TAG_ZERO)))
    if (s.starts_with("two-sided-")) caps.Duplex = true;
  for (const auto& s : Strings(ippFindAttribute(resp.p, "print-color-mode-supported", IPP_TAG_ZERO)))
    if (s == "color") caps.Color = true;
  for (const auto& s : Strings(ippFindAttribute(resp.p, "media-supported", IPP_TAG_ZERO))) {
    std::string m = NormalizeMedia(s);
    if (!m.empty() && std::find(caps.Media.begin(), caps.Media.end(), m) == caps.Media.end())
      caps.Media.push_back(m);
  }
  caps.Sources = Strings(ippFindAttribute(resp.p, "media-source-supported", IPP_TAG_ZERO));
  return caps;
}

// Deletes the received file on every way out.
class FileGuard {
 public:
  explicit FileGuard(std::string path) : path_(std::move(path)) {}
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  ~FileGuard() { (void)base::RemoveFile(path_); }

 private:
  std::string path_;
};

base::Status PrintFailed(const std::string& why) {
  return base::Fail(base::Sprintf("PDF 打印失败: %s", why.c_str()));
}

class CupsPDFPrinter : public PDFPrinter {
 public:
  CupsPDFPrinter() : caps_(QueueCaps) {}

  std::shared_ptr<const PrinterCaps> Caps(const std::string& printer) override {
    return caps_.Get(printer);
  }

  base::Status PrintPDF(const std::string& printer, const std::string& doc,
                        const std::string& path, const PDFOptions& opts) override {
    FileGuard guard(path);
    QueueUri u;
    if (printer.empty() || !MakeQueueUri(printer, u)) return PrintFailed("打印机名无效");

    // A source is passed only when the queue offers it, under the queue's
    // own spelling.
    std::string source;
    if (!opts.Source.empty()) {
      if (auto caps = Caps(printer)) {
        for (const auto& s : caps->Sources)
          if (base::EqualFold(s, opts.Source)) source = s;
      }
    }

    auto c = Connect();
    if (!c) return PrintFailed(c.error().text());
    // The job is named as SumatraPDF names it on Windows: after the file.
    std::string title = IppName(safeFileName(doc) + ".pdf");
    ipp_t* req = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, u.uri);
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "application/pdf");
    if (opts.Copies > 1)
      ippAddInteger(req, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", static_cast<int>(opts.Copies));
    if (!opts.Sides.empty())
      ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, opts.Sides.c_str());
    if (std::string media = PWGMedia(opts.Media); !media.empty())
      ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media.c_str());
    if (!opts.Color.empty())
      ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr,
                   opts.Color.c_str());
    if (auto ranges = PageRanges(opts.Pages); !ranges.empty()) {
      std::vector<int> lower, upper;
      for (auto [a, b] : ranges) {
        lower.push_back(a);
        upper.push_back(b);
      }
      ippAddRanges(req, IPP_TAG_JOB, "page-ranges", static_cast<int>(ranges.size()), lower.data(),
                   upper.data());
    }
    if (!source.empty())
      ippAddString(req, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media-source", nullptr, source.c_str());

    Ipp resp(cupsDoFileRequest(c->get(), req, u.resource, path.c_str()));
    if (!resp.p || Failed(cupsLastError())) return PrintFailed(LastCupsError().text());
    return {};
  }

 private:
  CapsCache caps_;
};

}  // namespace

std::shared_ptr<PDFPrinter> NewCupsPDFPrinter() { return std::make_shared<CupsPDFPrinter>(); }

// CUPS is taken when the scheduler answers now; without it no PDF job
// could be printed anyway.
std::shared_ptr<PDFPrinter> NewSystemPDFPrinter() {
  if (!Connect()) return nullptr;
  return NewCupsPDFPrinter();
}

}  // namespace rprint
