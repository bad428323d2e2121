// The CRC-32 routines over buffers in memory, in GB/s (the counter GB, per second): the block routine the build chose, the
// portable reference, and zlib's crc32 where it was found.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "crc/crc32.h"

#ifdef ZADAZI_BENCH_ZLIB
#include <zlib.h>
#endif

namespace {

std::string Buffer(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 1;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

template <typename Routine>
void Measure(benchmark::State& state, Routine routine) {
  const std::string bytes = Buffer(static_cast<std::size_t>(state.range(0)));
  std::uint32_t crc = 0xFFFFFFFFu;
  for (auto _ : state) {
    crc = routine(bytes, crc);
    benchmark::DoNotOptimize(crc);
  }
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(bytes.size());
  state.counters["GB"] = benchmark::Counter(total / 1e9, benchmark::Counter::kIsRate);
}

void ChosenRoutine(benchmark::State& state) {
  state.SetLabel(std::string(zadazi::Crc32BlockRoutineName()));
  Measure(state, zadazi::UpdateCrc32Block);
}

void ReferenceRoutine(benchmark::State& state) { Measure(state, zadazi::UpdateCrc32BlockReference); }

#ifdef ZADAZI_BENCH_ZLIB
void ZlibCrc32(benchmark::State& state) {
  // zlib takes and gives the finished value, inverted at both ends.
  Measure(state, [](std::string_view bytes, std::uint32_t crc) {
    return static_cast<std::uint32_t>(
        ~crc32(~crc & 0xFFFFFFFFu, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
  });
}
#endif

// 64 B and 4 KiB show the cost of a call, 1 MiB the read block, 64 MiB a buffer beyond the caches.
BENCHMARK(ChosenRoutine)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(ReferenceRoutine)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
#ifdef ZADAZI_BENCH_ZLIB
BENCHMARK(ZlibCrc32)->Arg(64)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
#endif

}  // namespace

BENCHMARK_MAIN();
