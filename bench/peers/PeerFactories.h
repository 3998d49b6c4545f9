// The factory of each library adapter; a peer's is defined only when the peer was found.
#ifndef VOXPRT_BENCH_PEER_FACTORIES_H
#define VOXPRT_BENCH_PEER_FACTORIES_H

#include <memory>

#include "PeerLibrary.h"
#include "RecordStoreControl.h"

namespace voxbench {

std::unique_ptr<PeerLibrary> MakeVoxPrtLibrary(VoxPrtStoreMode mode);
std::unique_ptr<PeerLibrary> MakePugixmlLibrary(bool minimal);  // parse_default or parse_minimal
std::unique_ptr<PeerLibrary> MakeRapidxmlLibrary();             // parse_non_destructive
std::unique_ptr<PeerLibrary> MakeTinyxml2Library();
std::unique_ptr<PeerLibrary> MakeLibxml2Library();              // xmlReadMemory
std::unique_ptr<PeerLibrary> MakeExpatLibrary();                // no handlers
std::unique_ptr<PeerLibrary> MakeMemcpyReference();             // copy of the bytes
std::unique_ptr<PeerLibrary> MakeMemchrReference();             // count of "<"

}  // namespace voxbench

#endif
