// Text conversion at the host boundary, on 50 MB of generated text: a UTF-8
// text file (mostly Japanese lines with ASCII numbers, names and marks in
// them) decoded to Shift-JIS, the same text as a Shift-JIS file decoded
// (taken as it is) and turned into UTF-8 for output, and a plain-ASCII file
// of the same size both ways. Medians of five runs.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr std::size_t SIZE = 50u << 20;

// One line of a card listing or a captured log: kanji, kana, full-width
// letters, half-width katakana, the wave dash and ASCII digits and words.
std::string line(int i) {
  static const char* const kinds[] = {
      u8"山田太郎　東京都千代田区丸の内１－２－３　電話 03-1234-5678",
      u8"★タイトル　ＳＩＧ電子工作　本文の行です。ログの読み込みの速さを測ります。",
      u8"ｶﾀｶﾅ ﾒﾓ: 会議は午後３時～５時、場所は第２会議室 (room 204)",
      u8"#0042/9999 FORUM 93/11/23 12:34 ABC12345 お知らせ and some English text",
  };
  char num[32];
  std::snprintf(num, sizeof num, " %d\n", i);
  return kinds[i % 4] + std::string(num);
}

// The same mixed text in both encodings, SIZE bytes long in one of them.
struct mixed_text {
  std::string utf8, sjis;
};

mixed_text make_mixed(bool sjis_size) {
  mixed_text t;
  std::string sjis;
  for (int i = 0; (sjis_size ? t.sjis : t.utf8).size() < SIZE; ++i) {
    std::string utf8 = line(i);
    if (!utf8_to_sjis(utf8, sjis)) break;
    t.utf8 += utf8;
    t.sjis += sjis;
  }
  return t;
}

// 50 MB of UTF-8, and 50 MB of Shift-JIS.
const mixed_text& utf8_sized() {
  static const mixed_text t = make_mixed(false);
  return t;
}
const mixed_text& sjis_sized() {
  static const mixed_text t = make_mixed(true);
  return t;
}

const std::string& ascii_text() {
  static std::string text;
  for (int i = 0; text.size() < SIZE; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "#%07d ABC12345 93/11/23 12:34:56 plain ASCII line %d\n", i % 10000000, i);
    text += line;
  }
  return text;
}

// A text file read as text_decode() reads it, checked against what it must give.
void decode(benchmark::State& state, const std::string& raw, const std::string& expected) {
  std::string sjis;
  for (auto _ : state) benchmark::DoNotOptimize(text_decode(raw, sjis));
  if (sjis != expected) state.SkipWithError("decoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK_CAPTURE(decode, utf8, utf8_sized().utf8, utf8_sized().sjis)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(decode, sjis, sjis_sized().sjis, sjis_sized().sjis)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(decode, ascii, ascii_text(), ascii_text())->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Shift-JIS text turned into UTF-8 for output.
void encode(benchmark::State& state, const std::string& sjis, const std::string& expected) {
  std::string utf8;
  for (auto _ : state) {
    utf8 = sjis_to_utf8(sjis);
    benchmark::DoNotOptimize(utf8.data());
  }
  if (utf8 != expected) state.SkipWithError("encoded text differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sjis.size()));
}
BENCHMARK_CAPTURE(encode, sjis, sjis_sized().sjis, sjis_sized().utf8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(encode, ascii, ascii_text(), ascii_text())->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
