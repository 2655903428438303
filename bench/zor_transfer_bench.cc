// zor's continuous output (L) of 200,000 address-book records (the
// generator of bench_common.h) as CSV for spreadsheets, beside sqlite3's
// `.mode csv` export of the same records, in one run.
//
// Ours: the L command itself (browse: the questions answered, every record
// read through the current index, the texts converted to UTF-8, the file
// written under a temporary name, synced and renamed into place), run on the
// headless screen by the test harness in a process of its own, from the
// program's start (configuration, open, form, first drawing) to the end of
// the output. SQLite: the sqlite3 program with ".headers on", ".mode csv",
// ".once FILE" and a SELECT, in a process of its own; the bench then syncs
// the file and its folder, so both sides are equally durable. Both write a
// header row, CR LF row ends and line ends inside quoted values as they are;
// the two files hold the same values, except that ours drops one trailing
// line end of each text (the output's rule) and SQLite quotes some values
// that need no quotes.
//
// Two orders: the data file's (zor -P on the physical index; SQLite's rowid
// order) and the reading (zor on the index 読み順; SQLite ORDER BY reading
// over an index). Each pair runs alternately (ours first in one run, SQLite
// first in the next); printed are the medians and ours / SQLite.
// Settings (environment): ZOR_BENCH_RECORDS (200000), ZOR_BENCH_RUNS (5),
// ZOR_BENCH_KEEP=1 keeps the scratch folder.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"
#include "zor/shell/harness.h"
#include "zor/transfer/transfer.h"

namespace {

std::string sj(const std::string& utf8) {
  std::string s;
  utf8_to_sjis(utf8, s);
  return s;
}

// ---- the two databases, made once

bool make_ours(const std::string& dir, long records) {
  std::vector<std::string> defs;
  for (const char* d : bench::kFieldDefs) defs.push_back(sj(d));
  std::vector<const char*> def_ptrs;
  for (const std::string& d : defs) def_ptrs.push_back(d.c_str());
  def_ptrs.push_back(nullptr);
  Db_Obj* db = icreate_db((dir + "/BENCH").c_str(), 0, def_ptrs.data(), nullptr);
  if (!db) return false;
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  bench::record_gen gen(bench::kSeed);
  for (long i = 0; i < records; ++i) {
    std::vector<std::string> values;
    for (const std::string& v : gen.next(i)) values.push_back(sj(v));
    std::vector<const char*> ptrs;
    for (const std::string& v : values) ptrs.push_back(v.c_str());
    if (iaddrec(db, phys, ptrs.data(), static_cast<int>(ptrs.size())) != 1) return false;
  }
  const char* reading[] = {defs[2].c_str(), nullptr};
  if (imkindex(db, sj(u8"読み順").c_str(), reading, nullptr, 0, nullptr) != 1) return false;
  return iclose_db(db) == 1;
}

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool make_sqlite(const std::string& dir, long records) {
  sqlite3* db = nullptr;
  if (sqlite3_open((dir + "/bench.sqlite").c_str(), &db) != SQLITE_OK) return false;
  bool ok = exec(db, u8"CREATE TABLE t(番号, 氏名, 読み, 住所, 電話, 日付, メモ)") && exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?)", -1, &st, nullptr) == SQLITE_OK;
  bench::record_gen gen(bench::kSeed);
  for (long i = 0; i < records && ok; ++i) {
    std::vector<std::string> v = gen.next(i);
    for (int k = 0; k < bench::kFields; ++k)
      sqlite3_bind_text(st, k + 1, v[static_cast<std::size_t>(k)].c_str(), -1, SQLITE_TRANSIENT);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_reset(st) == SQLITE_OK;
  }
  sqlite3_finalize(st);
  ok = ok && exec(db, "COMMIT") && exec(db, u8"CREATE INDEX reading ON t(読み)");
  return sqlite3_close(db) == SQLITE_OK && ok;
}

// SQL and the sqlite3 program's arguments are UTF-8 (u8 literals: narrow
// ones are Shift-JIS in this project).

// ---- one side's run

// The child of our side: zor on the headless screen, L answered for the
// spreadsheet CSV from the first record to the last.
int ours_child(const char* dir, const char* order) {
  if (::chdir(dir) != 0) return 2;
  ::setenv("ZOR", dir, 1);
  ::setenv("ZOR_CHARSET", "UTF-8", 1);
  zor_harness h(80, 24);
  std::vector<std::string> args{std::strcmp(order, "phys") == 0 ? "-P" : sj(u8"I=読み順"), "BENCH"};
  if (!h.start(args)) return 3;
  h.keys("out-z.csv\r4\r1\r1\r");
  return h.call([] { return browse(); }) == 6 ? 0 : 4;
}

bool sync_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

double run_ours(const std::string& dir, const std::string& self, const char* order, bool& ok) {
  std::filesystem::remove(dir + "/out-z.csv");
  double t0 = bench::now();
  ok = bench::run_child({self, "--ours", dir, order}, dir, dir + "/ours.log").ok;
  return bench::now() - t0;
}

double run_sqlite(const std::string& dir, const char* order, bool& ok) {
  std::filesystem::remove(dir + "/out-s.csv");
  std::string select = std::strcmp(order, "phys") == 0 ? "SELECT * FROM t" : u8"SELECT * FROM t ORDER BY 読み";
  double t0 = bench::now();
  ok = bench::run_child({"/usr/bin/sqlite3", "bench.sqlite", ".headers on", ".mode csv", ".once out-s.csv", select},
                        dir)
           .ok;
  ok = ok && sync_file(dir + "/out-s.csv") && sync_file(dir);
  return bench::now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--ours") == 0) return ours_child(argv[2], argv[3]);
  long records = bench::env_long("ZOR_BENCH_RECORDS", 200000);
  long runs = bench::env_long("ZOR_BENCH_RUNS", 5);
  char tmpl[] = "/tmp/zor-transfer-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl, self = bench::self_path();
  if (std::FILE* def = std::fopen((dir + "/ZOR.DEF").c_str(), "w")) {  // no pause for a missing one
    std::fputs("#START\n#END\n", def);
    std::fclose(def);
  }
  if (!make_ours(dir, records) || !make_sqlite(dir, records)) {
    std::fprintf(stderr, "the databases could not be made in %s\n", dir.c_str());
    return 1;
  }
  std::printf("zor's continuous output (L, CSV for spreadsheets) against sqlite3 %s's .mode csv: "
              "%ld records, %ld runs\n",
              sqlite3_libversion(), records, runs);
  std::printf("  %-26s %9s %9s %7s   %9s %9s\n", "median seconds", "zor", "sqlite3", "ratio", "zor MiB",
              "sqlite MiB");
  bool ok = true;
  for (const char* order : {"phys", "index"}) {
    std::vector<double> ours, theirs;
    for (long run = 0; run < runs && ok; ++run) {
      bool a = true, b = true;
      if (run % 2 == 0) {
        ours.push_back(run_ours(dir, self, order, a));
        theirs.push_back(run_sqlite(dir, order, b));
      } else {
        theirs.push_back(run_sqlite(dir, order, b));
        ours.push_back(run_ours(dir, self, order, a));
      }
      ok = a && b;
    }
    if (!ok) break;
    double z = bench::median(ours), s = bench::median(theirs);
    std::printf("  %-26s %9.3f %9.3f %7.2f   %9.1f %9.1f\n",
                std::strcmp(order, "phys") == 0 ? "data file / rowid order" : "reading (index) order", z, s,
                bench::ratio(z, s), bench::mib(bench::file_size(dir + "/out-z.csv")),
                bench::mib(bench::file_size(dir + "/out-s.csv")));
  }
  if (!ok) std::fprintf(stderr, "a run failed; see %s (ours.log)\n", dir.c_str());
  if (ok && !std::getenv("ZOR_BENCH_KEEP")) std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
