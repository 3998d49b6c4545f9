// VoxPrtLLinuxPlatform: the machine facts as Linux reports them.
#ifndef VOXPRT_SYSINFO_LINUX_PLATFORM_H
#define VOXPRT_SYSINFO_LINUX_PLATFORM_H

#include <string>
#include <vector>

#include "PlatformFacts.h"

// Reads sysconf, /proc, /sys, uname, /etc/os-release and statvfs afresh on
// every query. Stateless: any number of threads may share one object.
//
//  - processor: online processors; family/model/stepping (x86) or part,
//    variant and revision (ARM) of the first processor in /proc/cpuinfo; the
//    architecture code of this build's target.
//  - memory: MemTotal and MemAvailable; the address-space limit
//    (RLIMIT_AS, or the architecture's user address space when unlimited)
//    less what the process maps now; the commit limit (CommitLimit under
//    strict overcommit, otherwise memory plus swap) less Committed_AS.
//  - drives: mount points of local filesystems (a /dev/ source, or overlay,
//    zfs), one per filesystem, in mount order; space from statvfs, counting
//    only what unprivileged users may allocate as free.
//  - version: the kernel release "major.minor.patch"; the comment is the
//    PRETTY_NAME of os-release.
//  - display: the console framebuffer's mode, else the first mode of a
//    connected DRM connector; the refresh rate is not exposed there (0).
class VoxPrtLLinuxPlatform final : public VoxPrtLPlatformFacts {
 public:
  Processor QueryProcessor() const override;
  Memory QueryMemory() const override;
  std::vector<std::string> QueryDriveRoots() const override;
  bool QueryDiskSpace(const std::string& root, DiskSpace& space) const override;
  Version QueryVersion() const override;
  Display QueryDisplay() const override;
};

namespace voxprt::internal {

// The text parsers behind the queries, on file contents.

// Level and revision from the first processor block of /proc/cpuinfo; the
// count and architecture are left as they are.
void ParseCpuInfo(const std::string& cpuinfo, VoxPrtLPlatformFacts::Processor& processor);

// Physical and commit figures from /proc/meminfo; overcommitMode is the
// content of /proc/sys/vm/overcommit_memory (2: strict accounting). The
// virtual figures are left as they are. Returns false when MemTotal is missing.
bool ParseMemInfo(const std::string& meminfo, int overcommitMode, VoxPrtLPlatformFacts::Memory& memory);

// The mount points of /proc/self/mounts that may be local disks, with the
// octal escapes decoded, each path once, in mount order.
std::vector<std::string> ParseLocalMounts(const std::string& mounts);

// "6.1.0-13-amd64" gives 6, 1 and 0; missing numbers are 0.
void ParseKernelRelease(const char* release, VoxPrtLPlatformFacts::Version& version);

// The PRETTY_NAME of an os-release file, unquoted (NAME when it is missing),
// as UTF-16; empty when neither is there.
std::u16string ParseOsReleaseName(const std::string& osRelease);

}  // namespace voxprt::internal

#endif
