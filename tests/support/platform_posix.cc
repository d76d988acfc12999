#include "support/platform.h"

namespace testsupport {

bool UnderWine() { return false; }
bool WindowsBuild() { return false; }

}  // namespace testsupport
