// B-tree file speed: 200,000 pairs with 20-byte keys inserted in ascending
// and in random order, looked up one by one, and walked from the first to
// the last, with the default pool of 5 buffers of 512 bytes and with a pool
// large enough to hold the whole tree. Run with --benchmark_repetitions for
// medians. The comparison with SQLite is made a level up, in isam_bench,
// where both sides do the same work paired in one run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/btree/btree.h"

namespace {

constexpr int kPairs = 200000;
constexpr int kLargePool = 40000;  // 20 MB of 512-byte buffers: the whole tree

std::string file_name() { return "/tmp/zor-btree-bench-" + std::to_string(getpid()) + ".idx"; }

const std::vector<std::string>& keys_in_order() {
  static std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    k.reserve(kPairs);
    char buf[32];
    for (int i = 0; i < kPairs; i++) {
      std::snprintf(buf, sizeof buf, "KEY%017d", i);
      k.emplace_back(buf, 20);
    }
    return k;
  }();
  return keys;
}

const std::vector<int>& shuffled() {
  static std::vector<int> order = [] {
    std::vector<int> o(kPairs);
    for (int i = 0; i < kPairs; i++) o[i] = i;
    std::shuffle(o.begin(), o.end(), std::mt19937(42));
    return o;
  }();
  return order;
}

void start(int buffers) {
  if (cbbufsize() != 0) cbexit();
  if (cbinit(buffers, 512) != 1) std::abort();
}

// Builds the file with all pairs (random order) and leaves it closed.
void build_file(int buffers) {
  start(buffers);
  Tree_Obj* t = cbcreate(file_name().c_str(), nullptr, 512);
  const auto& keys = keys_in_order();
  for (int i : shuffled())
    if (cbinsert(t, keys[i].data(), 20, i + 1, 0) != 1) std::abort();
  if (cbclose(t) != 1) std::abort();
}

void insert_all(benchmark::State& state, bool random) {
  const int buffers = static_cast<int>(state.range(0));
  const auto& keys = keys_in_order();
  const auto& order = shuffled();
  for (auto _ : state) {
    state.PauseTiming();
    start(buffers);
    Tree_Obj* t = cbcreate(file_name().c_str(), nullptr, 512);
    state.ResumeTiming();
    for (int n = 0; n < kPairs; n++) {
      int i = random ? order[n] : n;
      if (cbinsert(t, keys[i].data(), 20, i + 1, 0) != 1) std::abort();
    }
    // Writing the pool back is measured apart (BM_Close): with the large
    // pool every block of the tree is still dirty here.
    state.PauseTiming();
    if (cbclose(t) != 1) std::abort();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_SequentialInsert(benchmark::State& state) { insert_all(state, false); }
void BM_RandomInsert(benchmark::State& state) { insert_all(state, true); }

// Closing a file whose whole tree is dirty in the pool: every block written.
void BM_Close(benchmark::State& state) {
  const auto& keys = keys_in_order();
  for (auto _ : state) {
    state.PauseTiming();
    start(kLargePool);
    Tree_Obj* t = cbcreate(file_name().c_str(), nullptr, 512);
    for (int i : shuffled())
      if (cbinsert(t, keys[i].data(), 20, i + 1, 0) != 1) std::abort();
    state.ResumeTiming();
    if (cbclose(t) != 1) std::abort();
  }
}

void BM_PointSearch(benchmark::State& state) {
  const int buffers = static_cast<int>(state.range(0));
  build_file(buffers);
  Tree_Obj* t = cbopen(file_name().c_str(), nullptr);
  const auto& keys = keys_in_order();
  const auto& order = shuffled();
  for (auto _ : state) {
    for (int i : order) {
      Item it;
      if (cbfind(t, keys[i].data(), 20, &it) != 2 || it != i + 1) std::abort();
    }
  }
  cbclose(t);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_FullWalk(benchmark::State& state) {
  const int buffers = static_cast<int>(state.range(0));
  build_file(buffers);
  Tree_Obj* t = cbopen(file_name().c_str(), nullptr);
  for (auto _ : state) {
    Tree_Cursor before{-2, -1, -1};
    cbsetcursor(t, &before);
    Item it;
    int n = 0;
    char key[20];
    while (cbnext(t, &it) == 1) {
      cbkey(t, key, 20);
      n++;
    }
    if (n != kPairs) std::abort();
  }
  cbclose(t);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void pools(benchmark::internal::Benchmark* b) {
  b->ArgName("buffers")->Arg(5)->Arg(kLargePool)->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_SequentialInsert)->Apply(pools);
BENCHMARK(BM_RandomInsert)->Apply(pools);
BENCHMARK(BM_Close)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointSearch)->Apply(pools);
BENCHMARK(BM_FullWalk)->Apply(pools);

struct Cleanup {
  ~Cleanup() {
    if (cbbufsize() != 0) cbexit();
    std::remove(file_name().c_str());
  }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
