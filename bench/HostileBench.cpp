// Hostile documents read, written and freed, against a plain read of an
// ordinary document of the same byte size, at two sizes per dimension so the
// growth can be read off (linear: the larger size takes about twice the
// time). Peak memory per case is reported as the counter peak_mb: the peak
// resident growth over the text itself of one load, write and free, measured
// in a process of its own (this program run as "--peak CASE N"), where no
// memory freed earlier can be reused unseen. The input size is input_mb.
//   LoadWriteFree/<case>/<n>   BuildFromBuffer (or LoadFromFile), Stream to a
//                              counting sink, release
//   Read/<case>/<n>            BuildFromBuffer and release only
//   OrdinaryRead/<case>/<n>    BuildFromBuffer of an ordinary document as
//                              long as the hostile one
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "CountingSink.h"
#include "DocumentGenerator.h"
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
// A start tag that never reaches its ">": n more words in it.
std::string OpenTag(std::int64_t n) { return kDeclaration + "<r><c k=\"v\" x" + Repeat(" y=\"1\"", n); }
// A quote that never closes: everything after it is inside the tag.
std::string OpenQuote(std::int64_t n) { return kDeclaration + "<r><c k=\"v>" + Repeat("<d>text</d>", n); }
// Text and markup with a NUL byte after each element. Read from a file (the
// reader stops at the first NUL, but the whole file is read in).
std::string NulBytes(std::int64_t n) { return kDeclaration + "<r>" + Repeat(std::string("<d>t\0</d>", 9), n); }
// Every byte value but NUL (which ends a buffer's text; see NulBytes), in a
// fixed pseudo-random order: start tags, quotes and "/" wherever they fall.
std::string ByteSoup(std::int64_t n) {
  std::string text = kDeclaration + "<r>";
  text.reserve(text.size() + static_cast<std::size_t>(n));
  std::uint32_t state = 12345;
  for (std::int64_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    text += static_cast<char>(1 + (state >> 16) % 255);
  }
  return text;
}

// Peak resident memory since the last reset, in MB (Linux). Memory freed
// before the reset goes back to the system first, so that reusing it counts.
void ResetPeak() {
  malloc_trim(0);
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

struct NamedGenerator {
  const char* name;
  Generator generate;
};

const NamedGenerator kGenerators[] = {
    {"Nested", Nested},   {"Attributes", Attributes}, {"TextRun", TextRun},     {"TagName", TagName},
    {"Siblings", Siblings}, {"OpenTag", OpenTag},     {"OpenQuote", OpenQuote}, {"NulBytes", NulBytes},
    {"ByteSoup", ByteSoup},
};

const char* NameOf(Generator generate) {
  for (const NamedGenerator& known : kGenerators) {
    if (known.generate == generate) return known.name;
  }
  return "";
}

// A file holding text, removed with the object; for the cases whose bytes a
// C string cannot carry.
class TextFile {
 public:
  explicit TextFile(const std::string& text)
      : path_((access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) +
              "/voxprt-hostile-" + std::to_string(getpid()) + ".xml") {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  ~TextFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

void Report(benchmark::State& state, const std::string& text, double before) {
  state.counters["peak_mb"] = PeakMegabytes() - before;
  state.counters["input_mb"] = static_cast<double>(text.size()) / 1048576.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// One load of text (from a file when it holds a NUL), a write to a counting
// sink and the release.
std::uint64_t LoadWriteFreeOnce(VoxPrtXMLParser& parser, const std::string& text, const TextFile* file) {
  VoxPrtXMLNode root = file ? parser.LoadFromFile(file->Path()) : parser.BuildFromBuffer(text.c_str());
  CountingSink sink;
  root.Stream(sink);
  return sink.bytes;
}

bool HoldsNul(const std::string& text) { return std::strlen(text.c_str()) != text.size(); }

// The peak resident growth of one LoadWriteFreeOnce, from a run of this
// program of its own; -1 when that run fails.
double PeakInOwnProcess(Generator generate, std::int64_t n) {
  const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --peak " + NameOf(generate) + " " +
                              std::to_string(n);
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  double peak = -1;
  if (std::fscanf(pipe, "%lf", &peak) != 1) peak = -1;
  pclose(pipe);
  return peak;
}

// Load, write to a counting sink, free.
void LoadWriteFree(benchmark::State& state, Generator generate) {
  const std::string text = generate(state.range(0));
  VoxPrtXMLParser parser;
  const bool fromFile = HoldsNul(text);
  const TextFile file(fromFile ? text : std::string());
  for (auto _ : state) {
    benchmark::DoNotOptimize(LoadWriteFreeOnce(parser, text, fromFile ? &file : nullptr));
  }
  state.counters["peak_mb"] = PeakInOwnProcess(generate, state.range(0));
  state.counters["input_mb"] = static_cast<double>(text.size()) / 1048576.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

// "--peak CASE N": prints the peak resident growth in MB of one load, write
// and free of that document over the memory held before it.
int PrintPeak(const char* name, const char* count) {
  Generator generate = nullptr;
  for (const NamedGenerator& known : kGenerators) {
    if (std::strcmp(known.name, name) == 0) generate = known.generate;
  }
  if (!generate) return 1;
  const std::string text = generate(std::atoll(count));
  const bool fromFile = HoldsNul(text);
  const TextFile file(fromFile ? text : std::string());
  VoxPrtXMLParser parser;
  ResetPeak();
  const double before = PeakMegabytes();
  LoadWriteFreeOnce(parser, text, fromFile ? &file : nullptr);
  std::printf("%.3f\n", PeakMegabytes() - before);
  return 0;
}

// BuildFromBuffer and release of text, with the peak memory they reach.
void MeasureRead(benchmark::State& state, const std::string& text) {
  VoxPrtXMLParser parser;
  ResetPeak();
  const double before = PeakMegabytes();
  for (auto _ : state) {
    VoxPrtXMLNode root = parser.BuildFromBuffer(text.c_str());
    benchmark::DoNotOptimize(root);
  }
  Report(state, text, before);
}

// Load and free only.
void Read(benchmark::State& state, Generator generate) { MeasureRead(state, generate(state.range(0))); }

// What each case is measured against: the same for an ordinary document of
// the hostile document's byte size.
void OrdinaryRead(benchmark::State& state, Generator generate) {
  const std::size_t size = generate(state.range(0)).size();
  MeasureRead(state, voxbench::GenerateDocument(voxbench::DocumentShape::kOrdinary, size));
}

#define VOXPRT_HOSTILE(name, low, high)                                                          \
  BENCHMARK_CAPTURE(LoadWriteFree, name, name)->Arg(low)->Arg(high)->Arg(2 * (high))->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(OrdinaryRead, name, name)->Arg(low)->Unit(benchmark::kMillisecond)

VOXPRT_HOSTILE(Nested, 1000000, 2000000);
VOXPRT_HOSTILE(Attributes, 100000, 200000);
VOXPRT_HOSTILE(TextRun, 50 << 20, 100 << 20);
VOXPRT_HOSTILE(TagName, 1 << 20, 2 << 20);
VOXPRT_HOSTILE(Siblings, 1000000, 2000000);
VOXPRT_HOSTILE(OpenTag, 1000000, 2000000);
VOXPRT_HOSTILE(OpenQuote, 1000000, 2000000);
VOXPRT_HOSTILE(NulBytes, 1000000, 2000000);
VOXPRT_HOSTILE(ByteSoup, 8 << 20, 16 << 20);
BENCHMARK_CAPTURE(Read, Attributes, Attributes)->Arg(100000)->Unit(benchmark::kMillisecond);

// Clone of the element with n attributes read from text: linear in n. The
// first copy, outside the timing, interns the names (the name pool's own
// cost, measured by InternNewNames below).
void CopyAttributes(benchmark::State& state) {
  VoxPrtXMLParser parser;
  const VoxPrtXMLNode root = parser.BuildFromBuffer(Attributes(state.range(0)).c_str());
  root.Clone();
  for (auto _ : state) {
    VoxPrtXMLNode copy = root.Clone();
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CopyAttributes)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// n names the pool has never seen, interned through SetTag on one element in
// a scattered order: linear in n. The pool keeps every name until unload, so
// each iteration makes names of its own (outside the timing).
void InternNewNames(benchmark::State& state) {
  const auto n = static_cast<std::uint64_t>(state.range(0));
  std::vector<std::string> names(n);
  VoxPrtXMLNode element("start");
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A prime factor shared with no n here, so every index occurs once.
    for (std::uint64_t i = 0; i < n; ++i) {
      names[i] = "name" + std::to_string(round) + "-" + std::to_string(i * 2654435761u % n);
    }
    ++round;
    state.ResumeTiming();
    for (const std::string& name : names) element.SetTag(name.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(InternNewNames)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) return PrintPeak(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
