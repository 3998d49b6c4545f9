// Reading (BuildFromBuffer) and writing (Stream) generated documents.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "CountingSink.h"
#include "DocumentGenerator.h"
#include "VoxPrtXML.h"

namespace {

using voxbench::DocumentShape;

constexpr std::size_t kDocumentBytes = 20u << 20;

// One document per shape, generated on first use.
const std::string& Document(DocumentShape shape) {
  static std::map<DocumentShape, std::string> documents;
  auto found = documents.find(shape);
  if (found == documents.end()) {
    found = documents.emplace(shape, voxbench::GenerateDocument(shape, kDocumentBytes)).first;
  }
  return found->second;
}

void BuildFromBuffer(benchmark::State& state, DocumentShape shape) {
  const std::string& text = Document(shape);
  VoxPrtXMLParser parser;
  for (auto _ : state) {
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    benchmark::DoNotOptimize(root);
    state.PauseTiming();  // freeing the tree is not reading it
    root = VoxPrtXMLNode();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void FreeTree(benchmark::State& state, DocumentShape shape) {
  const std::string& text = Document(shape);
  VoxPrtXMLParser parser;
  for (auto _ : state) {
    state.PauseTiming();
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    state.ResumeTiming();
    root = VoxPrtXMLNode();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void Stream(benchmark::State& state, DocumentShape shape) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.BuildFromBuffer(Document(shape).c_str());
  // One untimed write first, so that every timed one finds the same warm
  // caches (writing changes nothing in the tree).
  CountingSink warmUp;
  root.Stream(warmUp);
  for (auto _ : state) {
    CountingSink sink;
    root.Stream(sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(warmUp.bytes));
}

// A host's own stream that appends to a std::string, behind the gathering
// stream: the writer copies into the block, the host is called per block.
class AppendingSink : public VoxPrtXMLStream {
 public:
  explicit AppendingSink(std::string& out) : out_(out) {}
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    out_.append(data, static_cast<std::size_t>(length));
    return length;
  }

 private:
  std::string& out_;
};

void StreamBuffered(benchmark::State& state, DocumentShape shape) {
  VoxPrtXMLParser parser;
  VoxPrtXMLNode root = parser.BuildFromBuffer(Document(shape).c_str());
  std::string out;
  {
    AppendingSink sink(out);
    VoxPrtXMLBufferedStream buffered(sink);
    root.Stream(buffered);
  }
  const std::size_t written = out.size();
  for (auto _ : state) {
    out.clear();  // keeps its capacity: the appends, not the growth, are timed
    AppendingSink sink(out);
    VoxPrtXMLBufferedStream buffered(sink);
    root.Stream(buffered);
    buffered.Flush();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
}

void FirstStream(benchmark::State& state, DocumentShape shape) {
  VoxPrtXMLParser parser;
  std::uint64_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VoxPrtXMLNode root = parser.BuildFromBuffer(Document(shape).c_str());
    state.ResumeTiming();
    CountingSink sink;
    root.Stream(sink);
    written = sink.bytes;
    state.PauseTiming();
    root = VoxPrtXMLNode();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
}

#define VOXPRT_SHAPES(bench)                                                                           \
  BENCHMARK_CAPTURE(bench, ordinary, DocumentShape::kOrdinary)->Unit(benchmark::kMillisecond);         \
  BENCHMARK_CAPTURE(bench, attributes, DocumentShape::kAttributeHeavy)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(bench, text, DocumentShape::kTextHeavy)->Unit(benchmark::kMillisecond);            \
  BENCHMARK_CAPTURE(bench, deep, DocumentShape::kDeep)->Unit(benchmark::kMillisecond)

VOXPRT_SHAPES(BuildFromBuffer);
VOXPRT_SHAPES(Stream);
VOXPRT_SHAPES(StreamBuffered);
BENCHMARK_CAPTURE(FirstStream, ordinary, DocumentShape::kOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FreeTree, ordinary, DocumentShape::kOrdinary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
