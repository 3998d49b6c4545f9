// VoxPrtLXMLText, the four-word text value, and VoxPrtLXMLBuffer, the shared
// document text that slices point into.
#ifndef VOXPRT_FOUNDATION_TEXT_VALUE_H
#define VOXPRT_FOUNDATION_TEXT_VALUE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

class VoxPrtXMLStream;

// One document text, shared by every slice made from it. Counts are plain
// integers: a buffer is used under the tree lock, or by the reader while its
// tree is still private.
struct VoxPrtLXMLBuffer {
  // Takes ownership of chars (C allocator); the creator holds the first reference.
  explicit VoxPrtLXMLBuffer(char* text) : refCount(1), chars(text) {}
  void AddRef() { ++refCount; }
  void Release() {
    if (--refCount == 0) {
      std::free(chars);
      delete this;
    }
  }

  std::int32_t refCount;
  char* chars;
};

// A text is Empty, Owned (a counted block of its own), Slice (bytes of a
// buffer) or Name (a string it does not own: an interned name or a
// short-lived lookup key). Owned and Slice texts are never zero-length.
class VoxPrtLXMLText {
 public:
  enum Kind : std::int32_t { kEmpty = 0, kOwned = 1, kSlice = 2, kName = 3 };

  constexpr VoxPrtLXMLText() noexcept : data(nullptr), offset(0), length(0), kind(kEmpty) {}
  VoxPrtLXMLText(const VoxPrtLXMLText& other) noexcept
      : data(other.data), offset(other.offset), length(other.length), kind(other.kind) {
    TakeReference();
  }
  VoxPrtLXMLText(VoxPrtLXMLText&& other) noexcept
      : data(other.data), offset(other.offset), length(other.length), kind(other.kind) {
    other.Clear();
  }
  VoxPrtLXMLText& operator=(const VoxPrtLXMLText& other) noexcept {
    if (this != &other) {
      other.TakeReference();
      DropReference();
      data = other.data;
      offset = other.offset;
      length = other.length;
      kind = other.kind;
    }
    return *this;
  }
  VoxPrtLXMLText& operator=(VoxPrtLXMLText&& other) noexcept {
    if (this != &other) {
      DropReference();
      data = other.data;
      offset = other.offset;
      length = other.length;
      kind = other.kind;
      other.Clear();
    }
    return *this;
  }
  ~VoxPrtLXMLText() { DropReference(); }

  // Drops the reference and makes the text Empty.
  void Release() noexcept {
    DropReference();
    Clear();
  }

  // ---- factories ----
  // The name interned in the process-wide pool, under the name lock.
  static VoxPrtLXMLText BuildFromName(const char* name);
  // An Owned copy of the first length bytes (-1: up to the NUL), copied as
  // strncpy does; Empty for a null pointer or a zero length.
  static VoxPrtLXMLText BuildFromString(const char* chars, int length);
  // A slice of buffer, taking one reference; Empty (no reference) for length 0.
  static VoxPrtLXMLText BuildFromSlice(VoxPrtLXMLBuffer* buffer, int start, int count) noexcept {
    VoxPrtLXMLText text;
    if (count != 0) {
      buffer->AddRef();
      text.data = buffer;
      text.offset = start;
      text.length = count;
      text.kind = kSlice;
    }
    return text;
  }
  // Makes this text the slice BuildFromSlice would return, dropping the
  // reference held on its old value. For the reader, which fills records in
  // place instead of moving temporaries into them.
  void AssignSlice(VoxPrtLXMLBuffer* buffer, int start, int count) noexcept {
    DropReference();
    if (count == 0) {
      Clear();
      return;
    }
    buffer->AddRef();
    data = buffer;
    offset = start;
    length = count;
    kind = kSlice;
  }
  // A Name text over chars, neither copied nor interned: must not outlive
  // chars. A null pointer is the empty name.
  static VoxPrtLXMLText BuildFromPointer(const char* chars) noexcept {
    VoxPrtLXMLText text;
    text.data = const_cast<char*>(chars ? chars : "");
    text.kind = kName;
    return text;
  }

  // ---- reading ----
  Kind GetKind() const noexcept { return static_cast<Kind>(kind); }
  bool IsEmpty() const noexcept { return kind == kEmpty; }
  // The byte at index; no bounds check (Empty gives NUL).
  char CharAt(int index) const noexcept { return kind == kEmpty ? '\0' : Bytes()[index]; }
  int Length() const noexcept {
    switch (kind) {
      case kOwned: return BlockLength();
      case kSlice: return length;
      case kName: return data ? static_cast<int>(std::strlen(static_cast<const char*>(data))) : 0;
      default: return 0;
    }
  }
  // The buffer a Slice points into; null for the other kinds.
  VoxPrtLXMLBuffer* SliceBuffer() const noexcept {
    return kind == kSlice ? static_cast<VoxPrtLXMLBuffer*>(data) : nullptr;
  }
  // The stored bytes (not NUL-terminated for a Slice); null for Empty.
  const char* Bytes() const noexcept {
    switch (kind) {
      case kOwned: return static_cast<const char*>(data) + kBlockHeader;
      case kSlice: return static_cast<const VoxPrtLXMLBuffer*>(data)->chars + offset;
      case kName: return static_cast<const char*>(data);
      default: return nullptr;
    }
  }

  // 1 when equal, else 0: s compared over exactly length bytes (-1: up to
  // its NUL), as strncmp compares them.
  int Equals(const char* s, int count) const noexcept;
  int Equals(const char* s) const noexcept { return Equals(s, -1); }
  // Equals(s, count) for a count of at least 1, inline for lookups that
  // compare one key with many texts. (No text holds a NUL, so comparing the
  // bytes is comparing as strncmp does.)
  int EqualsBytes(const char* s, int count) const noexcept {
    if (kind == kSlice) {
      return length == count && std::memcmp(Bytes(), s, static_cast<std::size_t>(count)) == 0 ? 1 : 0;
    }
    return Equals(s, count);
  }
  int Equals(const VoxPrtLXMLText& other) const noexcept;

  // A NUL-terminated view; a Slice first turns itself into an Owned copy.
  // Valid until the text is assigned, released or destroyed.
  const char* GetCharPtr();

  // One Write with the stored bytes (none for Empty). Returns 0.
  int WriteTo(VoxPrtXMLStream& stream) const;

  // Owned block layout: refCount, length, characters, NUL.
  static constexpr int kBlockHeader = 8;

 private:
  int BlockLength() const noexcept { return static_cast<const std::int32_t*>(data)[1]; }
  void TakeReference() const noexcept {
    if (kind == kOwned) {
      ++static_cast<std::int32_t*>(data)[0];
    } else if (kind == kSlice) {
      static_cast<VoxPrtLXMLBuffer*>(data)->AddRef();
    }
  }
  void DropReference() noexcept {
    if (kind == kOwned) {
      if (--static_cast<std::int32_t*>(data)[0] == 0) std::free(data);
    } else if (kind == kSlice) {
      static_cast<VoxPrtLXMLBuffer*>(data)->Release();
    }
  }
  void Clear() noexcept {
    data = nullptr;
    offset = 0;
    length = 0;
    kind = kEmpty;
  }

  void* data;
  std::int32_t offset;
  std::int32_t length;
  std::int32_t kind;
};

// The process-wide Empty text and empty string.
extern const VoxPrtLXMLText VoxPrtXMLEmptyText;
extern const char VoxPrtXMLEmptyString[1];

#endif
