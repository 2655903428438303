// Making an index over 200,000 address-book records (the generator of
// bench_common.h) from zor's own command, side by side with SQLite's CREATE
// INDEX on the same records in one run.
//
// Ours: the index menu's "new index" command driven by its keys in the main
// program on the headless screen (I 2, the key field numbers, y, the name):
// the dialogue, the engine's build with the running count on the screen,
// the commit. Timed from the command's first key to its end; the program's
// start and the database's open are not timed. SQLite: CREATE INDEX in its
// own statement (so its own commit) on a table holding the same values (the
// same Shift-JIS bytes, compared bytewise on both sides).
//
// Each run starts both sides from a copy of the files without the index;
// the two sides alternate (ours first in one run, SQLite first in the
// next). Both are durable as they come: SQLite with its defaults (rollback
// journal, synchronous=FULL), ours with what the engine does at a commit
// (journal, both files and the folder synced). Two indexes are made: one
// key field (読み, the reading of the name) and two (読み, 電話).
//
// Printed: medians over the runs and ours / SQLite. Settings (environment):
// ZOR_BENCH_RECORDS (200000), ZOR_BENCH_RUNS (5), ZOR_BENCH_KEEP=1 keeps the
// scratch folder.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "bench/bench_zor.h"
#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "zor/search/index_cmd.h"
#include "zor/shell/harness.h"

namespace {

using bench::now;

std::string sj(const std::string& utf8) { return bench::sjis(utf8); }

// One index to make: its name, the field numbers typed (from 1) and the
// SQLite columns.
struct workload {
  const char* label;
  const char* numbers;
  const char* columns;
};
const workload kWorkloads[] = {
    {"one key field", "3", "kana"},
    {"two key fields", "3,5", "kana, tel"},
};

// ---- the records on both sides

bool sql(sqlite3* db, const char* text) {
  char* err = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &err) == SQLITE_OK) return true;
  std::fprintf(stderr, "index bench: sqlite: %s: %s\n", text, err ? err : "?");
  sqlite3_free(err);
  return false;
}

bool make_sqlite(const std::string& path, long records) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  bool ok = sql(db, "CREATE TABLE r(no TEXT, name TEXT, kana TEXT, addr TEXT, tel TEXT, date TEXT,"
                    " memo TEXT)") &&
            sql(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?,?,?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
  bench::record_gen gen(bench::kSeed);
  for (long i = 0; i < records && ok; ++i) {
    std::vector<std::string> values;
    for (const std::string& v : gen.next(i)) values.push_back(sj(v));
    for (int k = 0; k < bench::kFields; ++k)
      sqlite3_bind_text(st, k + 1, values[static_cast<std::size_t>(k)].data(),
                        static_cast<int>(values[static_cast<std::size_t>(k)].size()), SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && sql(db, "COMMIT");
  return sqlite3_close(db) == SQLITE_OK && ok;
}

bool copy(const std::string& from, const std::string& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

// ---- one timed index build on each side

// Ours: zor on WORK, the command's keys, then the command; seconds, or -1.
double ours(const std::string& dir, const workload& w) {
  if (!copy(dir + "/BASE.DB", dir + "/WORK.DB") || !copy(dir + "/BASE.IDX", dir + "/WORK.IDX"))
    return -1;
  zor_harness h(80, 24);
  index_install();
  if (!h.start({"Y=0", "WORK"})) return -1;
  h.keys("2");  // the menu's item (the menu itself is iii's loop)
  h.keys(std::string(w.numbers) + "\ry");
  h.keys(sj(u8"新しい索引") + "\r");
  double t0 = now();
  int r = h.call([] { return iii(); });
  double secs = now() - t0;
  if (r != 5 || h.keys_left() != 0) {
    std::fprintf(stderr, "index bench: the command gave %d (%d keys left)\n", r, h.keys_left());
    return -1;
  }
  return secs;
}

double theirs(const std::string& dir, const workload& w) {
  if (!copy(dir + "/base.sqlite", dir + "/work.sqlite")) return -1;
  std::remove((dir + "/work.sqlite-journal").c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/work.sqlite").c_str(), &db) != SQLITE_OK) return -1;
  std::string text = std::string("CREATE INDEX ix ON r(") + w.columns + ")";
  double t0 = now();
  bool ok = sql(db, text.c_str());
  double secs = now() - t0;
  sqlite3_close(db);
  return ok ? secs : -1;
}

}  // namespace

int main() {
  long records = bench::env_long("ZOR_BENCH_RECORDS", 200000);
  long runs = bench::env_long("ZOR_BENCH_RUNS", 5);
  char tmpl[] = "/tmp/zor-index-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  if (::chdir(dir.c_str()) != 0) return 1;
  ::setenv("ZOR", dir.c_str(), 1);
  if (std::FILE* f = std::fopen("ZOR.DEF", "w")) {
    std::fputs("#START\n#END\n", f);
    std::fclose(f);
  }
  if (!bench::make_zor_db(dir + "/BASE", records) || !make_sqlite(dir + "/base.sqlite", records)) {
    std::fprintf(stderr, "index bench: the databases could not be made\n");
    return 1;
  }
  std::printf("zor's new-index command against SQLite %s CREATE INDEX: %ld records, %ld runs\n",
              sqlite3_libversion(), records, runs);
  std::printf("  %-16s %9s %9s %7s\n", "median seconds", "zor", "sqlite", "ratio");
  bool ok = true;
  for (const workload& w : kWorkloads) {
    std::vector<double> z, s;
    for (long run = 0; run < runs && ok; ++run) {
      int first = static_cast<int>(run % 2);
      for (int side : {first, 1 - first}) {
        double secs = side == 0 ? ours(dir, w) : theirs(dir, w);
        ok = ok && secs >= 0;
        (side == 0 ? z : s).push_back(secs);
      }
    }
    if (!ok) break;
    double o = bench::median(z), q = bench::median(s);
    std::printf("  %-16s %9.3f %9.3f %7.2f\n", w.label, o, q, bench::ratio(o, q));
  }
  if (!std::getenv("ZOR_BENCH_KEEP")) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return ok ? 0 : 1;
}
