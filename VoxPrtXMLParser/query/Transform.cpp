// VoxPrtXMLParser::XSLTransform: the run under the tree lock, its status, and where it stopped.
#include <cstring>
#include <new>

#include "ElementRecord.h"
#include "ExportedOperation.h"
#include "NodeAccess.h"
#include "TransformEngine.h"
#include "VoxPrtXMLParser.h"

namespace {

// E_FAIL: the run stopped before the end of its work.
constexpr long kStatusFailed = static_cast<long>(0x80004005u);

// Keeps at most kTextSize - 1 bytes and always terminates the text. The cut counts bytes, so it
// may split a multibyte character.
void CopyCut(char (&target)[VoxPrtXMLTransformStop::kTextSize], const std::string& text) {
  const std::size_t length = text.size() < sizeof target - 1 ? text.size() : sizeof target - 1;
  std::memcpy(target, text.data(), length);
  target[length] = '\0';
}

int ReasonCode(VoxPrtLXMLTransformStop stop) {
  switch (stop) {
    case VoxPrtLXMLTransformStop::kNone: return VoxPrtXMLTransformStop::kNone;
    case VoxPrtLXMLTransformStop::kCycle: return VoxPrtXMLTransformStop::kCycle;
    case VoxPrtLXMLTransformStop::kOutOfMemory: return VoxPrtXMLTransformStop::kOutOfMemory;
    case VoxPrtLXMLTransformStop::kTextTooLong: return VoxPrtXMLTransformStop::kTextTooLong;
    case VoxPrtLXMLTransformStop::kCallerFailed: return VoxPrtXMLTransformStop::kListenerFailed;
  }
  // Reached only for a value outside the enumerators above.
  return VoxPrtXMLTransformStop::kOutOfMemory;
}

}  // namespace

long VoxPrtXMLParser::XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result) {
  return XSLTransform(document, stylesheet, result, nullptr);
}

long VoxPrtXMLParser::XSLTransform(VoxPrtXMLNode document, VoxPrtXMLNode stylesheet, VoxPrtXMLNode& result,
                                   VoxPrtXMLTransformStop* stop) {
  if (stop) {
    std::memset(stop, 0, sizeof *stop);
    stop->reason = VoxPrtXMLTransformStop::kNone;
  }
  // One lock for the whole run: the inputs cannot change under it except through listeners,
  // which run on this thread.
  return VoxPrtLXMLOperation(kStatusFailed, [&]() VOXPRT_OPERATION_BODY -> long {
    result = VoxPrtXMLNode();
    if (document.IsNull() || stylesheet.IsNull()) return 0;
    VoxPrtLXMLTransformOutcome outcome;
    try {
      VoxPrtXMLNode output("xsl:ROOTO");
      if (output.IsNull()) throw std::bad_alloc();  // the tag constructor's answer to running out of memory
      result = output;
      VoxPrtLXMLRunTransform(VoxPrtLXMLNodeAccess::Record(document), VoxPrtLXMLNodeAccess::Record(stylesheet),
                             VoxPrtLXMLNodeAccess::Record(output), VoxPrtLXMLTransformLimits(), outcome);
    } catch (...) {
      outcome.stop = VoxPrtLXMLTransformStop::kOutOfMemory;
    }
    if (outcome.stop == VoxPrtLXMLTransformStop::kNone) return 0;
    if (stop) {
      stop->reason = ReasonCode(outcome.stop);
      stop->hasMatch = outcome.inTemplate && outcome.templateHasMatch ? 1 : 0;
      CopyCut(stop->match, outcome.match);
      CopyCut(stop->tag, outcome.tag);
      stop->depth = outcome.depth;
    }
    return kStatusFailed;
  });
}
