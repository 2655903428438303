// Loading, indexing and listing 200,000 records with zorbat, side by side
// with SQLite doing the same on the same data: import in one transaction,
// two CREATE INDEX, export in index order to a text file of the same form.
// Each figure is the median of a few runs; the ratio is SQLite's time over
// zorbat's (above 1: zorbat is faster).
//
// ZOR_BENCH_RECORDS changes the number of records, ZOR_BIN_DIR the folder
// of the zorbat program.
#include <sqlite3.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/zorbat/batfile.h"

namespace {

constexpr int RUNS = 3;

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// ---- the data: six fields, a few hundred bytes, some Japanese ----

const char* const family[] = {u8"山田", u8"佐藤", u8"鈴木", u8"高橋", u8"田中", u8"伊藤",
                              u8"渡辺", u8"中村", u8"小林", u8"加藤", u8"吉田", u8"松本"};
const char* const family_kana[] = {u8"ヤマダ", u8"サトウ", u8"スズキ", u8"タカハシ",
                                   u8"タナカ", u8"イトウ", u8"ワタナベ", u8"ナカムラ",
                                   u8"コバヤシ", u8"カトウ", u8"ヨシダ", u8"マツモト"};
const char* const given[] = {u8"太郎", u8"花子", u8"一郎", u8"美咲", u8"健二", u8"由美",
                             u8"誠", u8"千秋"};
const char* const given_kana[] = {u8"タロウ", u8"ハナコ", u8"イチロウ", u8"ミサキ",
                                  u8"ケンジ", u8"ユミ", u8"マコト", u8"チアキ"};
const char* const towns[] = {u8"東京都杉並区阿佐谷北", u8"神奈川県横浜市中区山下町",
                             u8"大阪府大阪市北区梅田", u8"福岡県福岡市博多区博多駅前",
                             u8"北海道札幌市中央区大通西", u8"愛知県名古屋市中区栄"};
const char* const words[] = {u8"打ち合わせ", u8"年賀状", u8"電話あり", u8"資料送付",
                             "meeting", "follow-up", u8"次回は来月", u8"宛先変更",
                             "\"memo\"", u8"請求書"};

std::string make_record_text(std::mt19937& rng, int i) {
  int f = static_cast<int>(rng() % 12), g = static_cast<int>(rng() % 8);
  char buf[64];
  std::string v[6];
  std::snprintf(buf, sizeof buf, "%06d", i + 1);
  v[0] = buf;
  v[1] = std::string(family[f]) + " " + given[g];
  v[2] = std::string(family_kana[f]) + " " + given_kana[g];
  std::snprintf(buf, sizeof buf, "%lu-%lu-%lu", 1 + rng() % 9, 1 + rng() % 30, 1 + rng() % 20);
  v[3] = std::string(towns[rng() % 6]) + buf;
  std::snprintf(buf, sizeof buf, "0%lu-%04lu-%04lu", 3 + rng() % 6, rng() % 10000, rng() % 10000);
  v[4] = buf;
  int n = 10 + static_cast<int>(rng() % 20);
  for (int k = 0; k < n; ++k) {
    v[5] += words[rng() % 10];
    v[5] += (k % 6 == 5) ? "\n" : " ";
  }
  std::string out = "\"" + v[0];
  for (int k = 1; k < 6; ++k) out += "\",\n\"" + v[k];
  return out + "\"";
}

// The batch file that creates and loads the database (UTF-8 text).
std::string make_load_file(int records) {
  std::string t = "#START\n#CREATE\n\"BENCH\"\n\"6\"\n";
  for (const char* d : {u8"番号,1,6", u8"氏名,1,0", u8"読み,1,0", u8"住所,2,0", u8"電話,1,4",
                        u8"メモ,8,1"})
    t += std::string("\"") + d + "\"\n";
  t += "#APPEND\n";
  std::mt19937 rng(20261220);
  for (int i = 0; i < records; ++i) {
    t += make_record_text(rng, i);
    t += i + 1 == records ? "\n#END\n" : "\n#\n";
  }
  return t;
}

const char* const index_file =
    u8"#START\n#OPEN\n\"BENCH\"\n#MKINDEX\n\"読み順\"\n\"3\"\n#MKINDEX\n\"電話順\"\n\"5\"\n#END\n";
const char* const list_file =
    u8"#START\n#OPEN\n\"BENCH\"\n#INDEX\n\"読み順\"\n#LIST\n\"OUT.TXT\"\n\"ALL\"\n"
    u8"#TOP\n\"#APPEND\\n\"\"\n#MID\n\"\",\\n\"\"\n#RIGHT\n\"\"\"\n"
    u8"#SEPA\n\"\\n#\\n\"\"\n#LAST\n\"\\n#END\\n\"\n#END\n";

bool write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

std::string bin_dir() {
  const char* env = std::getenv("ZOR_BIN_DIR");
  return env && *env ? env : ZOR_BIN_DIR;
}

bool run_zorbat(const std::string& dir, const char* file) {
  std::string cmd = "cd '" + dir + "' && '" + bin_dir() + "/zorbat' " + file +
                    " </dev/null >/dev/null 2>zorbat.log";
  return std::system(cmd.c_str()) == 0;
}

struct figures {
  double load = 0, index = 0, list = 0;
};

bool zorbat_run(const std::string& dir, figures& f) {
  (void)std::system(("rm -f '" + dir + "'/BENCH.* '" + dir + "'/OUT.TXT").c_str());
  double t0 = now();
  if (!run_zorbat(dir, "load.bat")) return false;
  double t1 = now();
  if (!run_zorbat(dir, "index.bat")) return false;
  double t2 = now();
  if (!run_zorbat(dir, "list.bat")) return false;
  double t3 = now();
  f = {t1 - t0, t2 - t1, t3 - t2};
  return true;
}

// ---- SQLite on the same records ----

bool exec(sqlite3* db, const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::fprintf(stderr, "sqlite: %s\n", msg ? msg : "?");
  sqlite3_free(msg);
  return false;
}

// Reads the batch file as zorbat does (decode, cut) and inserts the values.
bool sqlite_load(sqlite3* db, const std::string& raw) {
  std::string text;
  if (!text_decode(raw, text)) return false;
  std::size_t at = text.find("#APPEND\n");
  if (at == std::string::npos) return false;
  if (!exec(db, "CREATE TABLE r(no TEXT, name TEXT, kana TEXT, addr TEXT, tel TEXT, memo TEXT)") ||
      !exec(db, "BEGIN"))
    return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO r VALUES(?,?,?,?,?,?)", -1, &st, nullptr) != SQLITE_OK)
    return false;
  bat_records rs = bat_records_at(text, at + 8, 6);
  bat_record rec;
  bat_err err;
  bool ok = true;
  while (ok && bat_next_record(rs, rec, err) == 1) {
    for (int k = 0; k < 6; ++k)
      sqlite3_bind_text(st, k + 1, rec.values[k].data(), static_cast<int>(rec.values[k].size()),
                        SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return ok && exec(db, "COMMIT");
}

bool sqlite_list(sqlite3* db, const std::string& path) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT * FROM r ORDER BY kana", -1, &st, nullptr) != SQLITE_OK)
    return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::string out = "#APPEND\n\"";
  bool first = true;
  while (sqlite3_step(st) == SQLITE_ROW) {
    if (!first) out += "\n#\n\"";
    first = false;
    for (int k = 0; k < 6; ++k) {
      if (k) out += "\",\n\"";
      const char* v = reinterpret_cast<const char*>(sqlite3_column_text(st, k));
      bat_put_value(out, v ? v : "", nullptr, nullptr);
    }
    out += "\"";
    if (out.size() > 65536) {
      std::string host = text_encode(out);
      std::fwrite(host.data(), 1, host.size(), f);
      out.clear();
    }
  }
  out += "\n#END\n";
  std::string host = text_encode(out);
  std::fwrite(host.data(), 1, host.size(), f);
  sqlite3_finalize(st);
  return std::fclose(f) == 0;
}

bool sqlite_run(const std::string& dir, const std::string& raw, figures& f) {
  std::string path = dir + "/bench.sqlite";
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  double t0 = now();
  std::string raw_copy;
  {  // read the file from disk, as zorbat does
    std::FILE* in = std::fopen((dir + "/load.bat").c_str(), "rb");
    if (!in) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) raw_copy.append(buf, n);
    std::fclose(in);
  }
  bool ok = sqlite_load(db, raw_copy);
  double t1 = now();
  ok = ok && exec(db, "CREATE INDEX r_kana ON r(kana)") && exec(db, "CREATE INDEX r_tel ON r(tel)");
  double t2 = now();
  ok = ok && sqlite_list(db, dir + "/sqlite_out.txt");
  double t3 = now();
  sqlite3_close(db);
  f = {t1 - t0, t2 - t1, t3 - t2};
  return ok;
}

void report(const char* what, double zor, double sql) {
  std::printf("%-22s zorbat %8.3f s   sqlite3 %8.3f s   ratio %5.2f\n", what, zor, sql,
              zor > 0 ? sql / zor : 0.0);
}

}  // namespace

int main() {
  int records = 200000;
  if (const char* n = std::getenv("ZOR_BENCH_RECORDS")) records = std::max(1, std::atoi(n));
  char tmpl[] = "/tmp/zorbat-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  std::string load = make_load_file(records);
  if (!write_file(dir + "/load.bat", load) || !write_file(dir + "/index.bat", index_file) ||
      !write_file(dir + "/list.bat", list_file))
    return 1;
  std::printf("zorbat bench: %d records, %.1f MB batch file, %s\n", records, load.size() / 1e6,
              dir.c_str());
  std::vector<double> zl, zi, zo, sl, si, so, zt, st;
  for (int run = 0; run < RUNS; ++run) {
    figures z, s;
    if (!zorbat_run(dir, z)) {
      std::fprintf(stderr, "zorbat failed; see %s/zorbat.log\n", dir.c_str());
      return 1;
    }
    if (!sqlite_run(dir, load, s)) {
      std::fprintf(stderr, "sqlite run failed\n");
      return 1;
    }
    zl.push_back(z.load), zi.push_back(z.index), zo.push_back(z.list);
    sl.push_back(s.load), si.push_back(s.index), so.push_back(s.list);
    zt.push_back(z.load + z.index), st.push_back(s.load + s.index);
  }
  report("load", median(zl), median(sl));
  report("two indexes", median(zi), median(si));
  report("load and index", median(zt), median(st));
  report("list in index order", median(zo), median(so));
  (void)std::system(("rm -rf '" + dir + "'").c_str());
  return 0;
}
