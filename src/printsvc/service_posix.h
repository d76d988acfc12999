// Where the Linux service lives.
#pragma once

#include <string>

namespace printsvc {

// Tests only: the folder that receives the unit (normally
// /etc/systemd/system) and the folder whose presence tells that systemd
// runs (normally /run/systemd/system), so that tests neither write to the
// system's folders nor depend on its init system. Empty restores the
// normal place.
void TEST_SetSystemdPlaces(const std::string& unitDir, const std::string& bootedMarker);

}  // namespace printsvc
