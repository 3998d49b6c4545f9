// VoxPrtLXMLOutputTextStore: the texts a transform run writes into its output, carved from
// shared chunks.
#ifndef VOXPRT_QUERY_OUTPUT_TEXT_STORE_H
#define VOXPRT_QUERY_OUTPUT_TEXT_STORE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationFailure.h"
#include "TextBlockStore.h"
#include "TextValue.h"

// Output texts are carved from shared chunks, as texts read from XML are slices of their
// document: one allocation per chunk rather than one per text.
class VoxPrtLXMLOutputTextStore {
 public:
  VoxPrtLXMLOutputTextStore() = default;
  ~VoxPrtLXMLOutputTextStore() {
    if (chunk_) chunk_->Release();
  }
  VoxPrtLXMLOutputTextStore(const VoxPrtLXMLOutputTextStore&) = delete;
  VoxPrtLXMLOutputTextStore& operator=(const VoxPrtLXMLOutputTextStore&) = delete;

  VoxPrtLXMLText Make(const char* bytes, std::size_t length) {
    if (length == 0) return VoxPrtLXMLText();
    if (length > kOwnBlockFrom) return VoxPrtLXMLText::BuildFromString(bytes, static_cast<int>(length));
    if (!chunk_ || chunkSize_ - used_ < length) NewChunk();
    std::memcpy(chunk_->chars + used_, bytes, length);
    VoxPrtLXMLText text =
        VoxPrtLXMLText::BuildFromSlice(chunk_, static_cast<int>(used_), static_cast<int>(length));
    used_ += length;
    return text;
  }

 private:
  static constexpr std::size_t kChunkSize = 64 * 1024;
  static constexpr std::size_t kOwnBlockFrom = 4 * 1024;  // larger texts get a block of their own
  // A run that has filled this many chunks makes a large output: its later chunks are of a huge
  // page's size, blocks of the text block store (huge pages, reused by later runs), so that they
  // fault in at once instead of page by page (which cost more than copying the texts into them).
  static constexpr int kLargeAfterChunks = 8;
  static constexpr std::size_t kLargeChunkSize = 2u << 20;

  void NewChunk() {
    const bool large = chunks_ >= kLargeAfterChunks;
    std::size_t size = kChunkSize;
    std::size_t capacity = 0;  // a block of the text block store when large
    auto* chars = static_cast<char*>(large ? VoxPrtLXMLTakeTextBlock(kLargeChunkSize, capacity)
                                           : VoxPrtLXMLMalloc(size));
    if (!chars) throw std::bad_alloc();
    if (large) size = capacity;
    VoxPrtLXMLBuffer* chunk;
    try {
      chunk = new VoxPrtLXMLBuffer(chars, capacity);
    } catch (...) {
      VoxPrtLXMLBuffer::FreeChars(chars, capacity);
      throw;
    }
    if (chunk_) chunk_->Release();  // the slices made from it keep it
    chunk_ = chunk;
    chunkSize_ = size;
    used_ = 0;
    ++chunks_;
  }

  VoxPrtLXMLBuffer* chunk_ = nullptr;
  std::size_t chunkSize_ = 0;
  std::size_t used_ = 0;
  int chunks_ = 0;
};

#endif
