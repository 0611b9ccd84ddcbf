// End-to-end, the console with --record: a recording never destroys its source or hides a loss
// of its own. A recording of the file being replayed is refused before either is opened; a fast
// conversion writes every event of its source; the stop line's count is the records the file
// holds, also after a write failed (a file-size limit); a replayed log recorded again is the
// same log. No MIDI system is needed: the source is a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_file_formats.h"
#include "tests/e2e/child_process.h"

namespace tessaly::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A folder of the test's own, removed at the end.
class Folder {
 public:
  Folder() : path_(fs::temp_directory_path() / ("tessaly-integrity-" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs the program to its end; its exit code (-1 for a signal), standard error in `error`.
int RunMonitor(const std::vector<std::string>& args, std::string& error, Millis timeout = 120s) {
  std::vector<std::string> argv = {TESSALY_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv);
  const std::optional<int> code = child.Wait(timeout);
  error = child.ErrorText();
  return code.value_or(-2);
}

// The count of the stop line "recording stopped...; N events in FILE...".
uint64_t StopCount(const std::string& error) {
  const size_t at = error.find(" events in ");
  if (at == std::string::npos) return UINT64_MAX;
  size_t from = at;
  while (from > 0 && std::isdigit(static_cast<unsigned char>(error[from - 1]))) --from;
  return std::stoull(error.substr(from, at - from));
}

// A format-0 SMF of `notes` note-ons, a tick apart, each with its status byte.
std::string NotesSmf(uint32_t notes) {
  std::string track;
  for (uint32_t i = 0; i < notes; ++i) {
    track += {'\x01', '\x90', static_cast<char>(i % 128), static_cast<char>(1 + i % 127)};
  }
  track += {'\x00', '\xFF', '\x2F', '\x00'};
  const auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  return std::string("MThd\0\0\0\x06\0\0\0\x01\x03\xC0", 14) + "MTrk" +
         be32(static_cast<uint32_t>(track.size())) + track;
}

// Sysex messages of 8 bytes each, one after the other (a .syx file).
std::string SysexFile(uint32_t messages) {
  std::string file;
  for (uint32_t i = 0; i < messages; ++i) {
    file += {'\xF0',
             '\x7D',
             static_cast<char>(i & 0x7F),
             static_cast<char>((i >> 7) & 0x7F),
             static_cast<char>((i >> 14) & 0x7F),
             '\x01',
             '\x02',
             '\xF7'};
  }
  return file;
}

// Events a capture file holds, as the replay's readers read it back.
class Count : public CaptureLogSink {
 public:
  void Event(const CaptureEvent& event) override {
    if (event.kind == CaptureKind::kData) {
      ++data;
      bytes.append(event.bytes.begin(), event.bytes.end());
    }
    ++events;
  }
  void Problem(uint64_t at, std::string_view what) override {
    problems.push_back(std::to_string(at) + ": " + std::string(what));
  }
  uint64_t events = 0;
  uint64_t data = 0;
  std::string bytes;  // every message's, one after the other
  std::vector<std::string> problems;
};

Count ReadBack(const std::string& path) {
  const std::string bytes = ReadAll(path);
  Count count;
  auto reader = MakeCaptureFileReader(path);
  reader->Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), count);
  reader->Finish(count);
  return count;
}

constexpr char kLog[] =
    "tessaly capture log 1\n"
    "1000000 port JACK: keys\n"
    "2000000 data 90 40 7f\n"
    "3000000 drop messages 3\n"
    "4000000 data 80 40 00\n"
    "5000000 loss jack-xrun -\n"
    "6000000 data 90 41 7f\n"
    "6000000 drop sysex-bytes 7\n"
    "7000000 loss jack-lost-events 4\n"
    "8000000 data f0 01 02\n"
    "8000000 cut\n"
    "9000000 drop messages 18446744073709551615\n"
    "9000000 loss jack-lost-events 18446744073709551615\n"
    "10000000 data 80 41 00\n"
    "10000000 port JACK: pads\n"
    "10000000 data 99 24 40\n";

TEST(RecordingIntegrityTest, TheReplayedFileIsRefusedAndAFifoTooEachUntouched) {
  Folder folder;
  const std::string source = folder / "s.txt";
  struct Case {
    const char* name;
    std::string record;  // the --record argument
    int code;
    std::string line;
  };
  WriteAll(source, kLog);
  fs::create_hard_link(source, folder / "linked.txt");
  ASSERT_EQ(mkfifo((folder / "f.txt").c_str(), 0600), 0);
  const std::string sub = folder / "sub";
  fs::create_directories(sub);
  const Case cases[] = {
      {"the same name", source, 2,
       "cannot record to " + source + ": it is the file being replayed"},
      {"the same file by another path", sub + "/../s.txt", 2,
       "cannot record to " + sub + "/../s.txt: it is the file being replayed"},
      {"a hard link to it", folder / "linked.txt", 2,
       "cannot record to " + (folder / "linked.txt") + ": it is the file being replayed"},
      {"a FIFO, which would block the open", folder / "f.txt", 1,
       "cannot record to " + (folder / "f.txt") + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(
        RunMonitor({"--console", "--replay", source, "--fast", "--record", c.record}, error, 20s),
        c.code);
    EXPECT_EQ(error, "tessaly: " + c.line + "\n");
    EXPECT_EQ(ReadAll(source), kLog);
  }
}

TEST(RecordingIntegrityTest, AFastConversionKeepsEveryEventAndTheCountIsTheFiles) {
  Folder folder;
  constexpr uint32_t kNotes = 1250000;
  constexpr uint32_t kSysex = 200000;
  WriteAll(folder / "big.mid", NotesSmf(kNotes));
  WriteAll(folder / "big.syx", SysexFile(kSysex));
  struct Case {
    const char* source;
    const char* target;
    uint64_t data;    // messages the target holds: all of the source's
    uint64_t events;  // the stop line's count (a capture log counts its port line too)
    std::string ending;
  };
  const Case cases[] = {
      {"big.mid", "out.txt", kNotes, kNotes + 1, ""},
      {"big.mid", "out.mid", kNotes, kNotes, "; 1 left out (not in SMF)"},
      {"big.syx", "out.syx", kSysex, kSysex, "; 1 left out (not in .syx)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string target = folder / c.target;
    std::string error;
    ASSERT_EQ(RunMonitor({"--console", "--replay", folder / c.source, "--fast", "--record", target},
                         error),
              0)
        << error;
    EXPECT_EQ(error, "tessaly: recording stopped: " + std::to_string(c.events) + " events in " +
                         target + c.ending + "\n");
    const Count read = ReadBack(target);
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.data, c.data);
    EXPECT_EQ(read.events, c.events);
    // Every message of the source, in its order (compared whole: no dump of megabytes).
    EXPECT_TRUE(read.bytes == ReadBack(folder / c.source).bytes);
  }
}

TEST(RecordingIntegrityTest, AfterAFailedWriteTheCountIsTheFilesWholeRecords) {
  Folder folder;
  WriteAll(folder / "notes.mid", NotesSmf(100000));
  // Limits that fall inside a record: the write past them fails with EFBIG.
  struct Case {
    const char* target;
    size_t limit;  // bytes
  };
  const Case cases[] = {{"a.txt", 65536}, {"b.txt", 1000000}, {"c.mid", 65536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string target = folder / c.target;
    // prlimit (found on the PATH by the shell) sets the child's RLIMIT_FSIZE, then becomes the
    // program.
    ChildProcess child({"/bin/sh", "-c",
                        "exec prlimit --fsize=" + std::to_string(c.limit) + " -- \"$0\" \"$@\"",
                        TESSALY_BINARY, "--console", "--replay", folder / "notes.mid", "--fast",
                        "--record", target});
    // The run did not do what was asked: status 1.
    ASSERT_EQ(child.Wait(60s), 1) << child.ErrorText();
    const std::string error = child.ErrorText();
    EXPECT_TRUE(error.starts_with("tessaly: recording stopped early: File too large; ")) << error;
    const std::string file = ReadAll(target);
    const Count read = ReadBack(target);
    EXPECT_EQ(StopCount(error), read.events) << error;
    EXPECT_GT(read.events, 0u);
    if (std::string(c.target).ends_with(".txt")) {
      // Whole lines only: the reader found nothing wrong, and the header is the one line more.
      EXPECT_TRUE(read.problems.empty()) << read.problems.front();
      EXPECT_EQ(file.back(), '\n');
      EXPECT_EQ(SplitLines(file).size(), read.events + 1);
    } else {
      // The header's 22 bytes, then whole notes of 4 (the track's length never written: cut).
      EXPECT_EQ(file.size(), 22 + 4 * read.events);
    }
    EXPECT_LE(file.size(), c.limit);
  }
}

TEST(RecordingIntegrityTest, AReplayedLogRecordedAgainIsTheSameLog) {
  Folder folder;
  WriteAll(folder / "in.txt", kLog);
  const std::string out = folder / "out.txt";
  std::string error;
  ASSERT_EQ(RunMonitor(
                {"--console", "--replay", folder / "in.txt", "--fast", "--record", out, "--report"},
                error),
            0)
      << error;
  const std::vector<std::string> want = SplitLines(kLog);
  const std::vector<std::string> got = SplitLines(ReadAll(out));
  ASSERT_EQ(got.size(), want.size()) << ReadAll(out);
  EXPECT_EQ(got[0], want[0]);
  // Each line's time moves by one shift (the replay's start); the rest is the same.
  const auto time = [](const std::string& line) {
    return std::stoll(line.substr(0, line.find(' ')));
  };
  const long long shift = time(got[1]) - time(want[1]);
  for (size_t i = 1; i < want.size(); ++i) {
    SCOPED_TRACE(want[i]);
    const std::string rest = want[i].substr(want[i].find(' '));
    EXPECT_EQ(got[i].substr(got[i].find(' ')), rest);
    // The second port starts input again: from there the times count from its line.
    if (i < 14) {
      EXPECT_EQ(time(got[i]) - time(want[i]), shift);
    }
  }
  EXPECT_EQ(time(got[15]) - time(got[14]), time(want[15]) - time(want[14]));
  EXPECT_EQ(error, "tessaly: recording stopped: 15 events in " + out + "\n");
}

TEST(RecordingIntegrityTest, LossCountsStopAtTheirLargest) {
  Folder folder;
  WriteAll(folder / "in.txt", kLog);
  ChildProcess child(
      {TESSALY_BINARY, "--console", "--replay", folder / "in.txt", "--fast", "--report"});
  ASSERT_EQ(child.Wait(20s), 0) << child.ErrorText();
  const auto& lines = child.Lines();
  const auto service = std::ranges::find_if(
      lines, [](const std::string& line) { return line.starts_with("service\t"); });
  ASSERT_NE(service, lines.end());
  EXPECT_EQ(*service,
            "service\tmessages dropped 18446744073709551615 sysex bytes dropped 7 held back 0 "
            "gave up 0 system loss reports 3 uncounted 1");
  EXPECT_NE(std::ranges::find_if(lines,
                                 [](const std::string& line) {
                                   return line.starts_with(
                                       "msg\tJACK input: the server lost events: "
                                       "18446744073709551615");
                                 }),
            lines.end());
}

}  // namespace
}  // namespace tessaly::e2e
