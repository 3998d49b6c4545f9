// VoxPrtXMLBufferedStream: the block, its passing and the writes that do not fit.
#include "VoxPrtXMLBufferedStream.h"

#include <cstdlib>

#include "AllocationFailure.h"

VoxPrtXMLBufferedStream::VoxPrtXMLBufferedStream(VoxPrtXMLStream& target, int blockSize) noexcept
    : target_(target), size_(blockSize < 1 ? kDefaultBlockSize : blockSize) {
  block_ = static_cast<char*>(VoxPrtLXMLMalloc(static_cast<std::size_t>(size_)));
  if (!block_) size_ = 0;  // every Write then goes straight to the target
  room_ = size_;
}

VoxPrtXMLBufferedStream::~VoxPrtXMLBufferedStream() {
  try {
    Flush();
  } catch (...) {  // a destructor must not throw; Flush first to learn of it
  }
  std::free(block_);
}

int VoxPrtXMLBufferedStream::Read(char* buffer, int length) { return target_.Read(buffer, length); }

int VoxPrtXMLBufferedStream::WriteOther(const char* data, int length) {
  if (length <= 0) return 0;
  if (!block_ || passing_) {
    target_.Write(data, length);
    return length;
  }
  // Full blocks only: fill what is left, pass it, then whole blocks straight
  // from the caller's bytes, and gather the rest.
  const int room = room_;
  std::memcpy(block_ + (size_ - room), data, static_cast<unsigned>(room));
  data += room;
  int left = length - room;
  Pass(block_, size_);
  while (left >= size_) {
    Pass(data, size_);
    data += size_;
    left -= size_;
  }
  std::memcpy(block_, data, static_cast<unsigned>(left));
  room_ = size_ - left;
  return length;
}

int VoxPrtXMLBufferedStream::Flush() {
  if (!block_ || passing_) return 0;  // in a reentry the block is being passed
  const int gathered = size_ - room_;
  if (gathered > 0) Pass(block_, gathered);
  return 0;
}

void VoxPrtXMLBufferedStream::Pass(const char* data, int length) {
  // While the target reads, no room: a reentering Write goes to WriteOther,
  // which passes it straight on.
  // The pass ends also when the target throws, with the block empty either
  // way: passed, or dropped so that no byte is passed twice.
  struct Ending {
    VoxPrtXMLBufferedStream& stream;
    ~Ending() {
      stream.passing_ = false;
      stream.room_ = stream.size_;
    }
  };
  passing_ = true;
  room_ = 0;
  const Ending ending{*this};
  target_.Write(data, length);
}
