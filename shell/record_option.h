#pragma once

#include <memory>
#include <string>

#include "capture/queued_input_service.h"
#include "capture/recorder.h"

// --record FILE, in the console and the window: the recorder, given to the service before any
// port opens, so that every port's messages reach it. Window thread.
namespace tessaly {

// True when `record` is the file `replay` names: the same file (device and inode) or, where
// either is still missing, the same path once resolved. Recording it would empty it before the
// replay has read it, so the run is refused before either is opened.
bool IsReplayedFile(const std::string& replay, const std::string& record);

// Null after a line on standard error (escaped) when FILE cannot be written.
std::unique_ptr<Recorder> StartRecording(QueuedInputService& service, const std::string& file);

// Closes the port for good (no input thread may push any more), ends the recording and writes
// its line on standard error (escaped: it names the file). False when the recording stopped
// early (the file does not hold all that came).
bool StopRecording(QueuedInputService& service, Recorder& recorder);

}  // namespace tessaly
