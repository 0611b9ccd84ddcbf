/*
 * Builds the clipboard text of an OutputList. FramingSize predicts each line's framing, so
 * CopyListTextSize can size the text without building it, and AppendListText writes that same
 * framing; the two must agree for CopyListText's single reservation to be exact.
 */
#include "display/list_copy.h"

#include <charconv>
#include <string_view>

namespace tessaly {
namespace {

constexpr std::string_view kItem = "item";
constexpr std::string_view kSeparator = ": ";
constexpr std::string_view kLineEnd = "\r\n";
// "%4d": at least four characters, blanks in front.
constexpr size_t kNumberWidth = 4;

size_t DigitCount(size_t n) {
  size_t digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

size_t FramingSize(size_t lineNumber) {
  const size_t digits = DigitCount(lineNumber);
  return kItem.size() + (digits < kNumberWidth ? kNumberWidth : digits) + kSeparator.size() +
         kLineEnd.size();
}

}  // namespace

size_t CopyListTextSize(const OutputList& list) {
  size_t size = 0;
  for (size_t i = 0; i < list.Count(); ++i) size += FramingSize(i) + list.LineLength(i);
  return size;
}

size_t AppendListText(const OutputList& list, size_t first, size_t bytes, std::string& out) {
  char digits[24];
  size_t i = first;
  // The size is checked before each line, so the last line appended can carry `out` past `bytes`;
  // lines are never split.
  for (; i < list.Count() && out.size() < bytes; ++i) {
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, i);
    (void)error;  // 24 places hold any size_t
    const size_t length = static_cast<size_t>(end - digits);
    out.append(kItem);
    if (length < kNumberWidth) out.append(kNumberWidth - length, ' ');
    out.append(digits, length);
    out.append(kSeparator);
    out.append(list.Line(i));
    out.append(kLineEnd);
  }
  return i;
}

std::string CopyListText(const OutputList& list) {
  std::string text;
  const size_t size = CopyListTextSize(list);
  text.reserve(size);
  AppendListText(list, 0, size, text);
  return text;
}

}  // namespace tessaly
