// End-to-end: the console's exit status and standard error when a run cannot do what was asked:
// standard output full or gone, the replay's file refused, the start port not opened, the
// recording stopped early. Each ends with status 1 and one line that says why (none for a reader
// that went away, which a pipeline expects; the port's refusal is its status line). The program
// runs under bash for the redirections; the replay goes through the service as a device's input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/e2e/midi_system.h"

namespace tessaly::e2e {
namespace {

using namespace std::chrono_literals;

// A capture log of `events` notes `gapNs` apart.
void WriteNotes(const std::filesystem::path& path, int events, int64_t gapNs) {
  std::ofstream out(path);
  out << "tessaly capture log 1\n1000000000 port e2e\n";
  for (int i = 1; i <= events; ++i) out << 1000000000 + i * gapNs << " data 90 3c 64\n";
}

TEST(ConsoleExitEndToEndTest, OutputAndExitStatus) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tessaly-e2e-exit-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // 5 000 lines of about 75 bytes: more than a pipe holds, so a reader that leaves early is
  // seen by a write whatever the timing.
  WriteNotes(dir / "notes.txt", 5000, 1000000);
  // Two notes a minute apart: in its own time the port is silent after the first.
  WriteNotes(dir / "slow.txt", 2, 60000000000);
  const std::string notes = (dir / "notes.txt").string();
  struct Case {
    const char* name;
    // Run by bash with $0 the program and $1 the folder; it exits with the program's status. In
    // a pipeline the program runs under `timeout` (124), which ends it should the case fail.
    std::string script;
    // Standard error, whole.
    std::string error;
    // A line standard output has (empty: not looked at).
    std::string outputLine;
  };
  const Case cases[] = {
      {"standard output full", R"("$0" --console --replay "$1/notes.txt" --fast >/dev/full)",
       "tessaly: standard output: No space left on device\n", ""},
      {"reader gone while lines come",
       R"(timeout 15 "$0" --console --replay "$1/notes.txt" --fast | head -n 3 >/dev/null;
          exit "${PIPESTATUS[0]}")",
       "", ""},
      // Without a line to write, the pipe's hang-up ends the run (not the next minute's note).
      {"reader gone while the port is silent",
       R"(timeout 15 "$0" --console --replay "$1/slow.txt" | head -n 3 >/dev/null;
          exit "${PIPESTATUS[0]}")",
       "", ""},
      {"standard output closed", R"("$0" --console --replay "$1/notes.txt" --fast >&-)",
       "tessaly: standard output: Bad file descriptor\n", ""},
      // The name's ESC sequence reaches the terminal escaped.
      {"replay file refused", "exec \"$0\" --console --replay \"$1/\"$'\\e[2Jgone.txt' --fast",
       "tessaly: cannot replay " + dir.string() + "/\\x1B[2Jgone.txt: No such file or directory\n",
       ""},
      {"replay of a folder", R"(exec "$0" --console --replay "$1" --fast)",
       "tessaly: cannot replay " + dir.string() + ": not a regular file\n", ""},
      // Opened, but not a file of its format: the replay's own line says so.
      {"replay file not a capture log",
       R"(printf 'garbage\n' >"$1/garbage.txt"; exec "$0" --console --replay "$1/garbage.txt" --fast)",
       "",
       "msg\treplay " + dir.string() +
           "/garbage.txt: line 1: not a tessaly capture log (no header line)"},
      {"start port not opened", R"(exec "$0" --console --port 999)", "",
       "msg\tmidiInOpen            The device identifier is out of range."},
      // A limit of 1 KiB on written files; SIGXFSZ ignored, so the write fails with EFBIG.
      {"recording stopped early",
       R"(trap '' XFSZ; ulimit -f 1; exec "$0" --console --replay "$1/notes.txt" --fast \
          --record "$1/rec.txt" >/dev/null)",
       "tessaly: recording stopped early: File too large; ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess run(OnSystem({"/bin/bash", "-c", c.script, TESSALY_BINARY, dir.string()}));
    EXPECT_EQ(run.Wait(20s), 1) << run.ErrorText();
    const std::string& error = run.ErrorText();
    if (std::string_view(c.error).ends_with('\n') || c.error.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      // The recording's line goes on with the count of events the file holds: one line.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
      EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    }
    if (!c.outputLine.empty()) {
      EXPECT_NE(std::find(run.Lines().begin(), run.Lines().end(), c.outputLine), run.Lines().end());
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tessaly::e2e
