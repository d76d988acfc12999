// Stands in for the program's installer in the update tests. It writes its
// own path and then each argument, one per line, to the file named by its
// "/LOG=" argument (as the real installer writes its log there), and exits
// with 0.
#include <string>
#include <vector>

#include "base/file.h"
#include "base/proc.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string log, record;
  for (size_t i = 0; i < args.size(); ++i) {
    record += args[i] + "\n";
    if (i > 0 && args[i].rfind("/LOG=", 0) == 0) log = args[i].substr(5);
  }
  if (log.empty()) return 2;
  return base::WriteFile(log, record) ? 0 : 1;
}
