#include "rprint/pdfopts.h"

#include <algorithm>

#include "base/text.h"

namespace rprint {
namespace {

std::string normal(std::string_view v) { return base::ToLower(base::TrimSpace(v)); }

std::string pick(std::string_view v,
                 std::initializer_list<std::pair<std::initializer_list<std::string_view>,
                                                 std::string_view>> table) {
  std::string s = normal(v);
  for (const auto& [accepted, result] : table)
    for (std::string_view a : accepted)
      if (s == a) return std::string(result);
  return "";
}

bool validPages(std::string_view s) {
  if (s.empty() || s.size() > 200) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '-'; });
}

}  // namespace

std::string NormalizeMedia(std::string_view v) {
  std::string s = normal(v);
  if (s.empty()) return "";
  for (std::string_view name : knownMedia) {
    std::string n = base::ToLower(name);
    if (s == n || s.starts_with("iso_" + n + "_") || s.starts_with("na_" + n + "_") ||
        s.starts_with("jis_" + n + "_") || s.starts_with(n + "."))
      return std::string(name);
  }
  return "";
}

std::string NormalizeSides(std::string_view v) {
  return pick(v, {{{"none", "simplex", "one-sided"}, "one-sided"},
                  {{"duplexlong", "duplexnotumble", "two-sided-long-edge"}, "two-sided-long-edge"},
                  {{"duplexshort", "duplextumble", "two-sided-short-edge"}, "two-sided-short-edge"}});
}

std::string NormalizeColor(std::string_view v) {
  return pick(v, {{{"color", "rgb", "cmyk", "auto-color"}, "color"},
                  {{"monochrome", "gray", "grey", "black", "bi-level", "grayscale",
                    "auto-monochrome", "process-monochrome"},
                   "monochrome"}});
}

PDFOptions ParsePDFOptions(const Query* q) {
  PDFOptions o;
  auto first = [&](const char* key) { return q ? base::QueryFirst(*q, key) : std::string(); };

  o.Sides = NormalizeSides(first("sides"));
  o.Media = NormalizeMedia(first("media"));
  o.Color = NormalizeColor(first("color"));

  int64_t copies;
  if (base::ParseInt64(first("copies"), copies) && copies > 1) o.Copies = std::min<int64_t>(copies, 999);

  std::string source = base::TrimSpace(first("source"));
  if (!source.empty() && !base::EqualFold(source, "auto") && source.size() <= 64) o.Source = source;

  std::string pages = first("pages");
  std::erase(pages, ' ');
  if (validPages(pages)) o.Pages = pages;
  return o;
}

Query Values(const PDFOptions& o) {
  Query q;
  if (o.Copies > 1) q.emplace("copies", std::to_string(o.Copies));
  for (const auto& [key, value] : {std::pair<const char*, const std::string&>{"sides", o.Sides},
                                   {"media", o.Media},
                                   {"source", o.Source},
                                   {"color", o.Color},
                                   {"pages", o.Pages}})
    if (!value.empty()) q.emplace(key, value);
  return q;
}

std::string ResolveSource(std::string_view source, const std::vector<std::string>& sources) {
  int64_t index;
  if (!base::ParseInt64(source, index)) return std::string(source);
  if (index >= 1 && index <= static_cast<int64_t>(sources.size())) return sources[index - 1];
  return "";
}

}  // namespace rprint
