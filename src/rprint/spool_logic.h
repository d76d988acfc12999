// The decisions of the spooler bindings that need no spooler: status texts,
// the default printer, which job a queue is working on, and where a driver's
// files lie. Both bindings use them; they are tested with made-up records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rprint/spool.h"

namespace rprint {

struct PrinterStatus {
  std::string Text;  // short Chinese status text
  bool Online = false;

  bool operator==(const PrinterStatus&) const = default;
};

// Windows: the printer's status word (PRINTER_STATUS_* bits) and attributes
// word. Work-offline wins over everything; then the first matching row of
// the status table; "就绪" and online when nothing matches.
PrinterStatus StatusText(uint32_t status, uint32_t attributes);

// CUPS: printer-state (3 idle, 4 processing, 5 stopped), the keywords of
// printer-state-reasons (with or without their -report/-warning/-error
// suffix) and printer-is-accepting-jobs, read through a table in the same
// order and with the same words as the Windows one.
PrinterStatus CupsStatusText(int state, const std::vector<std::string>& reasons, bool accepting);

// Marks the printer whose name equals defaultName, ignoring letter case, as
// the default one; an empty defaultName marks none.
void MarkDefault(std::vector<PrinterInfo>& printers, std::string_view defaultName);

// One job of a queue as the bindings list it.
struct QueueJob {
  std::string Doc;
  std::string User;
  bool Printing = false;  // the spooler is sending it to the printer now
  uint32_t Position = 0;  // place in the queue, lowest first
  std::string Key;        // the job's number and when it was made
};

// The job a queue is working on: the first printing job in list order,
// else the one with the lowest position (the earlier listed on a tie).
// Empty for an empty list.
std::optional<size_t> ChooseCurrentJob(const std::vector<QueueJob>& jobs);

// Where a Windows driver's INF file lies and whether the driver counts as
// shipped with Windows.
struct InfLocation {
  std::string Dir;  // folder of the INF file ("" when no path is known)
  std::string Inf;  // the INF file's name
  bool Inbox = true;

  bool operator==(const InfLocation&) const = default;
};

// Cleans the path as a Windows path (forward slashes count as backslashes).
// A driver is not inbox only when its INF lies in the driver store's file
// repository and is not one of Windows' own printer INFs (ntprint*, prnms*).
InfLocation ClassifyInf(std::string_view path);

// Lexical clean of a Windows path: separators unified to backslashes,
// repeated separators, "." and ".." elements resolved ("C:\a\..\b" ->
// "C:\b"). An empty result is ".".
std::string CleanWindowsPath(std::string_view path);

}  // namespace rprint
