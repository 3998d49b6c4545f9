// Saving a file: private copy of the new text, then rename or rewrite in place.
#include "FileReplacement.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "SaveSink.h"
#include "SaveTemporary.h"

namespace {

using BodyWriter = VoxPrtLXMLBodyWriter;

constexpr std::size_t kCopyBlock = 64 * 1024;
constexpr int kMaxLinkHops = 40;  // as the kernel's own limit
// How often a save takes the identity of a file that other saves replaced meanwhile: each retry
// follows another save's rename.
constexpr int kMaxReplacedRetries = 64;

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

// The rule the kernel keeps for links in sticky world-writable folders
// (fs.protected_symlinks): a link there is followed only for its owner or
// the folder's owner, so that no one can point another user's save at a
// file of their choosing.
bool MayFollow(const std::string& folder, const struct stat& link) {
  if (link.st_uid == geteuid()) return true;
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return false;
  const bool open = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
  return !open || link.st_uid == info.st_uid;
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
    if (S_ISLNK(target.info.st_mode) && !MayFollow(target.folder, target.info)) return target;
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

bool WriteAll(int out, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = write(out, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies bytes [from, to) of the private copy to the same place in out.
bool CopyRange(int copy, int out, std::size_t from, std::size_t to) {
  std::unique_ptr<char[]> block(new (std::nothrow) char[kCopyBlock]);
  if (!block) return false;
  while (from < to) {
    const std::size_t want = to - from < kCopyBlock ? to - from : kCopyBlock;
    const ssize_t got = pread(copy, block.get(), want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (!WriteAt(out, block.get(), static_cast<std::size_t>(got), static_cast<off_t>(from))) return false;
    from += static_cast<std::size_t>(got);
  }
  return true;
}

// Writes zeros into the holes of out before end, so that overwriting its
// bytes there needs no new space; what the file reads stays the same.
bool FillHoles(int out, std::size_t end) {
  static const char zeros[kCopyBlock] = {};
  off_t at = 0;
  const off_t last = static_cast<off_t>(end);
  while (at < last) {
    const off_t hole = lseek(out, at, SEEK_HOLE);
    if (hole < 0) return errno == ENXIO || errno == EINVAL;  // past the end, or holes unknown
    if (hole >= last) return true;
    off_t data = lseek(out, hole, SEEK_DATA);
    if (data < 0) {
      if (errno != ENXIO) return false;
      data = last;  // a hole to the end
    }
    if (data > last) data = last;
    for (off_t from = hole; from < data;) {
      const std::size_t length =
          static_cast<std::size_t>(data - from < off_t{kCopyBlock} ? data - from : kCopyBlock);
      if (!WriteAt(out, zeros, length, from)) return false;
      from += static_cast<off_t>(length);
    }
    at = data;
  }
  return true;
}

// Waits until no other save (thread or process) rewrites out: a lock on the
// open file description, released when out is closed after its last sync.
// False when the lock cannot be had; a file system without such locks is
// written unlocked.
bool LockForRewrite(int out) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(out, F_OFD_SETLKW, &lock) != 0) {
    if (errno == EINTR) continue;
    return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
  }
  return true;
}

// Rewrites the open regular file out with the complete, synced private copy
// of size bytes: same inode, owner, links. The old bytes are overwritten
// only once the space for the new text is had (reserved, or taken by writes
// that leave the old text reading the same), so a full disk finds the file
// with its old text and it is cut back to its old length. Once an old byte
// is overwritten, a failure keeps the copy. out is locked (LockForRewrite).
int RewriteRegular(int out, VoxPrtLXMLSaveTemporary& copy, std::size_t size) {
  struct stat now;
  if (fstat(out, &now) != 0) return 1;
  const std::size_t oldSize = static_cast<std::size_t>(now.st_size);
  // The copy's name must survive a crash of the machine, too.
  if (fsync(copy.Folder()) != 0 && errno != EINVAL) return 1;
  if (!copy.Guard()) return 1;                               // removed by a signal handler: leave the file
  const std::size_t kept = size < oldSize ? size : oldSize;  // old bytes to overwrite
  const bool reserved = size == 0 || fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
  if (!reserved && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
    copy.Unguard();
    return 1;
  }
  // Where nothing can be reserved (ext2, some network file systems), space
  // is taken by writes that leave the old text as it reads: the new bytes
  // past the old end, and zeros into the holes of a sparse file.
  if ((size > oldSize && !CopyRange(copy.Get(), out, oldSize, size)) ||
      (!reserved && !FillHoles(out, kept))) {
    if (ftruncate(out, static_cast<off_t>(oldSize)) == 0) {
      copy.Unguard();
    } else {
      copy.Keep();
    }
    return 1;
  }
  if (!CopyRange(copy.Get(), out, 0, kept) || ftruncate(out, static_cast<off_t>(size)) != 0 ||
      fsync(out) != 0) {
    copy.Keep();
    return 1;
  }
  return 0;
}

// Opens the target found by Locate again, refusing anything but that file.
// A file that another save renamed into its place while this one waited for
// the lock is written instead: the last save is the one whose text stays.
int InPlace(int folder, const Target& target, VoxPrtLXMLSaveTemporary& copy, std::size_t size) {
  // A copy that took the target's mode for a rename that did not happen is
  // made private again: it may outlive a crash.
  if (fchmod(copy.Get(), 0600) != 0) return 1;
  // O_NONBLOCK: should a pipe have taken the file's place, do not wait for it.
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  struct stat expected = target.info;
  for (int attempt = 0; attempt < 16; ++attempt) {
    int descriptor = openat(folder, target.name.c_str(), O_RDWR | flags);
    if (descriptor < 0 && errno == EACCES) descriptor = openat(folder, target.name.c_str(), O_WRONLY | flags);
    Descriptor out(descriptor);
    if (out.Get() < 0) return 1;
    struct stat now;
    if (fstat(out.Get(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != expected.st_dev ||
        now.st_ino != expected.st_ino || !LockForRewrite(out.Get())) {
      return 1;
    }
    struct stat named;
    if (fstatat(folder, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return 1;
    if (named.st_dev != now.st_dev || named.st_ino != now.st_ino) {
      if (!S_ISREG(named.st_mode)) return 1;
      expected = named;
      continue;
    }
    const int result = RewriteRegular(out.Get(), copy, size);
    if (out.Close()) return result;
    if (result == 0) copy.Keep();  // a write lost at close: the copy is the complete one
    return 1;
  }
  return 1;
}

// Rewrites the regular file open as out from the complete copy.
int RewriteThroughPath(Descriptor& out, VoxPrtLXMLSaveTemporary& copy, std::size_t size) {
  if (!LockForRewrite(out.Get())) return 1;
  const int result = RewriteRegular(out.Get(), copy, size);
  if (out.Close()) return result;
  if (result == 0) copy.Keep();  // a write lost at close: the copy is the complete one
  return 1;
}

// The name a copy in the temporary folder is given after.
const char* LastName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Pipes, devices and descriptor links: opened as the caller named them. A
// path that leads to a regular file (/dev/stdout sent to a file) rewrites
// it from a copy in the temporary folder, its own folder being unknown;
// anything else gets the body from memory, opened once the body is complete.
int ThroughPath(const char* path, const BodyWriter& writeBody) {
  struct stat before;
  if (stat(path, &before) == 0 && S_ISREG(before.st_mode)) {
    VoxPrtLXMLSaveTemporary copy;
    if (copy.CreateInTemporaryFolder(LastName(path)) != 0) return 1;
    VoxPrtLXMLSaveSink sink(copy.Get());
    writeBody(sink);
    if (!sink.Finish() || fsync(copy.Get()) != 0) return 1;
    // O_NONBLOCK: should a pipe have taken the file's place, do not wait for it.
    Descriptor out(open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat now;
    if (out.Get() < 0 || fstat(out.Get(), &now) != 0 || !S_ISREG(now.st_mode)) return 1;
    return RewriteThroughPath(out, copy, sink.Size());
  }
  VoxPrtLXMLSaveSink memory(-1);
  writeBody(memory);
  const std::string& bytes = memory.Memory();
  Descriptor out(open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  struct stat now;
  if (out.Get() < 0 || fstat(out.Get(), &now) != 0) return 1;
  if (S_ISREG(now.st_mode)) {
    // Made by this open, or a file now: the copy first all the same.
    VoxPrtLXMLSaveTemporary copy;
    if (copy.CreateInTemporaryFolder(LastName(path)) != 0 ||
        !WriteAll(copy.Get(), bytes.data(), bytes.size()) || fsync(copy.Get()) != 0) {
      return 1;
    }
    return RewriteThroughPath(out, copy, bytes.size());
  }
  if (!WriteAll(out.Get(), bytes.data(), bytes.size())) return 1;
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

// Names of the extended attributes of an open file; false when they cannot
// be read (a file system without them has none).
bool AttributeNames(int file, std::vector<char>& names) {
  for (;;) {
    const ssize_t size = flistxattr(file, nullptr, 0);
    if (size < 0) {
      names.clear();
      return errno == ENOTSUP;
    }
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(file, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

// The value of one; false when it is not there or cannot be read.
bool AttributeValue(int file, const char* name, std::vector<char>& value) {
  for (;;) {
    const ssize_t size = fgetxattr(file, name, nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(file, name, value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false;
  }
}

bool Listed(const std::vector<char>& names, const char* name) {
  for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
    if (std::strcmp(&names[at], name) == 0) return true;
  }
  return false;
}

// File capabilities go when a file's bytes are written (the kernel drops
// them on a write), so a replacement does not carry them either.
bool DroppedOnWrite(const char* name) { return std::strcmp(name, "security.capability") == 0; }

// Gives the temporary exactly the extended attributes of the file (POSIX
// ACLs are among them: system.posix_acl_access, system.posix_acl_default);
// false when any of them cannot be read or set.
bool TakeAttributes(int temporary, int file) {
  std::vector<char> wanted;
  std::vector<char> present;
  if (!AttributeNames(file, wanted) || !AttributeNames(temporary, present)) return false;
  std::vector<char> value;
  std::vector<char> current;
  // An attribute the folder gave the new file (an inherited ACL) goes.
  for (std::size_t at = 0; at < present.size(); at += std::strlen(&present[at]) + 1) {
    const char* name = &present[at];
    if (!Listed(wanted, name) && fremovexattr(temporary, name) != 0 && errno != ENODATA) return false;
  }
  for (std::size_t at = 0; at < wanted.size(); at += std::strlen(&wanted[at]) + 1) {
    const char* name = &wanted[at];
    if (DroppedOnWrite(name)) continue;
    if (!AttributeValue(file, name, value)) return false;
    // The same value already there (a security label): nothing to ask for.
    if (AttributeValue(temporary, name, current) && current == value) continue;
    if (fsetxattr(temporary, name, value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Gives the temporary the target's owner, group, mode and extended
// attributes; false when any of them cannot be had (then replacing would
// change the file).
bool TakeIdentity(int folder, const Target& target, int temporary) {
  const struct stat& file = target.info;
  struct stat now;
  if (fstat(temporary, &now) != 0) return false;
  if ((now.st_uid != file.st_uid || now.st_gid != file.st_gid) &&
      fchown(temporary, file.st_uid, file.st_gid) != 0) {
    return false;
  }
  // After fchown, which clears set-id bits; before the ACL, which a mode
  // change would alter.
  if (fchmod(temporary, file.st_mode & 07777) != 0) return false;
  // The attributes are read through a descriptor of that very file; one the
  // saver may write but not read is opened for writing only.
  const int flags = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int descriptor = openat(folder, target.name.c_str(), O_RDONLY | flags);
  if (descriptor < 0 && errno == EACCES) descriptor = openat(folder, target.name.c_str(), O_WRONLY | flags);
  Descriptor source(descriptor);
  struct stat opened;
  if (source.Get() < 0 || fstat(source.Get(), &opened) != 0 || opened.st_dev != file.st_dev ||
      opened.st_ino != file.st_ino || !TakeAttributes(temporary, source.Get()) ||
      fstat(temporary, &now) != 0) {
    return false;
  }
  return now.st_uid == file.st_uid && now.st_gid == file.st_gid &&
         (now.st_mode & 07777) == (file.st_mode & 07777);
}

}  // namespace

int VoxPrtLXMLSaveFile(const char* path, const BodyWriter& writeBody) {
  const Target target = Locate(path);
  if (target.kind == TargetKind::kUnusable) return 1;
  if (target.kind == TargetKind::kThroughPath) return ThroughPath(path, writeBody);

  Descriptor folder(open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) return 1;
  const bool exists = target.kind == TargetKind::kRegular;
  // A file its owner made read-only is refused, as opening it would be.
  if (exists && faccessat(folder.Get(), target.name.c_str(), W_OK, 0) != 0) return 1;

  VoxPrtLXMLSaveTemporary temporary;
  const int error = temporary.CreateBeside(folder.Get());
  const bool beside = error == 0;
  if (!beside) {
    // A folder that takes no new entries may still hold a writable file;
    // its copy goes to the temporary folder, and it is written in place.
    if (!exists || (error != EACCES && error != EPERM)) return 1;
    if (temporary.CreateInTemporaryFolder(target.name.c_str()) != 0) return 1;
  }

  VoxPrtLXMLSaveSink sink(temporary.Get());
  writeBody(sink);
  if (!sink.Finish() || fsync(temporary.Get()) != 0) return 1;
  const std::size_t size = sink.Size();
  if (!beside || (exists && MustStayInPlace(folder.Get(), target.info))) {
    return InPlace(folder.Get(), target, temporary, size);
  }

  if (exists) {
    // Another save may have renamed its copy over the file since Locate looked at it: the file
    // now at the name is the one whose identity the copy takes (and which may have to stay in
    // place), so such a save does not make this one fail.
    Target current = target;
    for (int attempt = 0; !TakeIdentity(folder.Get(), current, temporary.Get()); ++attempt) {
      struct stat named;
      if (attempt == kMaxReplacedRetries ||
          fstatat(folder.Get(), current.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(named.st_mode) ||
          (named.st_dev == current.info.st_dev && named.st_ino == current.info.st_ino)) {
        return InPlace(folder.Get(), current, temporary, size);
      }
      current.info = named;
      if (MustStayInPlace(folder.Get(), current.info)) return InPlace(folder.Get(), current, temporary, size);
    }
  } else if (fchmod(temporary.Get(), 0666 & ~CreationMask()) != 0) {
    return 1;
  }
  if (renameat(folder.Get(), temporary.Name(), folder.Get(), target.name.c_str()) != 0) {
    if (exists && (errno == EBUSY || errno == EPERM || errno == EACCES)) {
      return InPlace(folder.Get(), target, temporary, size);
    }
    return 1;
  }
  temporary.BecameTarget();
  // Best effort: make the new directory entry itself durable.
  fsync(folder.Get());
  return 0;
}
