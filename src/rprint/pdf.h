// The contract with the PDF engine and the printer capabilities it reports.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "rprint/pdfopts.h"

namespace rprint {

struct PrinterCaps {
  bool Duplex = false;
  bool Color = false;
  std::vector<std::string> Media;    // names of knownMedia, driver order, no repeats
  std::vector<std::string> Sources;  // paper source names, driver order
  bool operator==(const PrinterCaps&) const = default;
};
// Lists are written as [] when empty, never null.
base::Json ToJson(const PrinterCaps& c);

class PDFPrinter {
 public:
  virtual ~PDFPrinter() = default;
  // The printer's capabilities, or nothing (cached for at most 5 minutes).
  virtual std::shared_ptr<const PrinterCaps> Caps(const std::string& printer) = 0;
  // Prints the file and returns when printing has finished. The file is
  // moved away and deleted during the call.
  virtual base::Status PrintPDF(const std::string& printer, const std::string& doc,
                                const std::string& path, const PDFOptions& opts) = 0;
};

}  // namespace rprint
