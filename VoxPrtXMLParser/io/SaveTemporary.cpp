// VoxPrtLXMLSaveTemporary: private copies of new text, removable from a
// signal handler.
#include "SaveTemporary.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A slot goes free → busy (its owner fills it) → creating → staging ⇄
// guarding, and back through busy to free; a signal handler takes creating
// and staging slots (→ busy → removed). Busy means "someone is working on
// it": the handler skips it, an owner waits for the handler's few calls to
// end. The name is listed (creating) before the file is made, so that no
// moment passes between the file's appearance and its listing in which an
// interrupt would leave it behind.
enum SlotState : int { kFree, kBusy, kCreating, kStaging, kGuarding, kRemoved };

struct Slot {
  std::atomic<int> state{kFree};
  pid_t owner = 0;  // a child forked mid-save inherits the table, not the save
  int folder = -1;
  char name[112] = {};  // as VoxPrtLXMLSaveTemporary's
};

constexpr int kSlots = 64;  // saves running at once; more are simply not listed
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the table is used from signal handlers");

int Enlist(int folder, const char* name) {
  for (int index = 0; index < kSlots; ++index) {
    int expected = kFree;
    if (slots[index].state.compare_exchange_strong(expected, kBusy)) {
      slots[index].owner = getpid();
      slots[index].folder = folder;
      std::snprintf(slots[index].name, sizeof slots[index].name, "%s", name);
      slots[index].state.store(kCreating, std::memory_order_release);
      return index;
    }
  }
  return -1;
}

// Takes the slot back from whatever state it is in other than busy; returns
// that state (kRemoved: the handler unlinked the file).
int Claim(int index) {
  for (;;) {
    int state = slots[index].state.load();
    if (state == kBusy) {
      sched_yield();  // a handler on another thread is removing it
      continue;
    }
    if (slots[index].state.compare_exchange_weak(state, kBusy)) return state;
  }
}

bool SafeFolder(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info;
  const bool ok = fstat(folder, &info) == 0 &&
                  ((info.st_mode & S_ISVTX) || (info.st_uid == geteuid() && !(info.st_mode & 022)));
  close(folder);
  return ok;
}

}  // namespace

VoxPrtLXMLSaveTemporary::~VoxPrtLXMLSaveTemporary() {
  bool removed = false;
  if (slot_ >= 0) {
    removed = Claim(slot_) == kRemoved;
  }
  if (fd_ >= 0) close(fd_);
  if (named_ && !keep_ && !removed) unlinkat(folder_, name_, 0);
  if (slot_ >= 0) slots[slot_].state.store(kFree);
  if (folder_ >= 0) close(folder_);
}

int VoxPrtLXMLSaveTemporary::CreateBeside(int folder) { return Create(folder, ".voxprt-save-", ""); }

int VoxPrtLXMLSaveTemporary::CreateInTemporaryFolder(const char* targetName) {
  const char* path = secure_getenv("TMPDIR");
  if (!path || !*path || !SafeFolder(path)) path = "/tmp";
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return errno;
  char suffix[72];
  std::snprintf(suffix, sizeof suffix, "-%.64s", targetName);
  const int result = Create(folder, "voxprt-save-", suffix);
  close(folder);
  return result;
}

int VoxPrtLXMLSaveTemporary::Create(int folder, const char* prefix, const char* suffix) {
  if (folder_ >= 0) close(folder_);  // an earlier attempt's
  folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) return errno;
  static std::atomic<unsigned> sequence{0};
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto tick =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mixed =
        tick ^ (static_cast<unsigned long long>(getpid()) << 32) ^ (sequence.fetch_add(1) * 0x9e3779b9ULL);
    // Short beside the target, so that it fits wherever the target's own name does.
    std::snprintf(name_, sizeof name_, "%s%012llx%s.tmp", prefix, mixed & 0xffffffffffffULL, suffix);
    slot_ = Enlist(folder_, name_);  // -1 when the table is full: the file is then simply not listed
    fd_ = openat(folder_, name_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int error = fd_ >= 0 ? 0 : errno;
    if (slot_ >= 0) {
      if (Claim(slot_) == kRemoved) {
        // A handler took the name meanwhile, perhaps before the file was
        // made: the file made here goes too, and the save ends as one whose
        // copy the handler removed.
        if (fd_ >= 0) {
          unlinkat(folder_, name_, 0);
          close(fd_);
          fd_ = -1;
        }
        slots[slot_].state.store(kFree);
        slot_ = -1;
        return EINTR;
      }
      slots[slot_].state.store(fd_ >= 0 ? kStaging : kFree);
      if (fd_ < 0) slot_ = -1;
    }
    if (fd_ >= 0) {
      named_ = true;
      return 0;
    }
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

bool VoxPrtLXMLSaveTemporary::Guard() {
  if (slot_ < 0) return true;
  const int state = Claim(slot_);
  slots[slot_].state.store(state == kRemoved ? kRemoved : kGuarding);
  return state != kRemoved;
}

void VoxPrtLXMLSaveTemporary::Unguard() {
  if (slot_ < 0) return;
  const int state = Claim(slot_);
  slots[slot_].state.store(state == kGuarding ? kStaging : state);
}

int VoxPrtLXMLRemoveSaveTemporaries() {
  const int saved = errno;
  const pid_t self = getpid();
  int guarding = 0;
  for (Slot& slot : slots) {
    int expected = kStaging;
    if (slot.state.compare_exchange_strong(expected, kBusy) ||
        (expected == kCreating && slot.state.compare_exchange_strong(expected, kBusy))) {
      if (slot.owner != self) {
        slot.state.store(expected);
        continue;
      }
      // A creating slot's file may not exist yet (then this finds nothing,
      // and its owner removes the file it makes); its 48 random bits keep
      // the name from being anybody else's.
      unlinkat(slot.folder, slot.name, 0);
      slot.state.store(kRemoved);
    } else if (expected == kGuarding && slot.owner == self) {
      ++guarding;
    }
  }
  errno = saved;
  return guarding;
}
