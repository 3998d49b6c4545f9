// VoxPrtXMLSearch: child lookups and search programs over a subtree.
#ifndef VOXPRT_XML_SEARCH_H
#define VOXPRT_XML_SEARCH_H

#include <cstdint>
#include <cstddef>
#include <type_traits>

#include "VoxPrtXMLExport.h"
#include "VoxPrtXMLNode.h"

// Step codes of a search program. Each step runs the rest of the program:
constexpr int VoxPrtXMLSearchEnd = 0;        // nowhere: the element is a result
constexpr int VoxPrtXMLSearchTag = 1;        // tag: at E when E's tag equals it
constexpr int VoxPrtXMLSearchAttr = 2;       // name: at E when E has that attribute
constexpr int VoxPrtXMLSearchAttrValue = 3;  // name, value: when the first such attribute has it
constexpr int VoxPrtXMLSearchChildren = 5;   // at each child of E, in order
constexpr int VoxPrtXMLSearchSubtree = 6;    // at E, then every descendant, document order

// A search object holds a program (the caller's strings are not copied and
// must outlive every run) and the results of its last run, each holding a
// reference on its element. Every member but the default constructor and
// Next takes the tree lock (Next hands out one more reference on a result
// the object already holds, which needs none); one object must not be used
// from two threads at once
// without the callers' own ordering, and a listener must not Set or assign
// the object whose search is running. A step whose operands are missing (the
// program ends first) ends its branch without a result.
class VOXPRT_API VoxPrtXMLSearch {
 public:
  VoxPrtXMLSearch() noexcept : program(nullptr), results(nullptr), count(0), capacity(0) {}
  // Copies the program (not the results). When memory runs out, the copy
  // finds nothing (every Start gives null) until it is Set or assigned.
  VoxPrtXMLSearch(const VoxPrtXMLSearch& other);
  // Releases this object's results, then copies other's program. When
  // memory runs out, this object is left as it was, results included.
  VoxPrtXMLSearch& operator=(const VoxPrtXMLSearch& other);
  ~VoxPrtXMLSearch();

  // Sets the program: first, then the further words up to (not including)
  // the first null one. Words are step codes (any integer type, or the
  // constants above) and strings (const char*); end the list with 0, NULL or
  // nullptr. Programs of any length are accepted. Releases the results.
  // When memory runs out, the object is left as it was: the old program
  // and its results stay.
  template <class... Words>
  void Set(int first, Words... words) {
    const char* program_words[] = {ToWord(first), ToWord(words)..., nullptr};
    SetProgram(program_words, static_cast<int>(sizeof...(Words)) + 1);
  }

  // Runs the program from start (no program: start is the one result) and
  // returns a cursor on the first result; null when there is none or start
  // is null, and null with no results when memory runs out. Earlier results
  // are released, which invalidates their cursors.
  // Listeners may change the tree during the run: the walk moves on as the
  // writer's does (see VoxPrtXMLNodeListener). A listener that throws ends
  // the run with no result: the cursor is null and nothing is thrown.
  void* Start(const VoxPrtXMLNode& start);
  // The result under cursor, with the cursor moved on (null past the last);
  // a null cursor gives the null handle.
  VoxPrtXMLNode Next(void*& cursor);
  // Start, then the first result (or the null handle).
  VoxPrtXMLNode Search(const VoxPrtXMLNode& start);

  // The first child of parent whose tag is exactly tag (and, in the second
  // form, whose first attribute named name has exactly value); the null
  // handle when none, also when a listener throws. The parent's listeners
  // run first.
  static VoxPrtXMLNode Search(VoxPrtXMLNode parent, const char* tag);
  static VoxPrtXMLNode Search(VoxPrtXMLNode parent, const char* tag, const char* name,
                              const char* value);

 private:
  // The tests of the search's internals read its state through this class.
  friend class VoxPrtLXMLSearchAccess;

  static const char* ToWord(const char* text) { return text; }
  static const char* ToWord(std::nullptr_t) { return nullptr; }
  template <class Integer, class = std::enable_if_t<std::is_integral<Integer>::value ||
                                                    std::is_enum<Integer>::value>>
  static const char* ToWord(Integer code) {
    return reinterpret_cast<const char*>(static_cast<std::intptr_t>(code));
  }

  // words holds count words; the program stops at the first null word.
  void SetProgram(const char* const* words, int count);
  void ReleaseResults();
  void RecordResult(VoxPrtLXMLNode* element);
  void ExecuteSearch(VoxPrtLXMLNode* element, const char** position);

  const char** program;
  VoxPrtLXMLNode** results;
  int count;
  int capacity;
};

#endif
