// Search filter speed, side by side with SQLite on the same records in one
// run: 200,000 records of about 300 bytes (name, address, telephone and a
// memo of mixed Japanese and ASCII text), kept in a database of ours
// (Shift-JIS) and in an SQLite table (the same texts in UTF-8). Each scan
// reads every record and counts those that pass:
//
//   substring   ours: "[2]%$港区" through str_condition over every record
//               of "Physical Index", as the search filter scans: each record
//               tested in its stored form where the engine holds it, the
//               data file read in large pieces (ivisitrecs);
//               SQLite: SELECT count(*) ... WHERE addr LIKE '%港区%'
//   and/or      ours: "([2]%=東京都&&[4]会議)||[4]至急", the same way;
//               SQLite: (addr LIKE '東京都%' AND memo LIKE '%会議%') OR memo LIKE '%至急%'
//
// Both files are on the same disk and warm in the page cache; neither side
// writes. The two sides run in alternation, ours first, then SQLite, for
// each of the rounds; the figures are the medians of the rounds and of the
// per-round ratios ours/sqlite. The indented lines take our scan apart,
// each against the same SQLite query again: step by step (ifindnext) with
// each record looked at by ipeekrec; each record copied out with igetrec
// and tested as its field array (the filter's read before); the walk alone
// (no test), ours and the igetrec one; and the test alone over records
// copied one at a time out of one block in memory (a read path that costs
// one copy per record).
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/scratch.h"
#include "platform/sjis/sjis.h"
#include "zor/search/condition.h"

namespace {

constexpr int records = 200000;
constexpr int rounds = 9;

// ---- the records
struct Rng {
  unsigned long long s = 0x9E3779B97F4A7C15ull;
  unsigned next(unsigned n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned>((s >> 33) % n);
  }
};

const char* const family[] = {"佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "山本", "中村",
                              "小林", "加藤", "吉田", "山田", "佐々木", "松本", "井上", "木村"};
const char* const given[] = {"太郎", "花子", "一郎", "美咲", "健", "由美", "翔太", "さくら",
                             "ﾋﾛｼ", "ｱｷﾗ", "John", "Mary"};
const char* const places[] = {"東京都港区", "東京都新宿区", "東京都世田谷区", "大阪府大阪市北区",
                              "神奈川県横浜市", "愛知県名古屋市", "福岡県福岡市", "北海道札幌市",
                              "京都府京都市", "埼玉県さいたま市", "千葉県千葉市", "兵庫県神戸市",
                              "宮城県仙台市", "広島県広島市", "静岡県浜松市", "新潟県新潟市",
                              "東京都八王子市", "大阪府堺市", "長野県松本市", "沖縄県那覇市"};
const char* const words[] = {"会議", "資料", "打ち合わせ", "連絡", "電話", "メール", "予定", "確認",
                             "見積", "請求書", "納品", "ｶﾀﾛｸﾞ", "ﾒﾓ", "project", "meeting",
                             "memo", "FAX", "TEL", "OK", "report", "2024", "Re:", "担当者",
                             "返信", "出張", "議事録", "来週", "月曜日", "お願いします", "了解です",
                             "version", "backup", "表示", "ソフト", "ポイント"};

template <std::size_t N>
const char* pick(Rng& r, const char* const (&list)[N]) {
  return list[r.next(N)];
}

std::vector<std::string> make_record(Rng& r) {
  std::string name = std::string(pick(r, family)) + "　" + pick(r, given) + "\n";
  std::string addr = std::string(pick(r, places)) + std::to_string(1 + r.next(9)) + "-" +
                     std::to_string(1 + r.next(30)) + "-" + std::to_string(1 + r.next(20)) + "\n";
  char tel[32];
  std::snprintf(tel, sizeof tel, "0%u-%04u-%04u\n", 1 + r.next(9), r.next(10000), r.next(10000));
  std::string memo;
  while (memo.size() < 230) {
    memo += r.next(200) == 0 ? "至急" : pick(r, words);
    memo += r.next(4) == 0 ? "\n" : " ";
  }
  memo += "\n";
  return {name, addr, tel, memo};
}

// ---- the two databases
void fill(const std::vector<std::vector<std::string>>& recs, sqlite3* sq) {
  const char* fields[] = {"名前,1,0", "住所,2,1", "電話,1,0", "メモ,5,1", nullptr};
  Db_Obj* db = icreate_db("bench", 1024, fields, nullptr);
  if (!db) std::abort();
  sqlite3_exec(sq, "CREATE TABLE rec(name TEXT, addr TEXT, tel TEXT, memo TEXT); BEGIN", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(sq, "INSERT INTO rec VALUES(?,?,?,?)", -1, &ins, nullptr);
  for (const auto& rec : recs) {
    const char* p[] = {rec[0].c_str(), rec[1].c_str(), rec[2].c_str(), rec[3].c_str()};
    if (iaddrec(db, nullptr, p, 4) != 1) std::abort();
    for (int k = 0; k < 4; ++k) {
      std::string u = sjis_to_utf8(rec[k]);
      sqlite3_bind_text(ins, k + 1, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(ins) != SQLITE_DONE) std::abort();
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqlite3_exec(sq, "COMMIT", nullptr, nullptr, nullptr);
  if (iclose_db(db) != 1) std::abort();
}

// ---- the scans
void compile(const char* condition) {
  kensaku = Kensaku_State{};
  kensaku.kensaku_buffer = condition;
  kensaku.kensaku_op = 'F';
  if (kensaku_joken_check(0, 1, {4, 0}) != 1) std::abort();
}

// What a scan of ours counts: the records that pass, or all of them.
struct Counting {
  bool test = true;
  long n = 0;
};
bool count_record(void* ctx, const char* bytes, int len) {
  auto* c = static_cast<Counting*>(ctx);
  if (!c->test || str_condition(std::string_view(bytes, static_cast<std::size_t>(len)), 4, 0) == 1) ++c->n;
  return false;  // never stops: every record is tested
}

// Every record tested where the engine holds it, as the search filter
// scans: the first one as ipeekrec shows it, the others through ivisitrecs.
long scan_ours(Db_Obj* db, Index_Obj* phys, bool test) {
  Counting c{test, 0};
  const char* bytes = nullptr;
  int len = 0;
  if (ifindhead(db, phys) != 1 || ipeekrec(db, phys, &bytes, &len) != 1) std::abort();
  count_record(&c, bytes, len);
  if (ivisitrecs(db, phys, 1, count_record, &c) != -3) std::abort();
  return c.n;
}

// The same step by step: ifindnext, and each record looked at with ipeekrec.
long scan_peeked(Db_Obj* db, Index_Obj* phys) {
  Counting c{true, 0};
  for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys)) {
    const char* bytes = nullptr;
    int len = 0;
    if (ipeekrec(db, phys, &bytes, &len) != 1) std::abort();
    count_record(&c, bytes, len);
  }
  return c.n;
}

// Every record copied out with igetrec and tested as its field array.
long scan_copied(Db_Obj* db, Index_Obj* phys, bool test) {
  static std::vector<char> buf(8192);
  char* f[5];
  long n = 0;
  for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys)) {
    if (igetrec(db, phys, f, buf.data(), static_cast<int>(buf.size())) != 1) std::abort();
    if (!test || str_condition(f, 4, 0) == 1) ++n;
  }
  return n;
}

// The records copied one at a time from one block into a small buffer and
// tested there: the scan with a read path that costs one copy per record.
long scan_memory(const std::string& arena, const std::vector<std::size_t>& starts) {
  static std::vector<char> buf(8192);
  const char* f[4];
  long n = 0;
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    std::size_t len = starts[i + 1] - starts[i];
    std::memcpy(buf.data(), arena.data() + starts[i], len);
    const char* p = buf.data();
    for (int k = 0; k < 4; ++k) {
      f[k] = p;
      p += std::strlen(p) + 1;
    }
    n += str_condition(f, 4, 0) == 1;
  }
  return n;
}

long scan_sqlite(sqlite3* sq, const char* where) {
  std::string sql = std::string("SELECT count(*) FROM rec WHERE ") + where;
  std::string u = sjis_to_utf8(sql);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(sq, u.c_str(), -1, &st, nullptr) != SQLITE_OK) std::abort();
  if (sqlite3_step(st) != SQLITE_ROW) std::abort();
  long n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return n;
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms(const std::function<long()>& f, long* count) {
  double t0 = now_ms();
  *count = f();
  return now_ms() - t0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs both sides in alternation and prints the medians and the median of
// the per-round ratios. goal > 0 also says whether the ratio meets it;
// same_count: both sides must count the same records.
void pair(const char* label, const std::function<long()>& ours, const std::function<long()>& theirs,
          double goal, bool same_count = true) {
  std::vector<double> a, b, ratio;
  long na = 0, nb = 0;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(ms(ours, &na));
    b.push_back(ms(theirs, &nb));
    ratio.push_back(a.back() / b.back());
  }
  if (same_count && na != nb) {
    std::printf("%s: the two sides disagree: %ld and %ld records\n", label, na, nb);
    std::exit(1);
  }
  std::printf("%-22s %7ld  ours %7.1f ms  sqlite %7.1f ms  ours/sqlite %5.2f", label, na, median(a),
              median(b), median(ratio));
  if (goal > 0) std::printf("  (goal <= %.2f: %s)", goal, median(ratio) <= goal ? "met" : "not met");
  std::printf("\n");
}

}  // namespace

int main() {
  scratch_dir dir("search-bench");
  if (dir.path().empty() || chdir(dir.path().c_str()) != 0) return 1;
  if (isaminit(256, 1024) != 1) return 1;
  Rng rng;
  std::vector<std::vector<std::string>> recs;
  recs.reserve(records);
  long bytes = 0;
  for (int i = 0; i < records; ++i) {
    recs.push_back(make_record(rng));
    for (const auto& v : recs.back()) bytes += static_cast<long>(v.size()) + 1;
  }
  sqlite3* sq = nullptr;
  if (sqlite3_open("bench.sqlite", &sq) != SQLITE_OK) return 1;
  fill(recs, sq);
  std::printf("%d records, %.0f bytes each on average; %d rounds, medians\n", records,
              static_cast<double>(bytes) / records, rounds);

  Db_Obj* db = iopen_db("bench", nullptr);
  Index_Obj* phys = db ? ihandle(db, I_PHYSICAL) : nullptr;
  if (!phys) return 1;
  // The records one after the other in one block, as the data file holds
  // them, for the figure without the engine.
  std::string arena;
  std::vector<std::size_t> starts;
  for (const auto& r : recs) {
    starts.push_back(arena.size());
    for (const auto& v : r) arena.append(v.c_str(), v.size() + 1);
  }
  starts.push_back(arena.size());

  // Warm both files in the page cache.
  scan_ours(db, phys, false);
  scan_sqlite(sq, "memo LIKE '%zzz%'");

  std::printf("%-22s %7s  (each line: ours, then SQLite's same query, in alternation)\n", "", "records");
  const char* like = "addr LIKE '%港区%'";
  const char* and_or = "(addr LIKE '東京都%' AND memo LIKE '%会議%') OR memo LIKE '%至急%'";
  compile("[2]%$港区");
  pair("substring", [&] { return scan_ours(db, phys, true); }, [&] { return scan_sqlite(sq, like); }, 0.3);
  pair("  steps and ipeekrec", [&] { return scan_peeked(db, phys); }, [&] { return scan_sqlite(sq, like); }, 0);
  pair("  igetrec and fields", [&] { return scan_copied(db, phys, true); },
       [&] { return scan_sqlite(sq, like); }, 0);
  pair("  walk alone", [&] { return scan_ours(db, phys, false); }, [&] { return scan_sqlite(sq, like); }, 0,
       false);
  pair("  igetrec walk alone", [&] { return scan_copied(db, phys, false); },
       [&] { return scan_sqlite(sq, like); }, 0, false);
  pair("  copy and test alone", [&] { return scan_memory(arena, starts); },
       [&] { return scan_sqlite(sq, like); }, 0);

  compile("([2]%=東京都&&[4]会議)||[4]至急");
  pair("and/or", [&] { return scan_ours(db, phys, true); }, [&] { return scan_sqlite(sq, and_or); }, 0);
  pair("  igetrec and fields", [&] { return scan_copied(db, phys, true); },
       [&] { return scan_sqlite(sq, and_or); }, 0);
  pair("  copy and test alone", [&] { return scan_memory(arena, starts); },
       [&] { return scan_sqlite(sq, and_or); }, 0);

  iclose_db(db);
  sqlite3_close(sq);
  isamexit();
  return 0;
}
