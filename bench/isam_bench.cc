// The ISAM layer side by side with SQLite (through its C library, libsqlite3)
// on the same generated address book: 200,000 records of seven fields,
// Japanese and ASCII, from about 60 bytes to about 3 KB.
//
// Workloads, in the order one run does them (each on the files the one
// before left):
//   load        the records into a new database, one commit at the end (as
//               sqlite3's .import does)
//   index2      two indexes made over the loaded records (reading, serial)
//   lookup      100,000 records found by serial number through an index and read
//   scan        every record read in file order, its notes searched for a word
//   walk-kana   every record read in reading order
//   walk-serial every record read in serial-number order
//   churn       20,000 random records deleted and new ones added, a commit
//               every 1,000 pairs (the file growth is printed)
//   load/1000   the records into a new database, a commit every 1,000
//   load+ix/1000  the same into a database that already has the two indexes
// Both sides run each workload in a fresh process of this program (so that
// the peak memory printed is that workload's own), alternately: ours first
// in one run, SQLite first in the next. The figures are medians over the
// runs and the ratio is ours / SQLite.
//
// Durability, the same on both sides in each mode:
//   durable  SQLite's defaults (rollback journal, synchronous=FULL); ours
//            with its journal and syncs at each commit
//   no sync  SQLite with synchronous=OFF; ours with its syncs switched off
// The read-only workloads run in the durable mode only. The buffer pool and
// SQLite's page cache get the same number of bytes (16 MiB).
//
// Settings (environment): ZOR_BENCH_RECORDS (200000), ZOR_BENCH_RUNS (5),
// ZOR_BENCH_CACHE_MB (16), ZOR_BENCH_KEEP=1 keeps the scratch folder.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"

namespace {

using bench::now;

constexpr int kLookups = 100000;
constexpr int kChurn = 20000;
constexpr int kGroup = 1000;          // records per commit in the grouped workloads
constexpr int kBlockSize = 512;       // the block size databases get by default
const char* const kWordUtf8 = u8"請求書";  // what the scan looks for in the notes

// ---- the records file: the generated records, written once ----
// Each record: a 32-bit little-endian length, then the Shift-JIS values, each
// ended by NUL. The first `records` are the load; kChurn more follow for the
// churn's new records.

bool write_records(const std::string& path, long count) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bench::record_gen gen(bench::kSeed);
  std::string body, sjis;
  bool ok = true;
  for (long i = 0; i < count && ok; ++i) {
    body.clear();
    for (const std::string& v : gen.next(i)) {
      if (!utf8_to_sjis(v, sjis)) return false;
      body += sjis;
      body += '\0';
    }
    unsigned char len[4] = {static_cast<unsigned char>(body.size()),
                            static_cast<unsigned char>(body.size() >> 8),
                            static_cast<unsigned char>(body.size() >> 16), 0};
    ok = std::fwrite(len, 1, 4, f) == 4 && std::fwrite(body.data(), 1, body.size(), f) == body.size();
  }
  return std::fclose(f) == 0 && ok;
}

// Reads the records file one record at a time through a small buffer, so a
// workload's peak memory does not grow with the number of records.
class record_reader {
 public:
  explicit record_reader(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
    if (!f_) std::abort();
    std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
  }
  ~record_reader() { std::fclose(f_); }
  record_reader(const record_reader&) = delete;
  record_reader& operator=(const record_reader&) = delete;

  // The next record's values (pointers into an internal buffer valid until
  // the next call), or false at the end.
  bool next(const char* (&values)[bench::kFields], int (&lengths)[bench::kFields]) {
    unsigned char len[4];
    if (std::fread(len, 1, 4, f_) != 4) return false;
    std::size_t n = len[0] | len[1] << 8 | len[2] << 16;
    body_.resize(n);
    if (std::fread(body_.data(), 1, n, f_) != n) std::abort();
    std::size_t at = 0;
    for (int k = 0; k < bench::kFields; ++k) {
      values[k] = body_.data() + at;
      lengths[k] = static_cast<int>(std::strlen(values[k]));
      at += static_cast<std::size_t>(lengths[k]) + 1;
      if (at > n) std::abort();
    }
    return true;
  }
  // Skips count records.
  void skip(long count) {
    const char* v[bench::kFields];
    int l[bench::kFields];
    for (long i = 0; i < count; ++i)
      if (!next(v, l)) std::abort();
  }

 private:
  std::FILE* f_;
  std::vector<char> body_;
};

// What both sides compute over the records they read, to show they did the
// same work: the sum over every value read of its length and first byte.
std::int64_t touch(const char* v, int len) {
  return len + (len ? static_cast<unsigned char>(v[0]) : 0);
}

std::string sjis_of(const char* utf8) {
  std::string s;
  if (!utf8_to_sjis(utf8, s)) std::abort();
  return s;
}

bool contains(const char* v, int len, const std::string& word) {
  return len >= static_cast<int>(word.size()) &&
         memmem(v, static_cast<std::size_t>(len), word.data(), word.size()) != nullptr;
}

// The serial numbers the lookups ask for, the same on both sides.
std::vector<long> lookup_serials(long records) {
  std::mt19937 rng(bench::kSeed + 1);
  std::vector<long> out(kLookups);
  for (long& s : out) s = 1 + static_cast<long>(rng() % static_cast<std::uint32_t>(records));
  return out;
}

std::string serial_text(long s) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06ld", s);
  return buf;
}

// The churn's choice of record to delete at step j: a live serial number
// drawn from `live`, which takes the new record's serial in its place.
struct churn_picker {
  explicit churn_picker(long records) : rng(bench::kSeed + 2), live(static_cast<std::size_t>(records)) {
    for (long i = 0; i < records; ++i) live[static_cast<std::size_t>(i)] = i + 1;
  }
  long take(long new_serial) {
    std::size_t at = rng() % live.size();
    long s = live[at];
    live[at] = new_serial;
    return s;
  }
  std::mt19937 rng;
  std::vector<long> live;
};

struct settings {
  std::string step, side, records_file;
  long records = 0;
  bool sync = true;
  long cache_bytes = 0;
};

// ---- our side ----

const char* const kDb = "ZORB";  // NAME.DB / NAME.IDX in the working directory

const std::string& kana_index() {
  static const std::string s = sjis_of(u8"読み順");
  return s;
}
const std::string& serial_index() {
  static const std::string s = sjis_of(u8"番号順");
  return s;
}

void zor_init(const settings& s) {
  if (isaminit(static_cast<int>(s.cache_bytes / kBlockSize), kBlockSize) != 1) std::abort();
  isam_sync(s.sync);
}

[[noreturn]] void zor_fail(const char* what) {
  std::fprintf(stderr, "isam bench: %s failed: isam_errno %d (%s)\n", what, isam_errno,
               sjis_to_utf8(isammsg(isam_errno)).c_str());
  std::exit(1);
}

Db_Obj* zor_open() {
  Db_Obj* db = iopen_db(kDb, nullptr);
  if (!db) zor_fail("iopen_db");
  return db;
}

Index_Obj* zor_index(Db_Obj* db, const std::string& name) {
  Index_Obj* x = ihandle(db, name.c_str());
  if (!x) zor_fail("ihandle");
  return x;
}

void zor_commit(Db_Obj* db) {
  if (icommit_db(db) != 1) zor_fail("icommit_db");
}

void zor_make_indexes(Db_Obj* db) {
  // Key fields are named as the data file stores them (name,lines,attribute).
  std::string kana = sjis_of(bench::kFieldDefs[2]), serial = sjis_of(bench::kFieldDefs[0]);
  const char* by_kana[] = {kana.c_str(), nullptr};
  const char* by_serial[] = {serial.c_str(), nullptr};
  if (imkindex(db, kana_index().c_str(), by_kana, nullptr, 0, nullptr) != 1) zor_fail("imkindex");
  zor_commit(db);
  if (imkindex(db, serial_index().c_str(), by_serial, nullptr, 0, nullptr) != 1) zor_fail("imkindex");
  zor_commit(db);
}

Db_Obj* zor_create() {
  std::vector<std::string> defs;
  for (const char* d : bench::kFieldDefs) defs.push_back(sjis_of(d));
  std::vector<const char*> names;
  for (const std::string& d : defs) names.push_back(d.c_str());
  names.push_back(nullptr);
  Db_Obj* db = icreate_db(kDb, kBlockSize, names.data(), nullptr);
  if (!db) zor_fail("icreate_db");
  return db;
}

void zor_add(Db_Obj* db, const char* const* values) {
  if (iaddrec(db, nullptr, values, bench::kFields) != 1) zor_fail("iaddrec");
}

// Adds the first `records` records; a commit every `group` records (0: at
// the end only), the last one made by the close.
void zor_load(const settings& s, bool indexes, long group) {
  std::remove((std::string(kDb) + ".DB").c_str());
  std::remove((std::string(kDb) + ".IDX").c_str());
  Db_Obj* db = zor_create();
  if (indexes) zor_make_indexes(db);
  record_reader in(s.records_file);
  const char* v[bench::kFields];
  int l[bench::kFields];
  for (long i = 0; i < s.records && in.next(v, l); ++i) {
    zor_add(db, v);
    if (group && (i + 1) % group == 0 && i + 1 < s.records) zor_commit(db);
  }
  if (iclose_db(db) != 1) zor_fail("iclose_db");
}

// Reads the current record of the index; adds its touch() to sum and
// returns the notes field.
struct zor_reader {
  std::vector<char> buf = std::vector<char>(I_MAX_RECLEN + 2);
  char* fields[bench::kFields + 1] = {};

  bool read(Db_Obj* db, Index_Obj* x, std::int64_t& sum) {
    if (igetrec(db, x, fields, buf.data(), static_cast<int>(buf.size())) != 1) zor_fail("igetrec");
    for (int k = 0; k < bench::kFields; ++k) {
      if (!fields[k]) zor_fail("igetrec (short record)");
      sum += touch(fields[k], static_cast<int>(std::strlen(fields[k])));
    }
    return true;
  }
};

std::int64_t zor_walk(Db_Obj* db, Index_Obj* x, const std::string* word) {
  zor_reader r;
  std::int64_t sum = 0, hits = 0;
  int res;
  for (res = ifindhead(db, x); res == 1; res = ifindnext(db, x)) {
    r.read(db, x, sum);
    if (word && contains(r.fields[6], static_cast<int>(std::strlen(r.fields[6])), *word)) ++hits;
  }
  if (res != -3) zor_fail("walk");
  return sum + hits * 1000000007LL;
}

std::int64_t zor_lookups(Db_Obj* db, const std::vector<long>& serials) {
  Index_Obj* x = zor_index(db, serial_index());
  zor_reader r;
  std::int64_t sum = 0;
  for (long s : serials) {
    std::string key = serial_text(s);
    const char* values[] = {key.c_str()};
    if (ifindkey(db, x, values) != 2) zor_fail("ifindkey");
    r.read(db, x, sum);
  }
  return sum;
}

void zor_churn(const settings& s, Db_Obj* db) {
  Index_Obj* x = zor_index(db, serial_index());
  record_reader in(s.records_file);
  in.skip(s.records);
  churn_picker pick(s.records);
  std::vector<char> buf(I_MAX_RECLEN + 2);
  const char* v[bench::kFields];
  int l[bench::kFields];
  for (long j = 0; j < kChurn; ++j) {
    if (!in.next(v, l)) std::abort();
    std::string key = serial_text(pick.take(s.records + j + 1));
    const char* values[] = {key.c_str()};
    if (ifindkey(db, x, values) != 2) zor_fail("ifindkey");
    if (idelrec(db, x, buf.data(), static_cast<int>(buf.size())) != 1) zor_fail("idelrec");
    zor_add(db, v);
    if ((j + 1) % kGroup == 0) zor_commit(db);
  }
}

// Runs one workload on our side; prints "secs" and "check".
void zor_step(const settings& s) {
  zor_init(s);
  std::int64_t check = 0;
  double t0 = now(), t1 = 0;
  if (s.step == "load" || s.step == "load/1000" || s.step == "load+ix/1000") {
    zor_load(s, s.step == "load+ix/1000", s.step == "load" ? 0 : kGroup);
    t1 = now();
  } else {
    std::vector<long> serials = s.step == "lookup" ? lookup_serials(s.records) : std::vector<long>();
    std::string word = sjis_of(kWordUtf8);
    Db_Obj* db = zor_open();
    t0 = now();
    if (s.step == "index2") zor_make_indexes(db);
    else if (s.step == "lookup") check = zor_lookups(db, serials);
    else if (s.step == "scan") check = zor_walk(db, zor_index(db, I_PHYSICAL), &word);
    else if (s.step == "walk-kana") check = zor_walk(db, zor_index(db, kana_index()), nullptr);
    else if (s.step == "walk-serial") check = zor_walk(db, zor_index(db, serial_index()), nullptr);
    else if (s.step == "churn") zor_churn(s, db);
    else std::abort();
    if (iclose_db(db) != 1) zor_fail("iclose_db");
    t1 = now();
  }
  (void)isamexit();
  std::printf("secs %.6f\ncheck %lld\n", t1 - t0, static_cast<long long>(check));
}

// ---- SQLite's side ----

const char* const kSqliteFile = "bench.sqlite";

[[noreturn]] void sql_fail(sqlite3* db, const char* what) {
  std::fprintf(stderr, "isam bench: sqlite %s: %s\n", what, db ? sqlite3_errmsg(db) : "?");
  std::exit(1);
}

void sql_exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) sql_fail(db, sql);
}

sqlite3_stmt* sql_prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) sql_fail(db, sql);
  return st;
}

sqlite3* sql_open(const settings& s) {
  sqlite3* db = nullptr;
  if (sqlite3_open(kSqliteFile, &db) != SQLITE_OK) sql_fail(db, "open");
  std::string cache = "PRAGMA cache_size=-" + std::to_string(s.cache_bytes / 1024);
  sql_exec(db, cache.c_str());
  if (!s.sync) sql_exec(db, "PRAGMA synchronous=OFF");
  return db;
}

void sql_close(sqlite3* db) {
  if (sqlite3_close(db) != SQLITE_OK) sql_fail(db, "close");
}

void sql_make_indexes(sqlite3* db) {
  sql_exec(db, "CREATE INDEX r_kana ON r(kana)");
  sql_exec(db, "CREATE INDEX r_no ON r(no)");
}

void sql_bind_record(sqlite3* db, sqlite3_stmt* st, const char* const* v, const int* l) {
  for (int k = 0; k < bench::kFields; ++k)
    if (sqlite3_bind_text(st, k + 1, v[k], l[k], SQLITE_STATIC) != SQLITE_OK) sql_fail(db, "bind");
}

void sql_step_done(sqlite3* db, sqlite3_stmt* st) {
  if (sqlite3_step(st) != SQLITE_DONE) sql_fail(db, "step");
  sqlite3_reset(st);
}

void sql_load(const settings& s, bool indexes, long group) {
  std::remove(kSqliteFile);
  sqlite3* db = sql_open(s);
  sql_exec(db, "CREATE TABLE r(no TEXT, name TEXT, kana TEXT, addr TEXT, tel TEXT, date TEXT, memo TEXT)");
  if (indexes) sql_make_indexes(db);
  sqlite3_stmt* st = sql_prepare(db, "INSERT INTO r VALUES(?,?,?,?,?,?,?)");
  record_reader in(s.records_file);
  const char* v[bench::kFields];
  int l[bench::kFields];
  sql_exec(db, "BEGIN");
  for (long i = 0; i < s.records && in.next(v, l); ++i) {
    sql_bind_record(db, st, v, l);
    sql_step_done(db, st);
    if (group && (i + 1) % group == 0 && i + 1 < s.records) {
      sql_exec(db, "COMMIT");
      sql_exec(db, "BEGIN");
    }
  }
  sql_exec(db, "COMMIT");
  sqlite3_finalize(st);
  sql_close(db);
}

// Steps the query to its end; the sum of touch() over every column, and the
// notes column (6) searched for word when given.
std::int64_t sql_rows(sqlite3* db, sqlite3_stmt* st, const std::string* word) {
  std::int64_t sum = 0, hits = 0;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    for (int k = 0; k < bench::kFields; ++k) {
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
      int len = sqlite3_column_bytes(st, k);
      sum += touch(v, len);
      if (word && k == 6 && contains(v, len, *word)) ++hits;
    }
  }
  if (rc != SQLITE_DONE) sql_fail(db, "step");
  sqlite3_reset(st);
  return sum + hits * 1000000007LL;
}

std::int64_t sql_query(sqlite3* db, const char* sql, const std::string* word) {
  sqlite3_stmt* st = sql_prepare(db, sql);
  std::int64_t sum = sql_rows(db, st, word);
  sqlite3_finalize(st);
  return sum;
}

std::int64_t sql_lookups(sqlite3* db, const std::vector<long>& serials) {
  sqlite3_stmt* st = sql_prepare(db, "SELECT * FROM r INDEXED BY r_no WHERE no=?");
  std::int64_t sum = 0;
  for (long s : serials) {
    std::string key = serial_text(s);
    sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::int64_t got = sql_rows(db, st, nullptr);
    if (got == 0) sql_fail(db, "lookup found nothing");
    sum += got;
  }
  sqlite3_finalize(st);
  return sum;
}

void sql_churn(const settings& s, sqlite3* db) {
  sqlite3_stmt* del = sql_prepare(db, "DELETE FROM r WHERE no=?");
  sqlite3_stmt* add = sql_prepare(db, "INSERT INTO r VALUES(?,?,?,?,?,?,?)");
  record_reader in(s.records_file);
  in.skip(s.records);
  churn_picker pick(s.records);
  const char* v[bench::kFields];
  int l[bench::kFields];
  sql_exec(db, "BEGIN");
  for (long j = 0; j < kChurn; ++j) {
    if (!in.next(v, l)) std::abort();
    std::string key = serial_text(pick.take(s.records + j + 1));
    sqlite3_bind_text(del, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_STATIC);
    sql_step_done(db, del);
    if (sqlite3_changes(db) != 1) sql_fail(db, "delete found nothing");
    sql_bind_record(db, add, v, l);
    sql_step_done(db, add);
    if ((j + 1) % kGroup == 0) {
      sql_exec(db, "COMMIT");
      sql_exec(db, "BEGIN");
    }
  }
  sql_exec(db, "COMMIT");
  sqlite3_finalize(del);
  sqlite3_finalize(add);
}

void sql_step(const settings& s) {
  std::int64_t check = 0;
  double t0 = now(), t1 = 0;
  if (s.step == "load" || s.step == "load/1000" || s.step == "load+ix/1000") {
    sql_load(s, s.step == "load+ix/1000", s.step == "load" ? 0 : kGroup);
    t1 = now();
  } else {
    std::vector<long> serials = s.step == "lookup" ? lookup_serials(s.records) : std::vector<long>();
    std::string word = sjis_of(kWordUtf8);
    sqlite3* db = sql_open(s);
    // Reads run inside one read transaction, as ours run under the one lock
    // its open takes: a statement outside one locks and checks the file
    // again each time.
    bool reads = s.step != "index2" && s.step != "churn";
    t0 = now();
    if (reads) sql_exec(db, "BEGIN");
    if (s.step == "index2") sql_make_indexes(db);
    else if (s.step == "lookup") check = sql_lookups(db, serials);
    else if (s.step == "scan") check = sql_query(db, "SELECT * FROM r", &word);
    else if (s.step == "walk-kana")
      check = sql_query(db, "SELECT * FROM r INDEXED BY r_kana ORDER BY kana", nullptr);
    else if (s.step == "walk-serial")
      check = sql_query(db, "SELECT * FROM r INDEXED BY r_no ORDER BY no", nullptr);
    else if (s.step == "churn") sql_churn(s, db);
    else std::abort();
    if (reads) sql_exec(db, "COMMIT");
    sql_close(db);
    t1 = now();
  }
  std::printf("secs %.6f\ncheck %lld\n", t1 - t0, static_cast<long long>(check));
}

// ---- the runs ----

struct side_figures {
  std::vector<double> secs, peak;
  long long check = 0;
  bool checked = false;
};

struct step_figures {
  side_figures side[2];  // 0 ours, 1 SQLite
};

const char* const kSides[2] = {"zor", "sqlite"};

long long ours_size(const std::string& dir) {
  return bench::file_size(dir + "/" + kDb + ".DB") + bench::file_size(dir + "/" + kDb + ".IDX");
}
long long sqlite_size(const std::string& dir) { return bench::file_size(dir + "/" + kSqliteFile); }

struct sizes {
  std::vector<double> loaded[2], indexed[2], churned[2];
};

bool run_step(const std::string& exe, const std::string& dir, const settings& s, int side,
              step_figures& fig) {
  std::vector<std::string> argv = {exe, "--child", s.step, kSides[side], s.records_file,
                                   std::to_string(s.records), s.sync ? "1" : "0",
                                   std::to_string(s.cache_bytes)};
  bench::child_result r = bench::run_child(argv, dir);
  if (!r.ok) {
    std::fprintf(stderr, "isam bench: %s %s failed\n", kSides[side], s.step.c_str());
    return false;
  }
  side_figures& f = fig.side[side];
  f.secs.push_back(bench::field(r.out, "secs"));
  f.peak.push_back(bench::mib(r.peak_bytes));
  auto check = static_cast<long long>(bench::field(r.out, "check"));
  if (f.checked && f.check != check) {
    std::fprintf(stderr, "isam bench: %s %s read different records in two runs\n", kSides[side],
                 s.step.c_str());
    return false;
  }
  f.check = check, f.checked = true;
  return true;
}

void print_table(const char* mode, const std::vector<std::string>& steps,
                 std::map<std::string, step_figures>& figs) {
  std::printf("\n%s: median seconds (peak memory of the workload's process)\n", mode);
  std::printf("  %-14s %10s %10s %8s   %10s %10s\n", "workload", "ours", "sqlite", "ratio",
              "ours MiB", "sqlite MiB");
  for (const std::string& step : steps) {
    step_figures& f = figs[step];
    double o = bench::median(f.side[0].secs), q = bench::median(f.side[1].secs);
    std::printf("  %-14s %10.3f %10.3f %8.2f   %10.1f %10.1f\n", step.c_str(), o, q,
                bench::ratio(o, q), bench::median(f.side[0].peak), bench::median(f.side[1].peak));
  }
  double ol = bench::median(figs["load"].side[0].secs) + bench::median(figs["index2"].side[0].secs);
  double ql = bench::median(figs["load"].side[1].secs) + bench::median(figs["index2"].side[1].secs);
  std::printf("  %-14s %10.3f %10.3f %8.2f   (sum of the medians of load and index2)\n",
              "load+index2", ol, ql, bench::ratio(ol, ql));
}

bool checks_agree(const std::vector<std::string>& steps, std::map<std::string, step_figures>& figs) {
  bool ok = true;
  for (const std::string& step : steps) {
    step_figures& f = figs[step];
    if (f.side[0].check != f.side[1].check) {
      std::fprintf(stderr, "isam bench: %s: the two sides read different records (%lld / %lld)\n",
                   step.c_str(), f.side[0].check, f.side[1].check);
      ok = false;
    }
  }
  return ok;
}

// One mode: `runs` runs of every workload on both sides, alternating.
bool run_mode(const std::string& exe, const std::string& dir, settings s, long runs,
              const std::vector<std::string>& steps, sizes& sz,
              std::map<std::string, step_figures>& figs) {
  for (long run = 0; run < runs; ++run) {
    for (std::size_t k = 0; k < steps.size(); ++k) {
      s.step = steps[k];
      int first = static_cast<int>((run + static_cast<long>(k)) % 2);
      for (int side : {first, 1 - first}) {
        if (!run_step(exe, dir, s, side, figs[s.step])) return false;
        double size = bench::mib(side == 0 ? ours_size(dir) : sqlite_size(dir));
        if (s.step == "load") sz.loaded[side].push_back(size);
        if (s.step == "index2") sz.indexed[side].push_back(size);
        if (s.step == "churn") sz.churned[side].push_back(size);
      }
    }
    std::fprintf(stderr, "  run %ld of %ld done\n", run + 1, runs);
  }
  return true;
}

void print_sizes(const sizes& sz) {
  double ol = bench::median(sz.loaded[0]), ql = bench::median(sz.loaded[1]);
  double oi = bench::median(sz.indexed[0]), qi = bench::median(sz.indexed[1]);
  double oc = bench::median(sz.churned[0]), qc = bench::median(sz.churned[1]);
  std::printf("\nfile sizes, MiB (ours: .DB + .IDX)   ours    sqlite   ratio\n");
  std::printf("  after load                     %8.1f %8.1f %7.2f\n", ol, ql, bench::ratio(ol, ql));
  std::printf("  after index2                   %8.1f %8.1f %7.2f\n", oi, qi, bench::ratio(oi, qi));
  std::printf("  after churn                    %8.1f %8.1f %7.2f\n", oc, qc, bench::ratio(oc, qc));
  std::printf("  growth in churn                %8.2f %8.2f %7.2f\n", oc - oi, qc - qi,
              bench::ratio(oc - oi, qc - qi));
}

int child_main(int argc, char** argv) {
  if (argc != 8) return 2;
  settings s;
  s.step = argv[2];
  s.side = argv[3];
  s.records_file = argv[4];
  s.records = std::atol(argv[5]);
  s.sync = std::strcmp(argv[6], "1") == 0;
  s.cache_bytes = std::atol(argv[7]);
  if (s.side == "zor") zor_step(s);
  else sql_step(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child_main(argc, argv);
  settings s;
  s.records = bench::env_long("ZOR_BENCH_RECORDS", 200000);
  s.cache_bytes = bench::env_long("ZOR_BENCH_CACHE_MB", 16) * 1024 * 1024;
  long runs = bench::env_long("ZOR_BENCH_RUNS", 5);
  char tmpl[] = "/tmp/zor-isam-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl, exe = bench::self_path();
  s.records_file = dir + "/records.bin";
  if (!write_records(s.records_file, s.records + kChurn)) return 1;
  std::printf("ISAM layer against SQLite %s (C library), %ld records (%.1f MiB of values), "
              "%ld runs, %ld MiB of pool and page cache each\n",
              sqlite3_libversion(), s.records, bench::mib(bench::file_size(s.records_file)), runs,
              s.cache_bytes >> 20);
  std::printf("ours: icommit_db (journal; both files, the journal's removal and its folder "
              "synced), no sync: isam_sync(false)\n");
  const std::vector<std::string> all = {"load",      "index2",      "lookup",    "scan",
                                        "walk-kana", "walk-serial", "churn",     "load/1000",
                                        "load+ix/1000"};
  const std::vector<std::string> writes = {"load", "index2", "churn", "load/1000", "load+ix/1000"};
  std::map<std::string, step_figures> durable, nosync;
  sizes sz_durable, sz_nosync;
  s.sync = true;
  bool ok = run_mode(exe, dir, s, runs, all, sz_durable, durable);
  s.sync = false;
  ok = ok && run_mode(exe, dir, s, runs, writes, sz_nosync, nosync);
  if (ok) {
    print_table("durable (SQLite: synchronous=FULL)", all, durable);
    print_table("no sync (SQLite: synchronous=OFF)", writes, nosync);
    print_sizes(sz_durable);
    ok = checks_agree(all, durable) && checks_agree(writes, nosync);
  }
  if (!std::getenv("ZOR_BENCH_KEEP")) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return ok ? 0 : 1;
}
