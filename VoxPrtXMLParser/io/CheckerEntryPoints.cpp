// VoxPrtXMLChecker: the departures of the last check, kept in one C-allocated array.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationFailure.h"
#include "DocumentChecker.h"
#include "Reader.h"
#include "VoxPrtXMLChecker.h"

namespace {

// Runs the document checker over a string, a byte range or a whole file, and gathers what it
// reports in an array the object owns. CheckFile reads its file into memory, and each entry point
// then hands its bytes to Run. Run clears the old results and passes Keep as the sink with a
// KeepLimit as context, so departures are appended until the limit is met. A new check or an
// assignment frees the array, which invalidates pointers from GetDeparture.
struct KeepLimit {
  VoxPrtXMLChecker* checker;
  int most;
};

}  // namespace

VoxPrtXMLChecker::VoxPrtXMLChecker(const VoxPrtXMLChecker& other) : VoxPrtXMLChecker() { *this = other; }

VoxPrtXMLChecker& VoxPrtXMLChecker::operator=(const VoxPrtXMLChecker& other) {
  if (this == &other) return *this;
  Clear();
  // stopped_ needs no copy here: Keep sets it only after at least one departure is kept.
  if (other.count_ == 0) return *this;
  const std::size_t bytes = sizeof(VoxPrtXMLDeparture) * static_cast<std::size_t>(other.count_);
  departures_ = static_cast<VoxPrtXMLDeparture*>(VoxPrtLXMLMalloc(bytes));
  if (!departures_) {
    VoxPrtLXMLNoteAllocationFailure();
    return *this;
  }
  // The byte copy shares the kind pointers, since Keep stores the pointer and not the text.
  std::memcpy(departures_, other.departures_, bytes);
  count_ = capacity_ = other.count_;
  stopped_ = other.stopped_;
  return *this;
}

VoxPrtXMLChecker::~VoxPrtXMLChecker() { std::free(departures_); }

void VoxPrtXMLChecker::Clear() {
  std::free(departures_);
  departures_ = nullptr;
  count_ = capacity_ = 0;
  stopped_ = 0;
}

const VoxPrtXMLDeparture* VoxPrtXMLChecker::GetDeparture(int index) const {
  return index >= 0 && index < count_ ? &departures_[index] : nullptr;
}

bool VoxPrtXMLChecker::Keep(void* context, std::int64_t offset, long line, long column, const char* kind,
                            VoxPrtXMLDepartureClass departureClass, const char* message) {
  auto* limit = static_cast<KeepLimit*>(context);
  VoxPrtXMLChecker& self = *limit->checker;
  // With most at 2, the third departure sets stopped_; a text with exactly two leaves it 0.
  if (self.count_ == limit->most) {  // one more than is kept: the check stops short of the end
    self.stopped_ = 1;
    return false;
  }
  if (self.count_ == self.capacity_) {
    // With most at 20 the capacity goes 8, 16, 20; comparing with half of most keeps the doubling
    // from overflowing.
    const int grown =
        self.capacity_ ? (self.capacity_ < limit->most / 2 ? self.capacity_ * 2 : limit->most) : 8;
    void* moved =
        VoxPrtLXMLRealloc(self.departures_, sizeof(VoxPrtXMLDeparture) * static_cast<std::size_t>(grown));
    // A failed realloc leaves the old block in departures_, so the Clear in Run's handler still
    // frees it.
    if (!moved) throw std::bad_alloc();
    self.departures_ = static_cast<VoxPrtXMLDeparture*>(moved);
    self.capacity_ = grown;
  }
  VoxPrtXMLDeparture& kept = self.departures_[self.count_++];
  kept.offset = offset;
  kept.line = line;
  kept.column = column;
  kept.kind = kind;
  kept.departureClass = departureClass;
  std::snprintf(kept.message, sizeof kept.message, "%s", message);
  return true;
}

int VoxPrtXMLChecker::Run(const char* data, std::size_t length, int maxDepartures) {
  Clear();
  if (maxDepartures < 1) return 0;
  KeepLimit limit{this, maxDepartures};
  try {
    VoxPrtLXMLCheckDocument(data, length, &VoxPrtXMLChecker::Keep, &limit);
  } catch (const std::bad_alloc&) {
    // Departures kept so far are discarded, so -1 never comes with a partial list.
    Clear();
    VoxPrtLXMLNoteAllocationFailure();
    return -1;
  }
  return count_;
}

int VoxPrtXMLChecker::Check(const char* text, int maxDepartures) {
  if (!text) {
    Clear();
    return 0;
  }
  return Run(text, std::strlen(text), maxDepartures);
}

int VoxPrtXMLChecker::CheckBytes(const char* data, std::size_t length, int maxDepartures) {
  // Null data is checked as an empty text, which reports the missing root, whereas Check returns 0
  // for null.
  return Run(data, data ? length : 0, maxDepartures);
}

int VoxPrtXMLChecker::CheckFile(const char* path, int maxDepartures) {
  Clear();
  if (!path) return -1;
  struct stat info;
  if (stat(path, &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  if (S_ISREG(info.st_mode) && info.st_size > kVoxPrtMaxDocumentLength) return -1;  // as the reader
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return -1;
  // Read whole, as the reader does, growing geometrically for files of unknown size.
  std::size_t capacity =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  std::size_t have = 0;
  char* block = static_cast<char*>(VoxPrtLXMLMalloc(capacity));
  bool failed = block == nullptr;
  bool outOfMemory = failed;
  while (!failed) {
    // Growing must come before the read: a full block would request 0 bytes, and the 0 returned
    // would pass for the end of the file.
    if (have == capacity) {
      if (capacity > static_cast<std::size_t>(kVoxPrtMaxDocumentLength)) {
        failed = true;
        break;
      }
      char* moved = static_cast<char*>(VoxPrtLXMLRealloc(block, capacity * 2));
      if (!moved) {
        failed = outOfMemory = true;
        break;
      }
      block = moved;
      capacity *= 2;
    }
    const std::size_t got = std::fread(block + have, 1, capacity - have, file);
    have += got;
    // Zero bytes can mean the end or a read error; only ferror tells them apart.
    if (got == 0) {
      failed = std::ferror(file) != 0;
      break;
    }
  }
  std::fclose(file);
  if (failed) {
    std::free(block);
    if (outOfMemory) VoxPrtLXMLNoteAllocationFailure();
    return -1;
  }
  const int result = Run(block, have, maxDepartures);
  std::free(block);
  return result;
}
