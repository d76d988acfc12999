#include "support/update_site.h"
#include "update/httpget.h"

namespace testsupport {

bool TrustTestCA(const std::string& unixPath) {
  update::TEST_SetCAFile(unixPath);
  return true;
}

}  // namespace testsupport
