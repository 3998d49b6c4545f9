// VoxPrtXMLFileStream: writes through to an std::ostream.
#include "FileStream.h"

int VoxPrtXMLFileStream::Read(char*, int) { return 0; }

int VoxPrtXMLFileStream::Write(const char* data, int length) {
  if (length > 0) out->write(data, length);
  return length;
}
