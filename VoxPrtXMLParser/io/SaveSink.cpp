// VoxPrtLXMLSaveSink: gathers output into blocks for a descriptor or memory.
#include "SaveSink.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// In memory mode the block stays null, which sends each inline Write on to WriteOther and makes
// the block cursor null.
VoxPrtLXMLSaveSink::VoxPrtLXMLSaveSink(int descriptor)
    : descriptor_(descriptor), block_(descriptor >= 0 ? new char[kBlock] : nullptr) {}

int VoxPrtLXMLSaveSink::Read(char*, int) { return 0; }

int VoxPrtLXMLSaveSink::WriteOther(const char* data, int length) {
  if (length <= 0) return length;
  const std::size_t count = static_cast<std::size_t>(length);
  if (descriptor_ < 0) {
    memory_.append(data, count);
    size_ += count;
    return length;
  }
  // After a failure the bytes are dropped but still counted, and the caller sees its full length
  // returned.
  if (failed_) {
    size_ += count;
    return length;
  }
  // With 65000 bytes gathered, 536 are free: a piece of 600 sends the block first, then starts the
  // next one.
  if (count > kBlock - used_) {
    Send(block_.get(), used_);
    size_ += used_;
    used_ = 0;
    if (count >= kBlock) {
      Send(data, count);
      size_ += count;
      return length;
    }
  }
  std::memcpy(block_.get() + used_, data, count);
  used_ += count;
  return length;
}

bool VoxPrtLXMLSaveSink::Finish() {
  if (descriptor_ >= 0 && used_ > 0) Send(block_.get(), used_);
  // Moving used_ into size_ leaves Size() unchanged, and a second Finish sends nothing twice.
  size_ += used_;
  used_ = 0;
  return !failed_;
}

void VoxPrtLXMLSaveSink::Send(const char* data, std::size_t length) {
  while (length > 0 && !failed_) {
    const ssize_t written = write(descriptor_, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      return;
    }
    // A write may take only part of the bytes; the loop goes on with the rest.
    data += written;
    length -= static_cast<std::size_t>(written);
  }
}
