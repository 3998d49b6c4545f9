// Shared test helpers: streams that record, count or fail, tree shortcuts and
// the text of documents.
#ifndef VOXPRT_TEST_SUPPORT_H
#define VOXPRT_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "VoxPrtXML.h"

namespace voxtest {

// The XML declaration that SaveToFile writes first.
inline constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// piece, times times over.
std::string Repeat(const std::string& piece, long times);

// The bytes of the file at path; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the bytes of the file at path, keeping its inode (and so its
// other links) when it exists.
void WriteFile(const std::string& path, const std::string& bytes);

// Records every Write call with its bytes.
class RecordingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override;

  std::string Text() const;
  std::vector<int> Lengths() const;

  std::vector<std::string> calls;
};

// Counts Write calls and bytes without keeping them, and the calls whose
// bytes hold a NUL (written text must read back the same).
class CountingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override;

  long long bytes = 0;
  long long calls = 0;
  long long nulBytes = 0;
};

// Accepts a number of bytes, then reports failure by writing nothing.
class FailingStream : public VoxPrtXMLStream {
 public:
  explicit FailingStream(int budget) : budget_(budget) {}
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override;

  std::string written;

 private:
  int budget_;
};

// Calls an action with the element on every notification.
class ActionListener : public VoxPrtXMLNodeListener {
 public:
  explicit ActionListener(std::function<void(VoxPrtXMLNode&)> action = nullptr) : action_(std::move(action)) {}
  void Notify(VoxPrtXMLNode& node) override;

  int calls = 0;

 private:
  std::function<void(VoxPrtXMLNode&)> action_;
};

// A recording stream that calls an action on each Write with the index of
// the call and its bytes; the action may change the tree being written. With
// actFirst the action runs before the bytes are taken, as a sink that works
// on the tree before it copies its input would.
class ActionStream : public RecordingStream {
 public:
  explicit ActionStream(std::function<void(int, const std::string&)> action, bool actFirst = false)
      : action_(std::move(action)), actFirst_(actFirst) {}
  int Write(const char* data, int length) override;

 private:
  std::function<void(int, const std::string&)> action_;
  bool actFirst_;
};

// The number of bytes Stream writes for node; a NUL among them fails the
// calling test.
long long WrittenSize(const VoxPrtXMLNode& node);

// Elements on the first-child chain from node down, node included; 0 for the
// null handle.
long ChainDepth(const VoxPrtXMLNode& node);

// The element depth levels below node on its first-child chain, or the null
// handle when the chain is shorter.
VoxPrtXMLNode Descend(VoxPrtXMLNode node, long depth);

// A "root" element with children "item" elements, each with attribute n
// (0, 1, ...) and a line of text: about 70 written bytes per item.
VoxPrtXMLNode ItemTree(int children);

// Runs work on a new thread whose stack is small (SmallStackBytes): any
// walk that recurses per level overflows it long before the end of a deep
// tree. Returns when work has finished.
void OnSmallStack(std::function<void()> work);

// A chain of depth elements tagged tag, built bottom-up: each new parent
// adopts the chain so far, so every AddNode is constant time.
VoxPrtXMLNode ChainBuiltBottomUp(long depth, const char* tag);

// The same chain built top-down, each new element added below the last.
VoxPrtXMLNode ChainBuiltTopDown(long depth, const char* tag);

// The element written by Stream, as text.
std::string Written(const VoxPrtXMLNode& node);

// The tags of node's children, in order, joined with ",".
std::string ChildTags(const VoxPrtXMLNode& node);

// Number of children (runs listeners, as every walk does).
int ChildCount(const VoxPrtXMLNode& node);

// Takes node out of its parent.
void TakeOut(VoxPrtXMLNode node);

// The next sibling of node, read from its record (no listener runs), or the
// null handle.
VoxPrtXMLNode NextSibling(const VoxPrtXMLNode& node);

// The child at 0-based index, or the null handle.
VoxPrtXMLNode ChildAt(const VoxPrtXMLNode& node, int index);

// A fresh directory under the test temp dir, removed by the caller's choice.
std::string MakeTempDir();

}  // namespace voxtest

#endif
