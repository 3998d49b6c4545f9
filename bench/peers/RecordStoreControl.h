// How the comparison treats this library's process-wide store of emptied record chunks.
#ifndef VOXPRT_BENCH_RECORD_STORE_CONTROL_H
#define VOXPRT_BENCH_RECORD_STORE_CONTROL_H

#include <cstddef>

namespace voxbench {

enum class VoxPrtStoreMode {
  kAsShipped,  // the library as a host links it: nothing touched
  kEmptied,    // the store given back to the C allocator before each timed read
  kKept,       // the store filled by an untimed read before each timed read
};

// Sets the bytes the store may keep, giving back at once what it no longer
// allows (VoxSetRecordCacheLimit).
void SetRecordStoreBytes(std::size_t bytes);
// Gives every cached chunk back to the C allocator (VoxReleaseRecordCache).
void EmptyRecordStore();

}  // namespace voxbench

#endif
