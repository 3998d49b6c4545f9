// VoxPrtLXMLText, the four-word text value, and VoxPrtLXMLBuffer, the shared
// document text that slices point into.
#ifndef VOXPRT_FOUNDATION_TEXT_VALUE_H
#define VOXPRT_FOUNDATION_TEXT_VALUE_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

class VoxPrtXMLStream;

// The longest text a value holds, in bytes: lengths and offsets are 32-bit
// (and documents are held to the same bound). A longer text cannot be made:
// the factories throw std::bad_array_new_length for it, a std::bad_alloc, as
// they throw std::bad_alloc when memory runs out, and every exported
// operation turns either into its neutral result. Code that joins texts
// checks the sum with VoxPrtLXMLFitsText before building it.
constexpr std::size_t kVoxPrtMaxTextLength = 0x7ffffff0;
constexpr bool VoxPrtLXMLFitsText(std::size_t length) noexcept { return length <= kVoxPrtMaxTextLength; }

// One document text, shared by every slice made from it. Counts are plain
// integers: a buffer is used under the tree lock, or by the reader while its
// tree is still private.
struct VoxPrtLXMLBuffer {
  // Takes ownership of chars: from the C allocator, or for a capacity other
  // than 0 a block of the text block store (TextBlockStore.h) of that
  // capacity. The creator holds the first reference.
  explicit VoxPrtLXMLBuffer(char* text, std::size_t capacity = 0)
      : refCount(1), chars(text), blockCapacity(capacity) {}
  void AddRef() { ++refCount; }
  void Release() {
    if (--refCount == 0) {
      FreeChars(chars, blockCapacity);
      delete this;
    }
  }
  // Frees text bytes as a buffer made over them would (capacity as above).
  static void FreeChars(char* text, std::size_t capacity) noexcept;
  // Drops count references at once (the slices of a tree freed whole).
  void ReleaseMany(std::int64_t count) {
    refCount -= count - 1;
    Release();
  }

  // 64 bits: a document's slices alone could overflow 32, and the reader
  // keeps a provisional count above them while it scans.
  std::int64_t refCount;
  char* chars;
  // Set by the reader, which never changes the bytes once its scan is over
  // and ends every slice it can with a NUL in place (the byte after a slice
  // is always inside the buffer: a NUL and padding follow the text). A slice
  // of such a buffer followed by a NUL is a C string as it stands. False
  // for buffers whose bytes may still change (a transform's output chunks).
  bool slicesEndInPlace = false;
  std::size_t blockCapacity;
};

// The process-wide empty string.
extern const char VoxPrtXMLEmptyString[1];

// A text is Empty, Owned (a counted block of its own), Slice (bytes of a
// buffer) or Name (a string it does not own: an interned name or a
// short-lived lookup key). Owned and Slice texts are never zero-length.
//
// Sixteen bytes: the pointer, then the slice's offset, then the length. A
// slice's offset is never negative, so the other kinds are told apart by
// negative codes in its place (-1 - kind). Every kind keeps its length in the
// text itself, so measuring one never touches the bytes.
//
// VoxPrtLXMLTextView is the reading side: the same three fields, holding no
// reference. A view is valid while something else holds what it names (a
// record's text, for as long as the record is not changed); records that do
// not keep whole texts (compact attributes) give their texts as views.
// VoxPrtLXMLText is a view that owns its reference.
class VoxPrtLXMLTextView {
 public:
  enum Kind : std::int32_t { kEmpty = 0, kOwned = 1, kSlice = 2, kName = 3 };

  constexpr VoxPrtLXMLTextView() noexcept : data(nullptr), offset(KindCode(kEmpty)), length(0) {}
  // count bytes of buffer from start (Empty for count 0), with no reference.
  static VoxPrtLXMLTextView OfSlice(const VoxPrtLXMLBuffer* buffer, int start, int count) noexcept {
    VoxPrtLXMLTextView view;
    if (count != 0) {
      view.data = const_cast<VoxPrtLXMLBuffer*>(buffer);
      view.offset = start;
      view.length = count;
    }
    return view;
  }
  // The text of an Owned block (VoxPrtLXMLText::TakeOwnedBlock), with no reference.
  static VoxPrtLXMLTextView OfOwnedBlock(const void* block) noexcept {
    VoxPrtLXMLTextView view;
    view.data = const_cast<void*>(block);
    view.offset = KindCode(kOwned);
    view.length = static_cast<const std::int32_t*>(block)[1];
    return view;
  }

  // ---- reading ----
  Kind GetKind() const noexcept { return offset >= 0 ? kSlice : static_cast<Kind>(-1 - offset); }
  bool IsEmpty() const noexcept { return offset == KindCode(kEmpty); }
  bool IsSlice() const noexcept { return offset >= 0; }
  // The byte at index; no bounds check (Empty gives NUL).
  char CharAt(int index) const noexcept { return IsEmpty() ? '\0' : Bytes()[index]; }
  int Length() const noexcept { return length; }
  // The buffer a Slice points into; null for the other kinds.
  VoxPrtLXMLBuffer* SliceBuffer() const noexcept {
    return IsSlice() ? static_cast<VoxPrtLXMLBuffer*>(data) : nullptr;
  }
  // Where a Slice starts in its buffer (meaningless for the other kinds).
  int SliceStart() const noexcept { return offset; }
  // The stored bytes (not NUL-terminated for a Slice); null for Empty.
  const char* Bytes() const noexcept {
    if (offset >= 0) return static_cast<const VoxPrtLXMLBuffer*>(data)->chars + offset;
    if (offset == KindCode(kOwned)) return static_cast<const char*>(data) + kBlockHeader;
    return static_cast<const char*>(data);  // a Name, or null for Empty
  }

  // 1 when equal, else 0: s compared over exactly length bytes (-1: up to
  // its NUL), as strncmp compares them.
  int Equals(const char* s, int count) const noexcept;
  int Equals(const char* s) const noexcept { return Equals(s, -1); }
  // Equals(s, count) for a count of at least 1, inline for lookups that
  // compare one key with many texts. (No text holds a NUL, so comparing the
  // bytes is comparing as strncmp does.)
  int EqualsBytes(const char* s, int count) const noexcept {
    if (offset >= 0) {
      if (length != count) return 0;
      const char* const bytes = Bytes();
      if (count <= 8) {  // most names: compared here, without a call
        for (int index = 0; index < count; ++index) {
          if (bytes[index] != s[index]) return 0;
        }
        return 1;
      }
      // The first byte decides most mismatches, without a call.
      return bytes[0] == s[0] && std::memcmp(bytes, s, static_cast<std::size_t>(count)) == 0 ? 1 : 0;
    }
    return Equals(s, count);
  }
  int Equals(const VoxPrtLXMLTextView& other) const noexcept;
  // Whether the C string GetCharPtr gives (the bytes up to a NUL among
  // them) equals s, read in place: neither copies nor changes the text.
  bool EqualsAsCharPtr(const char* s) const noexcept;

  // Whether GetCharPtr would copy (and so change) this text.
  bool CopiesForCharPtr() const noexcept { return offset >= 0 && !SliceEndsInPlace(); }
  // What GetCharPtr gives for a text it would not copy, without a call and
  // without changing anything (a read in shared mode).
  const char* CharPtrInPlace() const noexcept { return IsEmpty() ? VoxPrtXMLEmptyString : Bytes(); }

  // One Write with the stored bytes (none for Empty). Returns 0.
  int WriteTo(VoxPrtXMLStream& stream) const;

  // Owned block layout: refCount, length, characters, NUL.
  static constexpr int kBlockHeader = 8;
  // Bytes an Owned block takes beyond its characters: the header, the NUL
  // and three spare bytes that keep the block a whole number of words.
  static constexpr std::size_t kBlockOverhead = kBlockHeader + 4;

  // The length of a C string as texts count it: one more than the longest
  // text for a string too long for any, so that it equals none.
  static int NameLength(const char* chars) noexcept {
    // A caller's names (the keys of lookups) are short: measured here, the
    // call to strlen would cost more than the loop.
    for (int index = 0; index < 16; ++index) {
      if (chars[index] == '\0') return index;
    }
    const std::size_t length = std::strlen(chars);
    return static_cast<int>(VoxPrtLXMLFitsText(length) ? length : kVoxPrtMaxTextLength + 1);
  }

 protected:
  static constexpr std::int32_t KindCode(Kind kind) noexcept { return -1 - kind; }
  // For a Slice: whether a NUL ends it in its buffer, for good.
  bool SliceEndsInPlace() const noexcept {
    const auto* buffer = static_cast<const VoxPrtLXMLBuffer*>(data);
    const std::size_t end = static_cast<std::size_t>(offset) + static_cast<std::size_t>(length);
    return buffer->slicesEndInPlace && buffer->chars[end] == '\0';
  }

  void* data;
  std::int32_t offset;  // a Slice's start; a negative kind code otherwise
  std::int32_t length;
};

class VoxPrtLXMLText : public VoxPrtLXMLTextView {
 public:
  constexpr VoxPrtLXMLText() noexcept = default;
  VoxPrtLXMLText(const VoxPrtLXMLText& other) noexcept : VoxPrtLXMLTextView(other) { TakeReference(); }
  VoxPrtLXMLText(VoxPrtLXMLText&& other) noexcept : VoxPrtLXMLTextView(other) { other.Clear(); }
  VoxPrtLXMLText& operator=(const VoxPrtLXMLText& other) noexcept {
    if (this != &other) {
      other.TakeReference();
      DropReference();
      data = other.data;
      offset = other.offset;
      length = other.length;
    }
    return *this;
  }
  VoxPrtLXMLText& operator=(VoxPrtLXMLText&& other) noexcept {
    if (this != &other) {
      DropReference();
      data = other.data;
      offset = other.offset;
      length = other.length;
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
  // The name interned in the process-wide pool, under the name lock. Throws
  // std::bad_alloc when the pool cannot grow or the name is too long.
  static VoxPrtLXMLText BuildFromName(const char* name);
  // An Owned copy of the first length bytes (-1: up to the NUL), copied as
  // strncpy does; Empty for a null pointer or a zero length. Throws
  // std::bad_alloc when the block cannot be had or the text is longer than
  // kVoxPrtMaxTextLength.
  static VoxPrtLXMLText BuildFromString(const char* chars, int length);
  // A slice of buffer, taking one reference; Empty (no reference) for length 0.
  static VoxPrtLXMLText BuildFromSlice(VoxPrtLXMLBuffer* buffer, int start, int count) noexcept {
    VoxPrtLXMLText text;
    if (count != 0) {
      buffer->AddRef();
      text.data = buffer;
      text.offset = start;
      text.length = count;
    }
    return text;
  }
  // Makes this text count bytes of buffer from start (Empty for count 0)
  // without taking its reference, for a reader that takes the references
  // of all its slices at once: made counts the slices that need one.
  void AssignSliceUnreferenced(VoxPrtLXMLBuffer* buffer, int start, int count, std::int64_t& made) noexcept {
    DropReference();
    if (count == 0) {
      Clear();
      return;
    }
    ++made;
    data = buffer;
    offset = start;
    length = count;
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
  }
  // A Name text over chars, neither copied nor interned: must not outlive
  // chars, which must not change meanwhile. A null pointer is the empty name.
  static VoxPrtLXMLText BuildFromPointer(const char* chars) noexcept {
    VoxPrtLXMLText text;
    if (!chars) chars = "";
    text.data = const_cast<char*>(chars);
    text.offset = KindCode(kName);
    text.length = NameLength(chars);
    return text;
  }

  // An owning copy of what view names: one more reference on its buffer or
  // block. The tree lock held, as for any copy of a text.
  static VoxPrtLXMLText Share(const VoxPrtLXMLTextView& view) noexcept {
    VoxPrtLXMLText text;
    static_cast<VoxPrtLXMLTextView&>(text) = view;
    text.TakeReference();
    return text;
  }
  // For an Owned text: hands over its block with its reference, and the text
  // becomes Empty. ReleaseOwnedBlock drops that reference.
  void* TakeOwnedBlock() noexcept {
    void* const block = data;
    Clear();
    return block;
  }
  // Makes the text Empty without dropping its reference: for a record that
  // has taken the reference over in a form of its own.
  void Forget() noexcept { Clear(); }
  static void ReleaseOwnedBlock(void* block) noexcept {
    if (--static_cast<std::int32_t*>(block)[0] == 0) std::free(block);
  }

  // A NUL-terminated view. A Slice that a NUL ends in its buffer (see
  // VoxPrtLXMLBuffer::slicesEndInPlace) is given as it stands; any other
  // Slice first turns itself into an Owned copy. Valid until the text is
  // assigned, released or destroyed. Throws std::bad_alloc when the copy
  // cannot be made; the text stays a slice.
  const char* GetCharPtr();
  // Whether this is an Owned text whose block some other text also holds.
  bool SharesBlock() const noexcept {
    return offset == KindCode(kOwned) && static_cast<const std::int32_t*>(data)[0] > 1;
  }
  // Drops the reference another text holds on this text's block, when that
  // text is freed without being destroyed (a tree freed whole). Only while
  // SharesBlock: this text keeps its own.
  void DropSharerReference() const noexcept { --static_cast<std::int32_t*>(data)[0]; }

 private:
  void TakeReference() const noexcept {
    if (offset >= 0) {
      static_cast<VoxPrtLXMLBuffer*>(data)->AddRef();
    } else if (offset == KindCode(kOwned)) {
      ++static_cast<std::int32_t*>(data)[0];
    }
  }
  void DropReference() noexcept {
    if (offset >= 0) {
      static_cast<VoxPrtLXMLBuffer*>(data)->Release();
    } else if (offset == KindCode(kOwned)) {
      ReleaseOwnedBlock(data);
    }
  }
  void Clear() noexcept {
    data = nullptr;
    offset = KindCode(kEmpty);
    length = 0;
  }
};

static_assert(sizeof(VoxPrtLXMLText) == 16, "texts are two words");

// The process-wide Empty text.
extern const VoxPrtLXMLText VoxPrtXMLEmptyText;

#endif
