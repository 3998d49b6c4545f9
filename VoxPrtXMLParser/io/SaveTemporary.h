// VoxPrtLXMLSaveTemporary: the private copy of a save's new text, and the
// process-wide table through which a signal handler can remove such copies.
#ifndef VOXPRT_IO_SAVE_TEMPORARY_H
#define VOXPRT_IO_SAVE_TEMPORARY_H

#include <cstddef>

// A file of mode 0600 made with O_EXCL and O_NOFOLLOW relative to a folder
// descriptor and used only through its own descriptor. Its name starts with
// ".voxprt-save-" beside the target, "voxprt-save-" followed by the target's
// name (its first 64 bytes) in the saver's temporary folder, and ends ".tmp".
// The destructor closes it and removes it, unless it became the target or
// was kept. While it exists it is listed in a process-wide table so that
// VoxPrtLXMLRemoveSaveTemporaries may remove it from a signal handler.
class VoxPrtLXMLSaveTemporary {
 public:
  VoxPrtLXMLSaveTemporary() = default;
  ~VoxPrtLXMLSaveTemporary();
  VoxPrtLXMLSaveTemporary(const VoxPrtLXMLSaveTemporary&) = delete;
  VoxPrtLXMLSaveTemporary& operator=(const VoxPrtLXMLSaveTemporary&) = delete;

  // Creates the file in the folder open as folder (the descriptor is
  // duplicated, not taken). Returns 0 or the errno of the failure.
  int CreateBeside(int folder);
  // Creates it in the saver's temporary folder: $TMPDIR when it is a folder
  // that others cannot use against the saver (its own and writable by no one
  // else, or sticky), else /tmp. Not for privileged programs' environment:
  // $TMPDIR is ignored in secure-execution mode.
  int CreateInTemporaryFolder(const char* targetName);

  int Get() const { return fd_; }
  const char* Name() const { return name_; }
  int Folder() const { return folder_; }

  // The target is about to change: from now on this file may be the only
  // complete copy, and the signal-time removal leaves it. False when that
  // removal took it already (then the target must not be touched).
  bool Guard();
  // The target is back to its old bytes: the file may be removed again.
  void Unguard();
  // Leaves the file on disk when the scope ends (the target was left torn).
  void Keep() { keep_ = true; }
  // The file was renamed over the target: nothing to remove.
  void BecameTarget() { named_ = false; }

 private:
  int Create(int folder, const char* prefix, const char* suffix);

  int folder_ = -1;
  int fd_ = -1;
  int slot_ = -1;
  bool named_ = false;
  bool keep_ = false;
  char name_[112] = {};
};

// Removes every save temporary of this process that guards no target (one
// whose save has not started to change its target); a save whose temporary
// is removed this way returns 1 and leaves its target as it was. Returns how
// many were left because their target is being rewritten in place (those
// stay as the complete copy of the new text). Async-signal-safe.
int VoxPrtLXMLRemoveSaveTemporaries();

#endif
