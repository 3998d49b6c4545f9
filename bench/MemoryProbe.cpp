// Peak resident memory of reading a generated document and holding its tree, one library per process.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "AttributeRecord.h"
#include "DocumentGenerator.h"
#include "ElementRecord.h"
#include "peers/PeerLibrary.h"

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when missing.
long long StatusBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
      return std::atoll(line.c_str() + n + 1) * 1024;
    }
  }
  return 0;
}

// From here on VmHWM is the peak since now (Linux 4.0 and later).
bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

bool ShapeOf(const std::string& name, voxbench::DocumentShape& shape) {
  using voxbench::DocumentShape;
  for (DocumentShape candidate : {DocumentShape::kOrdinary, DocumentShape::kAttributeHeavy,
                                  DocumentShape::kTextHeavy, DocumentShape::kDeep, DocumentShape::kRegular}) {
    if (name == voxbench::ShapeName(candidate)) {
      shape = candidate;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  voxbench::DocumentShape shape;
  if (argc != 4 || !ShapeOf(argv[2], shape)) {
    std::cerr << "usage: voxprt_memory_probe LIBRARY ordinary|attributes|text|deep MEGABYTES\n"
                 "prints: library shape document_bytes elements attributes peak_bytes held_bytes "
                 "node_record_bytes attr_record_bytes\n";
    return 2;
  }
  std::unique_ptr<voxbench::PeerLibrary> library = voxbench::MakePeerLibrary(argv[1]);
  if (!library) {
    std::cerr << "no library " << argv[1] << " in this build\n";
    return 2;
  }
  const auto bytes = static_cast<std::size_t>(std::atof(argv[3]) * 1024 * 1024);
  std::string text = voxbench::GenerateDocument(shape, bytes);
  text.shrink_to_fit();

  // Peak and resident growth over the caller's own copy of the text.
  const long long before = StatusBytes("VmRSS");
  if (!ResetPeak()) {
    std::cerr << "cannot reset the peak (/proc/self/clear_refs)\n";
    return 1;
  }
  library->Parse(text);
  const long long peak = StatusBytes("VmHWM");
  const long long after = StatusBytes("VmRSS");

  const unsigned long long elements = library->CountElements();
  const unsigned long long attributes = library->CountAttributes();
  std::printf("%s\t%s\t%zu\t%llu\t%llu\t%lld\t%lld\t%zu\t%zu\n", argv[1], argv[2], text.size(), elements,
              attributes, peak - before, after - before, sizeof(VoxPrtLXMLSliceNode),
              sizeof(VoxPrtLXMLSliceAttr));
  library->Drop();
  return 0;
}
