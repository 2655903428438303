// The record-selection mode's next-record key on a database of 200,000
// address-book records (the generator of bench_common.h), through the user
// index 読み順 and, for comparison, through the physical index.
//
// Each key goes the whole way a typed key goes: the key reader, the mode's
// command table, the move in the index, the record read and its repaint,
// then the frame the terminal gets from the renderer (made once per key, as
// the program makes one before each wait for a key). Reported per key: the
// time, the bytes the program sent to the console driver, and the bytes of
// the terminal frame. The mode's loop is entered once per batch of keys,
// so its entry (which finds both ends of the index) is spread over them:
// one iteration is 1,000 keys, so its time in milliseconds is the time of
// one key in microseconds. Medians of the repetitions are printed by the
// benchmark library.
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
#include "platform/sjis/sjis.h"
#include "platform/term/render.h"
#include "zor/shell/harness.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"

namespace {

constexpr long kRecords = 200000;
constexpr int kKeysPerBatch = 1000;

std::string sj(const std::string& utf8) {
  std::string s;
  utf8_to_sjis(utf8, s);
  return s;
}

// The database, made once per run in a scratch folder.
struct fixture {
  scratch_dir dir{"zorselect"};
  bool made = false;

  void make() {
    if (made) return;
    if (::chdir(dir.path().c_str()) != 0) std::abort();
    ::setenv("ZOR", dir.path().c_str(), 1);
    if (!bench::make_zor_db("BIG", kRecords) || !bench::add_zor_index("BIG", u8"読み順", 2)) std::abort();
    std::string def = dir.path() + "/ZOR.DEF";
    FILE* f = std::fopen(def.c_str(), "w");
    if (!f) std::abort();
    std::fputs("#START\n#END\n", f);
    std::fclose(f);
    made = true;
  }
};

fixture& files() {
  static fixture f;
  return f;
}

std::size_t console_bytes = 0;
void count_bytes(std::string_view bytes) { console_bytes += bytes.size(); }

// range(0): 1 the user index, 0 the physical index.
void BM_NextRecordKey(benchmark::State& state) {
  files().make();
  bool user_index = state.range(0) != 0;
  std::vector<std::string> args{"BIG"};
  if (user_index) args.insert(args.begin(), sj(u8"I=読み順"));
  else args.insert(args.begin(), "-P");
  zor_harness h(80, 24);
  if (!h.start(args)) {
    state.SkipWithError("the database did not open");
    return;
  }
  renderer r;
  r.resize(80, 24);
  std::string out;
  r.frame(out);  // the first full frame is not the key's
  std::size_t frame_bytes = 0;
  long keys = 0;
  console_bytes = 0;
  ansi_set_tap(count_bytes);
  for (auto _ : state) {
    for (int i = 0; i < kKeysPerBatch; ++i) {
      h.keys("S");
      h.then([&] {
        out.clear();
        r.frame(out);
        frame_bytes += out.size();
      });
    }
    if (h.call([] { return select_field(); }) != ZH_MORE_KEYS) {
      state.SkipWithError("the mode ended");
      break;
    }
    keys += kKeysPerBatch;
  }
  ansi_set_tap(nullptr);
  state.SetItemsProcessed(keys);
  state.counters["console_bytes_per_key"] = keys ? static_cast<double>(console_bytes) / keys : 0;
  state.counters["terminal_bytes_per_key"] = keys ? static_cast<double>(frame_bytes) / keys : 0;
  state.counters["records"] = static_cast<double>(kRecords);
}
BENCHMARK(BM_NextRecordKey)->Arg(1)->Arg(0)->Iterations(20)->Repetitions(5)
    ->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
