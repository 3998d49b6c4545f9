// PeerLibrary: one XML library (or physical reference) as the comparison sees it.
#ifndef VOXPRT_BENCH_PEER_LIBRARY_H
#define VOXPRT_BENCH_PEER_LIBRARY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voxbench {

// Every count returned is a checksum that depends on the work done, so that
// no run can be optimised away. A library holds at most one parsed tree at a
// time: Parse replaces it, Drop frees it.
class PeerLibrary {
 public:
  virtual ~PeerLibrary() = default;

  // Row label: "voxprt", "pugixml", "pugixml-minimal", ...
  virtual const char* Name() const = 0;
  // Parses text (NUL-terminated, text.size() bytes) and holds the result.
  // Returns a cheap checksum of the result, not an element count.
  virtual std::uint64_t Parse(const std::string& text) = 0;
  // Frees the tree held (nothing when there is none).
  virtual void Drop() = 0;

  // Elements of the held tree: the document element and every descendant,
  // counted by walking it; 0 when the library builds no tree to walk.
  virtual std::uint64_t CountElements() { return 0; }
  // Attributes of every element of the held tree (for the memory report).
  virtual std::uint64_t CountAttributes() { return 0; }
  // Bytes of the held tree written to a sink that only counts; 0 when the
  // library has no writer in the comparison.
  virtual std::uint64_t Write() { return 0; }
  virtual bool CanWrite() const { return false; }
  // Elements tagged "item" anywhere in the held tree, found by the library's
  // own search; 0 when it has none in the comparison.
  virtual std::uint64_t SearchItems() { return 0; }
  virtual bool CanSearch() const { return false; }
  // Whether CountElements walks a tree (false for streaming parsers).
  virtual bool CanWalk() const { return true; }
};

// Ours first, then each peer found at build time, then the references.
std::vector<std::unique_ptr<PeerLibrary>> MakePeerLibraries();

// The one whose name is name, or null.
std::unique_ptr<PeerLibrary> MakePeerLibrary(const std::string& name);

}  // namespace voxbench

#endif
