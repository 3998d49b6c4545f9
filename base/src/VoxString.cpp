// VoxString: 8-bit text with value semantics.
#include "VoxString.h"

#include <cstring>

// Wraps std::string so that a null C string counts as empty text, and gives comparisons and
// searches as int results.
VoxString::VoxString(const char* text) : text_(text ? text : "") {}

VoxString::VoxString(const char* bytes, unsigned count) {
  if (bytes) text_.assign(bytes, count);
}

VoxString& VoxString::operator=(const char* text) {
  text_.assign(text ? text : "");
  return *this;
}

VoxString& VoxString::operator+=(const VoxString& other) {
  text_ += other.text_;
  return *this;
}

VoxString& VoxString::operator+=(const char* text) {
  if (text) text_ += text;
  return *this;
}

int VoxString::operator==(const VoxString& other) const { return text_ == other.text_ ? 1 : 0; }

int VoxString::operator==(const char* text) const {
  return std::strcmp(text_.c_str(), text ? text : "") == 0 ? 1 : 0;
}

VoxString VoxString::SubString(unsigned start, unsigned count) const {
  VoxString result;
  // substr clips count but throws for a start beyond the end, hence the test: "abc" from 1 for 9
  // gives "bc".
  if (start < text_.size()) result.text_ = text_.substr(start, count);
  return result;
}

int VoxString::FindPosition(const VoxString& what, int from) const {
  if (from < 0) from = 0;
  // Tested before the search because find would accept an empty what at the very end and return
  // that position.
  if (static_cast<std::size_t>(from) >= text_.size()) return -1;
  std::size_t found = text_.find(what.text_, static_cast<std::size_t>(from));
  return found == std::string::npos ? -1 : static_cast<int>(found);
}
