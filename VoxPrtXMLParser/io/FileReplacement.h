// Saving a file so that a failed save leaves the previous one as it was and
// a successful one leaves the same file (owner, permissions, extended
// attributes, links) with new content.
#ifndef VOXPRT_IO_FILE_REPLACEMENT_H
#define VOXPRT_IO_FILE_REPLACEMENT_H

#include <functional>

#include "VoxPrtXMLStream.h"

// Writes the file at path with what writeBody gives its sink, and returns 0
// when every byte reached the file (written, synced, closed), else 1.
//
// writeBody runs at most once, on the caller's thread; it is not run when
// the target cannot be used at all (no such folder, a folder as target, too
// many links, a link it may not follow). Nothing that can block (opening a
// pipe, syncing, renaming, copying into the target) runs while writeBody
// runs, so it may hold the tree lock and release it on return. Exceptions
// from writeBody pass through after the private copy is removed and every
// descriptor closed.
//
// The private copy. The body goes to a file of mode 0600 created with
// O_EXCL and O_NOFOLLOW relative to a folder descriptor and written only
// through its own descriptor (see SaveTemporary.h): ".voxprt-save-<12 hex
// digits>.tmp" in the target's folder, or, where that folder takes no new
// entries, "voxprt-save-<12 hex digits>-<target's name>.tmp" in the saver's
// temporary folder ($TMPDIR when it is the saver's own and writable by no
// one else, or sticky; else /tmp). It is complete and synced before any
// byte of the target changes.
//
// Which way the file is written:
// - A symbolic link is followed to the file it names (hop by hop, at most
//   40), unless the link belongs to /proc (as /dev/stdout and /proc/self/fd/N
//   do): those name an open file, which is written in place as below. A link
//   in a sticky world-writable folder (/tmp) is followed only when it belongs
//   to the saver (effective user) or to the folder's owner, the kernel's
//   fs.protected_symlinks rule; any other is refused (1, nothing changed).
//   The folders on the way are resolved by the kernel as for open.
// - A new file, or an existing regular file that can be replaced without
//   changing what it is, is replaced: the synced copy beside it is given the
//   target's owner, group and mode (a new file: 0666 less the umask) with
//   fchown/fchmod, then exactly the target's extended attributes (POSIX ACLs
//   among them: system.posix_acl_access and _default; security labels; not
//   file capabilities, which a write drops too), and renamed over the target
//   relative to the folder's descriptor. Guarantee: the path names the
//   complete old file or the complete new one at every moment; a killed
//   save leaves at most the private copy. Two such saves end with one of
//   the two files whole, and neither fails for the other: a save whose
//   target another one replaced meanwhile takes the identity of the file
//   then at the name.
// - An existing regular file is written in place when replacing it would
//   change it: it has more than one link, its owner, group, mode or any
//   extended attribute cannot be given to the copy (a group member saving a
//   file it does not own, a security attribute only a privileged user may
//   set), it belongs to someone else in a sticky folder, the rename is
//   refused (a mount point: EBUSY; EPERM, EACCES), or its folder takes no
//   new entries. Its descriptor is opened again (O_NOFOLLOW, checked to be
//   the same inode) and locked with an open-file-description lock
//   (F_OFD_SETLKW) held until its last sync, so saves in place to one file
//   (threads or processes) run one after another and the file ends as the
//   last one's text; a file system without such locks is written unlocked.
//   A file renamed into the target's place while the save waited (another
//   save's replacement) is the one rewritten. Then: space for the new text
//   is reserved (fallocate), and where it cannot be, the bytes past the old
//   end are written first and the holes of a sparse file are filled with
//   zeros, so a full disk is met while the old text still reads the same:
//   the file is cut back to its old length and the save returns 1. Then the old bytes are
//   overwritten, the file is cut to the new length and synced, and only then
//   the copy is removed. Guarantee: the file keeps its inode, links, owner,
//   mode and attributes; at every moment it holds its complete old text or
//   its complete new text, or the private copy holds the complete new text.
//   A killed or crashed save may leave the file torn and the copy where it
//   was made (above): copying it over the file completes the save. An
//   input/output error after the first old byte is overwritten returns 1
//   and keeps the copy likewise.
// - Targets that are not regular files (pipes, devices, /dev/stdout and
//   /proc/self/fd/N) are opened through the path as given, after the body is
//   complete in memory, and written in place. Such a path that leads to a
//   regular file rewrites that file in place as above, from a copy in the
//   temporary folder, never replaces it.
// - An existing file the caller may not write (access(W_OK)) is refused.
// On failure an existing file keeps its bytes and no copy is left, except
// as said for a rewrite in place that failed half-way.
class VoxPrtLXMLSaveSink;
using VoxPrtLXMLBodyWriter = std::function<void(VoxPrtLXMLSaveSink&)>;
int VoxPrtLXMLSaveFile(const char* path, const VoxPrtLXMLBodyWriter& writeBody);

#endif
