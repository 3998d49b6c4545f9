// Saving a file so that a failed save leaves the previous one as it was and
// a successful one leaves the same file (owner, permissions, links) with
// new content.
#ifndef VOXPRT_IO_FILE_REPLACEMENT_H
#define VOXPRT_IO_FILE_REPLACEMENT_H

#include <functional>

#include "VoxPrtXMLStream.h"

// Writes the file at path with what writeBody gives its sink, and returns 0
// when every byte reached the file (written, synced, closed), else 1.
//
// writeBody runs at most once, on the caller's thread; it is not run when
// the target cannot be used at all (no such folder, a folder as target, too
// many links). Nothing that can block (opening a pipe, syncing, renaming,
// copying into the target) runs while writeBody runs, so it may hold the tree
// lock and release it on return. Exceptions from writeBody pass through
// after the temporary file is removed and every descriptor closed.
//
// Which way the file is written:
// - A symbolic link is followed to the file it names (hop by hop, at most
//   40), unless the link belongs to /proc (as /dev/stdout and /proc/self/fd/N
//   do): those name an open file, which is written in place as below.
// - A new file, or an existing regular file that can be replaced without
//   changing what it is, is replaced: the body goes to a temporary file with
//   a short name in the target's folder, created mode 0600 relative to a
//   descriptor of that folder (O_EXCL, O_NOFOLLOW) and written only through
//   its descriptor; it is synced, given the target's owner, group and mode
//   (a new file: 0666 less the umask) with fchown/fchmod, and renamed over
//   the target relative to the folder's descriptor. A killed save leaves at
//   most that private 0600 file.
// - An existing regular file is written in place, after the whole body is in
//   the temporary (so a full disk is found before the file is touched), when
//   replacing it would change it: it has more than one link, its owner,
//   group or mode cannot be given to the temporary (a group member saving a
//   file it does not own), it belongs to someone else in a sticky folder, or
//   the rename is refused (a mount point: EBUSY; EPERM, EACCES). The body
//   is copied over it, it is cut to the new length, synced, and the
//   temporary is removed. Space for a longer body is reserved before the
//   first byte is overwritten where the file system can reserve it.
// - An existing regular file in a folder that takes no new entries is also
//   written in place, from a copy of the body in memory; its previous bytes
//   are kept in memory too and put back when the rewrite fails.
// - Targets that are not regular files (pipes, devices, /dev/stdout and
//   /proc/self/fd/N) are opened through the path as given, after the body is
//   complete in memory, and written in place; such a path that leads to a
//   regular file rewrites that file as above, never replaces it.
// - An existing file the caller may not write (access(W_OK)) is refused.
// On failure no temporary file is left and an existing file keeps its bytes
// (except when an input/output error strikes while copying in place).
class VoxPrtLXMLSaveSink;
using VoxPrtLXMLBodyWriter = std::function<void(VoxPrtLXMLSaveSink&)>;
int VoxPrtLXMLSaveFile(const char* path, const VoxPrtLXMLBodyWriter& writeBody);

#endif
