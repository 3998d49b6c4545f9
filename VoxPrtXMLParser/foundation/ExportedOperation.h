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

// The locks an exported operation holds while it reads or changes elements:
// the process-wide tree lock, exclusively; for operations on the elements of
// one document, that document's exclusive hold (VoxPrtLXMLDocumentOperation);
// read-only operations hold the lock in shared mode (VoxPrtLXMLReadOperation,
// VoxPrtLXMLDocumentRead). See foundation/Locking.md.
using VoxPrtLXMLOperationLock = VoxPrtXMLTreeLockHolder;
using VoxPrtLXMLDocumentOperationLock = VoxPrtXMLDomainLockHolder;
using VoxPrtLXMLReadOperationLock = VoxPrtXMLTreeSharedHolder;

// Marks a body that runs under the operation lock, so that the analysis
// checks it as code that holds the lock.
#define VOXPRT_OPERATION_BODY VOXPRT_REQUIRES(VoxPrtXMLTreeLock)
// Marks a body that runs under the lock in shared mode: it may read records
// and take references (AddRef), nothing that requires the lock exclusively.
#define VOXPRT_READ_BODY VOXPRT_REQUIRES_SHARED(VoxPrtXMLTreeLock)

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

// A read-only exported operation. readBody (marked VOXPRT_READ_BODY) runs
// under the lock in shared mode, so that reads of several threads overlap;
// it is given a bool that it sets, having changed nothing, when this call
// needs the lock exclusively after all (a text that must be copied to be
// given as a C string, listeners to run). fullBody (marked
// VOXPRT_OPERATION_BODY) then runs as VoxPrtLXMLOperation runs it. The
// operation is atomic either way: what readBody found is not used once it
// asks for fullBody. readBody allocates nothing and runs no caller code, and
// no read body calls another exported operation.
template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Result, class ReadBody,
          class FullBody>
Result VoxPrtLXMLReadOperation(Result failed, ReadBody&& readBody, FullBody&& fullBody) {
  bool exclusive = false;
  Result result = VoxPrtLXMLFailuresGive(failed, [&readBody, &exclusive]() -> Result {
    const VoxPrtLXMLReadOperationLock hold;
    return readBody(exclusive);
  });
  if (!exclusive) return result;
  return VoxPrtLXMLOperation<kCallers>(failed, fullBody);
}

// A read-only operation that never needs the lock exclusively.
template <class Result, class ReadBody>
Result VoxPrtLXMLReadOperation(Result failed, ReadBody&& readBody) {
  return VoxPrtLXMLFailuresGive(failed, [&readBody]() -> Result {
    const VoxPrtLXMLReadOperationLock hold;
    return readBody();
  });
}

// An exported operation on the elements of one document (domain: the
// document of the element it is given; VoxPrtLXMLRecordGroup::DomainOf). The
// body changes only elements of that document, and what they alone hold; it
// runs no caller code and calls no exported operation but reads and
// VoxPrtLXMLDocumentOperation on the same document. It runs under that
// document's hold, which is the process-wide exclusive lock for elements of
// no document and for mixed documents. Failures as VoxPrtLXMLOperation.
template <class Result, class Body>
Result VoxPrtLXMLDocumentOperation(VoxPrtLXMLDomain domain, Result failed, Body&& body) {
  return VoxPrtLXMLFailuresGive(failed, [&body, domain]() -> Result {
    const VoxPrtLXMLDocumentOperationLock hold(domain);
    return body();
  });
}

template <class Body>
void VoxPrtLXMLDocumentOperation(VoxPrtLXMLDomain domain, Body&& body) {
  VoxPrtLXMLFailuresGive([&body, domain] {
    const VoxPrtLXMLDocumentOperationLock hold(domain);
    body();
  });
}

// VoxPrtLXMLReadOperation on the elements of one document: the read stands
// back while the document has an exclusive holder; fullBody runs as
// VoxPrtLXMLDocumentOperation runs it, or, when it may run caller code
// (kCallers), under the process-wide exclusive lock.
template <VoxPrtLXMLCallerCode kCallers = VoxPrtLXMLCallerCode::kNone, class Result, class ReadBody,
          class FullBody>
Result VoxPrtLXMLDocumentRead(VoxPrtLXMLDomain domain, Result failed, ReadBody&& readBody,
                              FullBody&& fullBody) {
  bool exclusive = false;
  Result result = VoxPrtLXMLFailuresGive(failed, [&readBody, &exclusive, domain]() -> Result {
    const VoxPrtLXMLReadOperationLock hold(domain.key);
    return readBody(exclusive);
  });
  if (!exclusive) return result;
  if (kCallers != VoxPrtLXMLCallerCode::kNone) return VoxPrtLXMLOperation<kCallers>(failed, fullBody);
  return VoxPrtLXMLDocumentOperation(domain, failed, fullBody);
}

template <class Result, class ReadBody>
Result VoxPrtLXMLDocumentRead(VoxPrtLXMLDomain domain, Result failed, ReadBody&& readBody) {
  return VoxPrtLXMLFailuresGive(failed, [&readBody, domain]() -> Result {
    const VoxPrtLXMLReadOperationLock hold(domain.key);
    return readBody();
  });
}

#endif
