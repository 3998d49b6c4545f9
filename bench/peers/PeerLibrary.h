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
// time: Parse and Load replace it, Drop frees it.
class PeerLibrary {
 public:
  virtual ~PeerLibrary() = default;

  // Row label: "voxprt", "pugixml", "pugixml-minimal", ...
  virtual const char* Name() const = 0;
  // Parses text (NUL-terminated, text.size() bytes) and holds the result.
  // Returns a cheap checksum of the result, not an element count.
  virtual std::uint64_t Parse(const std::string& text) = 0;
  // Reads the file at path the way a program using the library would: by
  // the library's own file loader where it has one, otherwise by reading the
  // bytes into memory and parsing them. Returns 0 when it cannot read it.
  virtual std::uint64_t Load(const std::string& path);
  // Frees the tree held (nothing when there is none).
  virtual void Drop() = 0;

  // Elements of the held tree: the document element and every descendant,
  // counted by walking it; 0 when the library builds no tree to walk.
  virtual std::uint64_t CountElements() { return 0; }
  // Visits every element of the held tree as CountElements does and reads
  // its "id" attribute as a C string (ours GetAttr, pugixml
  // attribute("id").value()); with handles, ours keeps a handle per open
  // level on a stack of its own instead of one cursor per level. Returns a
  // checksum of the elements and values; 0 when the library has no such
  // walk here.
  virtual std::uint64_t WalkReadingIds(bool handles) {
    (void)handles;
    return 0;
  }
  virtual bool CanWalkReadingIds() const { return false; }
  // Attributes of every element of the held tree (for the memory report).
  virtual std::uint64_t CountAttributes() { return 0; }
  // Appends the held tree, without indentation or a declaration, to out;
  // returns the bytes appended (0 when the library has no writer here).
  virtual std::uint64_t WriteToString(std::string& out) {
    (void)out;
    return 0;
  }
  virtual bool CanWrite() const { return false; }
  // The same through a gathering sink where the library offers one to put
  // between its writer and a host's (ours: VoxPrtXMLBufferedStream); a
  // library that gathers on its own writes as WriteToString does.
  virtual std::uint64_t WriteToStringGathered(std::string& out) { return WriteToString(out); }
  // Saves the held tree to the file at path, durably (the file and its
  // directory synced to storage) and without indentation; false on failure.
  virtual bool SaveFile(const std::string& path) {
    (void)path;
    return false;
  }
  virtual bool CanSave() const { return false; }
  // Elements tagged "item" anywhere in the held tree, found by the library's
  // own search; 0 when it has none in the comparison.
  virtual std::uint64_t SearchItems() { return 0; }
  virtual bool CanSearch() const { return false; }
  // Whether CountElements walks a tree (false for streaming parsers).
  virtual bool CanWalk() const { return true; }
  // Untimed work before each timed parse (the run that keeps this library's
  // record store fills it here).
  virtual void BeforeParse(const std::string& text) { (void)text; }

 protected:
  // The bytes Load read, kept for the libraries whose tree points into them.
  std::string loaded_;
};

// Ours first, then each peer found at build time, then the references. The
// warm comparison has ours twice: with the record store emptied before each
// run (the headline) and kept filled (its own row); elsewhere ours is as a
// host links it.
std::vector<std::unique_ptr<PeerLibrary>> MakePeerLibraries(bool warmRows = false);

// The one whose name is name, or null.
std::unique_ptr<PeerLibrary> MakePeerLibrary(const std::string& name);

// The bytes of the file at path into text; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// Flushes the file at path, then its directory, to storage: what ours
// SaveToFile does after writing, so that file rows compare like with like.
bool SyncFileAndDirectory(const std::string& path);

}  // namespace voxbench

#endif
