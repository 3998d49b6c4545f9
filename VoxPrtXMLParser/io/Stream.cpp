// VoxPrtXMLStream: the non-virtual members of the output sink.
#include <cstdio>
#include <cstring>

#include "VoxPrtXMLStream.h"

VoxPrtXMLStream::~VoxPrtXMLStream() = default;

VoxPrtXMLStream& VoxPrtXMLStream::operator<<(const char* text) {
  const char* bytes = text ? text : "";
  std::size_t left = std::strlen(bytes);
  // Lengths are ints: a longer text goes in pieces, never cut short.
  constexpr std::size_t kPiece = 1u << 30;
  while (left > kPiece) {
    Write(bytes, static_cast<int>(kPiece));
    bytes += kPiece;
    left -= kPiece;
  }
  Write(bytes, static_cast<int>(left));
  return *this;
}

VoxPrtXMLStream& VoxPrtXMLStream::operator<<(int value) {
  char digits[12];
  int length = std::snprintf(digits, sizeof digits, "%d", value);
  Write(digits, length);
  return *this;
}
