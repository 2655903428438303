// ISAM layer speed, side by side with SQLite on the same data: adding
// 200,000 records of about 300 bytes to a database with two indexes, then
// walking them in the order of one index. Each figure is the median of
// three runs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/isam/isam.h"

namespace {

constexpr int records = 200000;

struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/zor-isam-bench-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) std::abort();
    dir = tmpl;
  }
  ~Scratch() {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::perror("rm");
  }
  std::string dir;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// Record i: a name key (many equal ones), a code key, and ~280 bytes of text.
std::vector<std::string> record(int i) {
  char name[32], code[32];
  std::snprintf(name, sizeof name, "name%04d", (i * 7919) % 5000);
  std::snprintf(code, sizeof code, "C%08d", (i * 104729) % 1000003);
  std::string text(280, 'a' + i % 26);
  return {name, code, text};
}

void make_isam() {
  scratch();
  isamexit();
  isaminit(16384, 1024);  // 16 MB of buffers: the index file stays in the pool
  const char* fields[] = {"Name", "Code", "Text", nullptr};
  Db_Obj* db = icreate_db("bench", 1024, fields, nullptr);
  const char* by_name[] = {"Name", nullptr};
  const char* by_code[] = {"Code", nullptr};
  imkindex(db, "name", by_name, nullptr, 0, nullptr);
  imkindex(db, "code", by_code, nullptr, 0, nullptr);
  for (int i = 0; i < records; ++i) {
    std::vector<std::string> r = record(i);
    const char* p[] = {r[0].c_str(), r[1].c_str(), r[2].c_str()};
    if (iaddrec(db, nullptr, p, 3) != 1) std::abort();
  }
  iclose_db(db);
}

void BM_IsamAdd(benchmark::State& state) {
  for (auto _ : state) make_isam();
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_IsamWalkIndex(benchmark::State& state) {
  make_isam();
  Db_Obj* db = iopen_db("bench", nullptr);
  Index_Obj* code = ihandle(db, "code");
  std::vector<char> buf(1024);
  char* f[4];
  for (auto _ : state) {
    long n = 0;
    for (int r = ifindhead(db, code); r == 1; r = ifindnext(db, code)) {
      igetrec(db, code, f, buf.data(), static_cast<int>(buf.size()));
      ++n;
    }
    if (n != records) std::abort();
  }
  iclose_db(db);
  state.SetItemsProcessed(state.iterations() * records);
}

sqlite3* make_sqlite() {
  scratch();
  std::remove("bench.sqlite");
  sqlite3* db = nullptr;
  sqlite3_open("bench.sqlite", &db);
  sqlite3_exec(db,
               "CREATE TABLE r(name TEXT, code TEXT, text TEXT);"
               "CREATE INDEX r_name ON r(name); CREATE INDEX r_code ON r(code);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < records; ++i) {
    std::vector<std::string> r = record(i);
    for (int k = 0; k < 3; ++k) sqlite3_bind_text(st, k + 1, r[k].c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  return db;
}

void BM_SqliteAdd(benchmark::State& state) {
  for (auto _ : state) sqlite3_close(make_sqlite());
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_SqliteWalkIndex(benchmark::State& state) {
  sqlite3* db = make_sqlite();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, code, text FROM r ORDER BY code", -1, &st, nullptr);
  for (auto _ : state) {
    long n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
      ++n;
    }
    sqlite3_reset(st);
    if (n != records) std::abort();
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations() * records);
}

}  // namespace

BENCHMARK(BM_IsamAdd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteAdd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_IsamWalkIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SqliteWalkIndex)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
