// VoxPrtLXMLSaveSink: where SaveToFile's output goes before it reaches the
// file: a private temporary file's descriptor, or memory.
#ifndef VOXPRT_IO_SAVE_SINK_H
#define VOXPRT_IO_SAVE_SINK_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "VoxPrtXMLStream.h"

// Gathers the writer's many small writes into 64 KiB blocks and hands them
// to a descriptor it does not own (descriptor >= 0) or keeps them in memory
// (descriptor < 0). The first write error is kept and every later write is
// dropped, so a full disk costs no more calls. Write may throw
// std::bad_alloc in memory mode.
//
// Final, with the common case inline. The writer, given this type, copies
// its pieces straight into the block through the block cursor (BlockAt,
// BlockEnd, BlockAdvanceTo), checking the room once per group of pieces,
// and calls Write only for what does not fit.
class VoxPrtLXMLSaveSink final : public VoxPrtXMLStream {
 public:
  explicit VoxPrtLXMLSaveSink(int descriptor);

  int Read(char* buffer, int length) override;
  int Write(const char* data, int length) override {
    const std::size_t count = static_cast<std::size_t>(length);
    if (length > 0 && count <= kBlock - used_ && block_ && !failed_) {
      std::memcpy(block_.get() + used_, data, count);
      used_ += count;
      return length;
    }
    return WriteOther(data, length);
  }

  // Hands the gathered bytes on; true when every byte so far reached the
  // descriptor (always true in memory mode).
  bool Finish();
  // Bytes taken so far.
  std::size_t Size() const { return size_ + used_; }

  // Where the next byte goes in the block and where the block ends; both
  // null when nothing may be copied in (memory mode, or after a failure).
  // The writer copies up to BlockEnd() and then calls BlockAdvanceTo with
  // the byte after the last one it copied, before anything else uses this
  // sink.
  char* BlockAt() const { return block_ && !failed_ ? block_.get() + used_ : nullptr; }
  char* BlockEnd() const { return block_ && !failed_ ? block_.get() + kBlock : nullptr; }
  void BlockAdvanceTo(char* at) {
    if (at) used_ = static_cast<std::size_t>(at - block_.get());
  }
  // The bytes kept in memory mode.
  const std::string& Memory() const { return memory_; }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  int WriteOther(const char* data, int length);
  void Send(const char* data, std::size_t length);

  int descriptor_;
  bool failed_ = false;
  std::size_t size_ = 0;           // bytes taken before the block's
  std::unique_ptr<char[]> block_;  // descriptor mode only
  std::size_t used_ = 0;
  std::string memory_;
};

#endif
