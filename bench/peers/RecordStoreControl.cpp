// The record store's bound, reached through the internal archive: the shared
// library does not export it.
#include "RecordStoreControl.h"

#include "RecordArena.h"

namespace voxbench {

void SetRecordStoreBytes(std::size_t bytes) { VoxPrtLXMLRecordArena::SetStoreLimit(bytes); }

}  // namespace voxbench
