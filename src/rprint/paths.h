// Where the program keeps its files.
#pragma once

#include <string>

namespace rprint {

// The data folder: the ProgramData folder (the system temp folder when that
// variable is empty) joined with "OmbriRemotePrint". It holds config.json,
// jobs.log, service.log and the spool, update and sumatra folders. The
// folder is not created here.
std::string DataDir();

}  // namespace rprint
