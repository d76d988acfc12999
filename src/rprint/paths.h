// Where the program keeps its files.
#pragma once

#include <string>

namespace rprint {

// The data folder: the ProgramData folder joined with "OmbriRemotePrint".
// When that variable is empty the platform's place is used instead
// (defaultDataRoot). It holds config.json, jobs.log, service.log and the
// spool, update and sumatra folders. The folder is not created here.
std::string DataDir();
// Where the data folder goes without ProgramData: /var/lib on Linux, the
// temporary folder on Windows.
std::string defaultDataRoot();

}  // namespace rprint
