#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "display/text_escape.h"

// The program's own lines on standard error ("tessaly: " and one message). A message may name a
// file, and a file's name is anyone's bytes: one holding ESC sequences would drive the terminal.
// So the whole message is read as UTF-8 (as file names usually are) and escaped by the rule of
// display/text_escape.h, as the console writes device text; the program's own words have no
// control character or backslash, so they come out as they are.
namespace tessaly {

inline void PrintErrorLine(std::string_view message) {
  std::string line = "tessaly: ";
  AppendEscapedName(message, line);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tessaly
