// A PDF engine for tests: records what it is asked to print and can fail.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/file.h"
#include "rprint/pdf.h"

namespace testsupport {

struct PDFCall {
  std::string printer, doc, path, data;
  rprint::PDFOptions opts;
};

class FakePDF : public rprint::PDFPrinter {
 public:
  std::optional<rprint::PrinterCaps> caps;  // what Caps answers
  std::string fail;                         // PrintPDF fails with this when set
  std::atomic<int> caps_calls{0};

  std::shared_ptr<const rprint::PrinterCaps> Caps(const std::string&) override {
    ++caps_calls;
    if (!caps) return nullptr;
    return std::make_shared<rprint::PrinterCaps>(*caps);
  }
  base::Status PrintPDF(const std::string& printer, const std::string& doc, const std::string& path,
                        const rprint::PDFOptions& opts) override {
    PDFCall c{printer, doc, path, "", opts};
    if (auto d = base::ReadFile(path)) c.data = *d;
    {
      std::lock_guard<std::mutex> l(mu_);
      calls_.push_back(c);
    }
    (void)base::RemoveFile(path);  // the real engines move the file away
    if (!fail.empty()) return base::Fail(fail);
    return {};
  }
  std::vector<PDFCall> Calls() {
    std::lock_guard<std::mutex> l(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::vector<PDFCall> calls_;
};

}  // namespace testsupport
