// Benchmarks of the program's own CPU work; each module's cases live in a file of
// their own in this folder, all in one program.
#include <benchmark/benchmark.h>
#include "host/fast_sqrt.h"
#include <cmath>

static void fast_sqrt_sweep(benchmark::State& state)
{
    float sum = 0;
    for (auto _ : state) {
        for (int i = 1; i <= 1000; ++i) sum += fast_sqrt(static_cast<float>(i) * 0.37f);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(fast_sqrt_sweep);
