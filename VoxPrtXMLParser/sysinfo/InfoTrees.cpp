// The system information trees: folders of "Info" entries built from platform facts.
#include "AllocationFailure.h"
#include "InfoTrees.h"

#include <cstdio>
#include <string>

#include "LinuxPlatform.h"
#include "VoxMsgCatalog.h"
#include "VoxPrtXMLFunctions.h"
#include "VoxUnicodeString.h"

namespace voxprt::internal {
namespace {

// The top folder of a tree: it has no parent to join.
VoxPrtXMLNode MakeInfoFolder(const char* title) {
  VoxPrtXMLNode folder("InfoFolder");
  folder.SetAttr("Name", title);
  return folder;
}

// A folder joins its parent as soon as it has its name, so the children keep
// the order in which they were made.
VoxPrtXMLNode AddInfoFolder(VoxPrtXMLNode& parent, const char* title) {
  VoxPrtXMLNode folder = MakeInfoFolder(title);
  parent.AddNode(folder);
  return folder;
}

// Drive-letter roots name drives A and B, never queried, and anything that is
// not "<letter>:"; mount paths are taken as they are.
bool IsQueriedRoot(const std::string& root) {
  if (root[0] == '/') return true;
  return root.size() >= 2 && root[1] == ':' && static_cast<signed char>(root[0]) > 'B';
}

void AddDiskFolders(VoxPrtXMLNode& disks, const VoxPrtLPlatformFacts& platform) {
  for (const std::string& root : platform.QueryDriveRoots()) {
    // An empty root ends the list, as in a drive-string list.
    if (root.empty()) break;
    if (!IsQueriedRoot(root)) continue;
    VoxPrtLPlatformFacts::DiskSpace space;
    if (!platform.QueryDiskSpace(root, space)) continue;
    double cluster = static_cast<double>(space.sectorsPerCluster) * static_cast<double>(space.bytesPerSector);
    double total = cluster * static_cast<double>(space.totalClusters);
    double free = cluster * static_cast<double>(space.freeClusters);
    VoxString name(root.c_str());
    name += " - ";
    name += FormatInfoSize(total);
    name += "B / ";
    name += FormatInfoSize(free);
    name += "B Free";
    AddInfoFolder(disks, name);
  }
}

}  // namespace

void AddInfoEntry(VoxPrtXMLNode& folder, const char* name, const char* value) {
  VoxPrtXMLNode entry("Info");
  entry.SetAttr("Name", name);
  entry.SetAttr("Value", value);
  folder.AddNode(entry);
}

void AddInfoInt(VoxPrtXMLNode& folder, const char* name, int value) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  AddInfoEntry(folder, name, text);
}

void AddInfoWideText(VoxPrtXMLNode& folder, const char* name, const char16_t* value) {
  VoxUnicodeString text;
  text.BuildFromWChar(value);
  AddInfoEntry(folder, name, text.CastToCharPtr());
}

VoxString FormatInfoSize(double bytes) {
  // snprintf keeps an absurd count inside the buffer: it is cut, never overrun.
  char text[32];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%f", bytes);
    return VoxString(text);
  }
  double scaled = bytes * (1.0 / 1024);
  if (scaled < 1024) {
    std::snprintf(text, sizeof text, "%.2f k", scaled);
    return VoxString(text);
  }
  scaled = scaled * (1.0 / 1024);
  if (scaled < 1024) {
    std::snprintf(text, sizeof text, "%.2f M", scaled);
    return VoxString(text);
  }
  std::snprintf(text, sizeof text, "%.2f G", scaled * (1.0 / 1024));
  return VoxString(text);
}

VoxPrtXMLNode BuildInfoHardware(const VoxPrtLPlatformFacts& platform) {
  VoxPrtXMLNode hardware = MakeInfoFolder("Hardware");

  VoxPrtXMLNode processorFolder = AddInfoFolder(hardware, "Processor");
  VoxPrtLPlatformFacts::Processor processor = platform.QueryProcessor();
  AddInfoInt(processorFolder, "Number Of Processors", processor.numberOfProcessors);
  AddInfoInt(processorFolder, "Processor Level", processor.processorLevel);
  AddInfoInt(processorFolder, "Processor Revision", processor.processorRevision);
  AddInfoInt(processorFolder, "Processor Architecture", processor.processorArchitecture);

  VoxPrtXMLNode memoryFolder = AddInfoFolder(hardware, "Memory");
  VoxPrtLPlatformFacts::Memory memory = platform.QueryMemory();
  AddInfoEntry(memoryFolder, "Physical Memory Size", FormatInfoSize(memory.totalPhysical));
  AddInfoEntry(memoryFolder, "Free Physical Memory", FormatInfoSize(memory.availablePhysical));
  AddInfoEntry(memoryFolder, "Virtual Memory Size", FormatInfoSize(memory.totalVirtual));
  AddInfoEntry(memoryFolder, "Free Virtual Memory", FormatInfoSize(memory.availableVirtual));
  AddInfoEntry(memoryFolder, "Paging File Size", FormatInfoSize(memory.totalPageFile));
  AddInfoEntry(memoryFolder, "Free Paging File Size", FormatInfoSize(memory.availablePageFile));

  VoxPrtXMLNode disks = AddInfoFolder(hardware, "Disks");
  AddDiskFolders(disks, platform);
  return hardware;
}

VoxPrtXMLNode BuildInfoOS(const VoxPrtLPlatformFacts& platform) {
  VoxPrtXMLNode system = MakeInfoFolder("Operating System");
  VoxPrtLPlatformFacts::Version version = platform.QueryVersion();
  AddInfoInt(system, "Major Version", version.major);
  AddInfoInt(system, "Minor Version", version.minor);
  AddInfoInt(system, "Build Number", version.build);
  AddInfoWideText(system, "Comment", version.comment.c_str());
  return system;
}

VoxPrtXMLNode BuildInfoLicense() {
  VoxPrtXMLNode application = MakeInfoFolder("Application");
  // The message lives until the end of the statement, past the copy SetAttr makes.
  AddInfoEntry(application, "Version",
              VoxMsgCatalog::BuildMessage("Ulmar", "Copyright.5", nullptr, 0, VoxUnicodeString(nullptr))
                  .CastToCharPtr());
  AddInfoEntry(application, "Build", VoxGetBuildLevel());
  AddInfoFolder(application, "Licenses");
  return application;
}

VoxPrtXMLNode BuildInfoDisplay(const VoxPrtLPlatformFacts& platform) {
  VoxPrtXMLNode display = MakeInfoFolder("Display");
  VoxPrtLPlatformFacts::Display mode = platform.QueryDisplay();
  AddInfoInt(display, "Pixel Width", mode.pixelWidth);
  AddInfoInt(display, "Pixel Height", mode.pixelHeight);
  AddInfoInt(display, "Bits per Pixel", mode.bitsPerPixel);
  AddInfoInt(display, "Display Frequency", mode.frequency);
  return display;
}

}  // namespace voxprt::internal

namespace internal = voxprt::internal;

namespace {

// A tree built by build, or the null handle when memory ran out in any of
// the node operations it made (each of which absorbs its own failure).
template <class Build>
VoxPrtXMLNode WholeTreeOrNull(Build build) {
  try {
    const VoxPrtLXMLAllocationWatch watch;
    VoxPrtXMLNode tree = build();
    watch.Check();
    return tree;
  } catch (const std::bad_alloc&) {
    VoxPrtLXMLNoteAllocationFailure();
    return VoxPrtXMLNode();
  }
}

}  // namespace

VoxPrtXMLNode VoxGetInfoHardware() {
  return WholeTreeOrNull([] { return internal::BuildInfoHardware(VoxPrtLLinuxPlatform()); });
}

VoxPrtXMLNode VoxGetInfoOS() {
  return WholeTreeOrNull([] { return internal::BuildInfoOS(VoxPrtLLinuxPlatform()); });
}

VoxPrtXMLNode VoxGetInfoLicense() { return WholeTreeOrNull([] { return internal::BuildInfoLicense(); }); }

VoxPrtXMLNode VoxGetInfoDisplay() {
  return WholeTreeOrNull([] { return internal::BuildInfoDisplay(VoxPrtLLinuxPlatform()); });
}
