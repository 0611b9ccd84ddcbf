#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "display/monitor_core.h"

// Saves the four lists of a monitor as four files in one folder, each exactly the clipboard
// text of its list (display/list_copy.h) and named after the list: MessageBoxList.txt,
// BasicMessageList.txt, StatisticsList.txt, SysexList.txt. The folder is made when missing
// (one level). Each file is written a piece at a time, so a list of any length costs no more
// memory to save; a name that is there and is not a regular file (a FIFO, a device) is refused,
// and no open waits. Window thread (it reads the lists). No Qt: the console and the window share
// it.
namespace tessaly {

struct SaveListsResult {
  bool ok = false;
  // One line, no newline: "lists saved to DIR", or what failed and why.
  std::string message;
};

// `interrupted`, asked before each piece: true stops the save there ("interrupted"; the file
// being written is left cut short).
SaveListsResult SaveLists(const MonitorCore& core, std::string_view dir,
                          const std::function<bool()>& interrupted = {});

// The console's report of it: "tessaly: " and the message on standard error, escaped
// (shell/error_line.h; standard output carries only the lists). Returns the exit code: 0 when
// saved, 1 when not.
int ReportSavedLists(const SaveListsResult& result);

}  // namespace tessaly
