// The screen layer's costs: a full repaint of an 80x25 screen of Japanese
// text, moving the cursor, and changing one row; bytes written per frame
// are reported as counters next to the time.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/screen/ansi.h"
#include "platform/screen/headless.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "platform/term/render.h"

namespace {

// One row of mixed text in Shift-JIS: kanji, kana, ASCII and an ambiguous mark.
std::string japanese_row(int y) {
  std::string utf8 = u8"◎住所録 ﾃﾞｰﾀ 東京都千代田区丸の内一丁目 電話03-1234-5678 備考：";
  std::string sjis;
  utf8_to_sjis(utf8, sjis);
  while (sjis.size() < 78) sjis += static_cast<char>('A' + y % 26);
  return sjis.substr(0, 78);
}

void fill_screen() {
  for (int y = 0; y < 25; ++y) {
    ansi_write("\x1b[" + std::to_string(y + 1) + ";1H");
    ansi_write(y % 3 ? "\x1b[m" : "\x1b[33;7m");
    ansi_write(japanese_row(y));
  }
}

void BM_FullRepaint(benchmark::State& state) {
  headless_start(80, 25);
  fill_screen();
  renderer r;
  std::size_t bytes = 0;
  for (auto _ : state) {
    r.resize(80, 25);  // forgets what the terminal shows: a full frame
    std::string out;
    r.frame(out);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FullRepaint);

// Runs `change` before each frame on a painted screen; reports bytes per frame.
template <class Change>
void frames_after(benchmark::State& state, Change change) {
  headless_start(80, 25);
  fill_screen();
  renderer r;
  std::string out;
  r.frame(out);
  std::size_t bytes = 0;
  for (auto _ : state) {
    change();
    out.clear();
    r.frame(out);
    bytes = out.size();
  }
  state.counters["bytes_per_frame"] = static_cast<double>(bytes);
}

void BM_MoveCursor(benchmark::State& state) {
  int i = 0;
  frames_after(state, [&] {
    ansi_write("\x1b[" + std::to_string(1 + i % 25) + ";" + std::to_string(1 + i % 80) + "H");
    ++i;
  });
}
BENCHMARK(BM_MoveCursor);

void BM_ChangeOneRow(benchmark::State& state) {
  std::string other;
  utf8_to_sjis(u8"ﾌｧｲﾙ名 会議録 第二版 ★ 大阪市北区梅田三丁目 受付番号 0042 担当：山田太郎様 ", other);
  const std::string rows[2] = {japanese_row(11), other.substr(0, 78)};
  int i = 0;
  frames_after(state, [&] {
    ansi_write("\x1b[12;1H");
    ansi_write(rows[++i % 2]);  // every frame the whole row differs
  });
}
BENCHMARK(BM_ChangeOneRow);

// The interpreter alone: a screenful of text and sequences into the grid.
void BM_InterpretScreen(benchmark::State& state) {
  headless_start(80, 25);
  for (auto _ : state) fill_screen();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 25 * 90);
}
BENCHMARK(BM_InterpretScreen);

}  // namespace

BENCHMARK_MAIN();
