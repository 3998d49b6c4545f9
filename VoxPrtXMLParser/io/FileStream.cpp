// VoxPrtXMLFileStream: gathers writes into blocks for an std::ostream.
#include "FileStream.h"

#include <cstring>
#include <new>

// Small writes gather in the block; one that does not fit flushes it first, which keeps the bytes
// in order.
VoxPrtXMLFileStream::VoxPrtXMLFileStream(std::ostream* target)
    : out_(target), block_(new (std::nothrow) char[kBlock]) {}

int VoxPrtXMLFileStream::Read(char*, int) { return 0; }

int VoxPrtXMLFileStream::Write(const char* data, int length) {
  if (length <= 0) return length;
  if (!block_ || length > kBlock - used_) {
    Flush();
    // used_ is now 0, so 65535 bytes are still gathered, while 65536 go straight out.
    if (!block_ || length >= kBlock) {
      out_->write(data, length);
      return length;
    }
  }
  std::memcpy(block_.get() + used_, data, static_cast<std::size_t>(length));
  used_ += length;
  return length;
}

void VoxPrtXMLFileStream::Flush() {
  if (used_ > 0) out_->write(block_.get(), used_);
  // Reset even when the write set an error state: those bytes are not retried.
  used_ = 0;
}
