#include "shell/record_option.h"

#include <string_view>

#include "shell/error_line.h"

namespace tessaly {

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
