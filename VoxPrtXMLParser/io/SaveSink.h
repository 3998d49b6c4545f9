// VoxPrtLXMLSaveSink: where SaveToFile's output goes before it reaches the
// file: a private temporary file's descriptor, or memory.
#ifndef VOXPRT_IO_SAVE_SINK_H
#define VOXPRT_IO_SAVE_SINK_H

#include <cstddef>
#include <cstdint>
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
      CopyInto(block_.get() + used_, data, count);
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

  // Most pieces are a few bytes (a quote, a tag, a short value): copied here in at most two
  // overlapping moves each way rather than by a library call.
  static void CopyInto(char* to, const char* from, std::size_t count) {
    if (count > 16) {
      std::memcpy(to, from, count);
    } else if (count >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + count - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + count - 8, &tail, 8);
    } else if (count >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + count - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + count - 4, &tail, 4);
    } else {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }

  int WriteOther(const char* data, int length);
  void Send(const char* data, std::size_t length);
  void StartWriteback();

  // Bytes between writeback requests.
  static constexpr std::size_t kWritebackStep = 4u << 20;

  int descriptor_;
  bool failed_ = false;
  std::size_t size_ = 0;           // bytes taken before the block's
  std::unique_ptr<char[]> block_;  // descriptor mode only
  std::size_t used_ = 0;
  std::size_t sent_ = 0;           // bytes the descriptor took
  std::size_t writebackFrom_ = 0;  // where the next writeback request begins
  std::string memory_;
};

#endif
