// What the benchmarks that set this package beside SQLite share: the clock,
// medians, one step run in a child process (its time, its own figures and
// its peak memory), and the generated address-book records both sides load.
//
// Rules every comparison here keeps:
// - both sides get the same records, generated from a fixed seed;
// - each figure is the median of several runs, and the two sides' runs are
//   paired and alternate (ours first in one run, SQLite first in the next);
// - both sides commit the same number of records per commit and are equally
//   durable in each mode;
// - the ratio printed is ours / SQLite (below 1: ours is faster).
#pragma once

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

inline double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double ratio(double ours, double theirs) { return theirs > 0 ? ours / theirs : 0; }

inline long env_long(const char* name, long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return end && *end == '\0' && n > 0 ? n : fallback;
}

// Size of a file in bytes, 0 when it does not exist.
inline long long file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

inline double mib(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A child process's result: whether it exited 0, what it wrote on standard
// output, and its peak resident memory.
struct child_result {
  bool ok = false;
  std::string out;
  long long peak_bytes = 0;
};

// Runs argv (argv[0] a path; no shell) with standard input from /dev/null,
// standard output captured, standard error inherited (or sent to err_path
// when given), and waits for it. A fresh program image is used so that the
// peak memory is the child's own, not the pages it would inherit from a
// fork of a parent holding the generated data.
inline child_result run_child(const std::vector<std::string>& argv, const std::string& cwd = "",
                              const std::string& err_path = "") {
  child_result r;
  int fds[2];
  if (::pipe(fds) != 0) return r;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::close(fds[0]);
    ::dup2(fds[1], 1);
    ::close(fds[1]);
    std::FILE* in = std::freopen("/dev/null", "rb", stdin);
    (void)in;
    if (!err_path.empty()) {
      std::FILE* e = std::freopen(err_path.c_str(), "wb", stderr);
      (void)e;
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  rusage ru{};
  if (::wait4(pid, &status, 0, &ru) != pid) return r;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.peak_bytes = static_cast<long long>(ru.ru_maxrss) * 1024;  // ru_maxrss is in KiB
  return r;
}

// The value after "key " on a line of a child's output ("secs 1.25"), or
// fallback.
inline double field(const std::string& out, const char* key, double fallback = -1) {
  std::string k = std::string(key) + " ";
  std::size_t at = 0;
  while ((at = out.find(k, at)) != std::string::npos) {
    if (at == 0 || out[at - 1] == '\n') return std::strtod(out.c_str() + at + k.size(), nullptr);
    at += k.size();
  }
  return fallback;
}

inline std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// ---- the records: an address book with notes ----
//
// Seven fields: serial number (6 digits), name (kanji), reading (hiragana),
// address (kanji and digits), telephone (ASCII), date (ASCII), and notes:
// Japanese and ASCII words, from none to a few thousand bytes (most records
// short, some long), so the record lengths spread from about 60 bytes to
// about 3 KB. The values are UTF-8 here; the database side converts them.

inline constexpr int kFields = 7;
// The field definitions (name,lines,attribute) of the database.
inline const char* const kFieldDefs[kFields] = {u8"番号,1,6", u8"氏名,1,0", u8"読み,1,0",
                                                u8"住所,2,0", u8"電話,1,4", u8"日付,1,0",
                                                u8"メモ,8,1"};

struct record_gen {
  explicit record_gen(std::uint32_t seed) : rng(seed) {}

  // Record number i (serial i + 1): kFields values.
  std::vector<std::string> next(long i) {
    static const char* const family[] = {
        u8"山田", u8"佐藤", u8"鈴木", u8"高橋", u8"田中", u8"伊藤", u8"渡辺", u8"中村",
        u8"小林", u8"加藤", u8"吉田", u8"松本", u8"井上", u8"木村", u8"林",   u8"斎藤"};
    static const char* const family_kana[] = {
        u8"やまだ", u8"さとう", u8"すずき", u8"たかはし", u8"たなか", u8"いとう",
        u8"わたなべ", u8"なかむら", u8"こばやし", u8"かとう", u8"よしだ", u8"まつもと",
        u8"いのうえ", u8"きむら", u8"はやし", u8"さいとう"};
    static const char* const given[] = {u8"太郎", u8"花子", u8"一郎", u8"美咲", u8"健二",
                                        u8"由美", u8"誠",   u8"千秋", u8"翔",   u8"陽子"};
    static const char* const given_kana[] = {u8"たろう", u8"はなこ", u8"いちろう", u8"みさき",
                                             u8"けんじ", u8"ゆみ",   u8"まこと",   u8"ちあき",
                                             u8"しょう", u8"ようこ"};
    static const char* const towns[] = {u8"東京都杉並区阿佐谷北", u8"神奈川県横浜市中区山下町",
                                        u8"大阪府大阪市北区梅田", u8"福岡県福岡市博多区博多駅前",
                                        u8"北海道札幌市中央区大通西", u8"愛知県名古屋市中区栄",
                                        u8"京都府京都市左京区", u8"宮城県仙台市青葉区"};
    char buf[64];
    std::vector<std::string> v(kFields);
    std::snprintf(buf, sizeof buf, "%06ld", i + 1);
    v[0] = buf;
    int f = pick(16), g = pick(10);
    v[1] = std::string(family[f]) + u8"　" + given[g];
    v[2] = std::string(family_kana[f]) + " " + given_kana[g];
    std::snprintf(buf, sizeof buf, "%d-%d-%d", 1 + pick(9), 1 + pick(30), 1 + pick(20));
    v[3] = std::string(towns[pick(8)]) + buf;
    if (pick(3) == 0) v[3] += std::string("\n") + u8"コーポ" + std::to_string(100 + pick(900));
    std::snprintf(buf, sizeof buf, "0%d-%04d-%04d", 3 + pick(6), pick(10000), pick(10000));
    v[4] = buf;
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", 1985 + pick(40), 1 + pick(12), 1 + pick(28));
    v[5] = buf;
    v[6] = notes();
    return v;
  }

  // Notes of a spread of lengths: a quarter empty or a word or two, most a
  // line or a few, one in twenty a long text.
  std::string notes() {
    static const char* const words[] = {
        u8"打ち合わせ", u8"年賀状", u8"電話あり", u8"資料送付", "meeting", "follow-up",
        u8"次回は来月", u8"宛先変更", "\"memo\"", u8"請求書", u8"ｶﾀｶﾅ半角", "ok",
        u8"お中元", "tel", u8"引っ越し予定", "2nd", u8"名刺交換", u8"～ご挨拶～"};
    int n;
    int r = pick(100);
    if (r < 25) n = pick(3);
    else if (r < 80) n = 3 + pick(20);
    else if (r < 95) n = 20 + pick(60);
    else n = 80 + pick(250);
    std::string s;
    for (int k = 0; k < n; ++k) {
      s += words[pick(18)];
      s += (k % 8 == 7) ? "\n" : " ";
    }
    return s;
  }

  int pick(int n) { return static_cast<int>(rng() % static_cast<std::uint32_t>(n)); }

  std::mt19937 rng;
};

inline constexpr std::uint32_t kSeed = 20261220;

}  // namespace bench
