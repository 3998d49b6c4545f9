// Generated XML documents of a chosen shape and size, for benchmarks.
#ifndef VOXPRT_BENCH_DOCUMENT_GENERATOR_H
#define VOXPRT_BENCH_DOCUMENT_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace voxbench {

enum class DocumentShape {
  // Nesting 4 to 6, 1 to 3 double-quoted attributes per element, short text
  // runs, two-space indentation.
  kOrdinary,
  // Elements with 8 to 16 attributes each and little text.
  kAttributeHeavy,
  // Paragraphs of a few hundred to a few thousand bytes of text.
  kTextHeavy,
  // Chains nested 10,000 deep, one after another.
  kDeep,
  // Data-like records of one fixed structure: an item and six fields, each
  // element with a fixed-width id and a short fixed-width value (about 50
  // bytes per element, two-space indentation).
  kRegular,
};

// A well-formed document: the XML declaration, then one root element whose
// content repeats the shape until the text is at least targetBytes long
// (by less than one repetition more). Text holds no markup characters and
// no entity references, so every XML parser reads the same tree. The same
// shape, size and seed give the same bytes on every platform.
std::string GenerateDocument(DocumentShape shape, std::size_t targetBytes, std::uint32_t seed = 1);

// A short name of the shape ("ordinary", "attributes", "text", "deep", "regular").
const char* ShapeName(DocumentShape shape);

}  // namespace voxbench

#endif
