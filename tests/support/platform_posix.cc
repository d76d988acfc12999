#include "support/platform.h"

namespace testsupport {

bool UnderWine() { return false; }

}  // namespace testsupport
