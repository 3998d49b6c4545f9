// fuzz_transform: a document and a stylesheet, split at the first NUL byte,
// read and transformed; the result is written and copied.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "VoxPrtXML.h"

namespace {

using voxfuzz::Check;

// Every "xsl:apply-templates" (and "xsl:stylesheet" met inside a template)
// can apply templates to each node once more, so the work grows as
// (instructions + 1) ^ depth: a few bytes ask for 2^30 output elements. That
// is the language, not a fault; such inputs are skipped.
constexpr double kMaxApplications = 5000;

double Applications(const VoxPrtXMLNode& document, const VoxPrtXMLNode& stylesheet) {
  int applying = 0;
  voxfuzz::ForEachElement(stylesheet, [&applying](const VoxPrtXMLNode& element, int depth) {
    if (element.TagIs("xsl:apply-templates") || (depth > 0 && element.TagIs("xsl:stylesheet"))) ++applying;
  });
  double total = 0;
  voxfuzz::ForEachElement(document, [&](const VoxPrtXMLNode&, int depth) {
    total += std::pow(static_cast<double>(applying + 1), depth + 1);
  });
  return total * (applying + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::size_t split = static_cast<std::size_t>(
      std::find(bytes, bytes + size, '\0') - bytes);
  const std::string documentText(bytes, split);
  const std::string stylesheetText = split < size ? std::string(bytes + split + 1, size - split - 1)
                                                  : std::string();
  VoxPrtXMLParser parser;
  VoxPrtXMLNode document = parser.BuildFromBuffer(documentText.c_str());
  VoxPrtXMLNode stylesheet = parser.BuildFromBuffer(stylesheetText.c_str());
  if (Applications(document, stylesheet) > kMaxApplications) return 0;

  const std::string documentBefore = voxfuzz::Written(document);
  const std::string stylesheetBefore = voxfuzz::Written(stylesheet);
  VoxPrtXMLNode result;
  // A run stops (0x80004005) only at recursion without end, which a stylesheet may well contain.
  const long status = parser.XSLTransform(document, stylesheet, result);
  Check(status == 0 || status == static_cast<long>(0x80004005u), "XSLTransform returned an unknown status");
  Check(result.IsNull() == (document.IsNull() || stylesheet.IsNull()), "result null-ness");
  Check(voxfuzz::Written(document) == documentBefore, "the transform changed the document");
  Check(voxfuzz::Written(stylesheet) == stylesheetBefore, "the transform changed the stylesheet");
  if (result.IsNull()) return 0;
  Check(result.TagIs("xsl:ROOTO") == 1, "the result is not xsl:ROOTO");

  voxfuzz::CountingStream sink;
  result.Stream(sink);
  VoxPrtXMLNode again;
  Check(parser.XSLTransform(document, stylesheet, again) == status, "two transforms report differently");
  Check(voxfuzz::Written(again) == voxfuzz::Written(result), "two transforms differ");
  VoxPrtXMLNode copy = result.CloneTree();
  voxfuzz::CountingStream copySink;
  copy.Stream(copySink);
  return 0;
}
