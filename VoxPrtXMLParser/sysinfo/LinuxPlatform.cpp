// VoxPrtLLinuxPlatform: machine facts from sysconf, /proc, /sys and statvfs.
#include "LinuxPlatform.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

// /proc files report a size of 0, so they are read until the end; the cap
// only guards against a file that never ends.
constexpr std::size_t kMaxFileBytes = 8u << 20;

// A file that can't be opened gives the same empty string as an empty file, so callers need only
// one fallback path.
std::string ReadWholeFile(const char* path) {
  std::string text;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return text;
  char chunk[4096];
  std::size_t got;
  // The cap is tested before each append, so the text may pass it by less than one chunk. A read
  // of 0 bytes, at the end or on an error, stops the loop with what was gathered.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < kMaxFileBytes) {
    text.append(chunk, got);
  }
  std::fclose(file);
  return text;
}

// Without a newline, find gives npos and substr takes the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  // Blank text must leave here, because substr throws when its start is npos.
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Splits "key : value" lines (the /proc/cpuinfo and /proc/meminfo form).
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value) {
  // Only the first colon splits, so a value may hold more of them: "MemTotal:  1024 kB" gives
  // "MemTotal" and "1024 kB". On false, key and value are left as they were.
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  key = Trim(line.substr(0, colon));
  value = Trim(line.substr(colon + 1));
  return true;
}

// Base 0 lets the prefix choose the base: "0xd08" gives 3336 and "6" gives 6. Parsing stops at the
// first character that doesn't fit, and text with no number gives 0.
long ParseLong(const std::string& text) { return std::strtol(text.c_str(), nullptr, 0); }

int ClampToInt(long value) {
  if (value < 0) return 0;
  return value > 0x7FFFFFFFL ? 0x7FFFFFFF : static_cast<int>(value);
}

// The code of this build's target.
int TargetArchitecture() {
#if defined(__x86_64__)
  return VoxPrtLPlatformFacts::kArchitectureX86_64;
#elif defined(__aarch64__)
  return VoxPrtLPlatformFacts::kArchitectureArm64;
#elif defined(__i386__)
  return VoxPrtLPlatformFacts::kArchitectureX86;
#elif defined(__arm__)
  return VoxPrtLPlatformFacts::kArchitectureArm;
#else
  return VoxPrtLPlatformFacts::kArchitectureUnknown;
#endif
}

// The user part of the address space when no limit is set (the kernel's
// TASK_SIZE for the common configurations).
double UserAddressSpace() {
#if defined(__x86_64__)
  return 140737488351232.0;  // 2^47 - one page
#elif defined(__aarch64__)
  return 281474976710656.0;  // 2^48
#else
  // Without a target-specific value the pointer size decides; the 32-bit figure is 3 GiB.
  return sizeof(void*) == 8 ? 140737488351232.0 : 3221225472.0;
#endif
}

// Bytes of a "VmSize:  1234 kB" style line of /proc/self/status.
double StatusKilobytes(const std::string& status, const char* field) {
  std::size_t at = status.find(field);
  if (at == std::string::npos) return 0;
  // The field must include its colon, so the number comes right after it. strtod skips the blanks
  // and stops at "kB": 1234 becomes 1263616 bytes. A missing field counts as 0.
  return std::strtod(status.c_str() + at + std::strlen(field), nullptr) * 1024.0;
}

// Decodes the \ooo escapes that /proc/self/mounts uses for blanks and backslashes.
std::string DecodeMountField(const std::string& field) {
  std::string decoded;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The first digit stops at 3 so that the value fits in one byte (\377 is 255). A backslash
    // without three such digits after it is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
        field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
      decoded +=
          static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      // Skips the three digits; the loop's own step passes the backslash.
      i += 3;
    } else {
      decoded += field[i];
    }
  }
  return decoded;
}

// Filesystems that never stand for a local disk, even with a /dev/ source.
bool IsVirtualOrRemoteType(const std::string& type) {
  static const char* const kTypes[] = {
      "proc",    "sysfs",     "tmpfs",       "ramfs",      "devtmpfs",   "devpts", "cgroup",    "cgroup2",
      "mqueue",  "debugfs",   "tracefs",     "securityfs", "pstore",     "bpf",    "autofs",    "configfs",
      "fusectl", "hugetlbfs", "binfmt_misc", "efivarfs",   "rpc_pipefs", "nsfs",   "selinuxfs", "fuse",
      "nfs",     "nfs4",      "cifs",        "smb3",       "9p",         "ceph",   "glusterfs"};
  // Names must match in full, so "fuse" is caught here while "fuseblk" passes this list and the
  // prefix test below.
  for (const char* known : kTypes) {
    if (type == known) return true;
  }
  // FUSE filesystems are userspace services; only fuseblk sits on a block device.
  return type.compare(0, 5, "fuse.") == 0;
}

bool IsLocalMount(const std::string& source, const std::string& type) {
  // The type is tested first, so that a /dev/ source can't bring in a type from the list.
  if (IsVirtualOrRemoteType(type)) return false;
  if (source.compare(0, 5, "/dev/") == 0) return true;
  // Local filesystems whose source is not a device node.
  return type == "overlay" || type == "zfs";
}

void AppendUtf16(std::u16string& out, unsigned long point) {
  if (point >= 0x10000) {
    // Splits the 20 bits left into two surrogates: U+1F600 leaves 0xF600, giving 0xD83D and
    // 0xDE00. This relies on the caller keeping point at or below 0x10FFFF.
    point -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (point >> 10));
    out += static_cast<char16_t>(0xDC00 + (point & 0x3FF));
  } else {
    out += static_cast<char16_t>(point);
  }
}

// Malformed sequences become U+FFFD, one per offending byte.
std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits tell how many continuation bytes follow. A stray continuation
    // byte, or a lead of 0xF8 and above, gives -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    unsigned long point = extra == 0   ? lead
                          : extra == 1 ? (lead & 0x1F)
                          : extra == 2 ? (lead & 0x0F)
                                       : (lead & 0x07);
    // A sequence cut off by the end of the text is malformed, and this test also keeps the loop
    // below from reading past the end.
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next >> 6) != 2) {
        valid = false;
      } else {
        point = (point << 6) | (next & 0x3F);
      }
    }
    // The smallest code point for each length. A longer form than needed is refused: 0xC0 0x80
    // decodes to 0, which is below 0x80.
    static const unsigned long kMinimum[] = {0, 0x80, 0x800, 0x10000};
    // valid must be tested first, since extra may be -1 here and would index before the table.
    if (valid && (point < kMinimum[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))) {
      valid = false;
    }
    if (!valid) {
      out += u'\xFFFD';
      // Moves on by one byte only, so a good character right after a broken lead byte is still
      // decoded.
      ++i;
      continue;
    }
    AppendUtf16(out, point);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

// An os-release value: shell-style quotes removed, backslash escapes undone.
std::string UnquoteOsReleaseValue(const std::string& raw) {
  std::string value = Trim(raw);
  // The size test keeps a lone quote from serving as both the opening and the closing one.
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    char quote = value[0];
    std::string inner = value.substr(1, value.size() - 2);
    // As in a shell, a backslash has no special meaning between single quotes.
    if (quote == '\'') return inner;
    std::string unescaped;
    for (std::size_t i = 0; i < inner.size(); ++i) {
      // Drops the backslash and keeps the character after it, whatever it is; a backslash at the
      // very end stays.
      if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
      unescaped += inner[i];
    }
    return unescaped;
  }
  // Text without a matching pair of quotes is only trimmed; its backslashes stay.
  return value;
}

// An unreadable file gives 0, as does one without a number or with a negative one.
int ReadIntFile(const char* path) { return ClampToInt(ParseLong(ReadWholeFile(path))); }

// Calls visit with each line of text, without its newline, until visit
// returns false.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  // Blank lines are visited as empty strings, but a newline at the very end adds no extra line.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (!visit(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

}  // namespace

namespace voxprt::internal {

void ParseCpuInfo(const std::string& cpuinfo, VoxPrtLPlatformFacts::Processor& processor) {
  // -1 marks a key not yet seen. "cpu family" is the x86 form and "CPU part" the ARM form, and
  // whichever appears decides below how level and revision are filled.
  long family = -1, model = 0, stepping = 0;
  long part = -1, variant = 0, revision = 0;
  ForEachLine(cpuinfo, [&](const std::string& line) {
    std::string key, value;
    // A blank line ends the first processor's block.
    if (Trim(line).empty()) return family < 0 && part < 0;
    if (!SplitKeyValue(line, key, value)) return true;
    // Keys are compared in full, so "model name" is not taken for "model".
    if (key == "cpu family")
      family = ParseLong(value);
    else if (key == "model")
      model = ParseLong(value);
    else if (key == "stepping")
      stepping = ParseLong(value);
    else if (key == "CPU part")
      part = ParseLong(value);
    else if (key == "CPU variant")
      variant = ParseLong(value);
    else if (key == "CPU revision")
      revision = ParseLong(value);
    return true;
  });
  // If neither key was found, level and revision keep the values the caller passed in.
  if (family >= 0) {
    processor.processorLevel = ClampToInt(family);
    // Model goes in the high byte and stepping in the low one: model 158 with stepping 10 gives
    // 158 * 256 + 10 = 40458.
    processor.processorRevision = ClampToInt(((model & 0xFF) << 8) | (stepping & 0xFF));
  } else if (part >= 0) {
    processor.processorLevel = ClampToInt(part);
    processor.processorRevision = ClampToInt(((variant & 0xFF) << 8) | (revision & 0xFF));
  }
}

bool ParseMemInfo(const std::string& meminfo, int overcommitMode, VoxPrtLPlatformFacts::Memory& memory) {
  double total = -1, available = -1, free = 0, buffers = 0, cached = 0;
  double swapTotal = 0, commitLimit = -1, committed = 0;
  ForEachLine(meminfo, [&](const std::string& line) {
    std::string key, value;
    if (SplitKeyValue(line, key, value)) {
      // The kB suffix ends the number, and the factor turns it into bytes: "16384 kB" gives
      // 16777216.
      double bytes = std::strtod(value.c_str(), nullptr) * 1024.0;
      if (key == "MemTotal")
        total = bytes;
      else if (key == "MemAvailable")
        available = bytes;
      else if (key == "MemFree")
        free = bytes;
      else if (key == "Buffers")
        buffers = bytes;
      else if (key == "Cached")
        cached = bytes;
      else if (key == "SwapTotal")
        swapTotal = bytes;
      else if (key == "CommitLimit")
        commitLimit = bytes;
      else if (key == "Committed_AS")
        committed = bytes;
    }
    return true;
  });
  // Without MemTotal nothing has been written to memory yet, so the caller can fill it from
  // another source.
  if (total < 0) return false;
  memory.totalPhysical = total;
  // Kernels before 3.14 have no MemAvailable.
  memory.availablePhysical = available >= 0 ? available : std::min(total, free + buffers + cached);
  // CommitLimit binds only under strict accounting; otherwise all memory and
  // swap can back commitments.
  double limit = overcommitMode == 2 && commitLimit >= 0 ? commitLimit : total + swapTotal;
  memory.totalPageFile = limit;
  // Commitments may exceed the limit when overcommit is allowed; the result is then 0, not a
  // negative size.
  memory.availablePageFile = std::max(0.0, limit - committed);
  return true;
}

std::vector<std::string> ParseLocalMounts(const std::string& mounts) {
  std::vector<std::string> points;
  std::set<std::string> seen;
  ForEachLine(mounts, [&](const std::string& line) {
    // The first three fields of a mount line are the source, the mount point and the filesystem
    // type; a line with fewer is skipped.
    std::string fields[3];
    std::size_t at = 0;
    int count = 0;
    for (; count < 3; ++count) {
      std::size_t begin = line.find_first_not_of(" \t", at);
      if (begin == std::string::npos) break;
      std::size_t stop = line.find_first_of(" \t", begin);
      if (stop == std::string::npos) stop = line.size();
      fields[count] = line.substr(begin, stop - begin);
      at = stop;
    }
    if (count < 3) return true;
    // Decoding has to follow the split, or a decoded blank would cut a field in two:
    // "/mnt/my\040disk" is one field and becomes "/mnt/my disk".
    std::string source = DecodeMountField(fields[0]);
    std::string point = DecodeMountField(fields[1]);
    if (point.empty() || point[0] != '/') return true;
    if (!IsLocalMount(source, fields[2])) return true;
    // The set only detects repeats; the vector keeps the points in mount order.
    if (seen.insert(point).second) points.push_back(point);
    return true;
  });
  return points;
}

// "5.15.0-91-generic" gives 5, 15 and 0, and "6.8-rc1" gives 6, 8 and 0: reading ends at the first
// part not followed by a dot. A null release gives three zeros.
void ParseKernelRelease(const char* release, VoxPrtLPlatformFacts::Version& version) {
  int numbers[3] = {0, 0, 0};
  const char* p = release ? release : "";
  for (int& number : numbers) {
    // strtol would accept leading blanks or a sign, so a digit is required first.
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    number = ClampToInt(std::strtol(p, &end, 10));
    p = end;
    if (*p != '.') break;
    ++p;
  }
  version.major = numbers[0];
  version.minor = numbers[1];
  version.build = numbers[2];
}

std::u16string ParseOsReleaseName(const std::string& osRelease) {
  std::string pretty, name;
  bool havePretty = false;
  ForEachLine(osRelease, [&](const std::string& raw) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') return true;
    // Only the first equals sign splits, so a value may contain others. If a key is repeated, its
    // last line wins.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) return true;
    std::string key = line.substr(0, equals);
    if (key == "PRETTY_NAME") {
      pretty = UnquoteOsReleaseValue(line.substr(equals + 1));
      havePretty = true;
    } else if (key == "NAME") {
      name = UnquoteOsReleaseValue(line.substr(equals + 1));
    }
    return true;
  });
  // PRETTY_NAME wins wherever it stands in the file, even with an empty value; NAME is used only
  // when it is absent.
  return Utf8ToUtf16(havePretty ? pretty : name);
}

}  // namespace voxprt::internal

namespace internal = voxprt::internal;

VoxPrtLPlatformFacts::Processor VoxPrtLLinuxPlatform::QueryProcessor() const {
  Processor processor;
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, and the count is then reported as 1.
  processor.numberOfProcessors = online > 0 ? ClampToInt(online) : 1;
  processor.processorArchitecture = TargetArchitecture();
  // Sets level and revision only, so the count and architecture stored above stay.
  internal::ParseCpuInfo(ReadWholeFile("/proc/cpuinfo"), processor);
  return processor;
}

VoxPrtLPlatformFacts::Memory VoxPrtLLinuxPlatform::QueryMemory() const {
  Memory memory;
  int overcommit = ReadIntFile("/proc/sys/vm/overcommit_memory");
  if (!internal::ParseMemInfo(ReadWholeFile("/proc/meminfo"), overcommit, memory)) {
    // The struct keyword is required, because the function of the same name hides the type.
    struct sysinfo info;
    if (sysinfo(&info) == 0) {
      // The sysinfo counts are in multiples of mem_unit bytes; a unit of 0 is taken as 1.
      double unit = info.mem_unit ? info.mem_unit : 1;
      memory.totalPhysical = static_cast<double>(info.totalram) * unit;
      memory.availablePhysical = static_cast<double>(info.freeram + info.bufferram) * unit;
      memory.totalPageFile = static_cast<double>(info.totalram + info.totalswap) * unit;
      memory.availablePageFile = static_cast<double>(info.freeram + info.freeswap) * unit;
    }
  }
  struct rlimit limit;
  double space = UserAddressSpace();
  // The soft limit is the one in force, and it can only lower the figure: a limit of 4 GiB makes
  // the total 4 GiB.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    space = std::min(space, static_cast<double>(limit.rlim_cur));
  }
  memory.totalVirtual = space;
  // What this process has already mapped is taken off its address space. If the status can't be
  // read, mapped is 0 and the whole space counts as available.
  double mapped = StatusKilobytes(ReadWholeFile("/proc/self/status"), "VmSize:");
  memory.availableVirtual = std::max(0.0, space - mapped);
  return memory;
}

std::vector<std::string> VoxPrtLLinuxPlatform::QueryDriveRoots() const {
  std::vector<std::string> roots;
  // Bind mounts show one filesystem at several places; the first place names it.
  std::set<dev_t> devices;
  for (const std::string& point : internal::ParseLocalMounts(ReadWholeFile("/proc/self/mounts"))) {
    struct stat status;
    // A point whose stat fails is kept without recording a device. The roots are never empty,
    // since ParseLocalMounts accepts only points starting with '/'; AddDiskFolders would end its
    // list at an empty one.
    if (stat(point.c_str(), &status) == 0 && !devices.insert(status.st_dev).second) continue;
    roots.push_back(point);
  }
  return roots;
}

bool VoxPrtLLinuxPlatform::QueryDiskSpace(const std::string& root, DiskSpace& space) const {
  struct statvfs info;
  // On false, AddDiskFolders leaves this root out of the tree.
  if (statvfs(root.c_str(), &info) != 0) return false;
  // statvfs counts blocks in fragments, so one fragment stands for a cluster of one sector. With
  // 4096-byte fragments, 1000000 blocks make 4096000000 bytes, shown as "3.81 G".
  space.sectorsPerCluster = 1;
  space.bytesPerSector = info.f_frsize ? info.f_frsize : info.f_bsize;
  space.totalClusters = info.f_blocks;
  // f_bavail leaves out blocks reserved for privileged users, so this can be less than the total
  // minus what is used.
  space.freeClusters = info.f_bavail;
  return true;
}

VoxPrtLPlatformFacts::Version VoxPrtLLinuxPlatform::QueryVersion() const {
  Version version;
  struct utsname names;
  if (uname(&names) == 0) internal::ParseKernelRelease(names.release, version);
  std::string osRelease = ReadWholeFile("/etc/os-release");
  // The second path is tried when the first file is missing or empty.
  if (osRelease.empty()) osRelease = ReadWholeFile("/usr/lib/os-release");
  version.comment = internal::ParseOsReleaseName(osRelease);
  return version;
}

VoxPrtLPlatformFacts::Display VoxPrtLLinuxPlatform::QueryDisplay() const {
  Display display;
  std::string size = ReadWholeFile("/sys/class/graphics/fb0/virtual_size");
  int width = 0, height = 0;
  // The framebuffer size has the form "1920,1080". Unless both numbers are read and positive, the
  // search goes on to the connectors.
  if (std::sscanf(size.c_str(), "%d,%d", &width, &height) == 2 && width > 0 && height > 0) {
    display.pixelWidth = width;
    display.pixelHeight = height;
    display.bitsPerPixel = ReadIntFile("/sys/class/graphics/fb0/bits_per_pixel");
    return display;
  }
  // Connectors are named card<N>-<port>; take them in name order.
  std::vector<std::string> connectors;
  if (DIR* dir = opendir("/sys/class/drm")) {
    while (struct dirent* entry = readdir(dir)) {
      // The dash tells a connector such as "card0-HDMI-A-1" from the card's own entry "card0".
      if (std::strncmp(entry->d_name, "card", 4) == 0 && std::strchr(entry->d_name, '-')) {
        connectors.emplace_back(entry->d_name);
      }
    }
    closedir(dir);
  }
  // readdir promises no order, so sorting makes the choice repeatable. The order is textual:
  // "card10-" comes before "card2-".
  std::sort(connectors.begin(), connectors.end());
  for (const std::string& connector : connectors) {
    std::string base = "/sys/class/drm/" + connector;
    // The status text ends in a newline, which Trim removes before the exact comparison.
    if (Trim(ReadWholeFile((base + "/status").c_str())) != "connected") continue;
    std::string mode = FirstLine(ReadWholeFile((base + "/modes").c_str()));
    // A connected output without a usable first mode is passed over, and the next connector is
    // tried.
    if (std::sscanf(mode.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      display.pixelWidth = width;
      display.pixelHeight = height;
      break;
    }
  }
  return display;
}
