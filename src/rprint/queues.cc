#include "rprint/queues.h"

namespace rprint {

std::string ForwardDeviceURI(int64_t localPort) {
  // order=data,control: the job is acknowledged last with the control
  // file, so a broken connection there counts as a failure for the
  // sender; titles keep their own characters; no SNMP and no reserved
  // port on the way to our own port.
  return "lpd://127.0.0.1:" + std::to_string(localPort) +
         "/ombrihost?order=data,control&sanitize_title=no&snmp=no&reserve=none";
}

bool IsForwardDeviceURI(const std::string& uri) {
  static const std::string head = "lpd://127.0.0.1:";
  if (uri.rfind(head, 0) != 0) return false;
  size_t slash = uri.find('/', head.size());
  return slash != std::string::npos && uri.compare(slash, 11, "/ombrihost?") == 0;
}

}  // namespace rprint
