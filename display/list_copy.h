#pragma once

#include <cstddef>
#include <string>

#include "display/output_list.h"

// The clipboard text of a list: one "item%4d: %s\r\n" line per list line, oldest first, and
// nothing else, so an empty list gives an empty text. Lines of any length are copied whole.
// Window thread only (it reads the list).
namespace tessaly {

// Bytes of the text, found from the line lengths alone.
size_t CopyListTextSize(const OutputList& list);

// The text from line `first` on, a piece at a time: appends whole lines to `out` until it holds
// at least `bytes` bytes or the list ends, and gives the line after the last one appended
// (Count() at the end). A writer streams a list of any length through one buffer of about
// `bytes` (plus one line, at most OutputList::kMaxEntryBytes and its framing).
size_t AppendListText(const OutputList& list, size_t first, size_t bytes, std::string& out);

// The whole text, built in one allocation of exactly CopyListTextSize bytes.
std::string CopyListText(const OutputList& list);

}  // namespace tessaly
