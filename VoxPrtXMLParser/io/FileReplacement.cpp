// Atomic replacement of a saved file through a temporary file beside it.
#include "FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using BodyWriter = std::function<void(std::ostream&)>;

// True when the body, the flush and the close all succeeded.
bool WriteAndClose(std::ofstream& out, const BodyWriter& writeBody) {
  writeBody(out);
  out.flush();
  const bool written = out.good();
  out.close();
  return written && !out.fail();
}

int WriteInPlace(const char* path, const BodyWriter& writeBody) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.good()) return 1;
  return WriteAndClose(out, writeBody) ? 0 : 1;
}

// For a file that can only be rewritten in place: keeps its bytes so that a
// rewrite failing half-way can put them back instead of leaving it cut short.
int RewriteKeepingOnFailure(const std::string& path, const BodyWriter& writeBody) {
  std::string previous;
  bool kept = false;
  {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (in.good()) {
      previous.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      kept = !in.bad();
    }
  }
  if (WriteInPlace(path.c_str(), writeBody) == 0) return 0;
  if (kept) {
    std::ofstream out(path, std::ios::out | std::ios::trunc | std::ios::binary);
    out.write(previous.data(), static_cast<std::streamsize>(previous.size()));
  }
  return 1;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = fsync(fd) == 0;
  if (close(fd) != 0) synced = false;
  return synced;
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates an empty file with a fresh name beside target (mode 0666 less the
// umask, as a file the stream library creates). Returns 0 or the errno.
int CreateTemporary(const std::string& target, std::string& name) {
  static std::atomic<unsigned> sequence{0};
  const std::size_t slash = target.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  // Keeps the name within NAME_MAX whatever the target's length.
  const std::string base = target.substr(directory.size()).substr(0, 200);
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto tick =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%ld.%u.%llx.tmp", static_cast<long>(getpid()),
                  sequence.fetch_add(1), tick & 0xffffffULL);
    name = directory + "." + base + suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

}  // namespace

int VoxPrtLXMLSaveFile(const char* path, const BodyWriter& writeBody) {
  std::string target = path;
  struct stat existing;
  const bool exists = stat(path, &existing) == 0;
  if (exists) {
    if (!S_ISREG(existing.st_mode)) return WriteInPlace(path, writeBody);
    // Replace the file a symbolic link names, not the link.
    if (char* resolved = realpath(path, nullptr)) {
      target = resolved;
      std::free(resolved);
    }
    // A file its owner made read-only is refused, as opening it would be.
    if (access(target.c_str(), W_OK) != 0) return 1;
  } else {
    struct stat link;
    if (lstat(path, &link) == 0) return WriteInPlace(path, writeBody);  // a dangling link
  }

  std::string temporary;
  const int error = CreateTemporary(target, temporary);
  if (error != 0) {
    // A directory that takes no new entries may still hold a writable file.
    if (exists && (error == EACCES || error == EPERM)) return RewriteKeepingOnFailure(target, writeBody);
    return 1;
  }

  bool saved;
  {
    std::ofstream out(temporary, std::ios::out | std::ios::trunc);
    saved = out.good() && WriteAndClose(out, writeBody) && SyncPath(temporary, O_RDONLY);
  }
  if (saved && exists) {
    saved = chmod(temporary.c_str(), existing.st_mode & 07777) == 0;
    if (saved && (existing.st_uid != geteuid() || existing.st_gid != getegid())) {
      // Only a privileged saver can hand the file back to its owner; the
      // content is saved either way.
      if (chown(temporary.c_str(), existing.st_uid, existing.st_gid) != 0) errno = 0;
    }
  }
  if (saved) saved = std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!saved) {
    unlink(temporary.c_str());
    return 1;
  }
  // Best effort: make the new directory entry itself durable.
  SyncPath(DirectoryPart(target), O_RDONLY | O_DIRECTORY);
  return 0;
}
