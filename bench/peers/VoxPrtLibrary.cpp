// This library in the comparison: BuildFromBuffer, a walk through handles, Stream (plain and through
// VoxPrtXMLBufferedStream), SaveToFile, a search.
#include <cstdint>
#include <string>
#include <vector>

#include "PeerFactories.h"
#include "RecordStoreControl.h"
#include "VoxPrtXML.h"

namespace voxbench {

namespace {

// Appends every byte written to a caller's string.
class AppendingStream : public VoxPrtXMLStream {
 public:
  explicit AppendingStream(std::string& out) : out_(out) {}
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    out_.append(data, static_cast<std::size_t>(length));
    return length;
  }

 private:
  std::string& out_;
};

class VoxPrtLibrary : public PeerLibrary {
 public:
  explicit VoxPrtLibrary(VoxPrtStoreMode mode) : mode_(mode) {}
  const char* Name() const override { return mode_ == VoxPrtStoreMode::kKept ? "voxprt-own-store" : "voxprt"; }

  std::uint64_t Parse(const std::string& text) override {
    root_ = parser_.BuildFromBuffer(text.c_str());
    return root_.IsNull() ? 0 : 1;
  }
  std::uint64_t Load(const std::string& path) override {
    root_ = parser_.LoadFromFile(path.c_str());
    return root_.IsNull() ? 0 : 1;
  }
  void Drop() override { root_ = VoxPrtXMLNode(); }

  // Emptied: the chunks the last tree gave back go to the C allocator
  // before the next parse, as every peer's memory does. Kept: the store is
  // filled by one untimed read of the same text, so that the timed read
  // reuses its chunks.
  void BeforeParse(const std::string& text) override {
    if (mode_ == VoxPrtStoreMode::kEmptied) {
      EmptyRecordStore();
    } else if (mode_ == VoxPrtStoreMode::kKept) {
      // Room for the records of the largest corpus.
      SetRecordStoreBytes(std::size_t{1024} << 20);
      Parse(text);
      Drop();
    }
  }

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

  bool CanWalkReadingIds() const override { return true; }
  std::uint64_t WalkReadingIds(bool handles) override {
    if (root_.IsNull()) return 0;
    const auto id = [](const VoxPrtXMLNode& element) {
      return 1 + static_cast<unsigned char>(element.GetAttr("id", "")[0]);
    };
    std::uint64_t sum = id(root_);
    if (handles) {  // a handle per open level, each level's cursor beside it
      std::vector<std::pair<VoxPrtXMLNode, void*>> open;
      open.emplace_back(root_, root_.GetFirstNode());
      while (!open.empty()) {
        VoxPrtXMLNode child = open.back().first.GetNextNode(open.back().second);
        if (child.IsNull()) {
          open.pop_back();
          continue;
        }
        sum += id(child);
        if (void* grandchild = child.GetFirstNode()) open.emplace_back(child, grandchild);
      }
      return sum;
    }
    std::vector<void*> cursors;  // as CountElements
    if (void* first = root_.GetFirstNode()) cursors.push_back(first);
    while (!cursors.empty()) {
      VoxPrtXMLNode child = root_.GetNextNode(cursors.back());
      if (child.IsNull()) {
        cursors.pop_back();
        continue;
      }
      sum += id(child);
      if (void* grandchild = child.GetFirstNode()) cursors.push_back(grandchild);
    }
    return sum;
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
  std::uint64_t WriteToString(std::string& out) override {
    const std::size_t before = out.size();
    AppendingStream sink(out);
    root_.Stream(sink);
    return out.size() - before;
  }
  std::uint64_t WriteToStringGathered(std::string& out) override {
    const std::size_t before = out.size();
    AppendingStream sink(out);
    {
      VoxPrtXMLBufferedStream buffered(sink);
      root_.Stream(buffered);
    }
    return out.size() - before;
  }

  // SaveToFile syncs the file and its directory itself.
  bool CanSave() const override { return true; }
  bool SaveFile(const std::string& path) override { return root_.SaveToFile(path.c_str()) == 0; }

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
  VoxPrtStoreMode mode_;
  VoxPrtXMLParser parser_;
  VoxPrtXMLNode root_;
};

}  // namespace

std::unique_ptr<PeerLibrary> MakeVoxPrtLibrary(VoxPrtStoreMode mode) {
  return std::make_unique<VoxPrtLibrary>(mode);
}

}  // namespace voxbench
