// Factories, comparisons and materialisation of text values.
#include "TextValue.h"

#include "AllocationFailure.h"
#include "LibraryObjects.h"
#include "TextBlockStore.h"
#include "VoxPrtXMLStream.h"

// Builds text values from pooled names or from copied characters, compares them, and hands them
// out as C strings or to a stream. Which bytes are read and how depends on the kind: empty, name,
// owned block or slice. Comparisons take the stored length, except where a caller wants the C
// string view, which ends at the first NUL. A slice turns into an owned block only when a
// terminated pointer is asked for.
const char VoxPrtXMLEmptyString[1] = {'\0'};

VoxPrtLXMLText VoxPrtLXMLText::BuildFromName(const char* name) {
  // Checked before the name lock is taken, so an oversized name throws without touching the pool.
  if (name && !VoxPrtLXMLFitsText(std::strlen(name))) throw std::bad_array_new_length();
  const char* pooled;
  {
    VoxPrtCriticalSectionLocker hold(VoxPrtXMLNameLock);
    pooled = VoxPrtXMLNamePool.Intern(name);
  }
  return BuildFromPointer(pooled);
}

VoxPrtLXMLText VoxPrtLXMLText::BuildFromString(const char* chars, int count) {
  VoxPrtLXMLText text;
  if (!chars) return text;
  if (count < 0) {
    // Measured in full: a caller's text of 4 GiB + 3 bytes is not 3 bytes long.
    const std::size_t measured = std::strlen(chars);
    if (!VoxPrtLXMLFitsText(measured)) throw std::bad_array_new_length();
    count = static_cast<int>(measured);
  }
  if (count == 0) return text;
  if (!VoxPrtLXMLFitsText(static_cast<std::size_t>(count))) throw std::bad_array_new_length();
  auto* block = static_cast<char*>(VoxPrtLXMLMalloc(static_cast<std::size_t>(count) + kBlockOverhead));
  if (!block) throw std::bad_alloc();
  auto* header = reinterpret_cast<std::int32_t*>(block);
  header[0] = 1;
  header[1] = count;
  char* target = block + kBlockHeader;
  // strncpy semantics: a NUL inside the count ends the copy, the rest is NUL-filled.
  const void* nul = std::memchr(chars, '\0', static_cast<std::size_t>(count));
  std::size_t copied = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - chars)
                           : static_cast<std::size_t>(count);
  std::memcpy(target, chars, copied);
  // The + 1 is the terminator: for "ab\0cd" with count 5, copied is 2 and four bytes are cleared,
  // while the length stays 5.
  std::memset(target + copied, 0, static_cast<std::size_t>(count) - copied + 1);
  text.data = block;
  text.offset = KindCode(kOwned);
  text.length = count;
  return text;
}

int VoxPrtLXMLTextView::Equals(const char* s, int count) const noexcept {
  if (IsEmpty()) {
    // An empty text equals null, a zero count, or "" passed with count -1.
    if (!s || count == 0) return 1;
    return (count == -1 && s[0] == '\0') ? 1 : 0;
  }
  if (!s || count == 0) return 0;
  if (GetKind() == kName && count == -1) {
    return std::strcmp(static_cast<const char*>(data), s) == 0 ? 1 : 0;
  }
  if (count < 0) count = NameLength(s);
  if (length != count) return 0;
  return std::strncmp(Bytes(), s, static_cast<std::size_t>(count)) == 0 ? 1 : 0;
}

// Compares only up to the first NUL of the text: a 5-byte "ab\0cd" equals "ab". s must not be
// null.
bool VoxPrtLXMLTextView::EqualsAsCharPtr(const char* s) const noexcept {
  const char* const bytes = Bytes();
  if (!bytes) return s[0] == '\0';
  const void* nul = std::memchr(bytes, '\0', static_cast<std::size_t>(length));
  const std::size_t count = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes)
                                : static_cast<std::size_t>(length);
  // Equal over count bytes means s has at least count bytes before its NUL.
  return std::strncmp(bytes, s, count) == 0 && s[count] == '\0';
}

int VoxPrtLXMLTextView::Equals(const VoxPrtLXMLTextView& other) const noexcept {
  switch (GetKind()) {
    case kEmpty: return other.IsEmpty() ? 1 : 0;
    case kName:
      // An empty name equals the Empty text too.
      if (length == 0) return other.length == 0 ? 1 : 0;
      return other.Equals(static_cast<const char*>(data), length);
    default: return other.Equals(Bytes(), length);
  }
}

const char* VoxPrtLXMLText::GetCharPtr() {
  switch (GetKind()) {
    case kOwned: return Bytes();
    case kSlice: {
      if (SliceEndsInPlace()) return Bytes();
      // A slice becomes an owned copy at most once.
      VoxPrtLXMLText copy = BuildFromString(Bytes(), length);
      *this = std::move(copy);
      return IsEmpty() ? VoxPrtXMLEmptyString : Bytes();
    }
    case kName: return static_cast<const char*>(data);
    default: return VoxPrtXMLEmptyString;
  }
}

void VoxPrtLXMLBuffer::FreeChars(char* text, std::size_t capacity) noexcept {
  // A nonzero capacity marks a block of the text block store and must be the one the take
  // reported, since the store subtracts it from its bytes in use.
  if (capacity) {
    VoxPrtLXMLGiveTextBlock(text, capacity);
  } else {
    std::free(text);
  }
}

int VoxPrtLXMLTextView::WriteTo(VoxPrtXMLStream& stream) const {
  if (IsEmpty()) return 0;
  // The stored length is passed, so a NUL inside does not shorten what the stream is given.
  stream.Write(Bytes(), length);
  return 0;
}
