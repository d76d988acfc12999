// ombri_tryupdate EXE: one update attempt started by the user, as the
// settings page starts it, taking EXE for the running program (so that a
// copy installed by the setup program counts as installed). The data
// folder and its config.json ("updateServer") are the usual ones. Prints
// the version whose installation was launched (empty when there was
// nothing to do) and exits 0, or prints the error and exits 1. The update
// script goes on after this program has ended.
#include <string>
#include <vector>

#include "base/proc.h"
#include "printsvc/autoupdate.h"
#include "printsvc/printsvc.h"
#include "update/update.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  if (args.size() != 2) {
    (void)base::WriteStderr("usage: ombri_tryupdate EXE\n");
    return 2;
  }
  update::TEST_SetExePath(args[1]);
  auto got = printsvc::TryUpdate(nullptr, true, printsvc::spec());
  if (!got) {
    (void)base::WriteStdout(got.error().text() + "\n");
    return 1;
  }
  (void)base::WriteStdout(*got + "\n");
  return 0;
}
