// VoxPrtLPlatformFacts: the machine queries behind the information trees.
#ifndef VOXPRT_SYSINFO_PLATFORM_FACTS_H
#define VOXPRT_SYSINFO_PLATFORM_FACTS_H

#include <string>
#include <vector>

// The tree builders read the machine only through this interface, so that a
// fixed set of facts can stand in for it. Every query returns its facts
// fresh; a fact the platform cannot supply is 0 (or empty). Implementations
// keep no state that calls change, so one object may serve several threads.
class VoxPrtLPlatformFacts {
 public:
  // The codes the trees give for a processor architecture.
  enum ArchitectureCode : int {
    kArchitectureX86 = 0,
    kArchitectureArm = 5,
    kArchitectureX86_64 = 9,
    kArchitectureArm64 = 12,
    kArchitectureUnknown = 0xFFFF,
  };

  struct Processor {
    int numberOfProcessors = 0;
    int processorLevel = 0;         // x86: the family
    int processorRevision = 0;      // x86: model << 8 | stepping
    int processorArchitecture = kArchitectureX86;  // an ArchitectureCode
  };

  // Byte counts.
  struct Memory {
    double totalPhysical = 0;
    double availablePhysical = 0;
    double totalVirtual = 0;
    double availableVirtual = 0;
    double totalPageFile = 0;  // the limit of committed memory, all backing stores
    double availablePageFile = 0;
  };

  // One drive's allocation units; bytes are sectorsPerCluster * bytesPerSector
  // per cluster.
  struct DiskSpace {
    unsigned long long sectorsPerCluster = 0;
    unsigned long long bytesPerSector = 0;
    unsigned long long freeClusters = 0;
    unsigned long long totalClusters = 0;
  };

  struct Version {
    int major = 0;
    int minor = 0;
    int build = 0;
    std::u16string comment;  // UTF-16, empty when there is none
  };

  // The current display mode; all 0 when there is no display.
  struct Display {
    int pixelWidth = 0;
    int pixelHeight = 0;
    int bitsPerPixel = 0;
    int frequency = 0;  // hertz
  };

  VoxPrtLPlatformFacts() = default;
  VoxPrtLPlatformFacts(const VoxPrtLPlatformFacts&) = delete;
  VoxPrtLPlatformFacts& operator=(const VoxPrtLPlatformFacts&) = delete;
  virtual ~VoxPrtLPlatformFacts() = default;

  virtual Processor QueryProcessor() const = 0;
  virtual Memory QueryMemory() const = 0;
  // The drive roots in their platform order: drive-letter roots ("C:\") or
  // mount paths ("/home"). The builders decide which of them to query.
  virtual std::vector<std::string> QueryDriveRoots() const = 0;
  // False when the drive cannot be queried (no medium, gone, no access).
  virtual bool QueryDiskSpace(const std::string& root, DiskSpace& space) const = 0;
  virtual Version QueryVersion() const = 0;
  virtual Display QueryDisplay() const = 0;
};

#endif
