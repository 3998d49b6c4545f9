// Saving a file: private temporary, then rename or rewrite in place.
#include "FileReplacement.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "SaveSink.h"

namespace {

using BodyWriter = VoxPrtLXMLBodyWriter;

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit

// A descriptor closed when the scope ends.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : fd_(descriptor) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now; false when close reports a lost write.
  bool Close() {
    const int descriptor = fd_;
    fd_ = -1;
    return descriptor < 0 || close(descriptor) == 0;
  }

 private:
  int fd_;
};

// The private file beside the target; removed when the scope ends unless it
// became the target.
class Temporary {
 public:
  explicit Temporary(int folder) : folder_(folder) {}
  ~Temporary() {
    if (fd_ >= 0) close(fd_);
    if (named_) unlinkat(folder_, name_, 0);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Returns 0 or the errno of the failure.
  int Create() {
    static std::atomic<unsigned> sequence{0};
    for (int attempt = 0; attempt < 64; ++attempt) {
      const auto tick =
          static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
      const unsigned long long mixed = (tick ^ (static_cast<unsigned long long>(getpid()) << 32) ^
                                        (sequence.fetch_add(1) * 0x9e3779b9ULL));
      // Short, so that it fits wherever the target's own name does.
      std::snprintf(name_, sizeof name_, ".voxprt-%012llx.tmp", mixed & 0xffffffffffffULL);
      fd_ = openat(folder_, name_, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd_ >= 0) {
        named_ = true;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
  int Get() const { return fd_; }
  const char* Name() const { return name_; }
  void BecameTarget() { named_ = false; }

 private:
  int folder_;
  int fd_ = -1;
  bool named_ = false;
  char name_[32] = {};
};

enum class TargetKind { kUnusable, kNew, kRegular, kThroughPath };

struct Target {
  TargetKind kind = TargetKind::kUnusable;
  std::string folder;
  std::string name;
  struct stat info {};
};

void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = path;
  } else {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// A link in /proc (a descriptor's open file) names no path to replace.
bool InProc(const std::string& folder) {
  struct statfs info;
  return statfs(folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool ReadLink(const std::string& link, std::string& contents) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink(link.c_str(), &buffer[0], buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      contents.assign(buffer.data(), static_cast<std::size_t>(length));
      return true;
    }
    if (buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

// Follows links on the last component only; the folders on the way are
// resolved by the kernel when the folder is opened.
Target Locate(const char* path) {
  Target target;
  std::string current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    SplitPath(current, target.folder, target.name);
    if (lstat(current.c_str(), &target.info) != 0) {
      if (errno == ENOENT && !target.name.empty()) target.kind = TargetKind::kNew;
      return target;
    }
    if (S_ISREG(target.info.st_mode)) {
      target.kind = TargetKind::kRegular;
      return target;
    }
    if (S_ISDIR(target.info.st_mode)) return target;
    if (!S_ISLNK(target.info.st_mode) || InProc(target.folder)) {
      target.kind = TargetKind::kThroughPath;
      return target;
    }
    std::string link;
    if (!ReadLink(current, link) || link.empty()) return target;
    current = link[0] == '/' ? link : target.folder + "/" + link;
  }
  return target;  // too many links
}

// The process's file creation mask, read without changing it (changing it
// to read it would race with other threads creating files).
mode_t CreationMask() {
  mode_t mask = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[128];
    while (std::fgets(line, sizeof line, status)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value & 0777);
        break;
      }
    }
    std::fclose(status);
  }
  return mask;
}

bool WriteAt(int out, const char* data, std::size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t written = pwrite(out, data, length, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// The complete body: in the temporary (fd >= 0) or in memory.
struct Body {
  int fd;
  const std::string* memory;
  std::size_t size;
};

bool CopyBody(const Body& body, int out) {
  if (body.fd < 0) return WriteAt(out, body.memory->data(), body.memory->size(), 0);
  std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  if (!block) return false;
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(body.fd, block.get(), kCopyBlock, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return static_cast<std::size_t>(offset) == body.size;
    if (!WriteAt(out, block.get(), static_cast<std::size_t>(got), offset)) return false;
    offset += got;
  }
}

bool ReadAll(int in, std::size_t size, std::string& bytes) {
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(in, &bytes[done], size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Rewrites the open regular file out with body: same inode, owner, links.
// With keepPrevious, the old bytes are read first and put back on failure.
int RewriteRegular(int out, const struct stat& now, const Body& body, bool keepPrevious) {
  const std::size_t oldSize = static_cast<std::size_t>(now.st_size);
  std::string previous;
  const bool kept = keepPrevious && ReadAll(out, oldSize, previous);
  if (body.size > oldSize && fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(body.size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    return 1;  // not touched yet
  }
  if (CopyBody(body, out) && ftruncate(out, static_cast<off_t>(body.size)) == 0 && fsync(out) == 0) return 0;
  if (kept && WriteAt(out, previous.data(), previous.size(), 0)) {
    if (ftruncate(out, static_cast<off_t>(previous.size())) == 0) fsync(out);
  }
  return 1;
}

// Opens the target found by Locate again, refusing anything but that file.
int InPlace(int folder, const Target& target, const Body& body, bool keepPrevious) {
  // O_NONBLOCK: should a pipe have taken the file's place, do not wait for it.
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int descriptor = openat(folder, target.name.c_str(), O_RDWR | flags);
  if (descriptor < 0 && errno == EACCES) descriptor = openat(folder, target.name.c_str(), O_WRONLY | flags);
  Descriptor out(descriptor);
  if (out.Get() < 0) return 1;
  struct stat now;
  if (fstat(out.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != target.info.st_dev ||
      now.st_ino != target.info.st_ino) {
    return 1;
  }
  const int result = RewriteRegular(out.Get(), now, body, keepPrevious);
  return out.Close() ? result : 1;
}

// Pipes, devices and descriptor links: opened as the caller named them.
int ThroughPath(const char* path, const std::string& bytes) {
  // Read access only for a regular file (to keep its bytes): a pipe opened
  // for reading and writing would not wait for its reader.
  struct stat before;
  const bool regular = stat(path, &before) == 0 && S_ISREG(before.st_mode);
  const int flags = O_CREAT | O_CLOEXEC | O_NOCTTY;
  int descriptor = regular ? open(path, O_RDWR | flags, 0666) : -1;
  if (descriptor < 0) descriptor = open(path, O_WRONLY | flags, 0666);
  Descriptor out(descriptor);
  if (out.Get() < 0) return 1;
  struct stat now;
  if (fstat(out.Get(), &now) != 0) return 1;
  const Body body{-1, &bytes, bytes.size()};
  if (S_ISREG(now.st_mode)) {
    const int result = RewriteRegular(out.Get(), now, body, true);
    return out.Close() ? result : 1;
  }
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = write(out.Get(), data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return 1;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return out.Close() ? 0 : 1;
}

// Replacing would give the file a new inode: other links would keep the old
// content, and in a sticky folder only its owner may rename over it.
bool MustStayInPlace(int folder, const struct stat& file) {
  if (file.st_nlink > 1) return true;
  struct stat folderInfo;
  if (fstat(folder, &folderInfo) != 0) return true;
  const uid_t self = geteuid();
  return (folderInfo.st_mode & S_ISVTX) && file.st_uid != self && folderInfo.st_uid != self;
}

// Gives the temporary the target's owner, group and mode; false when any
// of them cannot be had (then replacing would change the file).
bool TakeIdentity(int temporary, const struct stat& file) {
  struct stat now;
  if (fstat(temporary, &now) != 0) return false;
  if ((now.st_uid != file.st_uid || now.st_gid != file.st_gid) &&
      fchown(temporary, file.st_uid, file.st_gid) != 0) {
    return false;
  }
  // After fchown, which clears set-id bits.
  if (fchmod(temporary, file.st_mode & 07777) != 0 || fstat(temporary, &now) != 0) return false;
  return now.st_uid == file.st_uid && now.st_gid == file.st_gid &&
         (now.st_mode & 07777) == (file.st_mode & 07777);
}

}  // namespace

int VoxPrtLXMLSaveFile(const char* path, const BodyWriter& writeBody) {
  const Target target = Locate(path);
  if (target.kind == TargetKind::kUnusable) return 1;
  if (target.kind == TargetKind::kThroughPath) {
    VoxPrtLXMLSaveSink memory(-1);
    writeBody(memory);
    return ThroughPath(path, memory.Memory());
  }

  Descriptor folder(open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return 1;
  const bool exists = target.kind == TargetKind::kRegular;
  // A file its owner made read-only is refused, as opening it would be.
  if (exists && faccessat(folder.Get(), target.name.c_str(), W_OK, 0) != 0) return 1;

  Temporary temporary(folder.Get());
  const int error = temporary.Create();
  if (error != 0) {
    // A folder that takes no new entries may still hold a writable file.
    if (!exists || (error != EACCES && error != EPERM)) return 1;
    VoxPrtLXMLSaveSink memory(-1);
    writeBody(memory);
    const Body body{-1, &memory.Memory(), memory.Size()};
    return InPlace(folder.Get(), target, body, true);
  }

  VoxPrtLXMLSaveSink sink(temporary.Get());
  writeBody(sink);
  if (!sink.Finish()) return 1;
  const Body body{temporary.Get(), nullptr, sink.Size()};
  if (exists && MustStayInPlace(folder.Get(), target.info)) return InPlace(folder.Get(), target, body, false);

  if (fsync(temporary.Get()) != 0) return 1;
  if (exists) {
    if (!TakeIdentity(temporary.Get(), target.info)) return InPlace(folder.Get(), target, body, false);
  } else if (fchmod(temporary.Get(), 0666 & ~CreationMask()) != 0) {
    return 1;
  }
  if (renameat(folder.Get(), temporary.Name(), folder.Get(), target.name.c_str()) != 0) {
    if (exists && (errno == EBUSY || errno == EPERM || errno == EACCES)) {
      return InPlace(folder.Get(), target, body, false);
    }
    return 1;
  }
  temporary.BecameTarget();
  // Best effort: make the new directory entry itself durable.
  fsync(folder.Get());
  return 0;
}
