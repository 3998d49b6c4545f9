// Hostile documents read, written and freed, against a plain pass over the
// same bytes, at two sizes per dimension so the growth can be read off
// (linear: the larger size takes about twice the time). Peak memory per case
// is reported as the counter peak_mb.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "VoxPrtXML.h"

namespace {

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::string Repeat(const std::string& piece, std::int64_t times) {
  std::string out;
  out.reserve(piece.size() * static_cast<std::size_t>(times));
  for (std::int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string Nested(std::int64_t n) { return kDeclaration + Repeat("<a>", n); }
std::string Attributes(std::int64_t n) {
  std::string text = kDeclaration + "<r";
  for (std::int64_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text + "/>";
}
std::string TextRun(std::int64_t n) { return kDeclaration + "<r>" + std::string(static_cast<std::size_t>(n), 'x') + "</r>"; }
std::string TagName(std::int64_t n) { return kDeclaration + "<" + std::string(static_cast<std::size_t>(n), 'n') + "/>"; }
std::string Siblings(std::int64_t n) { return kDeclaration + "<r>" + Repeat("<a/>", n) + "</r>"; }
std::string OpenQuote(std::int64_t n) { return kDeclaration + "<r><c k=\"v>" + Repeat("<d>text</d>", n); }

class CountingSink : public VoxPrtXMLStream {
 public:
  int Read(char*, int) override { return 0; }
  int Write(const char* data, int length) override {
    benchmark::DoNotOptimize(data);
    bytes += static_cast<std::uint64_t>(length);
    return length;
  }
  std::uint64_t bytes = 0;
};

// Peak resident memory since the last reset, in MB (Linux).
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}
double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

using Generator = std::string (*)(std::int64_t);

// Load, write to a counting sink, free.
void LoadWriteFree(benchmark::State& state, Generator generate) {
  const std::string text = generate(state.range(0));
  VoxPrtXMLParser parser;
  ResetPeak();
  const double before = PeakMegabytes();
  for (auto _ : state) {
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    CountingSink sink;
    root.Stream(sink);
    benchmark::DoNotOptimize(sink.bytes);
  }
  state.counters["peak_mb"] = PeakMegabytes() - before;
  state.counters["input_mb"] = static_cast<double>(text.size()) / 1048576.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// The plain read the cases are measured against: copy the bytes into a new
// block and find every "<" once.
void PlainRead(benchmark::State& state, Generator generate) {
  const std::string text = generate(state.range(0));
  for (auto _ : state) {
    std::string copy = text;
    std::size_t tags = 0;
    for (const char* at = copy.c_str(); (at = std::strchr(at, '<')) != nullptr; ++at) ++tags;
    benchmark::DoNotOptimize(tags);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

#define VOXPRT_HOSTILE(name, low, high)                                                          \
  BENCHMARK_CAPTURE(LoadWriteFree, name, name)->Arg(low)->Arg(high)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(PlainRead, name, name)->Arg(high)->Unit(benchmark::kMillisecond)

VOXPRT_HOSTILE(Nested, 500000, 1000000);
VOXPRT_HOSTILE(Attributes, 50000, 100000);
VOXPRT_HOSTILE(TextRun, 25 << 20, 50 << 20);
VOXPRT_HOSTILE(TagName, 512 << 10, 1 << 20);
VOXPRT_HOSTILE(Siblings, 500000, 1000000);
VOXPRT_HOSTILE(OpenQuote, 100000, 200000);

}  // namespace

BENCHMARK_MAIN();
