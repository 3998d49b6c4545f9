// VoxPrtXMLParser::LoadFromFile and BuildFromBuffer: the document buffer, the
// pseudo-root, the scan and the choice of the result element.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationFailure.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "Reader.h"
#include "RecordBuilder.h"
#include "RecordGroup.h"
#include "TextBlockStore.h"
#include "TextCopy.h"
#include "VoxPrtXMLParser.h"

namespace {

// A block for a document text of bytes bytes and the scan's padding after
// them; capacity gets what VoxPrtLXMLBuffer::FreeChars must be given to free
// it (0: the C allocator). Large texts get a block of the text block store:
// huge pages that later reads reuse, since faulting in fresh pages costs
// several times more than the read itself writes.
char* AllocateDocument(std::size_t bytes, std::size_t& capacity) {
  bytes += kVoxPrtScanPadding;
  capacity = 0;
  if (bytes < kVoxPrtTextBlockFrom) return static_cast<char*>(VoxPrtLXMLMalloc(bytes));
  return VoxPrtLXMLTakeTextBlock(bytes, capacity);
}

// A text longer than known bytes, whose length this finds: copied into the
// largest block the store keeps while its end is looked for, which reads the
// caller's text once (strlen and then memcpy read it twice, from memory,
// when it is larger than the caches). Returns the copy, NUL-terminated, with
// its capacity; or null, with the length alone, when the store keeps no
// block, or none large enough, or one more than twice the size the text
// needs (a block must not pin memory a smaller text does not use): the
// caller then copies the text into memory of its own size.
char* CopyLongText(const char* text, std::size_t known, std::size_t& length, std::size_t& capacity) noexcept {
  char* block = VoxPrtLXMLTakeLargestTextBlock(capacity);
  if (block) {
    const std::size_t room = capacity - kVoxPrtScanPadding;
    const std::int64_t found = VoxPrtLXMLCopyUntilNul(block, text, room);
    if (found >= 0) {
      length = static_cast<std::size_t>(found);
      if (capacity / 2 < length + 1 + kVoxPrtScanPadding) return block;
    } else {
      length = room + std::strlen(text + room);
    }
    VoxPrtLXMLGiveTextBlock(block, capacity);
  } else {
    length = known + std::strlen(text + known);
  }
  capacity = 0;
  return nullptr;
}

// Scans chars (NUL at length; taken over, freed as FreeChars frees a block of
// capacity) and returns the first
// child of the first top-level element, detached, or the null handle. When
// memory runs out part-way, whatever was built is freed and the result is
// the null handle: nothing is thrown to the caller.
VoxPrtXMLNode ReadDocument(char* chars, std::size_t capacity, std::int64_t length) {
  VoxPrtLXMLBuffer* buffer = nullptr;
  VoxPrtLXMLNode* root = nullptr;
  // The group outlives this call while chunks of the tree hold it; declared
  // before the arenas, so that it is still there when they close.
  VoxPrtLXMLRecordGroup* group = nullptr;
  VoxPrtLXMLRecordArena elementArena;
  VoxPrtLXMLRecordArena attributeArena;
  bool complete = false;
  try {
    group = new VoxPrtLXMLRecordGroup();
    elementArena.SetGroup(group, true);
    attributeArena.SetGroup(group, false);
    buffer = new VoxPrtLXMLBuffer(chars, capacity);
    elementArena.SetText(buffer);  // the element and attribute records are slices of it
    attributeArena.SetText(buffer);
    root = new VoxPrtLXMLTextNode(VoxPrtLXMLText::BuildFromName("XML"));
    VoxPrtLXMLScan(root, buffer, length, elementArena, attributeArena);
    complete = true;
  } catch (const std::bad_alloc&) {
    if (!buffer) VoxPrtLXMLBuffer::FreeChars(chars, capacity);
    VoxPrtLXMLNoteAllocationFailure();
  }

  VoxPrtXMLNode result;
  VoxPrtLXMLNode* first = nullptr;
  // Nothing but this thread knows the document yet: its own hold excludes
  // whoever could reach it (nobody), and no other document waits for it.
  // Without a group (no memory for one) this is the exclusive lock.
  const VoxPrtLXMLDocumentOperationLock hold(VoxPrtLXMLRecordGroup::DomainOf(group));
  if (complete) {
    VoxPrtLXMLNode* top = root->NotifyAndGetFirstNode();
    first = top ? top->NotifyAndGetFirstNode() : nullptr;
    if (first) {
      result = VoxPrtXMLNode(first);
      top->UnlinkNode(first);
      // Its siblings die with the rest: leave no links to them.
      VoxPrtLXMLRecordBuilder::ClearSiblingLinks(first);
    }
  }
  // The rest of the document dies before the arenas close, so that the
  // chunks they hand to the group are those the tree still uses. From here
  // on the chunks are freed as their records die, under the tree lock.
  if (root) root->ReleaseUnseen();
  elementArena.Close();
  attributeArena.Close();
  VoxPrtLXMLRecordArena::NoteRead(elementArena.ChunksTaken() + attributeArena.ChunksTaken());
  if (group) {
    group->Seal(first, buffer);
    group->ReleaseByReader();
  }
  if (buffer) buffer->Release();
  return result;
}

// Reads the whole stream into one block (NUL-terminated, with the scan's
// padding; freed as FreeChars frees a block of blockCapacity). The block
// grows by chunks of 1024, 2048, 4096... bytes, unless the size is known up
// front.
// Stops at the end of the file, at the first NUL read (the text ends
// there), or on failure. Returns null on failure or when nothing was read.
// Reads with the descriptor's own calls: a stream object costs more to set
// up (its locale) than reading a small file does.
char* ReadWhole(int fd, std::int64_t knownSize, std::int64_t& textLength,
                std::size_t& blockCapacity) noexcept {
  std::size_t capacity = 0;
  std::size_t have = 0;
  std::size_t chunk = 1024;
  char* block = nullptr;
  blockCapacity = 0;
  if (knownSize > 0 && knownSize <= kVoxPrtMaxDocumentLength) {
    // Room for the NUL and one byte more, so the end is seen by the first read.
    capacity = static_cast<std::size_t>(knownSize) + 2;
    block = AllocateDocument(capacity, blockCapacity);
    if (!block) return nullptr;
  }
  bool failed = false;
  bool sawNul = false;
  for (;;) {
    if (have + 1 >= capacity) {
      const std::size_t grown = have + chunk + 1;
      chunk *= 2;
      char* moved;
      if (blockCapacity) {
        // The file grew since its size was read: a block of the store cannot
        // be reallocated, so the text moves to the C allocator.
        moved = static_cast<char*>(VoxPrtLXMLMalloc(grown + kVoxPrtScanPadding));
        if (moved) {
          std::memcpy(moved, block, have);
          VoxPrtLXMLBuffer::FreeChars(block, blockCapacity);
          blockCapacity = 0;
        }
      } else {
        moved = static_cast<char*>(VoxPrtLXMLRealloc(block, grown + kVoxPrtScanPadding));
      }
      if (!moved) {
        failed = true;
        break;
      }
      block = moved;
      capacity = grown;
    }
    // At most a mebibyte per read, so that a NUL early in a large file
    // stops the reading there.
    constexpr std::size_t kPiece = 1u << 20;
    const std::size_t room = capacity - 1 - have;
    const ssize_t read = ::read(fd, block + have, room < kPiece ? room : kPiece);
    if (read < 0) {
      if (errno == EINTR) continue;
      failed = true;
      break;
    }
    const auto got = static_cast<std::size_t>(read);
    const void* nul = std::memchr(block + have, '\0', got);
    if (nul) {
      have = static_cast<std::size_t>(static_cast<const char*>(nul) - block);
      sawNul = true;
    } else {
      have += got;
    }
    block[have] = '\0';
    if (sawNul || got == 0) break;
    if (have > static_cast<std::size_t>(kVoxPrtMaxDocumentLength)) {
      failed = true;  // too long to index
      break;
    }
  }
  if (failed || (have == 0 && !sawNul)) {
    VoxPrtLXMLBuffer::FreeChars(block, blockCapacity);
    return nullptr;
  }
  std::memset(block + have + 1, 0, kVoxPrtScanPadding);
  textLength = static_cast<std::int64_t>(have);
  return block;
}

}  // namespace

// Both read without the tree lock; ReadDocument takes it once the text is
// scanned.
VoxPrtXMLNode VoxPrtXMLParser::LoadFromFile(const char* path) {
  return VoxPrtLXMLFailuresGive(VoxPrtXMLNode(), [path] {
    if (!path) return VoxPrtXMLNode();
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return VoxPrtXMLNode();
    struct stat info;
    std::int64_t length = 0;
    std::size_t capacity = 0;
    char* chars = nullptr;
    if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) {
      const std::int64_t knownSize = S_ISREG(info.st_mode) ? static_cast<std::int64_t>(info.st_size) : 0;
      chars = ReadWhole(fd, knownSize, length, capacity);
    }
    close(fd);
    if (!chars) return VoxPrtXMLNode();
    return ReadDocument(chars, capacity, length);
  });
}

VoxPrtXMLNode VoxPrtXMLParser::BuildFromBuffer(const char* text) {
  return VoxPrtLXMLFailuresGive(VoxPrtXMLNode(), [text] {
    if (!text) return VoxPrtXMLNode();
    std::size_t length;
    std::size_t capacity = 0;
    char* chars = nullptr;
    // Most texts end within the first bytes; a longer one may be large, and
    // is then read once, by the copy that finds its end.
    constexpr std::size_t kShortText = 64 * 1024;
    if (const void* nul = std::memchr(text, '\0', kShortText)) {
      length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    } else {
      chars = CopyLongText(text, kShortText, length, capacity);
    }
    if (length > static_cast<std::size_t>(kVoxPrtMaxDocumentLength)) {
      VoxPrtLXMLBuffer::FreeChars(chars, capacity);
      return VoxPrtXMLNode();
    }
    if (!chars) {
      chars = AllocateDocument(length + 1, capacity);
      if (!chars) return VoxPrtXMLNode();
      std::memcpy(chars, text, length + 1);
    }
    std::memset(chars + length + 1, 0, kVoxPrtScanPadding);
    return ReadDocument(chars, capacity, static_cast<std::int64_t>(length));
  });
}
