// The libraries of the comparison: ours, the peers found at build time, the references.
#include "PeerFactories.h"
#include "PeerLibrary.h"

namespace voxbench {

std::vector<std::unique_ptr<PeerLibrary>> MakePeerLibraries() {
  std::vector<std::unique_ptr<PeerLibrary>> libraries;
  libraries.push_back(MakeVoxPrtLibrary());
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
  for (auto& library : MakePeerLibraries()) {
    if (name == library->Name()) return std::move(library);
  }
  return nullptr;
}

}  // namespace voxbench
