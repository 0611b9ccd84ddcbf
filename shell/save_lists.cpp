#include "shell/save_lists.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "display/list_copy.h"
#include "shell/error_line.h"

namespace tessaly {
namespace {

// A list goes to its file through one buffer of this size (and at most one long line more), so
// saving takes no memory that grows with the list.
constexpr size_t kPieceBytes = size_t{1} << 16;

// Writes all of `bytes` to `fd`; errno is kept on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Writes the clipboard text of `list` to `path`, replacing what was there, through `piece`.
// Gives why it could not, or empty when it did.
std::string WriteList(const std::string& path, const OutputList& list, std::string& piece,
                      const std::function<bool()>& interrupted) {
  // Not blocking in the open: a FIFO (or a device) of that name would hold it until a reader
  // came, past any Ctrl-C. Only a regular file, or a new one, is written; O_TRUNC comes after
  // that check, so nothing else is touched.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errno == ENXIO ? "not a regular file" : std::strerror(errno);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  std::string why;
  if (ftruncate(fd, 0) != 0) why = std::strerror(errno);
  for (size_t next = 0; why.empty() && next < list.Count();) {
    if (interrupted && interrupted()) {
      why = "interrupted";
      break;
    }
    piece.clear();
    next = AppendListText(list, next, kPieceBytes, piece);
    if (!WriteAll(fd, piece)) why = std::strerror(errno);
  }
  // A full disk can show only at close (NFS, quotas).
  if (close(fd) != 0 && why.empty()) why = std::strerror(errno);
  return why;
}

}  // namespace

SaveListsResult SaveLists(const MonitorCore& core, std::string_view dir,
                          const std::function<bool()>& interrupted) {
  SaveListsResult result;
  const std::string folder(dir.empty() ? std::string_view(".") : dir);
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    result.message = "lists not saved: " + folder + ": " + std::strerror(errno);
    return result;
  }
  const OutputList* const lists[] = {&core.messageBoxList, &core.basicMessageList,
                                     &core.statisticsList, &core.sysexList};
  try {
    std::string piece;
    piece.reserve(kPieceBytes);
    for (const OutputList* list : lists) {
      const std::string path = folder + "/" + std::string(list->Name()) + ".txt";
      const std::string why = WriteList(path, *list, piece, interrupted);
      if (!why.empty()) {
        result.message = "lists not saved: " + path + ": " + why;
        return result;
      }
    }
  } catch (const std::bad_alloc&) {
    // The buffer, or a path: the one thing here that can run out.
    result.message = "lists not saved: " + folder + ": out of memory";
    return result;
  }
  result.ok = true;
  result.message = "lists saved to " + folder;
  return result;
}

int ReportSavedLists(const SaveListsResult& result) {
  PrintErrorLine(result.message);
  return result.ok ? 0 : 1;
}

}  // namespace tessaly
