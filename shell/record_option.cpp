#include "shell/record_option.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "shell/error_line.h"

namespace tessaly {
namespace {

// The path with its symbolic links, "." and ".." resolved as far as it exists; as it is when even
// that fails.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return path;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

}  // namespace

bool IsReplayedFile(const std::string& replay, const std::string& record) {
  struct stat a {};
  struct stat b {};
  if (stat(replay.c_str(), &a) == 0 && stat(record.c_str(), &b) == 0) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  }
  return Resolved(replay) == Resolved(record);
}

std::unique_ptr<Recorder> StartRecording(QueuedInputService& service, const std::string& file) {
  std::string error;
  std::unique_ptr<Recorder> recorder = Recorder::Start(file, error);
  if (!recorder) {
    PrintErrorLine(error);
    return nullptr;
  }
  service.SetTap(recorder.get());
  return recorder;
}

bool StopRecording(QueuedInputService& service, Recorder& recorder) {
  service.ForceClose();
  service.SetTap(nullptr);
  const std::string line = recorder.Stop();
  PrintErrorLine(line);
  // Stop's line begins so whenever the file does not hold all that came (capture/recorder.h),
  // including a failure seen only at the file's close.
  return !std::string_view(line).starts_with("recording stopped early");
}

}  // namespace tessaly
