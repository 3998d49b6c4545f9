// Shared test helpers: streams that record or fail, and tree shortcuts.
#ifndef VOXPRT_TEST_SUPPORT_H
#define VOXPRT_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include "VoxPrtXML.h"

namespace voxtest {

// Records every Write call with its bytes.
class RecordingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override;

  std::string Text() const;
  std::vector<int> Lengths() const;

  std::vector<std::string> calls;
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

// The element written by Stream, as text.
std::string Written(const VoxPrtXMLNode& node);

// The tags of node's children, in order, joined with ",".
std::string ChildTags(const VoxPrtXMLNode& node);

// Number of children (runs listeners, as every walk does).
int ChildCount(const VoxPrtXMLNode& node);

// The child at 0-based index, or the null handle.
VoxPrtXMLNode ChildAt(const VoxPrtXMLNode& node, int index);

// A fresh directory under the test temp dir, removed by the caller's choice.
std::string MakeTempDir();

}  // namespace voxtest

#endif
