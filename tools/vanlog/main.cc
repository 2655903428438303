// vanlog: files the board messages and mails of a captured PC-VAN (or
// converted NIFTY-Serve) terminal log into databases, and shows them.
//
// Exit code 0 on success, 1 on any error or after the usage text. Every
// error exit closes the database first, so that what was added before it
// stays in the files.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/child.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/vanlog/boardfile.h"
#include "tools/vanlog/hostfile.h"
#include "tools/vanlog/logparse.h"
#include "tools/vanlog/vlrecord.h"

namespace {

const char USAGE[] =
    "使用法: vanlog <ﾛｸﾞﾌｧｲﾙ>[#<dbﾌｧｲﾙ>|@<ﾎﾞｰﾄﾞﾌｧｲﾙ>][-e|-s] [-p][-u]][-20][-n][-f]\n"
    "  vanlog file           : 表示のみ\n"
    "  vanlog file > text    : 表示のみ(ﾘﾀﾞｲﾚｸﾄ)\n"
    "  vanlog file #test -e  : 登録＋表示\n"
    "  vanlog file #test -s  : 登録のみ\n"
    "  vanlog file -s        : PCVAN に登録\n"
    "  vanlog file -s -p     : PCVAN に登録(データの加工はしない)\n"
    "  vanlog file -s -u     : PCVAN に新ﾛｸﾞのみ登録\n"
    "  vanlog file -s -n     : PCVAN に Nifty のﾛｸﾞを登録\n"
    "  vanlog file #test -s -u -20 : 20行ﾓｰﾄﾞのﾛｸﾞfileをtest.dbに新ﾛｸﾞのみ登録\n"
    "  vanlog file @bd -s -u -f -p : ﾛｸﾞﾌｧｲﾙをﾎﾞｰﾄﾞ別DBに新ﾛｸﾞのみ登録\n"
    "(*1) ﾊﾟﾗﾒｰﾀの順序は適当でかまいません。-e|-s がなければ登録はしません。\n"
    "(*2) #<dbﾌｧｲﾙ> を省略すると \"PCVAN.DB\" を規定値とします。\n"
    "     #<dbﾌｧｲﾙ>がみつからなければ自動的に \"PCVAN.DB\"を作成をします。\n"
    "(*3) -20 はPC-VANでの20行画面指定でのﾛｸﾞﾌｧｲﾙに対応します。\n"
    "(*4) -u = unduplicate 重複登録をしないようにします。\n"
    "(*5) -n = Nifty を指定するか NIFではじまる<ﾛｸﾞﾌｧｲﾙ>のばあい logshift を呼\n"
    "     びだしてから登録をします。(5桁対応版Ver.2.4bを使用願います。)\n"
    "(*6) -p = 加工前のﾛｸﾞﾃﾞｰﾀ全体を内容ﾌｨｰﾙﾄﾞに格納します。\n"
    "(*7) -e = execute[表示登録], -s = speedy[非表示登録], -p = protect[原形保存]\n"
    "(*8) -f = full_name[ﾎﾞｰﾄﾞ名をﾌﾙﾈｰﾑで採用、初期設定は先頭8ﾊﾞｲﾄ]";

const char DEFAULT_DB[] = "PCVAN";
const char LOGSHIFT[] = "logshift.exe";
const char LOGSHIFT_OUT[] = "zor$$$.$$$";

struct args {
  std::string log_host;  // the log file as given (host name)
  std::string log;       // the same in Shift-JIS
  std::string db, board;  // Shift-JIS
  std::string board_host;  // the board file as given (host name)
  bool has_db = false, has_board = false;
  bool speedy = false, execute = false, undup = false, nifty = false;
  vl_options parse;
  bool adding() const { return speedy || execute; }
};

// The state an error exit must clean up.
struct run {
  Db_Obj* db = nullptr;
  std::string db_name;  // as opened (Shift-JIS)
  Index_Obj* regno_index = nullptr;
  std::string shifted;  // host path of logshift's output, removed at the end
  bool fresh = true;    // the next count starts a new count line
  long added = 0, duplicates = 0;
};

run g_run;

void say(const std::string& sjis) { host_print(stderr, sjis); }

void finish_files() {
  if (g_run.db) {
    (void)iclose_db(g_run.db);
    g_run.db = nullptr;
  }
  if (!g_run.shifted.empty()) ::unlink(g_run.shifted.c_str());
  (void)isamexit();
}

[[noreturn]] void fail(const std::string& msg) {
  say(msg.empty() || msg.back() != '\n' ? msg + "\n" : msg);
  finish_files();
  std::exit(1);
}

[[noreturn]] void usage() {
  say(std::string(USAGE) + "\n");
  std::exit(1);
}

bool same_word(const std::string& a, const char* b) { return sjis_equal_nocase(a, b); }

// An argument that looks like an option but is none of vanlog's: named,
// then the usage.
[[noreturn]] void bad_option(const std::string& arg) {
  say("<" + arg + ">･･ｽｲｯﾁの記述不適合\n");
  usage();
}

args read_args(int argc, char** argv) {
  args a;
  bool have_log = false;
  if (argc < 2) usage();
  for (int i = 1; i < argc; ++i) {
    std::string arg = host_to_sjis(argv[i]);
    if (arg.empty()) continue;
    if (arg[0] == '#') {
      a.db = arg.substr(1);
      a.has_db = true;
    } else if (arg[0] == '@') {
      a.board = arg.substr(1);
      a.board_host = argv[i] + 1;
      a.has_board = true;
    } else if (same_word(arg, "-s")) a.speedy = true;
    else if (same_word(arg, "-e")) a.execute = true;
    else if (same_word(arg, "-u")) a.undup = true;
    else if (same_word(arg, "-p")) a.parse.protect = true;
    else if (same_word(arg, "-20")) a.parse.lines20 = true;
    else if (same_word(arg, "-n")) a.nifty = true;
    else if (same_word(arg, "-f")) a.parse.full_name = true;
    else if (arg == "-?") usage();
    else if (arg[0] == '-') bad_option(arg);
    else {
      a.log = arg;
      a.log_host = argv[i];
      have_log = true;
    }
  }
  if (!have_log || a.log[0] == '-') usage();
  if (a.has_db && a.has_board) fail("#<file> @<file>が同時に指定されています。\n");
  if (a.has_db && !a.adding()) fail("-s か -e を指定してください。\n");
  if (sjis_starts_nocase(a.log, "NIF")) a.nifty = true;
  a.parse.nifty = a.nifty;
  return a;
}

vl_board_table read_boards(const args& a) {
  vl_board_table table;
  std::string detail;
  switch (vl_read_board_file(a.board_host, table, &detail)) {
    case vl_board_status::ok: break;
    case vl_board_status::cannot_open: fail(a.board + " がオープンできません\n");
    case vl_board_status::no_equal: fail("'='がありません\n");
    case vl_board_status::too_many: fail("100以上のボード指定はできません\n");
    case vl_board_status::no_other: fail("「その他」が未定義です。\n");
    case vl_board_status::no_dir: fail("[" + detail + "] 指定ディレクトリーが作成されていません\n");
    case vl_board_status::bad_char:
      fail(a.board + " " + detail + "行目: UTF-8 でないバイトか Shift-JIS にない文字があります\n");
  }
  return table;
}

// The temporary file for logshift's output: zor$$$.$$$ in TMP, else in the
// root of the current drive.
std::string shifted_name() {
  const char* tmp = std::getenv("TMP");
  std::string dir = tmp && *tmp ? std::string(tmp) : dos_drive_root(dos_current_drive());
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + LOGSHIFT_OUT;
}

// Converts a NIFTY-Serve log with logshift; the host path of the result.
std::string run_logshift(const args& a) {
  std::string out = shifted_name();
  // A leftover of an earlier run would be taken for this run's output.
  ::unlink(out.c_str());
  g_run.shifted = out;
  int rc = dos_spawn(LOGSHIFT, {"-d", a.log, host_to_sjis(out)});
  if (rc < 0) fail(" LOGSHIFT.EXE が起動できません。\n");
  if (rc != 0) fail(" LOGSHIFT.EXE がエラーで終了しました。\n");
  return out;
}

// The log as Shift-JIS. A captured log is worth filing even where a byte of
// it is damaged: such bytes show as 〓 and are counted (said at the end).
std::string read_log(const std::string& host_path, text_problem& bad) {
  std::string raw;
  if (!host_read_file(host_path, raw)) fail("ログファイルがオープンできません\n");
  std::string sjis;
  text_decode_marked(raw, sjis, bad);
  return sjis;
}

void say_bad_bytes(const args& a, const text_problem& bad) {
  if (bad.count == 0) return;
  say(a.log + ": " + std::to_string(bad.line) + "行目から、UTF-8 でない(または Shift-JIS にない)文字 " +
      std::to_string(bad.count) + " 個を〓にしました。\n");
}

// ---- databases ----

bool data_file_exists(const std::string& name) {
  char full[I_NAME_BUF];
  return I_mkdata_filename(name.c_str(), full, sizeof full) && dos_exists(full);
}

Db_Obj* create_db(const std::string& name) {
  say("\r " + name + " がみつかりませんので新ＤＢを作成します。\n");
  Db_Obj* db = icreate_db(name.c_str(), 512, VL_FIELD_DEFS, nullptr);
  if (!db) fail(name + " が作成できません。\n");
  g_run.db = db;
  const char* toroku[] = {VL_REGNO_FIELD, nullptr};
  const char* day[] = {VL_DATE_FIELD, nullptr};
  if (imkindex(db, "toroku", toroku, nullptr, 0, nullptr) != 1) fail("torokuｲﾝﾃﾞｯｸｽが作成できません。\n");
  if (imkindex(db, "day", day, nullptr, 0, nullptr) != 1) fail("dayｲﾝﾃﾞｯｸｽが作成できません。\n");
  ::sleep(1);
  g_run.fresh = true;
  return db;
}

// True when the database has exactly the fields vanlog files messages
// into: another database would get the messages in the wrong fields.
bool has_message_fields(Db_Obj* db) {
  if (igetfldcount(db) != VL_FIELDS) return false;
  char** names = igetfldnames(db);
  if (!names || names == I_BAD_NAMES) return false;
  for (int i = 0; i < VL_FIELDS; ++i)
    if (!names[i] || std::string_view(names[i]) != VL_FIELD_DEFS[i]) return false;
  return true;
}

// Opens the database, or creates it when its data file does not exist. A
// data file that exists but cannot be opened is never replaced, and one
// whose fields are not the message fields is not written to.
void open_db(const std::string& name, bool named) {
  Db_Obj* db = iopen_db(name.c_str(), nullptr);
  if (!db && isam_errno == I_ERR_DB_IN_USE) fail(name + " がオープンできません\n" + I_IN_USE_NOTE);
  if (db) {
    g_run.db = db;
    if (!has_message_fields(db))
      fail(name + " のフィールドは vanlog のもの(日　付,タイトル,内　容,登録番号,ハンドル名,メ　モ)"
                  "ではありません。登録しません。\n");
    say(named ? " " + name + " をオープンしました。\n" : std::string(" PCVAN をオープンしました。\n"));
  } else if (data_file_exists(name)) {
    fail(name + " がオープンできません\n" + isammsg(isam_errno));
  } else {
    db = create_db(name);
  }
  g_run.db = db;
  g_run.db_name = name;
}

// The index whose key is the registration number field alone.
void find_regno_index() {
  if (!g_run.db) fail("データベースがオープンできていません。\n");
  char** names = igetindexnames(g_run.db);
  if (!names) fail("インデックス名が入手できません。\n");
  for (char** n = names; *n; ++n) {
    Index_Obj* index = ihandle(g_run.db, *n);
    if (!index) continue;
    char** desc = igetdesc(g_run.db, index);
    if (desc && desc[0] && !desc[1] && std::string(desc[0]) == VL_REGNO_FIELD) {
      g_run.regno_index = index;
      return;
    }
  }
  fail("\"登録番号,1,0\"をキーにしたインデックスが存在しません。\n");
}

// Database names compare without regard to the case of their letters, but
// the second byte of a double-byte character is never taken for a letter.
bool same_db(const std::string& a, const std::string& b) { return sjis_equal_nocase(a, b); }

void route(const vl_board_table& boards, const vl_message& m, bool undup) {
  std::string board;
  if (!vl_board_of(m.regno, board)) fail("no exist '#'\n");
  const std::string& name = vl_board_db(boards, board);
  if (g_run.db && same_db(name, g_run.db_name)) return;
  if (g_run.db) {
    Db_Obj* old = g_run.db;
    g_run.db = nullptr;
    if (iclose_db(old) != 1) fail(std::string(isammsg(isam_errno)));
  }
  open_db(name, true);
  if (undup) find_regno_index();
}

// True when the registration number is in the database already; otherwise
// regno becomes the form the record is stored with.
bool is_duplicate(std::string& regno) {
  Index_Obj* index = g_run.regno_index;
  if (ifindhead(g_run.db, index) == -1) fail("インデックスエラー\n");
  for (int round = 0; round < 2; ++round) {
    if (round == 1) regno += '\n';
    const char* key[] = {regno.c_str()};
    int r = ifindkey(g_run.db, index, key);
    if (r == 2) return true;
    if (r != 3) fail("インデックスエラー\n");
  }
  return false;
}

[[noreturn]] void add_failed(int line) {
  std::string d = "line=" + std::to_string(line) + "\n";
  switch (isam_errno) {
    case 3: d += "\nISAM内部のﾒﾓﾘｰが足りません"; break;
    case 5: d += "\nメモリーオーバーです"; break;
    case 7: d += "\nディスクが一杯か、書き込みエラーです"; break;
    case 19: d += "\n同名データベースは無効です"; break;
    default: d += "エラー番号[" + std::to_string(isam_errno) + "]です"; break;
  }
  host_print(stdout, d + "\n");
  finish_files();
  std::exit(1);
}

void show_count() {
  char buf[64];
  if (g_run.fresh) std::snprintf(buf, sizeof buf, "ｶｳﾝﾄ[%7ld]\b\b\b\b\b\b\b\b", g_run.added);
  else std::snprintf(buf, sizeof buf, "%7ld\b\b\b\b\b\b\b", g_run.added);
  g_run.fresh = false;
  say(buf);
}

void add(const vl_message& m, const std::string& regno) {
  std::vector<vl_record> records = vl_records_of(m, regno);
  for (const vl_record& r : records) {
    std::vector<const char*> fields = r.fields();
    if (iaddrec(g_run.db, nullptr, fields.data(), static_cast<int>(fields.size())) != 1) add_failed(records.size() > 1 ? 577 : 532);
    ++g_run.added;
    // A commit every hundred records: a log is filed piece by piece (a
    // crash or a full disk keeps what was filed before, and -u skips it
    // when the log is read again), at a few syncs per hundred records.
    if (g_run.added % 100 == 0 && icommit_db(g_run.db) != 1) add_failed(532);
    show_count();
  }
}

void handle(const args& a, const vl_board_table* boards, const vl_message& m) {
  if (!a.speedy) host_print(stdout, vl_display(m));
  if (!a.adding()) return;
  if (boards) route(*boards, m, a.undup);
  std::string regno = m.regno;
  if (a.undup && is_duplicate(regno)) {
    ++g_run.duplicates;
    return;
  }
  add(m, regno);
}

void read_messages(const args& a, const std::string& log, const vl_board_table* boards) {
  vl_reader reader(log, a.parse);
  vl_message m;
  for (;;) {
    switch (reader.next(m)) {
      case vl_result::message: handle(a, boards, m); break;
      case vl_result::end: return;
      case vl_result::anomaly: fail("異常発生\n");
      case vl_result::too_many_digits: fail("5桁以上は対応していません。\n");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  say("\n VANLOG Ver1.9 .......1993.11.23\n");
  args a = read_args(argc, argv);
  vl_board_table boards;
  if (a.has_board) boards = read_boards(a);
  std::string log_path = a.nifty ? run_logshift(a) : a.log_host;
  text_problem bad;
  std::string log = read_log(log_path, bad);
  if (a.undup && !a.adding()) fail("データベースがオープンできていません。\n");
  if (a.adding()) {
    // An interrupted add would leave the index file behind the data file:
    // neither Ctrl-C nor a reader of the display that goes away ends it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // More buffers than the engine's default five keep large imports fast.
    (void)isaminit(64, 512);
    if (!a.has_board) {
      open_db(a.has_db ? a.db : std::string(DEFAULT_DB), a.has_db);
      if (a.undup) find_regno_index();
    }
  }
  read_messages(a, log, a.has_board ? &boards : nullptr);
  if (g_run.db) {
    Db_Obj* db = g_run.db;
    g_run.db = nullptr;
    if (iclose_db(db) != 1) fail(std::string(isammsg(isam_errno)));
  }
  say("\n登録データは[ " + std::to_string(g_run.added) + " ]件でした。\n");
  if (g_run.duplicates > 0)
    say("重複データは[ " + std::to_string(g_run.duplicates) + " ]件で、この登録を回避しました。\n");
  say_bad_bytes(a, bad);
  finish_files();
  return 0;
}
