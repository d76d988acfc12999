// The command line: boolean switches written with one or two dashes,
// optionally "=true"/"=false"; parsing stops at the first non-option.
#pragma once

#include <string>
#include <vector>

namespace ombrihost {

struct Options {
  bool service = false;
  bool install = false;
  bool uninstall = false;
  bool console = false;
};

struct ParseOutcome {
  enum Kind { kOK, kHelp, kBad } kind = kOK;
  std::string error;  // for kBad
  std::vector<std::string> rest;  // arguments after the options
};

// args: everything after the program path.
ParseOutcome ParseOptions(const std::vector<std::string>& args, Options& out);
// The option list with help texts, as printed for -h or a bad option.
std::string Usage();

}  // namespace ombrihost
