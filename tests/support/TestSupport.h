// Shared test helpers: streams that record or fail, and tree shortcuts.
#ifndef VOXPRT_TEST_SUPPORT_H
#define VOXPRT_TEST_SUPPORT_H

#include <functional>
#include <string>
#include <utility>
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

// Calls a function each time it is notified (the writer or a walk is about
// to read the children of an element it is registered on).
class CallingListener : public VoxPrtXMLNodeListener {
 public:
  explicit CallingListener(std::function<void()> call) : call_(std::move(call)) {}
  void Notify(VoxPrtXMLNode&) override { call_(); }

 private:
  std::function<void()> call_;
};

// Takes a number of Write calls, then calls a function (that throws) on
// the next one.
class ThrowingStream : public VoxPrtXMLStream {
 public:
  ThrowingStream(int calls, std::function<void()> toss) : calls_(calls), toss_(std::move(toss)) {}
  int Read(char*, int) override { return 0; }
  int Write(const char*, int length) override {
    if (calls_-- == 0) toss_();
    return length;
  }

 private:
  int calls_;
  std::function<void()> toss_;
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
