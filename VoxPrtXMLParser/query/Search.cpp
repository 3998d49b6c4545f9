// VoxPrtXMLSearch: child lookups, search programs and their result arrays.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "AllocationFailure.h"
#include "ChildWalk.h"
#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "NodeAccess.h"
#include "VoxPrtXMLSearch.h"

namespace {

// The program of an object whose copy constructor ran out of memory: one
// step that no element passes, so that every run finds nothing (the neutral
// result) rather than taking the start element for the one result, as no
// program at all would. Never freed.
const char* const kFindsNothing[] = {reinterpret_cast<const char*>(std::intptr_t{-1}), nullptr};

const char** FindsNothing() { return const_cast<const char**>(kFindsNothing); }

void FreeProgram(const char** program) {
  if (program != FindsNothing()) std::free(program);
}

// A copy of the words of program up to its null word, plus the null word;
// null when program is null. Throws std::bad_alloc when the memory cannot be
// had.
const char** CopyProgram(const char* const* program) {
  if (!program) return nullptr;
  std::size_t length = 0;
  while (program[length]) ++length;
  auto* copy = static_cast<const char**>(VoxPrtLXMLMalloc((length + 1) * sizeof(const char*)));
  if (!copy) throw std::bad_alloc();
  std::memcpy(copy, program, (length + 1) * sizeof(const char*));
  return copy;
}

std::intptr_t StepCode(const char* word) { return reinterpret_cast<std::intptr_t>(word); }

// One pending child walk of the depth-first search: a Children step (5) or a
// Subtree step (6) at element.
struct SearchFrame {
  enum Phase : int { kSubtreeSelf, kReadChildren, kWalkChildren };

  VoxPrtLXMLNode* element;
  const char** position;  // the step word
  VoxPrtLXMLChildWalk walk;  // over element's children, once walking
  Phase phase;
};

// The explicit stack that stands in for the call stack, so that a tree of
// any depth is searched in constant call depth. Grows with the C allocator;
// throws std::bad_alloc, with the frames it holds unchanged, when that fails.
//
// The tree lock is held for the whole search, so only a listener can change
// the tree under it. Until the first listener runs, frames hold no
// references (which would write to every record the search passes); Pin
// then makes every frame hold one on its element and on the children its
// walk may move to, and every later frame does the same, so that a listener
// that drops any of them from the tree cannot free memory the walk is about
// to read. Walks move on by the rule of VoxPrtLXMLChildWalk.
class SearchFrameStack {
 public:
  SearchFrameStack() = default;
  SearchFrameStack(const SearchFrameStack&) = delete;
  SearchFrameStack& operator=(const SearchFrameStack&) = delete;
  ~SearchFrameStack() {
    while (size_ > 0) Pop();
    std::free(frames_);
  }

  bool Empty() const { return size_ == 0; }
  bool Pinned() const { return pinned_; }
  SearchFrame& Top() { return frames_[size_ - 1]; }

  void Push(VoxPrtLXMLNode* element, const char** position) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    Reserve(size_ + 1);
    const SearchFrame::Phase phase =
        StepCode(*position) == VoxPrtXMLSearchSubtree ? SearchFrame::kSubtreeSelf : SearchFrame::kReadChildren;
    frames_[size_++] = SearchFrame{element, position, VoxPrtLXMLChildWalk{}, phase};
    if (pinned_) element->AddRef();
  }

  void Pop() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    SearchFrame& frame = frames_[--size_];
    frame.walk.Drop(pinned_);
    if (pinned_) frame.element->Release();
  }

  // Moves frame's walk to child, holding what it needs when pinned.
  void Take(SearchFrame& frame, VoxPrtLXMLNode* child) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    frame.walk.Take(child, pinned_);
  }

  // The top frame, a Subtree step at some element, had its children walked
  // by a quick walk that stopped at node, a descendant with listeners, once
  // node's own branch had run. Makes the frames the step-by-step walk has at
  // that point: one per ancestor of node below the top frame's element, each
  // walking its children with the child on the path just taken, and node's
  // own, about to read its children. Only while not pinned.
  void ResumeAt(VoxPrtLXMLNode* node) {
    VoxPrtLXMLNode* const top = Top().element;
    const char** const position = Top().position;
    std::size_t depth = 0;
    for (VoxPrtLXMLNode* up = node->Father(); up != top; up = up->Father()) ++depth;
    Reserve(size_ + depth + 1);
    std::size_t index = size_ + depth;
    frames_[index] = SearchFrame{node, position, VoxPrtLXMLChildWalk{}, SearchFrame::kReadChildren};
    VoxPrtLXMLNode* below = node;
    for (VoxPrtLXMLNode* up = node->Father(); up != top; up = up->Father()) {
      frames_[--index] = SearchFrame{up, position, TakenAt(below), SearchFrame::kWalkChildren};
      below = up;
    }
    SearchFrame& walking = frames_[size_ - 1];
    walking.phase = SearchFrame::kWalkChildren;
    walking.walk = TakenAt(below);
    size_ += depth + 1;
  }

  // Called before a listener runs.
  void Pin() VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    if (pinned_) return;
    pinned_ = true;
    for (std::size_t index = 0; index < size_; ++index) {
      frames_[index].element->AddRef();
      frames_[index].walk.Hold();
    }
  }

 private:
  // The uncounted walk that has just taken child, its elder siblings taken
  // before it, as the quick walk left it.
  static VoxPrtLXMLChildWalk TakenAt(VoxPrtLXMLNode* child) {
    return VoxPrtLXMLChildWalk{child, child->Next(), child->PreviousSibling()};
  }

  void Reserve(std::size_t needed) {
    if (needed <= capacity_) return;
    std::size_t grown = capacity_ ? capacity_ * 2 : 64;
    while (grown < needed) grown *= 2;
    auto* moved = static_cast<SearchFrame*>(VoxPrtLXMLRealloc(frames_, grown * sizeof(SearchFrame)));
    if (!moved) throw std::bad_alloc();
    frames_ = moved;
    capacity_ = grown;
  }

  SearchFrame* frames_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool pinned_ = false;
};

// True when the branch from step on walks no children: it ends, or fails,
// before any Children or Subtree step.
bool WalksNoChildren(const char** step) {
  while (*step) {
    switch (StepCode(*step)) {
      case VoxPrtXMLSearchTag:
      case VoxPrtXMLSearchAttr:
        if (!step[1]) return true;
        step += 2;
        break;
      case VoxPrtXMLSearchAttrValue:
        if (!step[1] || !step[2]) return true;
        step += 3;
        break;
      case VoxPrtXMLSearchChildren:
      case VoxPrtXMLSearchSubtree:
        return false;
      default:
        return true;
    }
  }
  return true;
}

// The length of a tag operand, worked out once per operand word: a search
// compares the same word with every element it passes.
class OperandLength {
 public:
  // The count to compare word over: its length, or -1 (up to its NUL) for
  // the empty word, which an empty Name equals.
  int Of(const char* word) {
    if (word != word_) {
      word_ = word;
      const std::size_t length = std::strlen(word);
      length_ = length == 0 || length > static_cast<std::size_t>(INT_MAX) ? -1 : static_cast<int>(length);
    }
    return length_;
  }

 private:
  const char* word_ = nullptr;
  int length_ = -1;
};

}  // namespace

VoxPrtXMLSearch::VoxPrtXMLSearch(const VoxPrtXMLSearch& other)
    : program(nullptr), results(nullptr), count(0), capacity(0) {
  VoxPrtLXMLOperation([this, &other]() VOXPRT_OPERATION_BODY {
    try {
      program = CopyProgram(other.program);
    } catch (const std::bad_alloc&) {
      // A copy that cannot have the program finds nothing, rather than the
      // start element alone; the wrapper counts the failure.
      program = FindsNothing();
      throw;
    }
  });
}

VoxPrtXMLSearch& VoxPrtXMLSearch::operator=(const VoxPrtXMLSearch& other) {
  VoxPrtLXMLOperation([this, &other]() VOXPRT_OPERATION_BODY {
    // Copy before changing anything, so that assigning an object to itself
    // keeps its program and running out of memory leaves the object as it
    // was (the copy throws before anything changed).
    const char** copy = CopyProgram(other.program);
    ReleaseResults();
    FreeProgram(program);
    program = copy;
  });
  return *this;
}

VoxPrtXMLSearch::~VoxPrtXMLSearch() {
  VoxPrtLXMLOperation([this]() VOXPRT_OPERATION_BODY {
    FreeProgram(program);
    program = nullptr;
    ReleaseResults();
  });
}

void VoxPrtXMLSearch::SetProgram(const char* const* words, int wordCount) {
  VoxPrtLXMLOperation([this, words, wordCount]() VOXPRT_OPERATION_BODY {
    // The first word is kept whatever it is; the later ones up to the first
    // null one. No length limit: the array is sized to the program.
    std::size_t length = 0;
    if (words && wordCount > 0) {
      length = 1;
      while (length < static_cast<std::size_t>(wordCount) && words[length]) ++length;
    }
    auto* fresh = static_cast<const char**>(VoxPrtLXMLMalloc((length + 1) * sizeof(const char*)));
    if (!fresh) {
      // The old program and results stay, as if Set had not been called.
      VoxPrtLXMLNoteAllocationFailure();
      return;
    }
    if (length > 0) std::memcpy(fresh, words, length * sizeof(const char*));
    fresh[length] = nullptr;
    FreeProgram(program);
    program = fresh;
    ReleaseResults();
  });
}

// The private members run inside the exported ones, which hold the lock.
void VoxPrtXMLSearch::ReleaseResults() {
  VoxPrtXMLAssertTreeLockHeld();
  if (!results) return;
  VoxPrtLXMLNode** released = results;
  const int releasedCount = count;
  results = nullptr;
  count = 0;
  capacity = 0;
  for (int index = 0; index < releasedCount; ++index) released[index]->Release();
  std::free(released);
}

// Throws std::bad_alloc, with the results recorded so far kept, when the
// array cannot grow: the run then gives no results at all (Start), never
// some of them.
void VoxPrtXMLSearch::RecordResult(VoxPrtLXMLNode* element) {
  VoxPrtXMLAssertTreeLockHeld();
  if (!results) {
    auto* fresh = static_cast<VoxPrtLXMLNode**>(VoxPrtLXMLMalloc(10 * sizeof(VoxPrtLXMLNode*)));
    if (!fresh) throw std::bad_alloc();
    results = fresh;
    capacity = 10;
  }
  // Grow by half while the entry after the new result would not fit: the
  // array always keeps a null entry after the last result.
  if (count + 1 >= capacity) {
    if (capacity > INT_MAX - capacity / 2) throw std::bad_alloc();
    const int grown = capacity + capacity / 2;
    auto* moved = static_cast<VoxPrtLXMLNode**>(
        VoxPrtLXMLRealloc(results, static_cast<std::size_t>(grown) * sizeof(VoxPrtLXMLNode*)));
    if (!moved) throw std::bad_alloc();
    results = moved;
    capacity = grown;
  }
  results[count] = element;
  ++count;
  element->AddRef();
  results[count] = nullptr;
}

// Runs the program from position at element, depth first. Steps 1, 2 and 3
// continue at the same element and are followed in place; steps 5 and 6 push
// a frame whose children are visited one by one, each completely before the
// next, which gives the order of the nested walk: for step 6 the element's own
// branch runs before its listeners and its children, for step 5 the listeners
// run when the frame is first reached.
void VoxPrtXMLSearch::ExecuteSearch(VoxPrtLXMLNode* element, const char** position) {
  VoxPrtXMLAssertTreeLockHeld();
  SearchFrameStack frames;
  OperandLength tagLength;

  // Runs one branch (element, position) up to a result, a dead end or a step
  // that walks children. An allocation that fails (a result, a frame) throws
  // std::bad_alloc, and the run ends with no results.
  auto runBranch = [this, &frames, &tagLength](VoxPrtLXMLNode* at,
                                               const char** step) VOXPRT_REQUIRES(VoxPrtXMLTreeLock) {
    for (;;) {
      if (!step || !*step) {
        RecordResult(at);
        return;
      }
      if (!at) return;
      // A step whose operands run into the ending null word is cut short:
      // the branch ends there, and nothing past the program is read.
      switch (StepCode(*step)) {
        case VoxPrtXMLSearchTag: {
          if (!step[1]) return;
          const int length = tagLength.Of(step[1]);
          if (!(length > 0 ? at->Tag().EqualsBytes(step[1], length) : at->Tag().Equals(step[1], -1))) return;
          step += 2;
          break;
        }
        case VoxPrtXMLSearchAttr:
          if (!step[1] || !at->FindAttr(VoxPrtLXMLText::BuildFromPointer(step[1]))) return;
          step += 2;
          break;
        case VoxPrtXMLSearchAttrValue: {
          if (!step[1] || !step[2]) return;
          VoxPrtLXMLAttr* attr = at->FindAttr(VoxPrtLXMLText::BuildFromPointer(step[1]));
          if (!attr) return;
          // Compared in place: a C string of the value would turn a slice
          // into an owned copy, and the tree could no longer be freed whole.
          if (!attr->Value().EqualsAsCharPtr(step[2])) return;
          step += 3;
          break;
        }
        case VoxPrtXMLSearchChildren:
        case VoxPrtXMLSearchSubtree:
          frames.Push(at, step);
          return;
        default:
          return;
      }
    }
  };

  runBranch(element, position);
  while (!frames.Empty()) {
    SearchFrame& frame = frames.Top();
    VoxPrtLXMLNode* at = frame.element;
    const char** step = frame.position;
    switch (frame.phase) {
      case SearchFrame::kSubtreeSelf:
        frame.phase = SearchFrame::kReadChildren;
        runBranch(at, step + 1);
        break;
      case SearchFrame::kReadChildren: {
        if (!frames.Pinned() && !at->HasListeners() && StepCode(*step) == VoxPrtXMLSearchSubtree &&
            WalksNoChildren(step + 1)) {
          // The quick walk: while no listener runs nothing can change the
          // tree (the tree lock is held), so the subtree is walked in
          // document order along its links, with no frame per element. It
          // stops at the first element with listeners, after that element's
          // branch, and hands the rest to the step-by-step walk.
          VoxPrtLXMLNode* node = at->FirstNode();
          while (node) {
            // The links first: records are read front to back, as they lie.
            VoxPrtLXMLNode* const firstChild = node->FirstNode();
            VoxPrtLXMLNode* const sibling = node->Next();
            node->PrefetchAhead();
            runBranch(node, step + 1);  // walks no children: pushes no frame
            if (node->HasListeners()) break;
            if (firstChild) {
              node = firstChild;
              continue;
            }
            if (sibling) {
              node = sibling;
              continue;
            }
            while (node != at && !node->Next()) node = node->Father();
            node = node == at ? nullptr : node->Next();
          }
          if (!node) {
            frames.Pop();
          } else {
            frames.ResumeAt(node);
          }
          break;
        }
        frame.phase = SearchFrame::kWalkChildren;
        // The listeners run now, before the first child is read; they cannot
        // reach this walk's own stack, so frame stays valid.
        if (at->HasListeners()) {
          frames.Pin();
          at->NotifyAndGetFirstNode();
        }
        break;
      }
      case SearchFrame::kWalkChildren: {
        VoxPrtLXMLNode* const child = frame.walk.Next(at);
        if (!child) {
          frames.Pop();
          break;
        }
        frames.Take(frame, child);
        // runBranch calls no listener; it may push a frame, after which
        // frame is not used again.
        runBranch(child, StepCode(*step) == VoxPrtXMLSearchSubtree ? step : step + 1);
        break;
      }
    }
  }
}

void* VoxPrtXMLSearch::Start(const VoxPrtXMLNode& start) {
  // When a listener throws or memory runs out, the walk has let go of its
  // references and the run gives no results.
  return VoxPrtLXMLOperation<VoxPrtLXMLCallerCode::kFails>(
      static_cast<void*>(nullptr), [this, &start]() VOXPRT_OPERATION_BODY -> void* {
        ReleaseResults();
        VoxPrtLXMLNode* element = VoxPrtLXMLNodeAccess::Record(start);
        if (!element) return nullptr;
        try {
          ExecuteSearch(element, program);
        } catch (...) {
          ReleaseResults();
          throw;
        }
        return results;
      });
}

// The results array belongs to this object and holds a reference on each
// result until the next Start: a result's handle is one more reference on a
// record that stays alive meanwhile, and takes no lock.
VoxPrtXMLNode VoxPrtXMLSearch::Next(void*& cursor) {
  if (!cursor) return VoxPrtXMLNode();
  auto** entry = static_cast<VoxPrtLXMLNode**>(cursor);
  cursor = entry[1] ? static_cast<void*>(entry + 1) : nullptr;
  return VoxPrtLXMLNodeAccess::FromHeld(*entry);
}

VoxPrtXMLNode VoxPrtXMLSearch::Search(const VoxPrtXMLNode& start) {
  return VoxPrtLXMLOperation(VoxPrtXMLNode(), [this, &start]() VOXPRT_OPERATION_BODY {
    void* cursor = Start(start);
    if (!cursor) return VoxPrtXMLNode();
    return Next(cursor);
  });
}

namespace {

// The first child of parent that matches, after parent's listeners ran; the
// null handle when none does or a listener throws.
template <class Matches>
VoxPrtXMLNode FirstMatchingChild(const VoxPrtXMLNode& parent, Matches matches) {
  return VoxPrtLXMLOperation<VoxPrtLXMLCallerCode::kFails>(VoxPrtXMLNode(), [&]() VOXPRT_OPERATION_BODY {
    void* cursor = parent.GetFirstNode();  // a listener that throws gives the null handle
    // No caller code runs from here on, so the cursor stays good.
    for (VoxPrtXMLNode child = parent.GetNextNode(cursor); !child.IsNull();
         child = parent.GetNextNode(cursor)) {
      if (matches(child)) return child;
    }
    return VoxPrtXMLNode();
  });
}

}  // namespace

VoxPrtXMLNode VoxPrtXMLSearch::Search(VoxPrtXMLNode parent, const char* tag) {
  return FirstMatchingChild(parent, [tag](const VoxPrtXMLNode& child) { return child.TagIs(tag) != 0; });
}

VoxPrtXMLNode VoxPrtXMLSearch::Search(VoxPrtXMLNode parent, const char* tag, const char* name,
                                      const char* value) {
  return FirstMatchingChild(parent, [tag, name, value](const VoxPrtXMLNode& child) {
    return child.TagIs(tag) && child.AttrIs(name, value);
  });
}
