// VoxUnicodeString: Unicode text kept as UTF-8.
#include "VoxUnicodeString.h"

#include <cstdio>

// Keeps text as UTF-8 bytes in a std::string, so joining and comparing are plain byte operations.
// Numbers and UTF-16 text are first built in a separate string and then replace the old contents.
VoxUnicodeString::VoxUnicodeString(const char* text) : text_(text ? text : "") {}

VoxUnicodeString::VoxUnicodeString(const char* bytes, int count) {
  if (bytes && count > 0) text_.assign(bytes, static_cast<std::size_t>(count));
}

VoxUnicodeString& VoxUnicodeString::operator=(const char* text) {
  text_.assign(text ? text : "");
  return *this;
}

VoxUnicodeString VoxUnicodeString::operator+(const VoxUnicodeString& other) const {
  VoxUnicodeString result(*this);
  result.text_ += other.text_;
  return result;
}

VoxUnicodeString VoxUnicodeString::operator+(const char* text) const {
  VoxUnicodeString result(*this);
  if (text) result.text_ += text;
  return result;
}

VoxUnicodeString& VoxUnicodeString::operator+=(const VoxUnicodeString& other) {
  text_ += other.text_;
  return *this;
}

VoxUnicodeString& VoxUnicodeString::operator+=(const char* text) {
  if (text) text_ += text;
  return *this;
}

namespace {

// The formats are the caller's; print into a growing buffer so that no
// number or format width can overflow it.
template <class Number>
std::string PrintNumber(Number value, const char* format) {
  char local[64];
  // snprintf returns the full length without the terminator, so up to 63 characters fit in local;
  // from 64 on, the number is printed again into a string of the right size.
  int needed = std::snprintf(local, sizeof local, format, value);
  if (needed < 0) return std::string();
  if (static_cast<std::size_t>(needed) < sizeof local) return std::string(local, static_cast<std::size_t>(needed));
  // The extra byte takes snprintf's terminator and is cut off again by the resize below.
  std::string big(static_cast<std::size_t>(needed) + 1, '\0');
  std::snprintf(&big[0], big.size(), format, value);
  big.resize(static_cast<std::size_t>(needed));
  return big;
}

// Splits the code into six-bit groups behind a lead byte that tells the length: U+20AC becomes E2
// 82 AC.
void AppendUtf8(std::string& out, unsigned long code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

int VoxUnicodeString::BuildFromNum(int value, const char* format) {
  text_ = format ? PrintNumber(value, format) : std::string();
  return 0;
}

int VoxUnicodeString::BuildFromNum(double value, const char* format) {
  text_ = format ? PrintNumber(value, format) : std::string();
  return 0;
}

int VoxUnicodeString::BuildFromWChar(const char16_t* text) {
  std::string out;
  if (text) {
    for (const char16_t* p = text; *p; ++p) {
      unsigned long unit = *p;
      // Reading p[1] stays within the text, since *p is not the terminator; a high surrogate at
      // the end sees the zero and counts as lone.
      if (unit >= 0xD800 && unit <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
        unsigned long low = *++p;
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The ++p
        // above has already used up the low half.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      } else if (unit >= 0xD800 && unit <= 0xDFFF) {
        AppendUtf8(out, 0xFFFD);
      } else {
        AppendUtf8(out, unit);
      }
    }
  }
  text_.swap(out);
  return 0;
}
