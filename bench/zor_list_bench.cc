// List mode's paging, side by side with SQLite on the same records in one
// run: 200,000 address-book records (the generator of bench_common.h), in a
// database of ours with the index 読み順 on the reading and in an SQLite table
// with an index on the same column.
//
//   all records   ours: list mode's first page, then its next page (C on the
//                 last row) until the last page, on the headless 80 x 24
//                 screen: every page read through the index and drawn;
//                 SQLite: the same pages by keyset paging, each page a query
//                 "... WHERE (reading, rowid) >= (?, ?) ORDER BY reading,
//                 rowid LIMIT n" from the previous page's last row (list mode
//                 shows that row again first), every column of the page read.
//   filtered      the same through the search filter "[4]%$東京都" (the
//                 address holds 東京都, about one record in eight): ours through
//                 the search module's filter (str_condition on every record
//                 of the index), SQLite with "addr LIKE '%東京都%'" added.
//
// Neither side writes; both files are warm in the page cache. The rounds
// alternate which side runs first; the figures are the medians of the
// rounds and the median of the per-round ratios ours/sqlite. Both sides
// must visit the same number of pages and rows. Our side also draws every
// page on the emulated screen (the list rows through the console driver);
// SQLite's only fetches the values.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/isam/isam.h"
#include "platform/dos/scratch.h"
#include "platform/sjis/sjis.h"
#include "zor/list/list.h"
#include "zor/record/form.h"
#include "zor/search/condition.h"
#include "zor/search/filter.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/harness.h"

namespace {

long records = 200000;
constexpr int rounds = 7;

std::string sj(const std::string& utf8) {
  std::string s;
  if (!utf8_to_sjis(utf8, s)) std::abort();
  return s;
}

// Both databases from the same generated records.
void fill(sqlite3* sq) {
  std::vector<std::string> defs;
  std::vector<const char*> def_ptrs;
  for (const char* d : bench::kFieldDefs) defs.push_back(sj(d));
  for (const std::string& d : defs) def_ptrs.push_back(d.c_str());
  def_ptrs.push_back(nullptr);
  Db_Obj* db = icreate_db("LIST", 0, def_ptrs.data(), nullptr);
  if (!db) std::abort();
  const char* reading[] = {defs[2].c_str(), nullptr};
  if (imkindex(db, sj(u8"読み順").c_str(), reading, nullptr, 0, nullptr) != 1) std::abort();
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  sqlite3_exec(sq,
               "CREATE TABLE rec(serial, name, reading, addr, tel, date, memo);"
               "CREATE INDEX by_reading ON rec(reading); BEGIN",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(sq, "INSERT INTO rec VALUES(?,?,?,?,?,?,?)", -1, &ins, nullptr);
  bench::record_gen gen(bench::kSeed);
  isam_sync(false);  // the load is not what is measured
  for (long i = 0; i < records; ++i) {
    std::vector<std::string> v = gen.next(i);
    std::vector<std::string> s;
    std::vector<const char*> p;
    for (const std::string& x : v) s.push_back(sj(x));
    for (const std::string& x : s) p.push_back(x.c_str());
    if (iaddrec(db, phys, p.data(), bench::kFields) != 1) std::abort();
    for (int k = 0; k < bench::kFields; ++k)
      sqlite3_bind_text(ins, k + 1, v[static_cast<std::size_t>(k)].c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(sq, "COMMIT", nullptr, nullptr, nullptr);
  if (iclose_db(db) != 1) std::abort();
  isam_sync(true);
}

struct walk {
  long pages = 0;
  long rows = 0;
};

// List mode from the first record to its last page.
walk walk_ours() {
  walk w;
  if (ifindhead(rec.db, rec.index) != 1) std::abort();
  ls.dsp_type = current_type();
  vertical_check();
  list_lines();
  ls.top_flag = ls.last_flag = 0;
  if (browse_page(1) != 1) std::abort();
  for (;;) {
    ++w.pages;
    w.rows += ls.max_line + 1;
    if (ls.last_flag == 1 || ls.max_line < 0) break;
    if (next_page() != 1) std::abort();
  }
  return w;
}

// The same pages in SQLite: each from the last row of the one before.
walk walk_sqlite(sqlite3* sq, const std::string& where, int rows) {
  std::string cond = where.empty() ? "" : " AND " + where;
  std::string first = "SELECT rowid, * FROM rec WHERE 1" + cond + " ORDER BY reading, rowid LIMIT ?";
  std::string next = "SELECT rowid, * FROM rec WHERE (reading, rowid) >= (?, ?)" + cond +
                     " ORDER BY reading, rowid LIMIT ?";
  sqlite3_stmt *a = nullptr, *b = nullptr;
  if (sqlite3_prepare_v2(sq, first.c_str(), -1, &a, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(sq, next.c_str(), -1, &b, nullptr) != SQLITE_OK)
    std::abort();
  walk w;
  std::string last_reading;
  sqlite3_int64 last_rowid = 0;
  sqlite3_bind_int(a, 1, rows);
  sqlite3_stmt* st = a;
  for (;;) {
    int n = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      ++n;
      for (int c = 1; c <= bench::kFields; ++c) bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, c));
      last_rowid = sqlite3_column_int64(st, 0);
      last_reading = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
    }
    sqlite3_reset(st);
    if (n == 0) break;
    ++w.pages;
    w.rows += n;
    if (n < rows) break;  // the end came inside this page
    st = b;
    sqlite3_bind_text(b, 1, last_reading.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(b, 2, last_rowid);
    sqlite3_bind_int(b, 3, rows);
  }
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  return w;
}

double timed(const std::function<walk()>& f, walk& w) {
  double t0 = bench::now();
  w = f();
  return (bench::now() - t0) * 1000;
}

// Both sides in alternation (ours first in even rounds): the medians.
void pair(const char* label, const std::function<walk()>& ours, const std::function<walk()>& theirs) {
  std::vector<double> a, b, ratio;
  walk wa, wb;
  for (int i = 0; i < rounds; ++i) {
    double ta, tb;
    if (i % 2 == 0) {
      ta = timed(ours, wa);
      tb = timed(theirs, wb);
    } else {
      tb = timed(theirs, wb);
      ta = timed(ours, wa);
    }
    a.push_back(ta);
    b.push_back(tb);
    ratio.push_back(bench::ratio(ta, tb));
  }
  std::printf("%-14s %6ld pages %7ld rows  ours %8.1f ms  sqlite %8.1f ms  ours/sqlite %5.2f\n", label,
              wa.pages, wa.rows, bench::median(a), bench::median(b), bench::median(ratio));
  if (wa.pages != wb.pages || wa.rows != wb.rows) {
    std::printf("  the two sides disagree: sqlite %ld pages %ld rows\n", wb.pages, wb.rows);
    std::exit(1);
  }
}

}  // namespace

int main() {
  records = bench::env_long("ZOR_LIST_BENCH_RECORDS", records);
  scratch_dir dir("list-bench");
  if (dir.path().empty() || ::chdir(dir.path().c_str()) != 0) return 1;
  ::setenv("ZOR", dir.path().c_str(), 1);
  sqlite3* sq = nullptr;
  if (sqlite3_open("list.sqlite", &sq) != SQLITE_OK) return 1;
  fill(sq);

  zor_harness h(80, 24);
  hooks = shell_hooks{};
  list_install();
  search_install();
  if (!h.start({sj(u8"I=読み順"), "LIST"})) return 1;
  int rows = 0;
  h.call([&] {
    list_lines();
    rows = ls.SCROL_LINE;
    return 1;
  });
  std::printf("%ld records; pages of %d rows (80 x 24); %d rounds, medians, alternating\n", records, rows,
              rounds);
  walk warm;
  h.call([&] {
    warm = walk_ours();
    return 1;
  });
  walk_sqlite(sq, "", rows);

  auto ours = [&] {
    walk w;
    h.call([&] {
      w = walk_ours();
      return 1;
    });
    return w;
  };
  pair("all records", ours, [&] { return walk_sqlite(sq, "", rows); });

  kensaku.kensaku_buffer = sj(u8"[4]%$東京都");
  kensaku.kensaku_op = '$';
  if (kensaku_joken_check(0, 1, Kensaku_Form{bench::kFields, 0}) != 1) return 1;
  hooks.filter_set(1);
  pair("filtered", ours, [&] { return walk_sqlite(sq, u8"addr LIKE '%東京都%'", rows); });
  sqlite3_close(sq);
  return 0;
}
