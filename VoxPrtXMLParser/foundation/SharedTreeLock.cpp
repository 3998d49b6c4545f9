// The tree lock's shared mode: the readers' slots and the exclusive wait.
#include "SharedTreeLock.h"

#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "SpinPause.h"

namespace {

// Threads beyond this many that read at once take the lock exclusively for
// their reads; slots of threads that ended are used again.
constexpr std::uint32_t kSlots = 256;

VoxPrtLXMLReaderSlot slots[kSlots];
// Slots ever handed out: the exclusive wait looks at these.
alignas(64) std::atomic<std::uint32_t> slotsUsed{0};
std::mutex slotsLock;
std::uint32_t freeSlots[kSlots];  // given back by threads that ended
std::uint32_t freeCount = 0;

thread_local bool threadSlotTried __attribute__((tls_model("initial-exec"))) = false;

// One round of an exclusive holder's wait for a reader: spinning, then
// yielding, then sleeping 20 microseconds at a time (a reader may be
// producing a whole save's text).
void Backoff(int spins) {
  if (spins < 4096) {
    VoxPrtLXMLSpinPause();
  } else if (spins < 4096 + 64) {
    sched_yield();
  } else {
    const timespec pause = {0, 20000};
    nanosleep(&pause, nullptr);
  }
}

// Roughly 50 microseconds of watching a pending flag, enough for the short
// exclusive operations (an edit, a free, the end of a read); beyond that
// the holder is a long one and the waiter queues on its section.
constexpr int kPatience = 2048;

// Whether the process-wide exclusive holder, or the holder of the stripe of
// domain (if any), is pending.
bool Pending(const void* domain, std::uint32_t stripe) noexcept {
  return VoxPrtLXMLExclusivePending.load(std::memory_order_seq_cst) != 0 ||
         (domain && VoxPrtLXMLDomainPending[stripe].pending.load(std::memory_order_seq_cst) != 0);
}

// Gives the slot back when its thread ends.
struct SlotReturn {
  ~SlotReturn() {
    if (!VoxPrtLXMLThreadSlot) return;
    const std::lock_guard<std::mutex> hold(slotsLock);
    freeSlots[freeCount++] = static_cast<std::uint32_t>(VoxPrtLXMLThreadSlot - slots);
    VoxPrtLXMLThreadSlot = nullptr;
  }
};

VoxPrtLXMLReaderSlot* ClaimSlot() noexcept {
  threadSlotTried = true;
  {
    const std::lock_guard<std::mutex> hold(slotsLock);
    if (freeCount != 0) {
      VoxPrtLXMLThreadSlot = &slots[freeSlots[--freeCount]];
    } else {
      const std::uint32_t used = slotsUsed.load(std::memory_order_relaxed);
      if (used == kSlots) return nullptr;
      VoxPrtLXMLThreadSlot = &slots[used];
      // Published before the slot is first marked: an exclusive holder that
      // does not see the new count cannot miss a reader, since that reader
      // then sees its pending flag.
      slotsUsed.store(used + 1, std::memory_order_seq_cst);
    }
  }
  static thread_local SlotReturn giveBack;
  (void)giveBack;
  return VoxPrtLXMLThreadSlot;
}

}  // namespace

alignas(64) std::atomic<std::uint32_t> VoxPrtLXMLExclusivePending{0};

__thread VoxPrtLXMLReaderSlot* VoxPrtLXMLThreadSlot __attribute__((tls_model("initial-exec"))) = nullptr;

VoxPrtLXMLReaderSlot* VoxPrtLXMLClaimThreadSlot() noexcept { return threadSlotTried ? nullptr : ClaimSlot(); }

void VoxPrtLXMLBeginExclusive() noexcept {
  VoxPrtLXMLReaderSlot* const own = VoxPrtLXMLThreadSlot;
#ifndef NDEBUG
  // A shared holder that took the lock exclusively would wait for itself
  // (or for another such holder) for ever.
  if (own && own->word.load(std::memory_order_relaxed) != 0) {
    std::fputs("VoxPrtXMLParser: the tree lock taken exclusively inside shared mode\n", stderr);
    std::abort();
  }
#endif
  VoxPrtLXMLExclusivePending.store(1, std::memory_order_seq_cst);
  const std::uint32_t used = slotsUsed.load(std::memory_order_seq_cst);
  for (std::uint32_t index = 0; index < used; ++index) {
    VoxPrtLXMLReaderSlot& slot = slots[index];
    if (&slot == own) continue;
    // Shared holders run no caller code; most reads are short, but a save
    // produces its whole text in shared mode, so a long wait sleeps.
    for (int spins = 0; slot.word.load(std::memory_order_seq_cst) != 0; ++spins) Backoff(spins);
  }
}

bool VoxPrtXMLTreeSharedHolder::WaitShared(std::uintptr_t word, const void* domain) noexcept {
  const std::uint32_t stripe = domain ? VoxPrtLXMLDomainStripe(domain) : 0;
  for (int round = 0; round < 4; ++round) {
    slot_->word.store(0, std::memory_order_release);
    int spins = 0;
    while (Pending(domain, stripe)) {
      if (++spins > kPatience) {
        // A document's holder that stays long (a large tree freed record by
        // record) is waited for in its stripe's queue: the process-wide
        // lock would stop every other document's readers too.
        if (VoxPrtLXMLExclusivePending.load(std::memory_order_relaxed) != 0) return false;
        VoxPrtCriticalSection& section = VoxPrtLXMLDomainSection(stripe);
        section.Enter();
        section.Leave();
        spins = 0;
      }
      VoxPrtLXMLSpinPause();
    }
    slot_->word.exchange(word, std::memory_order_seq_cst);
    if (!Pending(domain, stripe)) return true;
  }
  slot_->word.store(0, std::memory_order_release);
  return false;
}

bool VoxPrtLXMLTreeLockSharedByCaller() noexcept {
  if (VoxPrtXMLTreeLock.HeldByCaller()) return true;
  return VoxPrtLXMLThreadSlot && VoxPrtLXMLThreadSlot->word.load(std::memory_order_relaxed) != 0;
}

// ---- documents' exclusive holds ----

VoxPrtLXMLDomainFlag VoxPrtLXMLDomainPending[kVoxPrtLXMLDomainStripes];

__thread const void* VoxPrtLXMLHeldDomain __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// Nested holds of VoxPrtLXMLHeldDomain by this thread.
__thread std::uint32_t heldDomainDepth __attribute__((tls_model("initial-exec"))) = 0;

#ifndef NDEBUG
[[noreturn]] void HoldMisused(const char* what) {
  std::fprintf(stderr, "VoxPrtXMLParser: %s\n", what);
  std::abort();
}
#endif

}  // namespace

VoxPrtCriticalSection& VoxPrtLXMLDomainSection(std::uint32_t stripe) noexcept {
  // Never destroyed: trees may be freed during static destruction.
  static auto* sections = new VoxPrtCriticalSection[kVoxPrtLXMLDomainStripes];
  return sections[stripe];
}

VoxPrtXMLDomainLockHolder::VoxPrtXMLDomainLockHolder(VoxPrtLXMLDomain domain) {
  if (VoxPrtXMLTreeLock.HeldByCaller()) return;  // already excludes everybody
  if (domain.key && VoxPrtLXMLHeldDomain == domain.key) {
    mode_ = Mode::kNested;
    ++heldDomainDepth;
    return;
  }
  VoxPrtLXMLReaderSlot* const slot = VoxPrtLXMLThisThreadSlot();
#ifndef NDEBUG
  // Either would wait for this thread's own slot, or deadlock with another
  // document's holder that waits for it.
  if (VoxPrtLXMLHeldDomain) HoldMisused("a document's hold taken inside another's");
  if (slot && slot->word.load(std::memory_order_relaxed) != 0) {
    HoldMisused("a document's hold taken inside shared mode");
  }
#endif
  if (domain.key && slot && slot->word.load(std::memory_order_relaxed) == 0 &&
      !domain.mixed->load(std::memory_order_relaxed)) {
    TakeDocument(domain.key, slot);
    // Mixing happens only under the exclusive lock, which nobody holds
    // now: what is read here stays true until this hold ends.
    if (!domain.mixed->load(std::memory_order_relaxed)) return;
    LeaveDocument();
  }
  mode_ = Mode::kExclusive;
  VoxPrtXMLTreeLock.Enter();
  VoxPrtLXMLBeginExclusive();
}

void VoxPrtXMLDomainLockHolder::TakeDocument(const void* key, VoxPrtLXMLReaderSlot* slot) noexcept {
  const std::uint32_t stripe = VoxPrtLXMLDomainStripe(key);
  VoxPrtLXMLDomainSection(stripe).Enter();
  const std::uintptr_t word = VoxPrtLXMLDomainWord(key);
  for (;;) {
    slot->word.exchange(word, std::memory_order_seq_cst);
    if (VoxPrtLXMLExclusivePending.load(std::memory_order_seq_cst) == 0) break;
    // The process-wide holder goes first; a long one is waited for in its
    // queue. (The stripe's section is taken before the tree lock's, never
    // after: the process-wide holder takes no stripe.)
    slot->word.store(0, std::memory_order_release);
    for (int spins = 0; VoxPrtLXMLExclusivePending.load(std::memory_order_relaxed) != 0;) {
      if (++spins > kPatience) {
        VoxPrtXMLTreeLock.Enter();
        VoxPrtXMLTreeLock.Leave();
        spins = 0;
      }
      VoxPrtLXMLSpinPause();
    }
  }
  VoxPrtLXMLDomainPending[stripe].pending.store(1, std::memory_order_seq_cst);
  VoxPrtLXMLHeldDomain = key;
  heldDomainDepth = 1;
  mode_ = Mode::kDocument;
  key_ = key;
  slot_ = slot;
  // Readers of this document, and of elements of none, finish first; those
  // of other documents go on, and stand back if they turn to this one.
  const std::uint32_t used = slotsUsed.load(std::memory_order_seq_cst);
  for (std::uint32_t index = 0; index < used; ++index) {
    VoxPrtLXMLReaderSlot& other = slots[index];
    if (&other == slot) continue;
    for (int spins = 0;; ++spins) {
      const std::uintptr_t seen = other.word.load(std::memory_order_seq_cst);
      if (seen != word && seen != kVoxPrtLXMLAnyDomain) break;
      Backoff(spins);
    }
  }
}

void VoxPrtXMLDomainLockHolder::LeaveDocument() noexcept {
  const std::uint32_t stripe = VoxPrtLXMLDomainStripe(key_);
  VoxPrtLXMLDomainPending[stripe].pending.store(0, std::memory_order_release);
  VoxPrtLXMLHeldDomain = nullptr;
  heldDomainDepth = 0;
  slot_->word.store(0, std::memory_order_release);
  VoxPrtLXMLDomainSection(stripe).Leave();
}

VoxPrtXMLDomainLockHolder::~VoxPrtXMLDomainLockHolder() {
  switch (mode_) {
    case Mode::kAlreadyExclusive:
      return;
    case Mode::kNested:
      --heldDomainDepth;
      return;
    case Mode::kDocument:
      LeaveDocument();
      return;
    case Mode::kExclusive:
      VoxPrtLXMLEndExclusive();
      VoxPrtXMLTreeLock.Leave();
      return;
  }
}
