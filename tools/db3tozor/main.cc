// db3tozor: turns a dBASE III data file (.dbf) into a new database.
//
// The user gives each dBASE field the field definition it is to get in the
// new database ("name,lines,attribute"), or leaves it out; every live record
// then becomes one database record. Messages and questions go to standard
// error, answers come from standard input, the usage text goes to standard
// output. Exit code 0 on success, 1 on an error.
//
// The dBASE file is read and checked completely (header, descriptors, the
// size of every record) before any question is asked, so that a damaged
// file never leaves a database behind. A conversion that fails once the
// database exists removes the unfinished database and says so. -s needs
// only the header and the descriptors, so it also shows a file whose
// records end early.
//
// Departures from the converter this carries on, each a failure that was
// reported as success: a database that exists already, a conversion without
// any chosen field ("変換作業ができません。") and an unknown option end with
// exit code 1, not 0. Records longer than their fields (padded) convert.

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"
#include "tools/db3tozor/db3ask.h"
#include "tools/db3tozor/dbffile.h"
#include "tools/db3tozor/dbfvalue.h"
#include "zor/record/fielddef.h"

namespace {

// Buffers the engine's pool is enlarged by for the conversion, and the
// memory that is then given back.
constexpr int POOL_EXTRA = 10000;
constexpr int POOL_SPARE_BYTES = 10240;
// A running count is shown on a terminal every so many records.
constexpr std::uint32_t PROGRESS_STEP = 500;

// Set by an interrupt or termination signal during the conversion, which
// then stops at the next record and removes the unfinished database.
volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) { interrupted = 1; }

void catch_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, on_signal);
}

struct chosen_field {
  std::size_t dbf_index;   // the dBASE field
  std::string definition;  // its field definition in the new database
};

struct conversion {
  db3_options opt;
  std::string dbf_name;  // with ".dbf"
  std::string db_name;   // without extension
  int fd = -1;
  dbf_table table;
  std::vector<chosen_field> chosen;
  Db_Obj* db = nullptr;
  long added = 0;
};

// A message on standard error, printf-style, the format in Shift-JIS.
[[gnu::format(printf, 1, 2)]] void say(const char* fmt, ...) {
  char small[512];
  std::va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  std::string text;
  if (static_cast<std::size_t>(n) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(n));
  } else {
    text.assign(static_cast<std::size_t>(n) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    text.pop_back();
  }
  host_print(stderr, text);
}

void usage() {
  host_print(stdout,
             "ｄＢＡＳＥⅢ→ＺＯＲコンバーター V0.1  1991.7.9\n"
             "使い方： db3tozor [-s/-z] <dbfﾌｧｲﾙ> [ <dbﾌｧｲﾙ> ]\n\n"
             "(*)<dbﾌｧｲﾙ>を省略すれば <dbfﾌｧｲﾙ> と同名になります。\n"
             "   -s ｄＢＡＳＥⅢの構造を表示させる\n"
             "   -z 全角のスペースを半角のスペースに変換する\n\n");
}

// Asks for the names the command line did not give; false when the user
// gave no dBASE file name.
bool ask_names(conversion& c) {
  if (c.opt.dbf_name.empty()) {
    say("ｄＢＡＳＥⅢのファイル名[*.dbf]: ");
    if (!db3_read_answer(stdin, DB3_NAME_MAX, c.opt.dbf_name)) say("\n");
    if (c.opt.dbf_name.empty()) {
      say("ｄＢＡＳＥⅢのデータファイルではありません。\n");
      return false;
    }
    if (!c.opt.any_argument) {
      say("ＺＯＲのファイル名      [*.db]): ");
      if (!db3_read_answer(stdin, DB3_NAME_MAX, c.opt.db_name)) say("\n");
    }
  }
  c.dbf_name = db3_dbf_name(c.opt.dbf_name);
  c.db_name = db3_strip_ext(c.opt.db_name.empty() ? c.opt.dbf_name : c.opt.db_name);
  return true;
}

enum class target { free, exists, bad_name };

// Whether the database can be made: not when a database of the target name,
// or either of its files, exists (creating it would overwrite the files), nor
// when the name makes no file name.
target check_target(const conversion& c) {
  Db_Obj* db = iopen_db(c.db_name.c_str(), nullptr, I_OPEN_READ);
  if (db) {
    iclose_db(db);
    return target::exists;
  }
  if (isam_errno == I_ERR_DB_IN_USE) {
    say("%s\n", I_IN_USE_NOTE);
    return target::exists;
  }
  char data[I_NAME_BUF], index[I_NAME_BUF];
  if (!I_mkdata_filename(c.db_name.c_str(), data, sizeof data) ||
      !I_mkindex_filename(c.db_name.c_str(), index, sizeof index))
    return target::bad_name;
  return dos_exists(data) || dos_exists(index) ? target::exists : target::free;
}

// Says why the dBASE file cannot be read; the memo warning comes first, as
// soon as the header is known.
void report_load(const conversion& c, dbf_status st) {
  const dbf_header& h = c.table.header;
  const char* name = c.dbf_name.c_str();
  if (st != dbf_status::short_header && st != dbf_status::bad_version &&
      h.version == DBF_VERSION_MEMO)
    say("メモ型フィールドは対応していません。\n");
  switch (st) {
    case dbf_status::ok: break;
    case dbf_status::short_header: say("ｄＢＡＳＥⅢのヘッダーが読めません。\n"); break;
    case dbf_status::bad_version: say("[%s]はｄＢＡＳＥⅢファイルではありません。\n", name); break;
    case dbf_status::no_fields: say("[%s]にはフィールドがありません。\n", name); break;
    case dbf_status::short_fields: say("フィールド内容が読み込みできません。\n"); break;
    case dbf_status::length_mismatch:
      say("[%s]のフィールドの長さの合計がレコード長(%u)と合いません。\n", name,
          static_cast<unsigned>(h.record_length));
      break;
    case dbf_status::header_past_end:
      say("[%s]のヘッダー長(%u)がファイルの大きさを超えています。\n", name,
          static_cast<unsigned>(h.header_length));
      break;
    case dbf_status::records_past_end:
      say("[%s]はヘッダーにある%luレコードの途中で終わっています。\n", name,
          static_cast<unsigned long>(h.record_count));
      break;
  }
}

bool open_dbf(conversion& c) {
  c.fd = dos_open(c.dbf_name.c_str(), DOS_READ);
  if (c.fd < 0) {
    say("[%s]がオープンできません。\n", c.dbf_name.c_str());
    return false;
  }
  dbf_status st = dbf_load(c.fd, c.table, c.opt.structure_only);
  report_load(c, st);
  return st == dbf_status::ok;
}

void show_structure(const conversion& c) {
  int n = 1;
  for (const dbf_field& f : c.table.fields)
    say("(%2d) [%s] %3u bytes : %s\n", n++, dbf_type_name(f).c_str(), f.length, f.name.c_str());
}

// Reads the definition of one field until it is empty or has the form
// "name,lines,attribute".
std::string ask_definition() {
  for (;;) {
    std::string def;
    bool cut = false;
    if (!db3_read_answer(stdin, DB3_DEF_MAX, def, &cut)) {
      say("\n");
      return {};
    }
    if (cut) say("長すぎるので%zuバイトまでにしました。[%s]\n", def.size(), def.c_str());
    field_def parsed;
    if (def.empty() || field_def_parse(def, parsed)) return def;
    say("「名前,行数,属性」の形で入力してください。\n>");
  }
}

// Asks for every field's definition; false when no field was chosen.
bool ask_definitions(conversion& c) {
  say("ＺＯＲでのフィールド名を入力してください。( 内  容,5,1 のように)\n\n");
  say("使用しないフィールドは、リターンのみ入力してください。\n");
  const std::vector<dbf_field>& fields = c.table.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const dbf_field& f = fields[i];
    say("(%2zu) [%s] %3u bytes : [%s]\n", i, dbf_type_name(f).c_str(), f.length, f.name.c_str());
    if (dbf_is_memo(f)) {
      say("     メモ型フィールドは変換しません。\n");
      continue;
    }
    say(">");
    std::string def = ask_definition();
    if (!def.empty()) c.chosen.push_back({i, def});
  }
  if (c.chosen.empty()) {
    say("\n変換作業ができません。\n");
    return false;
  }
  return true;
}

// The longest record and the names area of the new database must fit the
// data file's 16-bit lengths.
bool fits_database(const conversion& c) {
  std::size_t record = 0, names = 0;
  for (const chosen_field& k : c.chosen) {
    record += dbf_value_max(c.table.fields[k.dbf_index]) + 1;
    names += k.definition.size() + 1;
  }
  if (record > static_cast<std::size_t>(I_MAX_RECLEN)) {
    say("レコードが長すぎて[%s]に書き込みできません。(%zuバイト)\n", c.db_name.c_str(), record);
    return false;
  }
  if (names > static_cast<std::size_t>(I_MAX_RECLEN)) {
    say("フィールド名が長すぎて[%s]が作成できません。\n", c.db_name.c_str());
    return false;
  }
  return true;
}

bool create_database(conversion& c) {
  std::vector<const char*> names;
  for (const chosen_field& k : c.chosen) names.push_back(k.definition.c_str());
  names.push_back(nullptr);
  c.db = icreate_db(c.db_name.c_str(), 0, names.data(), nullptr);
  if (!c.db) {
    iprterr();
    say("[%s]が作成できません。\n", c.db_name.c_str());
    return false;
  }
  return true;
}

// Enlarges the pool for the conversion, leaving some memory free.
void enlarge_pool() {
  cbaddbufs(POOL_EXTRA);
  int size = cbbufsize();
  cbrmbufs(size > 0 ? std::max(1, POOL_SPARE_BYTES / size) : 1);
}

// Adds one live record; false when the database refused it.
bool add_record(conversion& c, const std::string& rec) {
  std::vector<std::string> values;
  values.reserve(c.chosen.size());
  for (const chosen_field& k : c.chosen) {
    const dbf_field& f = c.table.fields[k.dbf_index];
    values.push_back(dbf_value(f, dbf_field_bytes(rec, f), c.opt.zenkaku_to_blanks));
  }
  std::vector<const char*> ptrs;
  for (const std::string& v : values) ptrs.push_back(v.c_str());
  if (iaddrec(c.db, nullptr, ptrs.data(), static_cast<int>(ptrs.size())) != 1) {
    iprterr();
    say("[%s]に書き込みできません。\n", c.db_name.c_str());
    return false;
  }
  ++c.added;
  return true;
}

void show_progress(std::uint32_t done, std::uint32_t total, bool last) {
  static const bool tty = isatty(STDERR_FILENO) == 1;
  if (!tty || (!last && done % PROGRESS_STEP != 0)) return;
  say("\r%lu/%lu", static_cast<unsigned long>(done), static_cast<unsigned long>(total));
  if (last) say("\n");
}

bool convert_records(conversion& c) {
  if (!dbf_seek_records(c.fd, c.table)) {
    say("[%s]の最初のレコードへシークできません。\n", c.dbf_name.c_str());
    return false;
  }
  say("\n\n‥‥ただいま変換作業中です。\n");
  std::string rec;
  std::uint32_t total = c.table.header.record_count;
  for (std::uint32_t i = 0; i < total; ++i) {
    if (interrupted) {
      say("\n中断されました。\n");
      return false;
    }
    if (!dbf_read_record(c.fd, c.table, rec)) {
      say("[%s]が読めません。\n", c.dbf_name.c_str());
      return false;
    }
    if (dbf_record_live(rec) && !add_record(c, rec)) return false;
    show_progress(i + 1, total, false);
  }
  if (total > 0) show_progress(total, total, true);
  // The conversion is one group of changes: on disk when this commit
  // returns, and a write that fails here fails the conversion like one
  // that failed while adding.
  if (icommit_db(c.db) != 1) {
    iprterr();
    say("[%s]に書き込みできません。\n", c.db_name.c_str());
    return false;
  }
  return true;
}

// Closes the unfinished database and removes its files.
void drop_database(conversion& c) {
  iclose_db(c.db);
  c.db = nullptr;
  char data[I_NAME_BUF], index[I_NAME_BUF];
  bool gone = I_mkdata_filename(c.db_name.c_str(), data, sizeof data) &&
              I_mkindex_filename(c.db_name.c_str(), index, sizeof index) &&
              dos_remove(data) == 1 && dos_remove(index) == 1;
  if (gone)
    say("変換を中止し、作りかけの[%s]を削除しました。\n", c.db_name.c_str());
  else
    say("変換を中止しました。[%s]は作りかけのままです。\n", c.db_name.c_str());
}

// Closes both files; false when either close failed.
bool close_all(conversion& c) {
  bool ok = true;
  if (dos_close(c.fd) != 1) {
    say("[%s]がクローズできません。\n", c.dbf_name.c_str());
    ok = false;
  }
  c.fd = -1;
  if (iclose_db(c.db) != 1) {
    iprterr();
    say("[%s]がクローズできません。\n", c.db_name.c_str());
    ok = false;
  }
  c.db = nullptr;
  return ok;
}

// Ends the program: closes the dBASE file if it is open and stops the engine.
int finish(conversion& c, int code) {
  if (c.fd >= 0) dos_close(c.fd);
  c.fd = -1;
  isamexit();
  return code;
}

// Runs one step: 1 when it succeeded, 0 when it said no, -1 (after the
// message) when memory ran out in it.
int guarded(conversion& c, bool (*step)(conversion&), const char* no_memory) {
  try {
    return step(c) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    say("%s", no_memory);
    return -1;
  }
}

// Everything after the names are known; the exit code.
int run(conversion& c) {
  isam_set_dialect(Isam_Dialect::db3);
  if (isaminit(0, 0) != 1) {
    iprterr();
    return 1;
  }
  switch (c.opt.structure_only ? target::free : check_target(c)) {
    case target::exists:
      say("すでに[%s]が存在しています。\n", c.db_name.c_str());
      return finish(c, 1);
    case target::bad_name:
      say("[%s]が作成できません。\n", c.db_name.c_str());
      return finish(c, 1);
    case target::free: break;
  }
  if (guarded(c, open_dbf, "フィールド名領域をメモリーに確保できません。\n") != 1)
    return finish(c, 1);
  if (c.opt.structure_only) {
    show_structure(c);
    return finish(c, 0);
  }
  if (guarded(c, ask_definitions, "ＺＯＲのフィールド領域をメモリーに確保できません。\n") != 1)
    return finish(c, 1);
  catch_signals();
  if (!fits_database(c) || !create_database(c)) return finish(c, 1);
  enlarge_pool();
  if (guarded(c, convert_records, "レコード領域のメモリーが足りません。\n") != 1) {
    drop_database(c);
    return finish(c, 1);
  }
  bool closed = close_all(c);
  isamexit();
  if (!closed) return 1;
  say("%ldレコードを[%s]のデータとして作成しました。\n", c.added, c.db_name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  conversion c;
  char bad = 0;
  switch (db3_parse_args(argc, argv, c.opt, &bad)) {
    case db3_args::usage:
      usage();
      return 0;
    case db3_args::bad_option:
      if (bad)
        say("未定義オプション:[-%c]\n", bad);
      else
        say("未定義オプション:[-]\n");
      usage();
      return 1;
    case db3_args::too_many_names:
      say("ファイル名は二つまでです。\n");
      usage();
      return 1;
    case db3_args::run: break;
  }
  if (!ask_names(c)) return 1;
  return run(c);
}
