// VoxPrtLXMLGatheredText: the bytes a transform's output target gathers before they become a text.
#ifndef VOXPRT_QUERY_GATHERED_TEXT_H
#define VOXPRT_QUERY_GATHERED_TEXT_H

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "AllocationFailure.h"

// A growable byte buffer with the append inline: a transform appends several short pieces per
// output element (literal text, a value, literal text again), and a call per piece into a
// general string class cost more than the copies themselves. C allocator; throws std::bad_alloc
// when it cannot grow, with the bytes as they were.
class VoxPrtLXMLGatheredText {
 public:
  VoxPrtLXMLGatheredText() = default;
  ~VoxPrtLXMLGatheredText() { std::free(bytes_); }
  VoxPrtLXMLGatheredText(VoxPrtLXMLGatheredText&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  VoxPrtLXMLGatheredText& operator=(VoxPrtLXMLGatheredText&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  VoxPrtLXMLGatheredText(const VoxPrtLXMLGatheredText&) = delete;
  VoxPrtLXMLGatheredText& operator=(const VoxPrtLXMLGatheredText&) = delete;

  const char* data() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t capacity() const noexcept { return capacity_; }
  void clear() noexcept { size_ = 0; }

  void append(const char* bytes, std::size_t length) {
    if (capacity_ - size_ < length) Grow(size_ + length);
    std::memcpy(bytes_ + size_, bytes, length);
    size_ += length;
  }
  // The bytes put before what is gathered (rare: text an element held before the run added more).
  void prepend(const char* bytes, std::size_t length) {
    if (capacity_ - size_ < length) Grow(size_ + length);
    if (size_ > 0) std::memmove(bytes_ + length, bytes_, size_);
    std::memcpy(bytes_, bytes, length);
    size_ += length;
  }
  // Gives the buffer back.
  void reset() noexcept {
    std::free(bytes_);
    bytes_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void Grow(std::size_t needed) {
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
    while (capacity < needed) {
      capacity = capacity > (static_cast<std::size_t>(-1) >> 1) ? needed : capacity * 2;
    }
    void* grown = VoxPrtLXMLRealloc(bytes_, capacity);
    if (!grown) throw std::bad_alloc();
    bytes_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }

  char* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

#endif
