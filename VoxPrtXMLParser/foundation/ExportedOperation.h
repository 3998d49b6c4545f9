// VoxPrtLXMLOperation: how an exported operation runs: under the lock that
// guards the elements, with failures turned into its neutral result.
#ifndef VOXPRT_FOUNDATION_EXPORTED_OPERATION_H
#define VOXPRT_FOUNDATION_EXPORTED_OPERATION_H

#include <cxxabi.h>

#include <new>

#include "AllocationFailure.h"
#include "LibraryObjects.h"
#include "VoxPrtThreadAnnotations.h"

// What an operation does with an exception thrown by caller code it runs (a
// listener, a caller's stream).
enum class VoxPrtLXMLCallerCode {
  kNone,      // runs none: only its own std::bad_alloc can reach it
  kPassesOn,  // what caller code throws passes to the host (GetFirstNode)
  kFails,     // what caller code throws gives the neutral result
};

// The lock an exported operation holds while it reads or changes elements.
// Every operation takes the one process-wide tree lock today; a lock per
// document would be chosen here, from the elements the operation is given.
using VoxPrtLXMLOperationLock = VoxPrtXMLTreeLockHolder;

// Marks a body that runs under the operation lock, so that the analysis
// checks it as code that holds the lock.
#define VOXPRT_OPERATION_BODY VOXPRT_REQUIRES(VoxPrtXMLTreeLock)

// Runs body and gives its result, or failed when body fails: std::bad_alloc
// (no memory, a text too long) is counted as an absorbed failure and gives
// failed; with kFails, so does anything caller code throws, except a
// thread's forced unwinding (cancellation), which must go on. Takes no lock:
// for the operations that lock only part of their run (a save while it
// produces its text, a read once its text is scanned).
template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Result, class Body>
Result VoxPrtLXMLFailuresGive(Result failed, Body&& body) {
  if (kCallers == VoxPrtLXMLCallerCode::kPassesOn) return body();
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::bad_alloc&) {
    VoxPrtLXMLNoteAllocationFailure();
    return failed;
  } catch (...) {
    if (kCallers != VoxPrtLXMLCallerCode::kFails) throw;
    return failed;
  }
}

// The same for an operation without a result.
template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Body>
void VoxPrtLXMLFailuresGive(Body&& body) {
  VoxPrtLXMLFailuresGive<kCallers>(0, [&body] {
    body();
    return 0;
  });
}

// An exported operation: body runs under the operation lock (the lock is let
// go before a failure is counted), failures as VoxPrtLXMLFailuresGive says.
// body is a lambda marked VOXPRT_OPERATION_BODY.
template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Result, class Body>
Result VoxPrtLXMLOperation(Result failed, Body&& body) {
  return VoxPrtLXMLFailuresGive<kCallers>(failed, [&body]() -> Result {
    const VoxPrtLXMLOperationLock hold;
    return body();
  });
}

template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Body>
void VoxPrtLXMLOperation(Body&& body) {
  VoxPrtLXMLFailuresGive<kCallers>([&body] {
    const VoxPrtLXMLOperationLock hold;
    body();
  });
}

#endif
