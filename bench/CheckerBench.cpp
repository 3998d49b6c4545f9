// The document checker against the reader on the same generated documents: the checker is
// meant to cost about one more pass over the text.
#include <benchmark/benchmark.h>

#include <string>

#include "DocumentGenerator.h"
#include "VoxPrtXML.h"

namespace {

using voxbench::DocumentShape;

// Times the parser and the checker over the same four generated documents, each built on first use
// and then shared, so that their bytes per second can be compared directly.
constexpr std::size_t kBytes = 16u << 20;

const std::string& Document(DocumentShape shape) {
  // Indexed by the shape's numeric value, so those values must stay within 0 to 3.
  static std::string documents[4];
  std::string& document = documents[static_cast<int>(shape)];
  if (document.empty()) document = voxbench::GenerateDocument(shape, kBytes);
  return document;
}

void Read(benchmark::State& state, DocumentShape shape) {
  const std::string& text = Document(shape);
  // Made once outside the loop, so its construction is not timed; root, in contrast, is destroyed
  // within each iteration and that cost is included.
  VoxPrtXMLParser parser;
  for (auto _ : state) {
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    benchmark::DoNotOptimize(root.IsNull());
  }
  // Total bytes over the whole run: 3 iterations of a 16 MiB text count as 48 MiB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Check(benchmark::State& state, DocumentShape shape) {
  const std::string& text = Document(shape);
  VoxPrtXMLChecker checker;
  for (auto _ : state) {
    const int count = checker.CheckBytes(text.data(), text.size(), 10);
    if (count != 0) state.SkipWithError("a generated document gave a departure");
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// Registers one benchmark per shape; the last line has no semicolon because the use supplies it.
#define VOXPRT_SHAPES(bench)                                                                          \
  BENCHMARK_CAPTURE(bench, ordinary, DocumentShape::kOrdinary)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(bench, attributes, DocumentShape::kAttributeHeavy)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(bench, text, DocumentShape::kTextHeavy)->Unit(benchmark::kMillisecond);            \
  BENCHMARK_CAPTURE(bench, deep, DocumentShape::kDeep)->Unit(benchmark::kMillisecond)

VOXPRT_SHAPES(Read);
VOXPRT_SHAPES(Check);

BENCHMARK_MAIN();
