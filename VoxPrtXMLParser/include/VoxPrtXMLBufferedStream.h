// VoxPrtXMLBufferedStream: a sink that gathers many small writes into blocks
// for a caller's stream.
#ifndef VOXPRT_XML_BUFFERED_STREAM_H
#define VOXPRT_XML_BUFFERED_STREAM_H

#include <cstdint>
#include <cstring>

#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLStream.h"

// The writer makes one Write per literal, tag, name, value and text (about
// sixteen per element), and a host's Write usually costs more per call than
// per byte. Put this stream between VoxPrtXMLNode::Stream and the host's
// stream (the target) to have the target called once per block instead: the
// writer recognises it and copies each piece straight into the block.
//
//   HostStream host;                       // appends to a std::string, say
//   {
//     VoxPrtXMLBufferedStream buffered(host);
//     node.Stream(buffered);
//   }                                      // or buffered.Flush()
//
// What the target receives: the same bytes in the same order, as Writes of
// exactly the block size each, then, at Flush (or destruction), one Write of
// what is gathered (none when nothing is). A Write longer than the room
// left fills the block, passes it, and passes whole blocks of its own bytes
// without copying them. Zero-length Writes are not passed on.
//
// Ownership: the target is the caller's, held by reference; it must outlive
// this stream (the destructor flushes into it). The block is this stream's
// own. Not copyable.
//
// Threads: one object is used by one thread at a time, as any stream given
// to the writer is. Writes made by Stream (and the target's Writes it
// causes) run with the tree lock held, so the target's Write follows the
// rules of VoxPrtXMLStream: it may use nodes, must not wait for another
// thread that does. Flush and the destructor call the target on the
// caller's thread without taking the lock.
//
// Stream returns with the last bytes still gathered: its 0 says that the
// writer made every Write; Flush passes the rest and reports a failure of
// the target by passing on what it throws.
//
// Allocation failure: when the block cannot be had, the stream gathers
// nothing and passes every Write straight to the target (BlockSize() is
// then 0). Nothing is lost either way.
//
// A failing target: the library learns of a failure only through an
// exception (the results of Write are not looked at). What the target's
// Write throws passes out of this stream's Write or Flush (Stream then
// returns 1) and the bytes gathered and not yet passed are dropped, so that
// nothing is passed twice; the stream stays usable. The destructor catches
// what its flush throws: call Flush first to learn of it.
//
// Reentry: a Write (or Flush) made from inside the target's Write, on this
// same stream, is passed straight to the target (the block is being read).
class VOXPRT_API VoxPrtXMLBufferedStream final : public VoxPrtXMLStream {
 public:
  static constexpr int kDefaultBlockSize = 64 * 1024;

  // Gathers for target in blocks of blockSize bytes (below 1: the default).
  explicit VoxPrtXMLBufferedStream(VoxPrtXMLStream& target, int blockSize = kDefaultBlockSize) noexcept;
  // Flushes (catching what the target throws) and frees the block.
  ~VoxPrtXMLBufferedStream() override;
  VoxPrtXMLBufferedStream(const VoxPrtXMLBufferedStream&) = delete;
  VoxPrtXMLBufferedStream& operator=(const VoxPrtXMLBufferedStream&) = delete;

  // The target's Read, unchanged (the library never calls it).
  int Read(char* buffer, int length) override;
  // Takes length bytes and returns length (nothing and 0 for length <= 0).
  // Inline for the common case: the piece fits in the room left.
  int Write(const char* data, int length) override {
    if (length > 0 && length <= room_) {
      char* const to = block_ + (size_ - room_);
      if (length <= 16) {
        CopyShort(to, data, length);
      } else {
        std::memcpy(to, data, static_cast<unsigned>(length));
      }
      room_ -= length;
      return length;
    }
    return WriteOther(data, length);
  }

  // Passes what is gathered to the target (nothing when the block is
  // empty). Returns 0; what the target throws passes on.
  int Flush();
  // The block size in use; 0 when no block could be had.
  int BlockSize() const { return block_ ? size_ : 0; }
  // Bytes gathered and not yet passed.
  int Gathered() const { return size_ - room_; }

 private:
  // The library's writer copies its pieces straight into the block and
  // calls Write only for what does not fit.
  friend struct VoxPrtLXMLBufferedBlock;

  int WriteOther(const char* data, int length);
  // 1 to 16 bytes in a few moves of fixed size, which overlap as needed and
  // read nothing outside the piece: most pieces are that short, and a call
  // would cost more than the copy.
  static void CopyShort(char* to, const char* from, int length) {
    if (length >= 8) {
      std::uint64_t head, tail;
      std::memcpy(&head, from, 8);
      std::memcpy(&tail, from + length - 8, 8);
      std::memcpy(to, &head, 8);
      std::memcpy(to + length - 8, &tail, 8);
    } else if (length >= 4) {
      std::uint32_t head, tail;
      std::memcpy(&head, from, 4);
      std::memcpy(&tail, from + length - 4, 4);
      std::memcpy(to, &head, 4);
      std::memcpy(to + length - 4, &tail, 4);
    } else {
      to[0] = from[0];
      to[length / 2] = from[length / 2];
      to[length - 1] = from[length - 1];
    }
  }
  void Pass(const char* data, int length);

  VoxPrtXMLStream& target_;
  char* block_;  // null when it could not be had
  int size_;     // 0 without a block
  int room_;     // bytes left in the block; 0 while the target's Write runs
  bool passing_ = false;
};

#endif
