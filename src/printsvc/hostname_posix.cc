#include <unistd.h>

#include "printsvc/printsvc.h"

namespace printsvc {

std::string SystemHostname() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

}  // namespace printsvc
