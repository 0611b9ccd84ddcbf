// The program: the monitor window by default, or the console front end, on the RtMidi service.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "capture/host_input_service.h"
#include "shell/console_frontend.h"
#include "shell/console_options.h"
#include "shell/error_line.h"
#include "shell/monitor_app.h"
#include "shell/monitor_dlg.h"
#include "shell/monitor_menu.h"
#include "shell/record_option.h"
#include "shell/run_report.h"

namespace {

using namespace tessaly;

// The replay's file can be read: a regular file that opens (else the line says why, and the
// run ends at once).
bool CanReplay(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status {};
  const char* why = nullptr;
  if (fd < 0) {
    why = std::strerror(errno);
  } else if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    why = "not a regular file";
  }
  if (fd >= 0) close(fd);
  if (why == nullptr) return true;
  PrintErrorLine("cannot replay " + path + ": " + why);
  return false;
}

// Standard descriptors that the caller closed (`>&-`) are held by /dev/null, read-only.
// Otherwise the first descriptors the program makes (a signalfd, an eventfd) would take their
// numbers and be sent its output and read as its commands; held so, a write to standard output
// fails (EBADF) as on the closed descriptor, and the commands read an end.
void HoldClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open gives the lowest free number: this one, as those below it are open.
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);
  }
}

// The port opened at start: the replay's, unless --port names one.
uint32_t StartPort(HostInputService& service, const Options& options) {
  if (options.replayFile.empty() || options.portGiven) return options.port;
  return service.ReplayPort().value_or(options.port);
}

void PrintServiceReport(const HostInputService& service) {
  std::fputs(ServiceReport(service.TotalCounts()).c_str(), stdout);
  std::fflush(stdout);
}

// The window with what the command line asks of it: another port than 0, a run of S seconds
// that ends as OK does (for measurements offscreen), the report at the end, and the replay of
// files (the command line's and the context menu's).
int RunWindowWithOptions(int argc, char** argv, HostInputService& service, const Options& options,
                         std::unique_ptr<Recorder> recorder) {
  CMonitorApp app(argc, argv);
  CMonitorDlg dialog(service, StartPort(service, options));
  dialog.SetReplayer([&service](const std::string& path) { return service.SetReplayFile(path); });
  MonitorCore& core = dialog.core();
  // The window's recording from here on: its lines, the menu entry to stop it.
  if (recorder) dialog.Menu().AdoptRecording(std::move(recorder), options.recordFile);
  // A time past what the timer holds (an int of ms, 24 days) is a run without an end of its
  // own, as a console run past the clock's range is; converting it would be undefined.
  constexpr double kLongestMs = 2.0e9;
  if (options.seconds && *options.seconds * 1000.0 < kLongestMs) {
    const auto ms = static_cast<int>(*options.seconds * 1000.0);
    QTimer::singleShot(ms, &dialog, [&dialog] { dialog.accept(); });
  }
  dialog.exec();
  if (options.report) {
    const OutputList* const lists[4] = {&core.messageBoxList, &core.basicMessageList,
                                        &core.statisticsList, &core.sysexList};
    std::fputs(ListReport(core.statisticsList, lists).c_str(), stdout);
    PrintServiceReport(service);
  }
  return 0;
}

// The console front end with what the command line asks of it; the recording, if any, stops
// once the port is shut down.
int RunConsoleWithOptions(HostInputService& service, const Options& options,
                          const std::unique_ptr<Recorder>& recorder) {
  // The console prints its statistics rows itself; the report adds the service's counts,
  // taken once the port is shut down.
  ConsoleSettings settings{StartPort(service, options), options.seconds, STDIN_FILENO, options.json,
                           options.saveDir};
  // Replaying the file from the start, the run ends once the file's last event is shown.
  if (!options.replayFile.empty() && service.ReplayPort() == settings.port) {
    settings.inputEnded = [&service] { return service.files().Ended(); };
  }
  const int status = RunConsole(service, settings, stdout, [&] {
    if (options.report) PrintServiceReport(service);
    service.ForceClose();
    return !recorder || StopRecording(service, *recorder);
  });
  // A replay whose file could not be read (its lines say why) did not do what was asked.
  if (status == 0 && settings.inputEnded && service.files().Ended() && service.files().Failed()) {
    return 1;
  }
  return status;
}

int Run(int argc, char** argv) {
  HoldClosedStandardDescriptors();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const ParsedOptions parsed = ParseOptions(args);
  if (!parsed.ok) {
    PrintErrorLine(parsed.error);
    std::fputs(UsageText().data(), stderr);
    return 2;
  }
  const Options& options = parsed.options;
  switch (options.mode) {
    case RunMode::kHelp:
      std::fputs(UsageText().data(), stdout);
      return 0;
    case RunMode::kVersion:
      std::fputs(VersionText().c_str(), stdout);
      return 0;
    case RunMode::kListPorts: {
      // A failed write then returns EPIPE (the reader went away) instead of ending the program.
      signal(SIGPIPE, SIG_IGN);
      HostInputService service;
      return ListPorts(service, stdout);
    }
    case RunMode::kConsole:
      // Before the service makes any thread, so that the stop signals reach the console loop.
      BlockStopSignals();
      // A console in the background of a shell then reads EIO from its terminal (and stops
      // reading commands) instead of being stopped.
      signal(SIGTTIN, SIG_IGN);
      // A write to a reader that went away (`| head`) returns EPIPE, which ends the run as
      // Ctrl-C does (the port closed, the recording whole), instead of killing the program.
      signal(SIGPIPE, SIG_IGN);
      break;
    case RunMode::kWindow:
      break;
  }
  // Before anything is opened: the recorder's open would empty the file the replay is to read.
  if (!options.replayFile.empty() && !options.recordFile.empty() &&
      IsReplayedFile(options.replayFile, options.recordFile)) {
    PrintErrorLine("cannot record to " + options.recordFile + ": it is the file being replayed");
    return 2;
  }
  if (!options.replayFile.empty() && !CanReplay(options.replayFile)) return 1;
  HostInputService service(options.replayFile, options.fast);
  std::unique_ptr<Recorder> recorder;
  if (!options.recordFile.empty()) {
    recorder = StartRecording(service, options.recordFile);
    if (!recorder) return 1;
  }
  if (options.mode == RunMode::kConsole) return RunConsoleWithOptions(service, options, recorder);
  return RunWindowWithOptions(argc, argv, service, options, std::move(recorder));
}

}  // namespace

int main(int argc, char** argv) {
  // The last stop for what the front ends do not handle where it happens (memory that ran out
  // in a list that keeps growing): one line and status 1, never an abort. The recording's
  // file is closed by its destructor on the way here.
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    PrintErrorLine("out of memory");
  } catch (const std::exception& error) {
    PrintErrorLine(error.what());
  } catch (...) {
    PrintErrorLine("unexpected failure");
  }
  return 1;
}
