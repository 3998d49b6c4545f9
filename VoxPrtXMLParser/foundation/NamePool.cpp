// The interning algorithm of the name pool: a keyed hash over an
// open-addressing index, names appended in the order first seen, growth by a
// step that turns geometric once the pool passes ten steps.
#include "NamePool.h"

#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "AllocationFailure.h"

namespace {

// The index is made with this many slots and doubles while more than half
// of its slots would be taken, so a probe run stays short.
constexpr std::uint32_t kFirstIndexSlots = 32;
constexpr std::uint32_t kMostIndexSlots = std::uint32_t{1} << 31;

std::uint64_t RotateLeft(std::uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

// SipHash-1-3 (one compression and three finalization rounds), the keyed
// hash that tables facing untrusted keys commonly use.
struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = RotateLeft(v1, 13);
    v1 ^= v0;
    v0 = RotateLeft(v0, 32);
    v2 += v3;
    v3 = RotateLeft(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = RotateLeft(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = RotateLeft(v1, 17);
    v1 ^= v2;
    v2 = RotateLeft(v2, 32);
  }
  void Absorb(std::uint64_t word) {
    v3 ^= word;
    Round();
    v0 ^= word;
  }
};

std::uint64_t SipHash13(const std::uint64_t (&key)[2], const unsigned char* bytes, std::size_t length) {
  SipState state{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull,
                 key[0] ^ 0x6c7967656e657261ull, key[1] ^ 0x7465646279746573ull};
  const std::size_t whole = length & ~std::size_t{7};
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[at + static_cast<std::size_t>(i)];
    state.Absorb(word);
  }
  std::uint64_t last = static_cast<std::uint64_t>(length) << 56;
  for (std::size_t i = length - whole; i > 0; --i)
    last |= std::uint64_t{bytes[whole + i - 1]} << (8 * (i - 1));
  state.Absorb(last);
  state.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) state.Round();
  return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

}  // namespace

VoxPrtLXMLNamePool::VoxPrtLXMLNamePool()
    : inlineNames_{}, names(inlineNames_), count(0), capacity(kInlineSlots), growStep(kInlineSlots) {
  // Never blocks: the pool is made at load time, which may be early in
  // boot. Without the kernel's randomness, the clock and the addresses
  // still differ from one process to the next.
  if (getrandom(key_, sizeof key_, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof key_)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    key_[0] = static_cast<std::uint64_t>(now.tv_nsec) ^ (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    key_[1] = (static_cast<std::uint64_t>(getpid()) << 32) ^
              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now));
  }
}

VoxPrtLXMLNamePool::~VoxPrtLXMLNamePool() {
  for (int i = 0; i < count; ++i) std::free(const_cast<char*>(names[i]));
  if (names != inlineNames_) std::free(names);
  std::free(slots_);
  slots_ = nullptr;
  names = inlineNames_;
  count = 0;
}

std::uint32_t VoxPrtLXMLNamePool::Hash(const char* name, std::size_t length) const noexcept {
  const std::uint64_t hash = SipHash13(key_, reinterpret_cast<const unsigned char*>(name), length);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void VoxPrtLXMLNamePool::Grow() {
  const int newCapacity = capacity + growStep;
  if (names == inlineNames_) {
    auto* heap = static_cast<const char**>(VoxPrtLXMLMalloc(sizeof(const char*) * newCapacity));
    if (!heap) throw std::bad_alloc();
    std::memcpy(heap, inlineNames_, sizeof(const char*) * capacity);
    names = heap;
  } else {
    // Kept in a local first: a failed realloc leaves the old block alive, and names must still
    // point to it.
    auto* heap = static_cast<const char**>(VoxPrtLXMLRealloc(names, sizeof(const char*) * newCapacity));
    if (!heap) throw std::bad_alloc();
    names = heap;
  }
  capacity = newCapacity;
  // Tested against the step just used: at 110 the step was 10, so it becomes 55; at 605 it was 55,
  // so it becomes 302.
  if (capacity > 10 * growStep) growStep = capacity / 2;
}

// Makes an index with room for one more name than the pool holds, holding
// every name of the pool.
void VoxPrtLXMLNamePool::GrowIndex() {
  std::uint32_t slotCount = slots_ ? 2 * (slotMask_ + 1) : kFirstIndexSlots;
  while (slotCount / 2 < static_cast<std::uint32_t>(count) + 1) {
    if (slotCount >= kMostIndexSlots) throw std::bad_alloc();
    slotCount *= 2;
  }
  auto* fresh = static_cast<Slot*>(VoxPrtLXMLMalloc(sizeof(Slot) * slotCount));
  if (!fresh) throw std::bad_alloc();
  std::memset(fresh, 0, sizeof(Slot) * slotCount);
  Slot* const old = slots_;
  const std::uint32_t oldCount = old ? slotMask_ + 1 : 0;
  slots_ = fresh;
  slotMask_ = slotCount - 1;
  if (old) {
    for (std::uint32_t at = 0; at < oldCount; ++at) {
      if (old[at].position != 0) Link(old[at].hash, old[at].position);
    }
    std::free(old);
  } else {
    for (std::int32_t i = 0; i < count; ++i) Link(Hash(names[i], std::strlen(names[i])), i + 1);
  }
}

void VoxPrtLXMLNamePool::Link(std::uint32_t hash, std::int32_t position) noexcept {
  std::uint32_t at = hash & slotMask_;
  while (slots_[at].position != 0) at = (at + 1) & slotMask_;
  slots_[at] = Slot{hash, position};
}

const char* VoxPrtLXMLNamePool::Intern(const char* name) {
  if (!name) name = "";
  VoxPrtCriticalSectionLocker hold(lock_);
  const std::size_t length = std::strlen(name);
  std::uint32_t hash = 0;
  if (slots_) {
    hash = Hash(name, length);
    for (std::uint32_t at = hash & slotMask_; slots_[at].position != 0; at = (at + 1) & slotMask_) {
      if (slots_[at].hash != hash) continue;
      const char* pooled = names[slots_[at].position - 1];
      if (std::strcmp(pooled, name) == 0) return pooled;
    }
  } else {
    for (std::int32_t i = 0; i < count; ++i) {
      if (std::strcmp(names[i], name) == 0) return names[i];
    }
  }

  // Whatever can fail comes first, so that a failure leaves the pool as it
  // was, only roomier.
  if (count + 1 >= capacity) Grow();
  if (count + 1 >= kInlineSlots) {
    if (!slots_) {
      GrowIndex();
      hash = Hash(name, length);
    } else if (static_cast<std::uint32_t>(count) + 1 > (slotMask_ + 1) / 2) {
      GrowIndex();
    }
  }
  auto* copy = static_cast<char*>(VoxPrtLXMLMalloc(length + 1));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, name, length + 1);

  names[count] = copy;
  ++count;
  if (slots_) Link(hash, count);
  return copy;
}
