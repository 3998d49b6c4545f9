// VoxPrtXMLStream: the non-virtual members of the output sink.
#include <cstdio>
#include <cstring>

#include "VoxPrtXMLStream.h"

VoxPrtXMLStream::~VoxPrtXMLStream() = default;

VoxPrtXMLStream& VoxPrtXMLStream::operator<<(const char* text) {
  const char* bytes = text ? text : "";
  Write(bytes, static_cast<int>(std::strlen(bytes)));
  return *this;
}

VoxPrtXMLStream& VoxPrtXMLStream::operator<<(int value) {
  char digits[12];
  int length = std::snprintf(digits, sizeof digits, "%d", value);
  Write(digits, length);
  return *this;
}
