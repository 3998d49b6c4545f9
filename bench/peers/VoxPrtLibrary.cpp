// This library in the comparison: BuildFromBuffer, a walk through handles, Stream, a search.
#include <cstdint>
#include <vector>

#include "PeerFactories.h"
#include "VoxPrtXML.h"

namespace voxbench {

namespace {

// Counts what it is given and keeps nothing.
class CountingStream : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char*, int length) override {
    bytes += static_cast<std::uint64_t>(length);
    return length;
  }
  std::uint64_t bytes = 0;
};

class VoxPrtLibrary : public PeerLibrary {
 public:
  const char* Name() const override { return "voxprt"; }

  std::uint64_t Parse(const std::string& text) override {
    root_ = parser_.BuildFromBuffer(text.c_str());
    return reinterpret_cast<std::uintptr_t>(root_.GetRecord());
  }
  void Drop() override { root_ = VoxPrtXMLNode(); }

  // Depth first through the public handle API, one cursor per open level.
  // Any non-null handle advances a cursor, so the root's serves every level.
  std::uint64_t CountElements() override {
    if (root_.IsNull()) return 0;
    std::uint64_t count = 1;
    std::vector<void*> cursors;
    if (void* first = root_.GetFirstNode()) cursors.push_back(first);
    while (!cursors.empty()) {
      VoxPrtXMLNode child = root_.GetNextNode(cursors.back());
      if (child.IsNull()) {
        cursors.pop_back();
        continue;
      }
      ++count;
      if (void* grandchild = child.GetFirstNode()) cursors.push_back(grandchild);
    }
    return count;
  }

  std::uint64_t CountAttributes() override {
    if (root_.IsNull()) return 0;
    std::uint64_t count = 0;
    std::vector<std::pair<VoxPrtXMLNode, void*>> open;
    open.emplace_back(root_, root_.GetFirstNode());
    for (void* attr = root_.GetFirstAttr(); attr; root_.GetNextAttr(attr)) ++count;
    while (!open.empty()) {
      VoxPrtXMLNode child = open.back().first.GetNextNode(open.back().second);
      if (child.IsNull()) {
        open.pop_back();
        continue;
      }
      for (void* attr = child.GetFirstAttr(); attr; child.GetNextAttr(attr)) ++count;
      void* grandchild = child.GetFirstNode();
      if (grandchild) open.emplace_back(child, grandchild);
    }
    return count;
  }

  bool CanWrite() const override { return true; }
  std::uint64_t Write() override {
    CountingStream sink;
    root_.Stream(sink);
    return sink.bytes;
  }

  bool CanSearch() const override { return true; }
  std::uint64_t SearchItems() override {
    VoxPrtXMLSearch search;
    search.Set(VoxPrtXMLSearchSubtree, VoxPrtXMLSearchTag, "item", 0);
    std::uint64_t count = 0;
    for (void* cursor = search.Start(root_); cursor;) {
      VoxPrtXMLNode found = search.Next(cursor);
      ++count;
    }
    return count;
  }

 private:
  VoxPrtXMLParser parser_;
  VoxPrtXMLNode root_;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeVoxPrtLibrary() { return std::make_unique<VoxPrtLibrary>(); }

}  // namespace voxbench
