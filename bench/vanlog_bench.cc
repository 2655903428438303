// vanlog's log reader on a generated 50 MB capture: board messages read in
// RB mode and by number (in pages), and mails. The 5 MB and 50 MB figures
// show the time growing with the log and not with the square of it (each
// message start is searched from the previous one). Medians of five runs.
// The decode figure is the step before reading: a UTF-8 log turned into
// Shift-JIS.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/vanlog/logparse.h"

namespace {

// A board message's header, title line, title and "★内容" line.
void add_head(std::string& log, int i, const char* board, const char* date, int lines) {
  char head[256];
  std::snprintf(head, sizeof head, "#%04d/9999　%s\n★タイトル (ID%06d)  %s (%3d)\n  投稿 %d\n★内容\n", i % 10000,
                board, i, date, lines, i);
  log += head;
}

void add_rb(std::string& log, int i) {
  add_head(log, i, "ＳＩＧ電子工作", "93/11/23  12:34", 8);
  for (int l = 0; l < 8; ++l) log += "本文の行です。ログの読み込みの速さを測ります。 " + std::to_string(l) + "\n";
  log += "\n";
}

void add_paged(std::string& log, int i) {
  log += "番号またはコマンド>=" + std::to_string(i) + "\n";
  add_head(log, i, "ＦＯＲＵＭ", "93/12/01  20:15", 30);
  for (int l = 1; l <= 17; ++l) log += "一ページ目の行 " + std::to_string(l) + "\n";
  log += "  1/  2 \n\n番号またはコマンド>=\n\n";
  for (int l = 18; l <= 30; ++l) log += "二ページ目の行 " + std::to_string(l) + "\n";
  log += "  2/  2 \n\n";
}

void add_mail(std::string& log, int i) {
  char head[256];
  std::snprintf(head, sizeof head,
                "#%07d ABC12345 93/11/23    12:34:56 件名\n発信者：ABC12345 山田太郎\n受信者：XYZ98765\n"
                " 文書名：お知らせ %d\n\n",
                i % 10000000, i);
  log += head;
  for (int l = 0; l < 6; ++l) log += "メイルの本文 " + std::to_string(l) + "\n";
  log += "番号またはコマンド>=\n";
}

struct generated {
  std::string log;
  long messages = 0;
};

const generated& capture(std::size_t bytes) {
  static generated logs[2];
  generated& g = logs[bytes > 10000000 ? 1 : 0];
  for (; g.log.size() < bytes; ++g.messages) {
    if (g.messages % 3 == 0) add_rb(g.log, static_cast<int>(g.messages));
    else if (g.messages % 3 == 1) add_paged(g.log, static_cast<int>(g.messages));
    else add_mail(g.log, static_cast<int>(g.messages));
  }
  return g;
}

void read_log(benchmark::State& state) {
  const generated& g = capture(static_cast<std::size_t>(state.range(0)) << 20);
  const std::string& log = g.log;
  long messages = 0;
  for (auto _ : state) {
    vl_reader reader(log, {});
    vl_message m;
    messages = 0;
    while (reader.next(m) == vl_result::message) ++messages;
    benchmark::DoNotOptimize(messages);
  }
  // Every generated message is found and cut.
  if (messages != g.messages) state.SkipWithError("messages lost");
  state.counters["messages"] = static_cast<double>(messages);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(read_log)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 20 MB of mail list lines: every line has a mail's layout, and only the
// lines read later say who sent them.
void read_mail_lists(benchmark::State& state) {
  static std::string log;
  for (int i = 0; log.size() < (20u << 20); ++i) {
    char line[128];
    std::snprintf(line, sizeof line, "#%07d ABC12345 93/11/23    12:34:56 一覧の件名 %d\n", i % 10000000, i);
    log += line;
    if (i % 200 == 199) add_mail(log, i);
  }
  for (auto _ : state) {
    vl_reader reader(log, {});
    vl_message m;
    long messages = 0;
    while (reader.next(m) == vl_result::message) ++messages;
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(log.size()));
}
BENCHMARK(read_mail_lists)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void decode_utf8_log(benchmark::State& state) {
  std::string utf8 = sjis_to_utf8(capture(50 << 20).log);
  for (auto _ : state) {
    std::string sjis;
    benchmark::DoNotOptimize(text_decode(utf8, sjis));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
}
BENCHMARK(decode_utf8_log)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
