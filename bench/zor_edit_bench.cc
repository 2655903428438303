// Typing into edit mode: 10,000 characters typed into the variable-length
// memo field of one record, through the whole key loop (the key reader,
// the text buffer, the window's rows, the status line) on the headless
// screen. The time per key is taken for each thousand keys; the point is
// that it does not grow with the field's length: a key costs the window's
// rows, not the text before the cursor.
//
// - Prose: a line end after every 40 to 70 characters, Japanese and ASCII
//   mixed (what a memo looks like).
// - One line: no line end at all, so that the cursor's line grows to the
//   whole text (about 125 rows of 80 columns).
// Counters: microseconds per key in the first and in the last thousand
// keys, their ratio (last / first: near 1 when the cost stays flat), and
// the bytes the key loop sent to the console per key. Medians of the
// repetitions are printed by the benchmark library.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "platform/dos/scratch.h"
#include "platform/screen/ansi.h"
#include "platform/sjis/sjis.h"
#include "zor/record/edit.h"
#include "zor/record/form.h"
#include "zor/shell/harness.h"

namespace {

constexpr int KEYS = 10000;
constexpr int BUCKET = 1000;

std::string sj(const std::string& utf8) {
  std::string s;
  utf8_to_sjis(utf8, s);
  return s;
}

struct folder {
  scratch_dir dir{"zoredit"};
  folder() {
    if (::chdir(dir.path().c_str()) != 0) std::abort();
    ::setenv("ZOR", dir.path().c_str(), 1);
    if (!harness_make_db("MEMO", {sj(u8"番号,1,6"), sj(u8"氏名,1,0"), sj(u8"メモ,10,1")},
                         {{"00001", sj(u8"山田 太郎"), ""}}, {{"byname", {sj(u8"氏名,1,0")}}}))
      std::abort();
  }
};

// The keys typed: one key per character (a double-byte character is one).
std::vector<std::string> keys(bool prose) {
  std::vector<std::string> out;
  static const char* const words[] = {u8"今日は", "abc", u8"会議", "12", u8"の", "memo", u8"、", " "};
  std::mt19937 rng(bench::kSeed);
  int col = 0, limit = 40 + static_cast<int>(rng() % 31);
  while (static_cast<int>(out.size()) < KEYS) {
    std::string w = sj(words[rng() % 8]);
    for (std::size_t i = 0; i < w.size() && static_cast<int>(out.size()) < KEYS;) {
      std::size_t n = sjis_char_len(w, i);
      out.push_back(w.substr(i, n));
      i += n;
      ++col;
    }
    if (prose && col >= limit && static_cast<int>(out.size()) < KEYS) {
      out.push_back("\r");
      col = 0;
      limit = 40 + static_cast<int>(rng() % 31);
    }
  }
  return out;
}

std::size_t console_bytes = 0;
void count_bytes(std::string_view bytes) { console_bytes += bytes.size(); }

void typing(benchmark::State& state, bool prose) {
  static folder f;
  std::vector<std::string> typed = keys(prose);
  double first = 0, last = 0, bytes_per_key = 0;
  unsigned field_bytes_seen = 0;
  for (auto _ : state) {
    zor_harness h(80, 24);
    edit_install();
    if (!h.start({"Y=0", "I=byname", "-F3", "MEMO"})) {
      state.SkipWithError("the database did not open");
      return;
    }
    std::vector<double> stamps;
    unsigned field_bytes = 0;
    auto stamp = [&] {
      stamps.push_back(bench::now());
      field_bytes = rec.ff->text_size;
    };
    h.then(stamp);
    for (int i = 0; i < KEYS; ++i) {
      h.keys(typed[static_cast<std::size_t>(i)]);
      if ((i + 1) % BUCKET == 0) h.then(stamp);
    }
    h.keys("\x1bY");  // leave without saving
    console_bytes = 0;
    ansi_set_tap(count_bytes);
    double t0 = bench::now();
    h.call([] { return edit(-11); });
    double t1 = bench::now();
    ansi_set_tap(nullptr);
    state.SetIterationTime(t1 - t0);
    if (stamps.size() != KEYS / BUCKET + 1 || field_bytes < KEYS) {
      state.SkipWithError("the keys did not all arrive");
      return;
    }
    first = (stamps[1] - stamps[0]) / BUCKET * 1e6;
    last = (stamps.back() - stamps[stamps.size() - 2]) / BUCKET * 1e6;
    bytes_per_key = static_cast<double>(console_bytes) / KEYS;
    field_bytes_seen = field_bytes;
  }
  state.counters["us_per_key_first_1000"] = first;
  state.counters["us_per_key_last_1000"] = last;
  state.counters["last_over_first"] = bench::ratio(last, first);
  state.counters["console_bytes_per_key"] = bytes_per_key;
  state.counters["field_bytes"] = static_cast<double>(field_bytes_seen);
}

void BM_TypeProse(benchmark::State& state) { typing(state, true); }
void BM_TypeOneLine(benchmark::State& state) { typing(state, false); }
BENCHMARK(BM_TypeProse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TypeOneLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
