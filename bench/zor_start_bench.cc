// zor's start-up and its next-record key, on databases of 1,000 and
// 200,000 address-book records (the generator of bench_common.h).
//
// - Start: everything from the arguments to the first record drawn (the
//   configuration, the open, the form, the frame, the record) on the
//   headless screen; the target is under 30 ms whatever the database's size.
// - Next record: one S key's work (the move, the record read, the repaint)
//   and the bytes it sends: through the console driver onto the emulated
//   screen, and from there to the terminal through the real renderer.
// Medians of the iterations are reported by the benchmark library
// (--benchmark_repetitions gives more).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/bench_zor.h"
#include "engine/isam/isam.h"
#include "platform/dos/scratch.h"
#include "platform/screen/ansi.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/render.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/harness.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

std::string sj(const std::string& utf8) {
  std::string s;
  utf8_to_sjis(utf8, s);
  return s;
}

// The databases, made once per run in a scratch folder.
struct fixture {
  scratch_dir dir{"zorstart"};
  bool made_small = false, made_large = false;

  std::string make(long count) {
    std::string name = count >= 100000 ? "LARGE" : "SMALL";
    bool& made = count >= 100000 ? made_large : made_small;
    if (made) return name;
    std::string path = dir.path() + "/" + name;
    if (!bench::make_zor_db(path, count) || !bench::add_zor_index(path, u8"読み順", 2) ||
        !bench::add_zor_index(path, "$BANGO", 0))
      std::abort();
    made = true;
    return name;
  }
};

fixture& files() {
  static fixture f;
  return f;
}

// The current directory and $ZOR at the fixture's folder (no ZOR.DEF there).
void in_fixture() {
  static bool done = false;
  if (done) return;
  if (::chdir(files().dir.path().c_str()) != 0) std::abort();
  ::setenv("ZOR", files().dir.path().c_str(), 1);
  done = true;
}

// range(1) 1: the first frame for the terminal is made too (the renderer).
void BM_StartToFirstRecord(benchmark::State& state) {
  in_fixture();
  std::string name = files().make(state.range(0));
  std::vector<std::string> args{sj(u8"I=読み順"), name};
  bool rendered = state.range(1) != 0;
  std::size_t frame_bytes = 0;
  for (auto _ : state) {
    double t0 = bench::now();
    {
      zor_harness h(80, 24);
      if (!h.start(args)) state.SkipWithError("the database did not open");
      if (rendered) {
        renderer r;
        r.resize(80, 24);
        std::string out;
        r.frame(out);
        frame_bytes = out.size();
      }
      double t1 = bench::now();
      state.SetIterationTime(t1 - t0);
    }
  }
  state.counters["records"] = static_cast<double>(state.range(0));
  if (rendered) state.counters["terminal_bytes"] = static_cast<double>(frame_bytes);
}
BENCHMARK(BM_StartToFirstRecord)->Args({1000, 0})->Args({200000, 0})->Args({200000, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

std::size_t console_bytes = 0;
void count_bytes(std::string_view bytes) { console_bytes += bytes.size(); }

// One next-record key: the move and the repaint on the emulated screen, and
// (with the renderer) the frame the terminal gets.
void next_record_keys(benchmark::State& state, bool through_renderer) {
  in_fixture();
  std::string name = files().make(200000);
  zor_harness h(80, 24);
  if (!h.start({sj(u8"I=読み順"), name})) {
    state.SkipWithError("the database did not open");
    return;
  }
  h.call([] {
    top_bottom_write();
    return 1;
  });
  renderer r;
  r.resize(80, 24);
  std::string out;
  r.frame(out);
  std::size_t frame_bytes = 0;
  long keys = 0;
  console_bytes = 0;
  ansi_set_tap(count_bytes);
  for (auto _ : state) {
    h.call([] { return fld_next(); });
    ++keys;
    if (through_renderer) {
      out.clear();
      r.frame(out);
      frame_bytes += out.size();
    }
    if (sh.macro_status == -3) {  // past the last record: start again from the first
      state.PauseTiming();
      h.call([] { return top_move(); });
      state.ResumeTiming();
    }
  }
  ansi_set_tap(nullptr);
  state.counters["console_bytes_per_key"] = keys ? static_cast<double>(console_bytes) / keys : 0;
  if (through_renderer) state.counters["terminal_bytes_per_key"] = keys ? static_cast<double>(frame_bytes) / keys : 0;
}

void BM_NextRecordHeadless(benchmark::State& state) { next_record_keys(state, false); }
void BM_NextRecordRendered(benchmark::State& state) { next_record_keys(state, true); }
BENCHMARK(BM_NextRecordHeadless)->Unit(benchmark::kMicrosecond)->Iterations(20000);
BENCHMARK(BM_NextRecordRendered)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
