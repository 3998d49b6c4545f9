// The tree lock's shared mode: read-only operations of several threads run
// at once, while an exclusive holder of the tree lock runs alone.
#ifndef VOXPRT_FOUNDATION_SHARED_TREE_LOCK_H
#define VOXPRT_FOUNDATION_SHARED_TREE_LOCK_H

#include <atomic>
#include <cstdint>

#include "VoxPrtCriticalSection.h"
#include "VoxPrtThreadAnnotations.h"

extern VoxPrtCriticalSection VoxPrtXMLTreeLock;

// Each thread has a slot of its own, on a cache line no other thread
// writes. A shared holder marks its slot (one exchange, which orders it
// before the read of the pending flag) and goes ahead when no exclusive
// holder is pending; an exclusive holder takes the tree lock's section,
// raises the pending flag and waits until every other slot is clear. So a
// shared acquisition costs one atomic exchange on a line of the thread's
// own and its release a plain store, and readers never write a line that
// another reader reads.
//
// A shared holder must not take the lock exclusively (its own slot would
// never clear for the exclusive wait of another thread), run caller code or
// change records; an exclusive holder may enter shared mode again (it
// already excludes everybody). Shared holds are short, but for one: a save
// to a file while no element has a listener produces its text in shared
// mode.
struct alignas(64) VoxPrtLXMLReaderSlot {
  // 0 while the owner holds nothing; otherwise what it reads or holds: a
  // document's domain word (VoxPrtLXMLDomainWord) or kVoxPrtLXMLAnyDomain.
  // Written by the owner, read by exclusive holders.
  // Nested entries of the owner (a read inside a document's hold) find it
  // set and leave it to the outermost one.
  std::atomic<std::uintptr_t> word{0};
};

// A document as the lock sees it. key: the document's address (at least
// 2-aligned; null for elements that belong to no document, which take the
// process-wide lock for everything). mixed: set, only under the exclusive
// lock and never cleared, once the document's elements can be reached from
// elsewhere (records linked in from another tree or out into one) or have
// listeners; such a document is changed under the exclusive lock only.
struct VoxPrtLXMLDomain {
  const void* key;
  const std::atomic<bool>* mixed;
};

// A slot's word for a read or hold of domain key: kVoxPrtLXMLAnyDomain for
// elements of no document, which excludes every document's holder.
constexpr std::uintptr_t kVoxPrtLXMLAnyDomain = 1;
inline std::uintptr_t VoxPrtLXMLDomainWord(const void* key) noexcept {
  return reinterpret_cast<std::uintptr_t>(key) | kVoxPrtLXMLAnyDomain;
}

// Documents' exclusive holders are serialized per stripe (a hash of the
// key): each stripe has a section and a pending flag that readers of the
// stripe's documents check after marking their slot, as they check
// VoxPrtLXMLExclusivePending.
constexpr std::uint32_t kVoxPrtLXMLDomainStripes = 256;
struct alignas(64) VoxPrtLXMLDomainFlag {
  std::atomic<std::uint32_t> pending{0};
};
extern VoxPrtLXMLDomainFlag VoxPrtLXMLDomainPending[kVoxPrtLXMLDomainStripes];
inline std::uint32_t VoxPrtLXMLDomainStripe(const void* key) noexcept {
  // Keys are heap objects, and threads that read alike allocate theirs at
  // the same offsets of their own allocator arenas: the low bits of their
  // documents' keys agree, the high ones differ. The stripe is the top bits
  // of the whole address times a constant of mixed bits (no document, null,
  // gives stripe 0).
  static_assert(kVoxPrtLXMLDomainStripes == 256, "the stripe is the top eight bits");
  return static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key)) * 0x9e3779b97f4a7c15ull) >> 56);
}
VoxPrtCriticalSection& VoxPrtLXMLDomainSection(std::uint32_t stripe) noexcept;

// The domain the calling thread holds exclusively (VoxPrtXMLDomainLockHolder),
// or null.
extern __thread const void* VoxPrtLXMLHeldDomain __attribute__((tls_model("initial-exec")));

// Set while a thread holds the tree lock exclusively, or is about to.
extern std::atomic<std::uint32_t> VoxPrtLXMLExclusivePending;

// The calling thread's slot once it has one (initial-exec: one instruction
// to read), and the claim of one.
extern __thread VoxPrtLXMLReaderSlot* VoxPrtLXMLThreadSlot __attribute__((tls_model("initial-exec")));
VoxPrtLXMLReaderSlot* VoxPrtLXMLClaimThreadSlot() noexcept;

// The calling thread's slot, or null when every slot is taken (the thread
// then takes the lock exclusively for reads too).
inline VoxPrtLXMLReaderSlot* VoxPrtLXMLThisThreadSlot() noexcept {
  VoxPrtLXMLReaderSlot* const slot = VoxPrtLXMLThreadSlot;
  return slot ? slot : VoxPrtLXMLClaimThreadSlot();
}

// Exclusive side: called right after a first Enter of the section, and
// right before its last Leave.
void VoxPrtLXMLBeginExclusive() noexcept;
inline void VoxPrtLXMLEndExclusive() noexcept {
  VoxPrtLXMLExclusivePending.store(0, std::memory_order_release);
}

// Whether the calling thread holds the tree lock in shared mode, for a
// document, or exclusively.
bool VoxPrtLXMLTreeLockSharedByCaller() noexcept;

// Holds the tree lock exclusively for a scope: the section, and every
// reader drained.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLTreeLockHolder {
 public:
  VoxPrtXMLTreeLockHolder() VOXPRT_ACQUIRE(VoxPrtXMLTreeLock) : first_(!VoxPrtXMLTreeLock.HeldByCaller()) {
    VoxPrtXMLTreeLock.Enter();
    if (first_) VoxPrtLXMLBeginExclusive();
  }
  ~VoxPrtXMLTreeLockHolder() VOXPRT_RELEASE() {
    if (first_) VoxPrtLXMLEndExclusive();
    VoxPrtXMLTreeLock.Leave();
  }
  VoxPrtXMLTreeLockHolder(const VoxPrtXMLTreeLockHolder&) = delete;
  VoxPrtXMLTreeLockHolder& operator=(const VoxPrtXMLTreeLockHolder&) = delete;

 private:
  const bool first_;
};

// Holds the tree lock in shared mode for a scope, or exclusively when the
// thread already holds it so, has no slot, or an exclusive holder keeps it
// for long (a transform, a save): the reader then waits in the section's
// queue instead of spinning. domain: the document whose elements the read
// looks at (null: none, or not known), so that the read also stands back
// while that document has an exclusive holder of its own.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLTreeSharedHolder {
 public:
  explicit VoxPrtXMLTreeSharedHolder(const void* domain = nullptr) VOXPRT_ACQUIRE_SHARED(VoxPrtXMLTreeLock) {
    slot_ = VoxPrtLXMLThisThreadSlot();
    if (!slot_) {
      if (!VoxPrtXMLTreeLock.HeldByCaller()) Exclusive();
      return;
    }
    // Inside a read or a document hold of this thread: the outer one leaves.
    if (slot_->word.load(std::memory_order_relaxed) != 0) {
      nested_ = true;
      return;
    }
    const std::uintptr_t word = VoxPrtLXMLDomainWord(domain);
    slot_->word.exchange(word, std::memory_order_seq_cst);
    // No document: stripe 0, whose holders such a read then waits for too
    // (harmless: it waits for holders of every document as well).
    const std::uint32_t pending =
        VoxPrtLXMLExclusivePending.load(std::memory_order_seq_cst) |
        VoxPrtLXMLDomainPending[VoxPrtLXMLDomainStripe(domain)].pending.load(std::memory_order_seq_cst);
    if (pending == 0) return;
    // Pending: another thread's exclusive hold, or this thread's own (which
    // is why nothing asks whether this thread holds the section until now).
    if (VoxPrtXMLTreeLock.HeldByCaller()) {
      slot_->word.store(0, std::memory_order_relaxed);
      slot_ = nullptr;
      return;
    }
    if (!WaitShared(word, domain)) Exclusive();
  }
  ~VoxPrtXMLTreeSharedHolder() VOXPRT_RELEASE() {
    if (slot_) {
      if (!nested_) slot_->word.store(0, std::memory_order_release);
    } else if (exclusive_) {
      VoxPrtLXMLEndExclusive();
      VoxPrtXMLTreeLock.Leave();
    }
  }
  VoxPrtXMLTreeSharedHolder(const VoxPrtXMLTreeSharedHolder&) = delete;
  VoxPrtXMLTreeSharedHolder& operator=(const VoxPrtXMLTreeSharedHolder&) = delete;

 private:
  // An exclusive holder is pending: clears the slot, waits for it to go and
  // marks the slot again; false when the process-wide holder keeps the lock
  // (the read then takes it exclusively).
  bool WaitShared(std::uintptr_t word, const void* domain) noexcept;
  void Exclusive() noexcept VOXPRT_NO_THREAD_SAFETY_ANALYSIS {
    slot_ = nullptr;
    VoxPrtXMLTreeLock.Enter();
    VoxPrtLXMLBeginExclusive();
    exclusive_ = true;
  }

  VoxPrtLXMLReaderSlot* slot_;  // the slot entered, or null
  bool nested_ = false;         // the slot was marked already
  bool exclusive_ = false;      // took the section itself
};

// Holds the tree lock exclusively for the elements of one document: no
// other thread reads or changes them meanwhile, while other documents'
// readers and holders go on. Taken by the operations that change only the
// elements of one document, run no caller code and reach no element of
// another (freeing a tree, the end of a read, attribute and text edits), on
// a document that is not mixed; otherwise, and when the thread already
// holds the tree lock exclusively, it is the exclusive lock itself.
//
// Entry: the stripe's section (holders of one stripe one at a time), then
// the slot marked with the document's word, then the process-wide pending
// flag read (down, or the slot is cleared and the holder waits for it to
// go), then the stripe's pending flag raised and every other slot that
// shows this document, or no document, waited for. A holder takes no other
// lock of the library but the name lock and the chunk store's, and calls
// nothing that takes the tree lock exclusively or a hold of another
// document: debug builds abort if it tries.
class VOXPRT_SCOPED_CAPABILITY VoxPrtXMLDomainLockHolder {
 public:
  explicit VoxPrtXMLDomainLockHolder(VoxPrtLXMLDomain domain) VOXPRT_ACQUIRE(VoxPrtXMLTreeLock);
  ~VoxPrtXMLDomainLockHolder() VOXPRT_RELEASE();
  VoxPrtXMLDomainLockHolder(const VoxPrtXMLDomainLockHolder&) = delete;
  VoxPrtXMLDomainLockHolder& operator=(const VoxPrtXMLDomainLockHolder&) = delete;

 private:
  enum class Mode { kAlreadyExclusive, kNested, kDocument, kExclusive };
  // The stripe's section is entered in one and left in the other: the
  // analysis follows the tree lock (what this holder acquires), not it.
  void TakeDocument(const void* key, VoxPrtLXMLReaderSlot* slot) noexcept VOXPRT_NO_THREAD_SAFETY_ANALYSIS;
  void LeaveDocument() noexcept VOXPRT_NO_THREAD_SAFETY_ANALYSIS;

  Mode mode_ = Mode::kAlreadyExclusive;
  const void* key_ = nullptr;
  VoxPrtLXMLReaderSlot* slot_ = nullptr;
};

#endif
