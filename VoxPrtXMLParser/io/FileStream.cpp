// VoxPrtXMLFileStream: gathers writes into blocks for an std::ostream.
#include "FileStream.h"

#include <cstring>
#include <new>

VoxPrtXMLFileStream::VoxPrtXMLFileStream(std::ostream* target)
    : out(target), block(new (std::nothrow) char[kBlock]) {}

int VoxPrtXMLFileStream::Read(char*, int) { return 0; }

int VoxPrtXMLFileStream::Write(const char* data, int length) {
  if (length <= 0) return length;
  if (!block || length > kBlock - used) {
    Flush();
    if (!block || length >= kBlock) {
      out->write(data, length);
      return length;
    }
  }
  std::memcpy(block.get() + used, data, static_cast<std::size_t>(length));
  used += length;
  return length;
}

void VoxPrtXMLFileStream::Flush() {
  if (used > 0) out->write(block.get(), used);
  used = 0;
}
