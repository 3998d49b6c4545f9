// The exported controls of the process-wide store of empty record chunks.
#include "RecordArena.h"
#include "VoxPrtXMLFunctions.h"

void VoxSetRecordCacheLimit(std::size_t bytes) { VoxPrtLXMLRecordArena::SetStoreLimit(bytes); }

void VoxReleaseRecordCache() { VoxPrtLXMLRecordArena::ReleaseStore(); }
