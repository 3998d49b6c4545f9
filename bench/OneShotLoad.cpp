// One library, one file, one process: loads it (and walks it), frees it and
// exits, so that the caller can time the whole process and read its peak
// resident memory from wait4. Linked against the shared library, as a host is.
#include <cstdio>
#include <cstring>
#include <string>

#include "peers/PeerLibrary.h"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "load") != 0 && std::strcmp(argv[3], "walk") != 0)) {
    std::fprintf(stderr, "usage: voxprt_oneshot LIBRARY FILE load|walk\n");
    return 2;
  }
  std::unique_ptr<voxbench::PeerLibrary> library = voxbench::MakePeerLibrary(argv[1]);
  if (!library) {
    std::fprintf(stderr, "no library %s in this build\n", argv[1]);
    return 2;
  }
  std::uint64_t checksum = library->Load(argv[2]);
  if (checksum == 0) return 1;
  if (std::strcmp(argv[3], "walk") == 0) {
    const std::uint64_t elements = library->CountElements();
    if (library->CanWalk() && elements == 0) return 1;
    checksum += elements;
  }
  library->Drop();
  std::printf("%llu\n", static_cast<unsigned long long>(checksum));
  return 0;
}
