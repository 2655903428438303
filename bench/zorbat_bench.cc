// zorbat side by side with SQLite (its C library) on the same 200,000
// generated records: a batch file that creates and loads the database (one
// commit at the end, as sqlite3's .import does), one that makes two indexes,
// one that lists every record in reading order into a text file of the same
// form. SQLite reads the same batch file through zorbat's own reader and
// writes the same list. Every step of both sides runs as a process of its
// own, timed from its start to its end, so the times include starting the
// program and reading the input; the two sides alternate (zorbat first in
// one run, SQLite first in the next). Both are durable as they come: SQLite
// with its defaults (rollback journal, synchronous=FULL), zorbat with what
// the engine does at a commit.
//
// Also zorbat's peak memory while loading, for the whole file and for a
// quarter of it: loading streams its input, so the two should be close.
// SQLite's side reads the batch file a piece at a time too.
//
// Printed: medians over the runs, ours / SQLite. Settings (environment):
// ZOR_BENCH_RECORDS (200000), ZOR_BENCH_RUNS (3), ZOR_BIN_DIR (the folder of
// the zorbat program), ZOR_BENCH_KEEP=1 keeps the scratch folder.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/zorbat/batfile.h"

namespace {

using bench::now;

// ---- the batch files ----

std::string quoted_record(const std::vector<std::string>& v) {
  std::string out = "\"" + v[0];
  for (std::size_t k = 1; k < v.size(); ++k) out += "\",\n\"" + v[k];
  return out + "\"";
}

// The batch file that creates the database and loads `records` records
// (UTF-8, as a user would write it).
bool write_load_file(const std::string& path, long records) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string t = "#START\n#CREATE\n\"BENCH\"\n\"" + std::to_string(bench::kFields) + "\"\n";
  for (const char* d : bench::kFieldDefs) t += std::string("\"") + d + "\"\n";
  t += "#APPEND\n";
  bench::record_gen gen(bench::kSeed);
  bool ok = true;
  for (long i = 0; i < records && ok; ++i) {
    t += quoted_record(gen.next(i));
    t += i + 1 == records ? "\n#END\n" : "\n#\n";
    if (t.size() > (1 << 20) || i + 1 == records) {
      ok = std::fwrite(t.data(), 1, t.size(), f) == t.size();
      t.clear();
    }
  }
  return std::fclose(f) == 0 && ok;
}

const char* const index_file =
    u8"#START\n#OPEN\n\"BENCH\"\n#MKINDEX\n\"読み順\"\n\"3\"\n#MKINDEX\n\"電話順\"\n\"5\"\n#END\n";
const char* const list_file =
    u8"#START\n#OPEN\n\"BENCH\"\n#INDEX\n\"読み順\"\n#LIST\n\"OUT.TXT\"\n\"ALL\"\n"
    u8"#TOP\n\"#APPEND\\n\"\"\n#MID\n\"\",\\n\"\"\n#RIGHT\n\"\"\"\n"
    u8"#SEPA\n\"\\n#\\n\"\"\n#LAST\n\"\\n#END\\n\"\n#END\n";

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// ---- SQLite's side, one step per process ----

bool exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", msg ? msg : "?");
  sqlite3_free(msg);
  return false;
}

// Inserts every record of text (records, then #END) with st.
bool insert_records(sqlite3_stmt* st, std::string_view text) {
  bat_records rs = bat_records_at(text, 0, bench::kFields);
  bat_record rec;
  bat_err err;
  int r;
  while ((r = bat_next_record(rs, rec, err)) == 1) {
    for (int k = 0; k < bench::kFields; ++k)
      sqlite3_bind_text(st, k + 1, rec.values[k].data(), static_cast<int>(rec.values[k].size()),
                        SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) return false;
    sqlite3_reset(st);
  }
  return r == 0;
}

// Reads the batch file as zorbat does, decoded piece by piece and cut with
// zorbat's reader, and inserts the values: the records read so far are cut
// at their last separator line "#" (the generated values hold no line that
// is "#" alone), so that only a piece of the file is in memory at a time.
bool sqlite_load(sqlite3* db, const char* path) {
  text_file f;
  if (text_open(f, path) != text_status::ok) return false;
  if (!exec(db, "CREATE TABLE r(no TEXT, name TEXT, kana TEXT, addr TEXT, tel TEXT, date TEXT, "
                "memo TEXT)") ||
      !exec(db, "BEGIN"))
    return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?,?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
    return false;
  std::string buf;
  bool ok = true, in_records = false;
  while (ok && !f.at_end) {
    ok = text_read(f, buf) == text_status::ok;
    if (ok && !in_records) {
      std::size_t at = buf.find("#APPEND\n");
      if (at == std::string::npos) continue;
      buf.erase(0, at + 8);
      in_records = true;
    }
    std::size_t cut = f.at_end ? buf.size() : buf.rfind("\n#\n");
    if (!ok || cut == std::string::npos) continue;
    ok = f.at_end ? insert_records(st, buf) : insert_records(st, buf.substr(0, cut + 1) + "#END\n");
    buf.erase(0, f.at_end ? buf.size() : cut + 3);
  }
  text_close(f);
  sqlite3_finalize(st);
  return ok && in_records && exec(db, "COMMIT");
}

bool sqlite_list(sqlite3* db, const std::string& path) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM r INDEXED BY r_kana ORDER BY kana", -1, &st, nullptr) !=
      SQLITE_OK)
    return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string out = "#APPEND\n\"";
  bool first = true, ok = true;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (!first) out += "\n#\n\"";
    first = false;
    for (int k = 0; k < bench::kFields; ++k) {
      if (k) out += "\",\n\"";
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
      bat_put_value(out, v ? v : "", nullptr, nullptr);
    }
    out += "\"";
    if (out.size() > 65536) {
      std::string host = text_encode(out);
      ok = ok && std::fwrite(host.data(), 1, host.size(), f) == host.size();
      out.clear();
    }
  }
  out += "\n#END\n";
  std::string host = text_encode(out);
  ok = ok && std::fwrite(host.data(), 1, host.size(), f) == host.size();
  sqlite3_finalize(st);
  return std::fclose(f) == 0 && ok;
}

// The number of rows of the table, -1 on an error.
long row_count(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  long n = -1;
  if (sqlite3_prepare_v2(db, "SELECT count(*) FROM r", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    n = static_cast<long>(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  return n;
}

int sqlite_child(const std::string& step, long records) {
  if (step == "load") std::remove("bench.sqlite");
  sqlite3* db = nullptr;
  if (sqlite3_open("bench.sqlite", &db) != SQLITE_OK) return 1;
  bool ok = false;
  if (step == "load") ok = sqlite_load(db, "load.bat") && row_count(db) == records;
  else if (step == "index")
    ok = exec(db, "CREATE INDEX r_kana ON r(kana)") && exec(db, "CREATE INDEX r_tel ON r(tel)");
  else if (step == "list") ok = sqlite_list(db, "sqlite_out.txt");
  return sqlite3_close(db) == SQLITE_OK && ok ? 0 : 1;
}

// ---- the runs ----

std::string bin_dir() {
  const char* env = std::getenv("ZOR_BIN_DIR");
  return env && *env ? env : ZOR_BIN_DIR;
}

struct step_result {
  bool ok = false;
  double secs = 0;
  double peak_mib = 0;
};

step_result timed(const std::vector<std::string>& argv, const std::string& dir) {
  step_result r;
  double t0 = now();
  bench::child_result c = bench::run_child(argv, dir, dir + "/step.log");
  r.secs = now() - t0;
  r.ok = c.ok;
  r.peak_mib = bench::mib(c.peak_bytes);
  if (!r.ok) std::fprintf(stderr, "zorbat bench: %s failed; see %s/step.log\n", argv[1].c_str(), dir.c_str());
  return r;
}

void remove_outputs(const std::string& dir) {
  for (const char* name : {"BENCH.DB", "BENCH.IDX", "OUT.TXT", "bench.sqlite", "sqlite_out.txt"})
    std::remove((dir + "/" + name).c_str());
}

struct figures {
  std::vector<double> secs[3], peak[3];  // load, index, list
};

bool run_side(int side, const std::string& dir, const std::string& self, long records, figures& f) {
  const char* steps[3] = {"load", "index", "list"};
  const char* files[3] = {"load.bat", "index.bat", "list.bat"};
  for (int k = 0; k < 3; ++k) {
    step_result r = side == 0 ? timed({bin_dir() + "/zorbat", files[k]}, dir)
                              : timed({self, "--sqlite", steps[k], std::to_string(records)}, dir);
    if (!r.ok) return false;
    f.secs[k].push_back(r.secs);
    f.peak[k].push_back(r.peak_mib);
  }
  return true;
}

void report(const char* what, const std::vector<double>& ours, const std::vector<double>& sql,
            const std::vector<double>& ours_peak, const std::vector<double>& sql_peak) {
  double o = bench::median(ours), q = bench::median(sql);
  std::printf("  %-22s %9.3f %9.3f %7.2f", what, o, q, bench::ratio(o, q));
  if (!ours_peak.empty())
    std::printf("   %9.1f %9.1f", bench::median(ours_peak), bench::median(sql_peak));
  std::printf("\n");
}

std::vector<double> sums(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] + b[i]);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--sqlite") == 0) return sqlite_child(argv[2], std::atol(argv[3]));
  long records = bench::env_long("ZOR_BENCH_RECORDS", 200000);
  long runs = bench::env_long("ZOR_BENCH_RUNS", 3);
  char tmpl[] = "/tmp/zor-zorbat-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl, self = bench::self_path();
  if (!write_load_file(dir + "/load.bat", records) ||
      !write_load_file(dir + "/quarter.bat", std::max(1L, records / 4)) ||
      !write_text(dir + "/index.bat", index_file) || !write_text(dir + "/list.bat", list_file))
    return 1;
  std::printf("zorbat against SQLite %s (C library): %ld records, %.1f MiB batch file, %ld runs\n",
              sqlite3_libversion(), records, bench::mib(bench::file_size(dir + "/load.bat")), runs);
  figures z, s;
  std::vector<double> quarter_peak;
  bool ok = true;
  for (long run = 0; run < runs && ok; ++run) {
    remove_outputs(dir);
    int first = static_cast<int>(run % 2);
    for (int side : {first, 1 - first}) ok = ok && run_side(side, dir, self, records, side == 0 ? z : s);
    std::remove((dir + "/BENCH.DB").c_str());
    std::remove((dir + "/BENCH.IDX").c_str());
    step_result q = timed({bin_dir() + "/zorbat", "quarter.bat"}, dir);
    ok = ok && q.ok;
    quarter_peak.push_back(q.peak_mib);
  }
  if (ok) {
    std::printf("  %-22s %9s %9s %7s   %9s %9s\n", "median seconds", "zorbat", "sqlite", "ratio",
                "zorbat MiB", "sqlite MiB");
    report("load", z.secs[0], s.secs[0], z.peak[0], s.peak[0]);
    report("two indexes", z.secs[1], s.secs[1], z.peak[1], s.peak[1]);
    report("load and index", sums(z.secs[0], z.secs[1]), sums(s.secs[0], s.secs[1]), {}, {});
    report("list in index order", z.secs[2], s.secs[2], z.peak[2], s.peak[2]);
    std::printf("zorbat's peak memory while loading: %.1f MiB for %ld records, %.1f MiB for %ld\n",
                bench::median(z.peak[0]), records, bench::median(quarter_peak),
                std::max(1L, records / 4));
  }
  if (!std::getenv("ZOR_BENCH_KEEP")) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return ok ? 0 : 1;
}
