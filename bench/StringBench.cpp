// Matching and splitting over texts that double in size: the cost per byte
// should stay flat (linear growth), also for inputs that defeat a plain search.
#include <benchmark/benchmark.h>

#include <string>

#include "VoxPrtXML.h"

namespace {

// Text and pattern grow together: "aaaa...a" against "*" + half of it + "b*",
// which a search that restarts at every byte compares again and again.
void BM_MatchRepetitive(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string text(n, 'a');
  const std::string pattern = "*" + std::string(n / 2, 'a') + "b*";
  for (auto _ : state) benchmark::DoNotOptimize(VoxStringMatch(text.c_str(), pattern.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// A fixed pattern of many pieces over an ordinary text.
void BM_MatchPieces(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text;
  while (text.size() < n) text += "item-" + std::to_string(text.size() % 97) + " ";
  const char* pattern = "*item*-1*2*3*item-9 *";
  for (auto _ : state) benchmark::DoNotOptimize(VoxStringMatch(text.c_str(), pattern));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Separator as long as half the text, almost found at every byte.
void BM_SplitRepetitive(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::string text(n, 'a');
  const std::string separator = std::string(n / 2, 'a') + "b";
  VoxListValVoxString list;
  for (auto _ : state) benchmark::DoNotOptimize(VoxSplitString(text.c_str(), list, separator.c_str()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Many short pieces at a blank.
void BM_SplitWords(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::string text;
  while (text.size() < n) text += "word ";
  VoxListValVoxString list;
  for (auto _ : state) benchmark::DoNotOptimize(VoxSplitString(text.c_str(), list));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_MatchRepetitive)->RangeMultiplier(2)->Range(1 << 14, 1 << 21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchPieces)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitRepetitive)->RangeMultiplier(2)->Range(1 << 14, 1 << 21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitWords)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
