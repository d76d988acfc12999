#include "base/file.h"
#include "rprint/paths.h"

namespace rprint {

// Windows always sets ProgramData; this is only a last resort.
std::string defaultDataRoot() { return base::TempDir(); }

}  // namespace rprint
