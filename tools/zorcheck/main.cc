// zorcheck: checks the data file and the index file of a database and
// reports every problem it finds; with --repair it rebuilds the index file
// from the data file.
//
//   zorcheck [-o default|pure|reverse] DATABASE
//   zorcheck --repair [-o default|pure|reverse] [-f BATCHFILE | -n] DATABASE
//
// -o names the key order the database's indexes were made with (the O= key
// of ZOR.DEF, zorbat's -o0/-o1/-o2): default (ASCII case ignored), pure
// (plain bytes) or reverse. The files do not record it.
// -f gives the index definitions as a batch definition file's #MKINDEX
// blocks, for an index file whose own definitions cannot be read (without
// -f they are salvaged from the old file); -n rebuilds with no index but
// "Physical Index" where no definition is to be had.
// Exit status: 0 sound, 1 damaged or not readable (or the repair failed),
// 2 bad arguments.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "engine/isam/repair.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/zorcheck/indexlist.h"
#include "tools/zorcheck/messages.h"

namespace {

// Buffers of the engine's pool while repairing: enough (16 MB) to keep the
// index file being built in memory.
constexpr long repair_pool_bytes = 16L * 1024 * 1024;
// While checking, every block is read once: a small pool does.
constexpr long check_pool_bytes = 1024L * 1024;

void out(const std::string& sjis) { host_print(stdout, sjis + "\n"); }
void err(const std::string& sjis) { host_print(stderr, "zorcheck: " + sjis + "\n"); }

int usage(std::FILE* to, int status) {
  host_print(to,
             "使い方: zorcheck [-o default|pure|reverse] ﾃﾞｰﾀﾍﾞｰｽ名\n"
             "        zorcheck --repair [-o default|pure|reverse] [-f ﾊﾞｯﾁﾌｧｲﾙ | -n] ﾃﾞｰﾀﾍﾞｰｽ名\n"
             "ﾃﾞｰﾀﾌｧｲﾙ(.DB)とｲﾝﾃﾞｯｸｽﾌｧｲﾙ(.IDX)を調べ、異常を報告します。\n"
             "--repair(-r) ｲﾝﾃﾞｯｸｽﾌｧｲﾙをﾃﾞｰﾀﾌｧｲﾙから作り直します(古いﾌｧｲﾙは残します)。\n"
             "-o  ｲﾝﾃﾞｯｸｽのｷｰの順序 (default: 英大文字小文字を区別しない, pure: ﾊﾞｲﾄ順, reverse: 逆順)\n"
             "-f  ｲﾝﾃﾞｯｸｽ定義を読むﾊﾞｯﾁﾌｧｲﾙ(#MKINDEX)。古いｲﾝﾃﾞｯｸｽﾌｧｲﾙから定義が読めないときに\n"
             "-n  定義が読めなくても\"Physical Index\"だけで作り直す\n"
             "終了ｺｰﾄﾞ: 0 異常なし, 1 異常あり(または読めない), 2 引数の誤り\n");
  return status;
}

struct options {
  Cmp_Fn cmp = cbkeycmp;
  bool repair = false;
  std::string name;       // the database name as given (host form)
  std::string name_sjis;  // the same as a DOS name
  std::string list_file;  // -f (host form)
  bool no_indexes = false;  // -n
};

// The arguments; 0 to go on, -1 when the help was asked for, else the exit
// status (after the usage).
int parse_args(int argc, char** argv, options& opt) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      usage(stdout, 0);
      return -1;
    }
    if (arg == "-r" || arg == "--repair") {
      opt.repair = true;
    } else if (arg == "-o" && i + 1 < argc) {
      std::string order = argv[++i];
      if (order == "default") opt.cmp = cbkeycmp;
      else if (order == "pure") opt.cmp = pure_cbkeycmp;
      else if (order == "reverse") opt.cmp = rev_alpha;
      else return usage(stderr, 2);
    } else if (arg == "-f" && i + 1 < argc) {
      opt.list_file = argv[++i];
    } else if (arg == "-n") {
      opt.no_indexes = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(stderr, 2);
    } else if (opt.name.empty()) {
      opt.name = arg;
    } else {
      return usage(stderr, 2);
    }
  }
  bool repair_only = !opt.list_file.empty() || opt.no_indexes;
  if (opt.name.empty() || (repair_only && !opt.repair) || (!opt.list_file.empty() && opt.no_indexes))
    return usage(stderr, 2);
  opt.name_sjis = host_to_sjis(opt.name);
  return 0;
}

bool is_directory(const std::string& host) {
  struct stat st;
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory given where a database is meant: said plainly.
bool refuse_directory(const options& opt) {
  char data[I_NAME_BUF];
  std::string shown;
  if (is_directory(opt.name)) shown = opt.name_sjis;
  else if (I_mkdata_filename(opt.name_sjis.c_str(), data, sizeof data) &&
           is_directory(dos_host_path(data)))
    shown = data;
  if (shown.empty()) return false;
  err(shown + ": ﾃﾞｨﾚｸﾄﾘです(ﾃﾞｰﾀﾍﾞｰｽ名を指定してください)");
  return true;
}

std::string index_name(const options& opt) {
  char full[I_NAME_BUF];
  return I_mkindex_filename(opt.name_sjis.c_str(), full, sizeof full) ? full : "";
}

// Why a database could not be opened, in a line of its own.
void say_cannot_open(const options& opt) {
  int e = isam_errno;
  err(opt.name_sjis + ": ﾃﾞｰﾀﾍﾞｰｽを開けません(" + isammsg(e) + ")");
  if (e == I_ERR_DB_IN_USE) err(I_IN_USE_NOTE);
}

// Starts the engine with buffers that hold the index file's blocks.
bool start_engine(const options& opt, long pool_bytes) {
  Irepair_Salvage s = irepair_salvage(index_name(opt).c_str());
  int size = s.block_size >= 512 && s.block_size <= 32768 ? s.block_size : 512;
  long count = pool_bytes / size;
  if (isaminit(static_cast<int>(count < 8 ? 8 : count), size) == 1) return true;
  err(isammsg(isam_errno));
  return false;
}

// Prints the checker's findings and the verdict; the exit status.
int verdict(const options& opt, const std::vector<std::string>& problems, const Isam_Report& r) {
  for (const std::string& p : problems) out(p);
  out(zc_summary(r));
  if (problems.empty()) {
    out(opt.name_sjis + ": 異常はありません");
    return 0;
  }
  out(opt.name_sjis + ": 異常があります(" + std::to_string(problems.size()) + "件)");
  return 1;
}

std::vector<std::string> field_names(Db_Obj* db) {
  std::vector<std::string> fields;
  char** names = igetfldnames(db);
  for (int i = 0; names != I_BAD_NAMES && names[i]; ++i) fields.emplace_back(names[i]);
  return fields;
}

std::vector<std::string> findings(const Isam_Report& r) {
  std::vector<std::string> lines;
  for (const std::string& l : r.lines) lines.push_back(zc_line(l));
  return lines;
}

int run_check(const options& opt) {
  if (!start_engine(opt, check_pool_bytes)) return 1;
  Db_Obj* db = iopen_db(opt.name_sjis.c_str(), opt.cmp, I_OPEN_READ);
  if (!db) {
    say_cannot_open(opt);
    return 1;
  }
  int open_err = isam_errno;
  Isam_Report r = icheck_db(db);
  std::vector<std::string> problems;
  if (open_err != 0) problems.push_back(std::string("ｲﾝﾃﾞｯｸｽﾌｧｲﾙを開けません(") + isammsg(open_err) + ")");
  for (const std::string& l : findings(r)) problems.push_back(l);
  for (const std::string& p : zc_field_problems(field_names(db))) problems.push_back(p);
  (void)iclose_db(db);
  int status = verdict(opt, problems, r);
  if (status != 0 && (open_err != 0 || !r.lines.empty()))
    out("ｲﾝﾃﾞｯｸｽﾌｧｲﾙは zorcheck --repair で作り直せます(古いﾌｧｲﾙは残ります)。");
  return status;
}

// ---- repair ----

bool show_progress = false;

void progress(Irepair_Stage stage, const char* index, std::int32_t n) {
  if (!show_progress || n % 1000 != 0) return;
  std::string what = stage == Irepair_Stage::holes ? std::string("空き領域") : "ｲﾝﾃﾞｯｸｽ[" + std::string(index) + "]";
  host_print(stderr, "\r" + what + " " + std::to_string(n) + "件  ");
}

// The stored field definitions of the database, for reading a list.
bool db_fields(const options& opt, std::vector<std::string>& fields) {
  Db_Obj* db = iopen_db(opt.name_sjis.c_str(), opt.cmp, I_OPEN_READ);
  if (!db) {
    say_cannot_open(opt);
    return false;
  }
  fields = field_names(db);
  (void)iclose_db(db);
  return true;
}

// The index definitions of -f; false after a message.
bool read_list(const options& opt, Irepair_Options& ro) {
  std::vector<std::string> fields;
  if (!db_fields(opt, fields)) return false;
  std::string file = host_to_sjis(opt.list_file), text;
  long bad_line = 0;
  text_status s = dos_read_text(file.c_str(), text, &bad_line);
  if (s != text_status::ok) {
    err(file + (s == text_status::bad_char ? ": " + std::to_string(bad_line) + "行目にShift-JISで表せない文字があります"
                                           : ": 読めません"));
    return false;
  }
  zc_list_error e;
  if (!zc_read_index_list(text, fields, ro.given, e)) {
    err(file + (e.line > 0 ? " " + std::to_string(e.line) + "行目" : std::string()) + ": " + e.text);
    return false;
  }
  ro.use_given = true;
  return true;
}

int run_repair(const options& opt) {
  if (!start_engine(opt, repair_pool_bytes)) return 1;
  Irepair_Options ro;
  ro.cmp = opt.cmp;
  ro.allow_none = opt.no_indexes;
  if (!opt.list_file.empty() && !read_list(opt, ro)) return 1;
  show_progress = ::isatty(2) != 0;
  Irepair_Result r;
  int res = irepair_db(opt.name_sjis.c_str(), ro, r, progress);
  if (show_progress) host_print(stderr, "\r\033[K");
  if (res != 1) {
    for (const std::string& l : zc_refused_lines(r)) err(l);
    if (isam_errno == I_ERR_NO_OVERWRITE)
      err(zc_host_name(index_name(opt)) + ": 古いﾌｧｲﾙを残す名前がありません(.I00～.I99)");
    else if (isam_errno == I_ERR_INDEX_DAMAGED)
      err("作るｲﾝﾃﾞｯｸｽの定義がありません。-f ﾊﾞｯﾁﾌｧｲﾙで#MKINDEXを与えるか、"
          "-n で\"Physical Index\"だけにしてください");
    else
      say_cannot_open(opt);
    err("ｲﾝﾃﾞｯｸｽﾌｧｲﾙは作り直していません(何も変更していません)");
    return 1;
  }
  for (const std::string& l : zc_repair_lines(r)) out(l);
  out(zc_host_name(index_name(opt)) + "を作り直しました。");
  std::vector<std::string> problems = findings(r.check), fields;
  if (db_fields(opt, fields))
    for (const std::string& p : zc_field_problems(fields)) problems.push_back(p);
  return verdict(opt, problems, r.check);
}

}  // namespace

int main(int argc, char** argv) {
  options opt;
  int status = parse_args(argc, argv, opt);
  if (status != 0) return status < 0 ? 0 : status;
  if (refuse_directory(opt)) return 1;
  return opt.repair ? run_repair(opt) : run_check(opt);
}
