// A request's query as peers send it: the query parser, the PDF options
// read from it, and the page ranges handed to CUPS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/url.h"
#include "rprint/pdf_engine.h"
#include "rprint/pdfopts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string raw(reinterpret_cast<const char*>(data), size);
  base::Query q = base::ParseQuery(raw);
  // What is written reads back the same.
  if (base::ParseQuery(base::EncodeQuery(q)) != q) std::abort();

  rprint::PDFOptions o = rprint::ParsePDFOptions(&q);
  // The options a forwarder sends are read back the same by the host.
  base::Query sent = rprint::Values(o);
  if (!(rprint::ParsePDFOptions(&sent) == o)) std::abort();
  if (!o.Source.empty()) (void)rprint::ResolveSource(o.Source, {"Auto", "Tray 1", "Tray 2"});
  (void)rprint::SumatraSettings(o);
  (void)rprint::safeFileName(base::QueryFirst(q, "doc"));

  // Page ranges go to CUPS sorted and without overlaps.
  auto ranges = rprint::PageRanges(base::QueryFirst(q, "pages"));
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (ranges[i].first < 1 || ranges[i].second < ranges[i].first) std::abort();
    if (i > 0 && ranges[i].first <= ranges[i - 1].second) std::abort();
  }
  return 0;
}
