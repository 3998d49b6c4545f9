// A sink for the benchmarks' writes: counts the bytes and keeps nothing.
#ifndef VOXPRT_BENCH_COUNTING_SINK_H
#define VOXPRT_BENCH_COUNTING_SINK_H

#include <benchmark/benchmark.h>

#include <cstdint>

#include "VoxPrtXML.h"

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

#endif
