// Helpers shared by the fuzz targets: sinks, tree walks and a failure check.
#ifndef VOXPRT_FUZZ_SUPPORT_H
#define VOXPRT_FUZZ_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VoxPrtXML.h"

namespace voxfuzz {

// A finding: print what broke and abort, so libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "voxfuzz: property violated: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// Counts what the writer sends without keeping it.
class CountingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    Check(length >= 0 && (length == 0 || data != nullptr), "Write got a bad length or pointer");
    // Reads every byte (memchr is checked whole by ASan), so that a dangling
    // or short buffer shows.
    if (length > 0 && std::memchr(data, '\0', static_cast<std::size_t>(length))) ++nulBytes;
    bytes += length;
    ++calls;
    return length;
  }
  long long bytes = 0;
  long long calls = 0;
  long long nulBytes = 0;
};

// Keeps every byte written.
class StringStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    text.append(data, static_cast<std::size_t>(length));
    return length;
  }
  std::string text;
};

inline std::string Written(const VoxPrtXMLNode& node) {
  StringStream stream;
  node.Stream(stream);
  return stream.text;
}

// Calls visit(element, depth) for element and every descendant in document
// order, with an explicit stack (fuzz inputs nest deeply).
template <class Visit>
void ForEachElement(const VoxPrtXMLNode& root, Visit visit) {
  if (root.IsNull()) return;
  std::vector<std::pair<VoxPrtXMLNode, int>> pending;
  pending.emplace_back(root, 0);
  std::vector<VoxPrtXMLNode> children;
  while (!pending.empty()) {
    std::pair<VoxPrtXMLNode, int> top = std::move(pending.back());
    pending.pop_back();
    visit(top.first, top.second);
    children.clear();
    void* cursor = top.first.GetFirstNode();
    for (VoxPrtXMLNode child = top.first.GetNextNode(cursor); !child.IsNull();
         child = top.first.GetNextNode(cursor)) {
      children.push_back(child);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, top.second + 1);
  }
}

}  // namespace voxfuzz

#endif
