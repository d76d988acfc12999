// Stands in for SumatraPDF.exe in the PDF engine's tests. It appends its
// arguments, one per line, to the file named by OMBRI_SUMATRA_LOG, then a
// line "size=N" with the size of the file named by its last argument (-1
// when there is none), and then does what OMBRI_SUMATRA_MODE says:
//   ""           exits with 0, as after a printed job
//   "fail:TEXT"  writes TEXT to standard output and exits with 1
//   "hang"       waits for ten minutes
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/proc.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  std::string record;
  for (size_t i = 1; i < args.size(); ++i) record += args[i] + "\n";
  long long size = -1;
  if (args.size() > 1) {
    if (auto n = base::FileSize(args.back())) size = *n;
  }
  record += "size=" + std::to_string(size) + "\n";
  if (auto f = base::File::OpenAppend(base::Getenv("OMBRI_SUMATRA_LOG"))) {
    (void)f->Write(record.data(), record.size());
    (void)f->Close();
  }

  std::string mode = base::Getenv("OMBRI_SUMATRA_MODE");
  if (mode.rfind("fail:", 0) == 0) {
    base::WriteStdout(mode.substr(5));
    return 1;
  }
  if (mode == "hang") std::this_thread::sleep_for(std::chrono::minutes(10));
  return 0;
}
