#include "printsvc/zt.h"

namespace printsvc {

bool BelowWin10() { return false; }

}  // namespace printsvc
