// VoxPrtLXMLAttr: one attribute of an element, in a singly linked list; its
// two layouts, VoxPrtLXMLTextAttr (two whole texts) and VoxPrtLXMLSliceAttr
// (the reader's: offsets into the document text).
#ifndef VOXPRT_TREE_ATTRIBUTE_RECORD_H
#define VOXPRT_TREE_ATTRIBUTE_RECORD_H

#include <cstddef>
#include <cstdint>
#include <utility>

#include "TextValue.h"

// Arena chunks are this large and start on a multiple of it, so a record
// finds its chunk's header by masking its own address.
constexpr std::size_t kVoxPrtArenaChunkSize = 64 * 1024;

// The document text of the arena chunk that holds record: the first field of
// every chunk's header (ArenaChunk.h), set for the chunks of a reader's
// attribute arena.
inline const VoxPrtLXMLBuffer* VoxPrtLXMLChunkTextOf(const void* record) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(record) & ~(kVoxPrtArenaChunkSize - 1);
  return *reinterpret_cast<const VoxPrtLXMLBuffer* const*>(address);
}

// No virtual destructor: records are destroyed only through Destroy, which
// knows from bits of the record what it is and where its storage came from.
// The bits live in the low bits of the next link (records are
// pointer-aligned), which keeps a reader's record at three words.
class VoxPrtLXMLAttr {
 public:
  VoxPrtLXMLAttr(const VoxPrtLXMLAttr&) = delete;
  VoxPrtLXMLAttr& operator=(const VoxPrtLXMLAttr&) = delete;

  // Releases the texts and frees the record, wherever it was allocated.
  static void Destroy(VoxPrtLXMLAttr* attr) noexcept;

  // The next attribute of the element, or null.
  VoxPrtLXMLAttr* NextAttr() const noexcept { return reinterpret_cast<VoxPrtLXMLAttr*>(nextLink_ & ~kBits); }
  bool InArena() const noexcept { return (nextLink_ & kInArena) != 0; }
  // A VoxPrtLXMLSliceAttr (else a VoxPrtLXMLTextAttr).
  bool IsSliced() const noexcept { return (nextLink_ & kSliced) != 0; }
  // The texts, as views: valid while the record lives and its value is not
  // set (the tree lock held, as for any read of a record).
  inline VoxPrtLXMLTextView Name() const noexcept;
  inline VoxPrtLXMLTextView Value() const noexcept;

 protected:
  explicit VoxPrtLXMLAttr(std::uintptr_t bits) noexcept : nextLink_(bits) {}
  ~VoxPrtLXMLAttr() = default;

  static constexpr std::uintptr_t kInArena = 1;
  static constexpr std::uintptr_t kSliced = 2;
  // A VoxPrtLXMLSliceAttr whose value was set: an Owned block, not a slice.
  static constexpr std::uintptr_t kOwnedValue = 4;
  static constexpr std::uintptr_t kBits = 7;
  std::uintptr_t nextLink_;  // the next attribute, and the bits above

 private:
  // Links change through the element's door (VoxPrtLXMLNode) or, before the
  // record is published, through VoxPrtLXMLRecordBuilder.
  friend class VoxPrtLXMLNode;
  friend class VoxPrtLXMLRecordBuilder;
  void SetNextAttr(VoxPrtLXMLAttr* next) noexcept {
    nextLink_ = reinterpret_cast<std::uintptr_t>(next) | (nextLink_ & kBits);
  }
};

// The record of an attribute made by the API, a copy or a transform: two
// whole texts.
class VoxPrtLXMLTextAttr : public VoxPrtLXMLAttr {
 public:
  // Copies both texts (taking their references); links start null.
  VoxPrtLXMLTextAttr(const VoxPrtLXMLText& attrName, const VoxPrtLXMLText& attrValue)
      : VoxPrtLXMLAttr(0), name(attrName), value(attrValue) {}
  VoxPrtLXMLTextAttr(VoxPrtLXMLText&& attrName, VoxPrtLXMLText&& attrValue) noexcept
      : VoxPrtLXMLAttr(0), name(std::move(attrName)), value(std::move(attrValue)) {}

  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;

 protected:
  ~VoxPrtLXMLTextAttr() = default;  // texts release themselves

 private:
  friend class VoxPrtLXMLAttr;
  friend class VoxPrtLXMLArenaAttr;
  friend class VoxPrtLXMLNode;
  friend class VoxPrtLXMLRecordBuilder;
  VoxPrtLXMLText name;
  VoxPrtLXMLText value;
};

// The reader's record: name and value as offsets and lengths in the
// document text of the arena chunk it lives in (VoxPrtLXMLChunkTextOf), each
// holding one reference on that text when not empty, as a slice does. Its
// value, once set, is an Owned block instead (kOwnedValue); its name never
// changes. Three words, where two whole texts take five: a reader's tree
// writes, and a walk reads, that much less per attribute.
class VoxPrtLXMLSliceAttr : public VoxPrtLXMLAttr {
 public:
  VoxPrtLXMLTextView SliceName() const noexcept {
    return VoxPrtLXMLTextView::OfSlice(VoxPrtLXMLChunkTextOf(this), nameOffset_, nameLength_);
  }
  // Whether the name is the count bytes at key (count at least 1): the
  // length, kept in the record, decides most lookups without the text.
  bool NameEquals(const char* key, int count) const noexcept {
    if (nameLength_ != count) return false;
    const char* const bytes = VoxPrtLXMLChunkTextOf(this)->chars + nameOffset_;
    for (int index = 0; index < count; ++index) {
      if (bytes[index] != key[index]) return false;
    }
    return true;
  }
  // The value as a C string where it lies: the reader ends every value it
  // slices with a NUL in place, and a value that was set is an Owned block.
  const char* ValueInPlace() const noexcept {
    if (nextLink_ & kOwnedValue) {
      return static_cast<const char*>(OwnedValue()) + VoxPrtLXMLTextView::kBlockHeader;
    }
    if ((valueWord_ >> 32) == 0) return VoxPrtXMLEmptyString;
    return VoxPrtLXMLChunkTextOf(this)->chars + static_cast<std::int32_t>(valueWord_);
  }
  VoxPrtLXMLTextView SliceValue() const noexcept {
    if (nextLink_ & kOwnedValue) return VoxPrtLXMLTextView::OfOwnedBlock(OwnedValue());
    return VoxPrtLXMLTextView::OfSlice(VoxPrtLXMLChunkTextOf(this), static_cast<std::int32_t>(valueWord_),
                                       static_cast<std::int32_t>(valueWord_ >> 32));
  }

 protected:
  // Arena records only (VoxPrtLXMLArenaSliceAttr).
  VoxPrtLXMLSliceAttr(std::int32_t nameOffset, std::int32_t nameLength, std::int32_t valueOffset,
                      std::int32_t valueLength) noexcept
      : VoxPrtLXMLAttr(kInArena | kSliced),
        nameOffset_(nameOffset),
        nameLength_(nameLength),
        valueWord_(static_cast<std::uint32_t>(valueOffset) |
                   (static_cast<std::uint64_t>(static_cast<std::uint32_t>(valueLength)) << 32)) {}
  ~VoxPrtLXMLSliceAttr() = default;

 private:
  friend class VoxPrtLXMLAttr;
  friend class VoxPrtLXMLNode;
  void* OwnedValue() const noexcept {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(valueWord_));
  }
  // Releases what the texts hold: the document text's references of the
  // slices, the Owned block of a value that was set.
  void ReleaseTexts() noexcept;
  // The same for the value alone.
  void ReleaseValue() noexcept;
  // Makes value (Empty or Owned, taken over) the value, releasing the old one.
  void SetValue(VoxPrtLXMLText&& value) noexcept;

  std::int32_t nameOffset_;
  std::int32_t nameLength_;
  std::uint64_t valueWord_;  // the value's offset and length (high half), or its Owned block
};

inline VoxPrtLXMLTextView VoxPrtLXMLAttr::Name() const noexcept {
  if (IsSliced()) return static_cast<const VoxPrtLXMLSliceAttr*>(this)->SliceName();
  return static_cast<const VoxPrtLXMLTextAttr*>(this)->name;
}

inline VoxPrtLXMLTextView VoxPrtLXMLAttr::Value() const noexcept {
  if (IsSliced()) return static_cast<const VoxPrtLXMLSliceAttr*>(this)->SliceValue();
  return static_cast<const VoxPrtLXMLTextAttr*>(this)->value;
}

#endif
