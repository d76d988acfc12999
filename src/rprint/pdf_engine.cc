#include "rprint/pdf_engine.h"

#include <algorithm>
#include <climits>

#include "base/text.h"

namespace rprint {

std::string SumatraSettings(const PDFOptions& o) {
  std::vector<std::string> parts;
  if (!o.Pages.empty()) parts.push_back(o.Pages);
  if (o.Sides == "one-sided") parts.push_back("simplex");
  else if (o.Sides == "two-sided-long-edge") parts.push_back("duplexlong");
  else if (o.Sides == "two-sided-short-edge") parts.push_back("duplexshort");
  if (o.Color == "color" || o.Color == "monochrome") parts.push_back(o.Color);
  if (o.Media == "A3" || o.Media == "A4" || o.Media == "A5" || o.Media == "Letter" ||
      o.Media == "Legal")
    parts.push_back("paper=" + base::ToLower(o.Media));
  if (!o.Source.empty() && o.Source.find_first_of(",\"") == std::string::npos)
    parts.push_back("bin=" + o.Source);
  if (o.Copies > 1) parts.push_back(std::to_string(o.Copies) + "x");

  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += ',';
    out += p;
  }
  return out;
}

std::string safeFileName(std::string_view doc) {
  std::string clean;
  for (size_t i = 0; i < doc.size();) {
    char32_t r = base::DecodeRune(doc, i);
    if (r < 0x20 || std::u32string_view(U"\\/:*?\"<>|").find(r) != std::u32string_view::npos)
      r = U'_';
    base::AppendRune(clean, r);
  }
  clean = base::TrimSpace(clean);
  size_t i = 0;
  for (int kept = 0; kept < 80 && i < clean.size(); kept++) base::DecodeRune(clean, i);
  clean.resize(i);
  return clean.empty() ? "远程打印" : clean;
}

std::vector<std::string> MediaFromPaperCodes(const uint16_t* codes, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; i++) {
    const char* name = nullptr;
    switch (codes[i]) {
      case 1: name = "Letter"; break;  // DMPAPER_LETTER
      case 5: name = "Legal"; break;   // DMPAPER_LEGAL
      case 8: name = "A3"; break;      // DMPAPER_A3
      case 9: name = "A4"; break;      // DMPAPER_A4
      case 11: name = "A5"; break;     // DMPAPER_A5
      case 13: name = "B5"; break;     // DMPAPER_B5
      default: continue;
    }
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::vector<std::string> SourcesFromBinNames(const char16_t* slots, size_t n) {
  std::vector<std::string> out;
  for (size_t i = 0; i < n; i++) {
    std::u16string_view slot(slots + i * kBinNameChars, kBinNameChars);
    slot = slot.substr(0, slot.find(u'\0'));
    std::string name = base::TrimSpace(base::Utf16ToUtf8(slot));
    if (!name.empty()) out.push_back(std::move(name));
  }
  return out;
}

PrinterCaps ReadDeviceCaps(const DeviceCapFn& ask) {
  PrinterCaps c;
  c.Duplex = ask(kDCDuplex, nullptr) == 1;
  c.Color = ask(kDCColorDevice, nullptr) == 1;

  long n = ask(kDCPapers, nullptr);
  if (n >= 1 && n <= 1023) {
    std::vector<uint16_t> codes(n);
    if (ask(kDCPapers, codes.data()) > 0) c.Media = MediaFromPaperCodes(codes.data(), codes.size());
  }

  n = ask(kDCBinNames, nullptr);
  if (n >= 1 && n <= 255) {
    std::vector<char16_t> slots(n * kBinNameChars);
    if (ask(kDCBinNames, slots.data()) > 0) c.Sources = SourcesFromBinNames(slots.data(), n);
  }
  return c;
}

std::string PWGMedia(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"A3", "iso_a3_297x420mm"},        {"A4", "iso_a4_210x297mm"},
      {"A5", "iso_a5_148x210mm"},        {"B5", "jis_b5_182x257mm"},
      {"Letter", "na_letter_8.5x11in"}, {"Legal", "na_legal_8.5x14in"},
  };
  for (const auto& [k, v] : kNames)
    if (k == name) return std::string(v);
  return "";
}

std::vector<std::pair<int, int>> PageRanges(std::string_view pages) {
  auto number = [](std::string_view s, int dflt) -> long long {
    if (s.empty()) return dflt;
    int64_t v = 0;
    if (!base::ParseInt64(s, v) || v > INT_MAX) return 0;
    return v;
  };
  std::vector<std::pair<int, int>> out;
  size_t at = 0;
  while (at <= pages.size()) {
    size_t end = std::min(pages.find(',', at), pages.size());
    std::string_view piece = pages.substr(at, end - at);
    at = end + 1;
    if (piece.empty()) continue;
    size_t dash = piece.find('-');
    long long first, last;
    if (dash == std::string_view::npos) {
      first = last = number(piece, 0);
    } else {
      if (piece.find('-', dash + 1) != std::string_view::npos || piece.size() == 1) continue;
      first = number(piece.substr(0, dash), 1);
      last = number(piece.substr(dash + 1), INT_MAX);
    }
    if (first < 1 || last < first) continue;
    out.emplace_back(static_cast<int>(first), static_cast<int>(last));
  }
  // CUPS refuses a whole job whose ranges are out of order or overlap
  // ("5,1", "1-3,2-4"): sort them and join those that overlap.
  std::sort(out.begin(), out.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& r : out) {
    if (!merged.empty() && r.first <= merged.back().second)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  return merged;
}

std::shared_ptr<const PrinterCaps> CapsCache::Get(const std::string& printer) {
  {
    std::lock_guard<std::mutex> l(mu_);
    auto it = caps_.find(printer);
    if (it != caps_.end() && now_() - it->second.at < kMaxAge) return it->second.c;
  }
  auto got = query_(printer);
  if (!got) return nullptr;
  auto c = std::make_shared<const PrinterCaps>(std::move(*got));
  std::lock_guard<std::mutex> l(mu_);
  caps_[printer] = Entry{c, now_()};
  return c;
}

}  // namespace rprint
