// The transform engine: runs a stylesheet over a document on an explicit stack of its own.
#ifndef VOXPRT_QUERY_TRANSFORM_ENGINE_H
#define VOXPRT_QUERY_TRANSFORM_ENGINE_H

#include <cstddef>
#include <string>

#include "ElementRecord.h"

// Why a run ended before its work was done.
enum class VoxPrtLXMLTransformStop {
  kNone,
  // A template was applied to a node for which the same template was already running.
  kCycle,
  // An allocation failed.
  kOutOfMemory,
  // A joined output text would be longer than a text value holds.
  kTextTooLong,
  // A listener threw.
  kCallerFailed,
};

struct VoxPrtLXMLTransformLimits {
  // The longest output text the run may build (the largest length a text value holds).
  std::size_t maxTextLength = 0x7FFFFFFF;
};

// Where a run stopped: the template running there and the element it was applied to.
struct VoxPrtLXMLTransformOutcome {
  VoxPrtLXMLTransformStop stop = VoxPrtLXMLTransformStop::kNone;
  bool inTemplate = false;   // false: stopped before any template was applied
  bool templateHasMatch = false;
  std::string match;         // the template's "match"
  bool atDocumentLevel = true;
  std::string tag;           // the element's tag
  long depth = 0;            // 1 for the document element, 0 at the document level
};

// Applies the stylesheet rooted at stylesheet to document, with output into output (an element
// the caller holds and nobody else can reach). The caller holds the tree lock for the whole call.
// On a stop, output holds what was built up to that point and outcome says why and where.
// Never throws: a listener's exception or an allocation failure ends the run as a stop.
void VoxPrtLXMLRunTransform(VoxPrtLXMLNode* document, VoxPrtLXMLNode* stylesheet, VoxPrtLXMLNode* output,
                            const VoxPrtLXMLTransformLimits& limits, VoxPrtLXMLTransformOutcome& outcome);

#endif
