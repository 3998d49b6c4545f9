// The record store's bound, through the library's exported functions.
#include "RecordStoreControl.h"

#include "VoxPrtXML.h"

namespace voxbench {

void SetRecordStoreBytes(std::size_t bytes) { VoxSetRecordCacheLimit(bytes); }

void EmptyRecordStore() { VoxReleaseRecordCache(); }

}  // namespace voxbench
