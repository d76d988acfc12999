// The systemd unit that runs the program as a service on Linux. Its text
// lives in packaging/systemd/OmbriRemotePrint.service; the Debian package
// ships it with ExecStart pointing at /usr/sbin/ombrihost, and installing
// from a program file writes the same text with ExecStart pointing at that
// file.
#pragma once

#include <string>

#include "base/error.h"

namespace printsvc {

// The unit as packages ship it (ExecStart=/usr/bin/ombrihost -service).
std::string unitTemplate();

// The unit for the program at exe (an absolute path). Fails when the path
// holds a character that systemd does not take in a program's path (a
// quote, a backslash or a control character).
base::Result<std::string> renderUnit(const std::string& exe);

}  // namespace printsvc
