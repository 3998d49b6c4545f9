// The libraries of the comparison: ours, the peers found at build time, the references.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "PeerFactories.h"
#include "PeerLibrary.h"

namespace voxbench {

// Supplies the file loading that libraries without their own loader inherit, the helpers for
// reading and syncing files, and the list of libraries to compare. The inherited Load drops the
// old tree before it overwrites loaded_, since a tree may point into those bytes, and then parses
// from loaded_, which stays alive with the object.
std::uint64_t PeerLibrary::Load(const std::string& path) {
  Drop();
  if (!ReadWholeFile(path, loaded_)) return 0;
  return Parse(loaded_);
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

namespace {

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  // close stands first so that the descriptor is released even when fsync failed.
  return close(fd) == 0 && synced;
}

}  // namespace

bool SyncFileAndDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "out.xml" gives ".", "/out.xml" gives "/", and "/tmp/out.xml" gives "/tmp".
  const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  // Both results are stored before they are combined, so the directory is synced even if the
  // file's sync fails.
  const bool file = SyncPath(path, O_RDONLY);
  const bool folder = SyncPath(directory, O_RDONLY | O_DIRECTORY);
  return file && folder;
}

std::vector<std::unique_ptr<PeerLibrary>> MakePeerLibraries(bool warmRows) {
  std::vector<std::unique_ptr<PeerLibrary>> libraries;
  if (warmRows) {
    libraries.push_back(MakeVoxPrtLibrary(VoxPrtStoreMode::kEmptied));
    libraries.push_back(MakeVoxPrtLibrary(VoxPrtStoreMode::kKept));
  } else {
    libraries.push_back(MakeVoxPrtLibrary(VoxPrtStoreMode::kAsShipped));
  }
#ifdef VOXBENCH_HAVE_PUGIXML
  libraries.push_back(MakePugixmlLibrary(false));
  libraries.push_back(MakePugixmlLibrary(true));
#endif
#ifdef VOXBENCH_HAVE_RAPIDXML
  libraries.push_back(MakeRapidxmlLibrary());
#endif
#ifdef VOXBENCH_HAVE_TINYXML2
  libraries.push_back(MakeTinyxml2Library());
#endif
#ifdef VOXBENCH_HAVE_LIBXML2
  libraries.push_back(MakeLibxml2Library());
#endif
#ifdef VOXBENCH_HAVE_EXPAT
  libraries.push_back(MakeExpatLibrary());
#endif
  libraries.push_back(MakeMemcpyReference());
  libraries.push_back(MakeMemchrReference());
  return libraries;
}

std::unique_ptr<PeerLibrary> MakePeerLibrary(const std::string& name) {
  // Builds the whole list and keeps one entry; the others are destroyed on return. The move is
  // needed because library refers to an element of that list.
  for (auto& library : MakePeerLibraries()) {
    if (name == library->Name()) return std::move(library);
  }
  return nullptr;
}

}  // namespace voxbench
