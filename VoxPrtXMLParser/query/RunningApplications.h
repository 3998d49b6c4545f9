// VoxPrtLXMLRunningApplications: the template applications a transform run has under way, as
// (template, node) pairs, for finding recursion without end.
#ifndef VOXPRT_QUERY_RUNNING_APPLICATIONS_H
#define VOXPRT_QUERY_RUNNING_APPLICATIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "StylesheetProgram.h"

// One template (or the stylesheet root) applied to one node (null: the document level).
struct VoxPrtLXMLApplication {
  const VoxPrtLXMLInstruction* instruction;
  const VoxPrtLXMLNode* node;
  bool operator==(const VoxPrtLXMLApplication& other) const {
    return instruction == other.instruction && node == other.node;
  }
};

struct VoxPrtLXMLApplicationHash {
  std::size_t operator()(const VoxPrtLXMLApplication& key) const {
    const auto a = reinterpret_cast<std::uintptr_t>(key.instruction);
    const auto b = reinterpret_cast<std::uintptr_t>(key.node);
    const std::uint64_t mixed = (a * 0x9E3779B97F4A7C15ull) ^ (b * 0xC2B2AE3D27D4EB4Full);
    return static_cast<std::size_t>(mixed ^ (mixed >> 29));
  }
};

// The template applications running, as (template, node) pairs: an open-addressing set, so
// that entering and leaving an application allocates nothing.
class VoxPrtLXMLApplicationSet {
 public:
  VoxPrtLXMLApplicationSet() : slots_(64) {}
  // False when the pair is already there.
  bool Insert(const VoxPrtLXMLApplication& key) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    std::size_t slot = Home(key);
    for (; slots_[slot].instruction; slot = Next(slot)) {
      if (slots_[slot] == key) return false;
    }
    slots_[slot] = key;
    ++count_;
    return true;
  }
  void Erase(const VoxPrtLXMLApplication& key) {
    std::size_t slot = Home(key);
    while (!(slots_[slot] == key)) {
      if (!slots_[slot].instruction) return;
      slot = Next(slot);
    }
    // Backward-shift deletion keeps every probe chain unbroken without tombstones.
    for (std::size_t hole = slot, next = Next(slot);; next = Next(next)) {
      if (!slots_[next].instruction) {
        slots_[hole] = VoxPrtLXMLApplication{nullptr, nullptr};
        break;
      }
      const std::size_t home = Home(slots_[next]);
      const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
      if (movable) {
        slots_[hole] = slots_[next];
        hole = next;
      }
    }
    --count_;
  }

 private:
  std::size_t Home(const VoxPrtLXMLApplication& key) const {
    return VoxPrtLXMLApplicationHash()(key) & (slots_.size() - 1);
  }
  std::size_t Next(std::size_t slot) const { return (slot + 1) & (slots_.size() - 1); }
  void Grow() {
    std::vector<VoxPrtLXMLApplication> old(slots_.size() * 2);
    old.swap(slots_);
    count_ = 0;
    for (const VoxPrtLXMLApplication& key : old) {
      if (key.instruction) Insert(key);
    }
  }

  std::vector<VoxPrtLXMLApplication> slots_;
  std::size_t count_ = 0;
};

// Applying a template to a node while the same application is running is recursion without end.
//
// While no listener has run, the trees are as they were: the nodes of the running applications
// then form a chain, each a descendant-or-self of the one before. A node reached by at least one
// select step lies below all of them, so it cannot be running yet; a node applied again without
// a step can only be among the applications on top with the same node. Only once a listener
// may have moved nodes is every application kept in a set.
class VoxPrtLXMLRunningApplications {
 public:
  struct Running {
    VoxPrtLXMLApplication key;
    long depth;  // of the node
  };

  // Whether instruction applied to node is running already. descended: node was reached by at
  // least one select step. Once the trees may change, a false answer has entered it in the set.
  bool IsRunning(const VoxPrtLXMLApplication& key, bool descended) {
    if (treesMayChange_) return !set_.Insert(key);
    if (descended) return false;
    for (std::size_t i = stack_.size(); i-- > 0 && stack_[i].key.node == key.node;) {
      if (stack_[i].key.instruction == key.instruction) return true;
    }
    return false;
  }
  // Enters an application IsRunning found not running.
  void Enter(const VoxPrtLXMLApplication& key, long depth) { stack_.push_back(Running{key, depth}); }
  // Leaves the innermost application.
  void Leave() noexcept {
    if (treesMayChange_) set_.Erase(stack_.back().key);
    stack_.pop_back();
  }

  // A listener is about to run: from now on the trees may change in any way.
  void NoteTreesMayChange() {
    if (treesMayChange_) return;
    for (const Running& running : stack_) set_.Insert(running.key);
    treesMayChange_ = true;
  }

  // The innermost application running, or null.
  const Running* Innermost() const noexcept { return stack_.empty() ? nullptr : &stack_.back(); }

 private:
  std::vector<Running> stack_;    // innermost last
  VoxPrtLXMLApplicationSet set_;  // the same, kept once treesMayChange_
  bool treesMayChange_ = false;
};

#endif
