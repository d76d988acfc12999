// Text helpers: UTF-8 <-> UTF-16, Unicode simple case folding, trimming,
// printf-style formatting (the toolchains have no <format>).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);
// wchar_t is UTF-16 on Windows; these are meant for the Windows files.
inline std::wstring Wide(std::string_view s) {
  std::u16string u = Utf8ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}
inline std::string Utf16ToUtf8(std::wstring_view s) {
  return Utf16ToUtf8(std::u16string(s.begin(), s.end()));
}

// Decodes one code point at s[i], advancing i; invalid bytes give U+FFFD
// and consume one byte.
char32_t DecodeRune(std::string_view s, size_t& i);
void AppendRune(std::string& out, char32_t r);
bool ValidUtf8(std::string_view s);

char32_t FoldRune(char32_t r);   // Unicode simple case folding
char32_t LowerRune(char32_t r);  // Unicode simple lower-case mapping
// Names that differ only in letter case compare equal (any script).
bool EqualFold(std::string_view a, std::string_view b);
std::string ToLower(std::string_view s);
bool IsSpaceRune(char32_t r);
// Removes leading and trailing Unicode white space.
std::string TrimSpace(std::string_view s);
size_t RuneCount(std::string_view s);
// At most max code points of s: s itself when it is not longer, else its
// first max - 1 code points and "…". Never splits a UTF-8 sequence; an
// invalid byte counts as one code point and is kept as it is.
std::string CutRunes(std::string_view s, size_t max);
// At most maxBytes bytes of s: s itself when it fits, else the longest
// run of its first whole code points that fits together with "…".
std::string CutBytes(std::string_view s, size_t maxBytes);

// Reads a base-10 integer: an optional "+" or "-", then one or more digits,
// nothing else (no blanks). False when it does not read or does not fit.
bool ParseInt64(std::string_view s, int64_t& out);

std::string Sprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "[a b c]": a list of names as the log and messages write it.
std::string JoinList(const std::vector<std::string>& v);

}  // namespace base
