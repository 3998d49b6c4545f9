// Saving a file so that a failed save leaves the previous one as it was.
#ifndef VOXPRT_IO_FILE_REPLACEMENT_H
#define VOXPRT_IO_FILE_REPLACEMENT_H

#include <functional>
#include <ostream>

// Writes the file at path with writeBody and returns 0 when every byte
// reached it (written, flushed, closed), else 1.
//
// A new path or an existing regular file is replaced atomically: the body
// goes to a temporary file beside the target, which is synced and renamed
// over it; an existing target keeps its permission bits, and a symbolic link
// is followed so that the file it names is replaced; a file the caller may
// not write is refused. When the directory refuses new entries, an existing
// file is rewritten in place instead, and put back as it was when that
// fails. Other existing targets (devices, pipes) and dangling links are
// written in place.
int VoxPrtLXMLSaveFile(const char* path, const std::function<void(std::ostream&)>& writeBody);

#endif
