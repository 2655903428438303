#include "tools/zorbat/load/batload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <new>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"

namespace {

constexpr const char* REV = "\033[7m";
constexpr const char* NORM = "\033[m";
// Pool of the engine: enough buffers (16 MB) to hold the index file of a few
// hundred thousand records keep loading and index building off the disk; the
// buffer size stays the engine's default, which also bounds key lengths.
constexpr int BAT_POOL_BUFFERS = 32768;
constexpr int BAT_POOL_BUFSIZE = 512;
// Record buffer for reading records: the longest record and a NUL.
constexpr int BAT_RECBUF = I_MAX_RECLEN + 1;

// ---- messages on standard error, buffered ----

std::string bat_out;  // host-encoded text not yet written
bool bat_tty = false;

void say_flush() {
  if (!bat_out.empty()) std::fwrite(bat_out.data(), 1, bat_out.size(), stderr);
  bat_out.clear();
  std::fflush(stderr);
}

// The text without its escape sequences and backspaces, for standard error
// when it is not a terminal (a log file reads as plain lines).
std::string plain_text(std::string_view sjis) {
  std::string out;
  for (std::size_t i = 0; i < sjis.size(); ++i) {
    if (sjis[i] == '\b') continue;
    if (sjis[i] == '\033' && i + 1 < sjis.size() && sjis[i + 1] == '[') {
      i += 2;
      while (i < sjis.size() && !(sjis[i] >= 0x40 && sjis[i] <= 0x7E)) ++i;
      continue;
    }
    out += sjis[i];
  }
  return out;
}

void say(std::string_view sjis) {
  std::string plain;
  if (!bat_tty) {
    plain = plain_text(sjis);
    sjis = plain;
  }
  if (has_non_ascii(sjis)) bat_out += sjis_to_host(sjis);
  else bat_out += sjis;
  if (bat_out.size() > 32768) say_flush();
}

std::string num(const char* fmt, long n) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, n);
  return buf;
}

// "[\e[7m text \e[m]" as the messages show names.
std::string shown(std::string_view text) {
  return std::string("[") + REV + " " + std::string(text) + " " + NORM + "]";
}

// One answer from standard input: its first character, or EOF at the end.
// The rest of the line is read too, so that each question takes one line.
int ask() {
  say_flush();
  int first = std::getchar();
  int c = first;
  while (c != EOF && c != '\n') c = std::getchar();
  return first;
}

// A line from standard input of at most max bytes (the rest is dropped).
std::string ask_line(std::size_t max) {
  say_flush();
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF && c != '\n')
    if (line.size() < max) line += static_cast<char>(c);
  return line;
}

struct bat_state {
  const bat_options* opt = nullptr;
  // The definition file, read in pieces. text holds the commands whole (up
  // to the #APPEND line, or the whole file when it has none); while records
  // are cut it is the window of text not yet cut.
  text_file file;
  std::string text;          // Shift-JIS
  std::size_t checked = 0;   // text[0..checked) has passed bat_text_valid
  long checked_lines = 0;    // line ends in the text checked so far, cut or not
  std::string head;          // the commands, kept for the second pass
  bool keep_all = false;     // not a regular file (a pipe): read once, kept whole
  bat_reader rd;
  Cmp_Fn cmp = nullptr;
  Db_Obj* db = nullptr;
  std::string db_name;  // as written in the file
  int field_count = 0;
  std::vector<std::string> defs;  // stored field definitions
  std::vector<field_def> fields;
  Index_Obj* index = nullptr;
  std::string index_name;
  bool index_used = false;  // #INDEX was given
  bool append_hint = false;
  int list_fd = -1;
};

bool fail(bat_err& err, int code, std::string_view arg = {}) { return bat_fail(err, code, arg); }

void say_isam_error() { say(std::string(isammsg(isam_errno)) + "\n"); }

// ---- the definition file ----

std::string file_line(const bat_state& st, long line) { return st.opt->file + ":" + std::to_string(line); }

// Reads the next piece of the definition file behind text and checks it
// (errors 61: not the file's encoding, 60: not text, 8: a read error).
bool read_piece(bat_state& st, bat_err& err) {
  text_status s = text_read(st.file, st.text);
  if (s == text_status::bad_char) return fail(err, 61, file_line(st, st.file.dec.bad.line));
  if (s != text_status::ok) return fail(err, 8, st.opt->file);
  std::string_view fresh = std::string_view(st.text).substr(st.checked);
  long bad_line = 0;
  std::size_t whole = fresh.size();
  if (!bat_text_valid(fresh, &bad_line, st.file.at_end ? nullptr : &whole))
    return fail(err, 60, file_line(st, st.checked_lines + bad_line));
  st.checked_lines += static_cast<long>(std::count(fresh.begin(), fresh.begin() + whole, '\n'));
  st.checked += whole;
  return true;
}

// Reads the file up to the end of its first line beginning with "#APPEND"
// after "#START", or to its end: the commands, which are read as lines.
bool load_commands(bat_state& st, bat_err& err) {
  if (text_open(st.file, st.opt->file.c_str()) != text_status::ok) return fail(err, 5, st.opt->file);
  struct stat info{};
  st.keep_all = ::fstat(st.file.fd, &info) != 0 || !S_ISREG(info.st_mode);
  std::size_t line_start = 0;
  bool started = false;
  while (true) {
    std::size_t nl;
    while ((nl = st.text.find('\n', line_start)) != std::string::npos) {
      std::string_view line = std::string_view(st.text).substr(line_start, nl - line_start);
      line_start = nl + 1;
      if (started && sjis_starts_nocase(line, "#APPEND")) break;
      started = started || sjis_equal_nocase(line, "#START");
    }
    if (nl != std::string::npos || st.file.at_end) break;
    if (!read_piece(st, err)) return false;
  }
  st.rd = bat_reader{st.text, 0, 0};
  return true;
}

// Reads the file again for the second pass up to where its records begin;
// error 17 when that is no longer the text the first pass read. A pipe
// cannot be read again: its text was kept whole by the first pass.
bool reopen_for_records(bat_state& st, bat_err& err) {
  if (st.keep_all) return true;  // the whole text is still there
  text_close(st.file);
  st.text.clear();
  st.checked = 0;
  st.checked_lines = 0;
  if (text_open(st.file, st.opt->file.c_str()) != text_status::ok) return fail(err, 5, st.opt->file);
  while (st.text.size() < st.head.size() && !st.file.at_end)
    if (!read_piece(st, err)) return false;
  if (st.text.compare(0, st.head.size(), st.head) != 0) return fail(err, 17);
  return true;
}

// ---- the opening commands ----

bool read_db_name(bat_state& st, const char* quote_place, bat_err& err) {
  std::string_view line, value;
  if (!bat_next_line(st.rd, line)) return fail(err, 50);
  if (!bat_quoted(line, value)) return fail(err, 0, quote_place ? quote_place : line);
  if (!bat_check_db_name(value, err)) return false;
  st.db_name.assign(value);
  return true;
}

// Asks before a database of that name is made again; false when declined.
bool may_replace(bat_state& st) {
  char path[I_NAME_BUF];
  bool exists = I_mkdata_filename(st.db_name.c_str(), path, sizeof path) && dos_exists(path);
  if (Db_Obj* old = iopen_db(st.db_name.c_str(), st.cmp, I_OPEN_READ)) {
    exists = true;
    (void)iclose_db(old);
  }
  if (!exists) return true;
  say("             【注意】 ↑同じデータベース名があります。\n");
  say("続行しますか? [Y/N]");
  int c = ask();
  return c == 'y' || c == 'Y';
}

bool read_field_defs(bat_state& st, bat_err& err) {
  std::string_view line, value;
  if (!bat_next_line(st.rd, line)) return fail(err, 49);
  if (!bat_quoted(line, value)) return fail(err, 0, line);
  if (!bat_parse_field_count(value, st.field_count, err)) return false;
  say("フィールド数を" + shown(std::to_string(st.field_count)) + "とします。\n");
  bat_def_check check;
  for (int i = 0; i < st.field_count; ++i) {
    if (!bat_next_line(st.rd, line)) return fail(err, 48, i == 0 ? "あ" : "足");
    if (!bat_quoted(line, value)) return fail(err, 0, line);
    field_def def;
    std::string stored;
    if (!bat_check_field_def(value, check, def, stored, err)) return false;
    say(std::to_string(i + 1) + "つめのフィールド名を" + shown(value) + "とします。\n");
    st.defs.push_back(stored);
    st.fields.push_back(def);
  }
  return true;
}

// True when nothing after the current line of the batch file changes the
// database (no #APPEND, no #MKINDEX).
bool only_lists(const bat_state& st) {
  bat_reader rd = st.rd;
  std::string_view line;
  while (bat_next_line(rd, line))
    if (sjis_starts_nocase(line, "#APPEND") || sjis_equal_nocase(line, "#MKINDEX")) return false;
  return true;
}

bool do_create(bat_state& st, bat_err& err) {
  say("\n新規データベース作成をします。\n");
  if (!read_db_name(st, nullptr, err)) return false;
  say("新規データベース名を" + shown(st.db_name) + "とします。\n");
  if (!may_replace(st)) return fail(err, -2);
  if (!read_field_defs(st, err)) return false;
  std::vector<const char*> names;
  for (const std::string& d : st.defs) names.push_back(d.c_str());
  names.push_back(nullptr);
  st.db = icreate_db(st.db_name.c_str(), 512, names.data(), st.cmp);
  if (!st.db) {
    say_isam_error();
    if (isam_errno == I_ERR_DB_IN_USE) say(std::string(I_IN_USE_NOTE) + "\n");
    return fail(err, 22);
  }
  say("\n新規データベース作成を終了しました。\n");
  say("これからインデックスを作成します。\n[ﾘﾀｰﾝ･ｷｰ]\n");
  (void)ask();
  return true;
}

bool do_open(bat_state& st, bat_err& err) {
  if (!read_db_name(st, "OPENのつぎ", err)) return false;
  say("データベース" + shown(st.db_name) + "をオープンします。\n");
  // A batch that only lists opens the database for reading: other
  // readers may have it open at the same time.
  st.db = iopen_db(st.db_name.c_str(), st.cmp, only_lists(st) ? I_OPEN_READ : I_OPEN_WRITE);
  if (!st.db && isam_errno == I_ERR_DB_IN_USE) say(std::string(I_IN_USE_NOTE) + "\n");
  if (!st.db) return fail(err, 5, st.db_name);
  if (isam_errno != 0) {
    // The data file opened but its index file did not: records can still
    // be added and listed in file order; the indexes must be rebuilt.
    say("【注意】 インデックスファイルを開けません: ");
    say_isam_error();
  }
  st.field_count = igetfldcount(st.db);
  char** names = igetfldnames(st.db);
  if (st.field_count < 1 || names == I_BAD_NAMES) return fail(err, 26);
  say("フィールドは下記のとおり" + shown(std::to_string(st.field_count)) + "あります。\n");
  for (int i = 0; i < st.field_count; ++i) {
    field_def def;
    if (!names[i] || !field_def_parse(names[i], def)) return fail(err, 26);
    st.defs.emplace_back(names[i]);
    st.fields.push_back(def);
    say("(" + std::to_string(i + 1) + ")" + names[i] + "\n\t固有ﾗｲﾝ数=<" +
        std::to_string(def.lines) + "> \n");
  }
  say("データをチェックします。[ﾘﾀｰﾝ･ｷｰ]\n");
  (void)ask();
  return true;
}

// ---- index commands ----

// An index name line: errors 29 (no opening quote) and 47 (no closing one).
bool read_index_name(bat_state& st, std::string_view line, std::string& name, bat_err& err) {
  if (line.empty() || line.front() != '"') return fail(err, 29, line);
  std::string_view value;
  if (!bat_quoted(line, value)) return fail(err, 47, line);
  name.assign(value);
  return true;
}

void show_progress(std::int32_t n) {
  if (bat_tty && n % 1000 == 0) say(num("%8ld\b\b\b\b\b\b\b\b", n));
}

bool do_mkindex(bat_state& st, bat_err& err) {
  std::string_view line, value;
  std::string name;
  if (!bat_next_line(st.rd, line)) return fail(err, 46, "インデックス名");
  if (!read_index_name(st, line, name, err)) return false;
  if (!bat_next_line(st.rd, line) || line.empty() || line.front() != '"')
    return fail(err, 46, "インデックス番号の定義");
  std::vector<int> keys;
  if (!bat_quoted(line, value) || !bat_parse_numbers(value, st.field_count, BAT_MAX_KEYS, keys))
    return fail(err, 32);
  std::vector<const char*> key_names;
  for (int k : keys) {
    say(std::string("[ｷｰﾌｨｰﾙﾄﾞ:") + REV + " " + st.defs[k - 1] + " " + NORM + "]\n");
    key_names.push_back(st.defs[k - 1].c_str());
  }
  key_names.push_back(nullptr);
  std::vector<char> buf(BAT_RECBUF);
  iprogress(show_progress);
  int r = imkindex(st.db, name.c_str(), key_names.data(), buf.data(), BAT_RECBUF, st.cmp);
  iprogress(nullptr);
  if (r == 1 && icommit_db(st.db) != 1) r = -1;
  if (r != 1) {
    say_isam_error();
    return fail(err, 41, name);
  }
  st.index = ihandle(st.db, name.c_str());
  if (!st.index) return fail(err, 41, name);
  st.index_name = name;
  say("インデックス" + shown(name) + "を作成しました。\n");
  say("[ﾘﾀｰﾝ･ｷｰ]\n");
  (void)ask();
  if (st.rd.pos >= st.rd.text.size()) return fail(err, 45, "#MKINDEX");
  return true;
}

bool do_index(bat_state& st, bat_err& err) {
  std::string_view line;
  std::string name;
  if (!bat_next_line(st.rd, line)) return fail(err, 8, "02");
  if (!read_index_name(st, line, name, err)) return false;
  st.index = ihandle(st.db, name.c_str());
  if (!st.index) return fail(err, 30, name);
  st.index_name = name;
  st.index_used = true;
  say(std::string("\nインデックス[") + REV + " " + name + NORM + "]をオープンしました。\n");
  return true;
}

// ---- appending ----

struct bat_pass {
  int number = 1;
  std::size_t start = 0;  // text offset after the #APPEND line
  int date_field = 0;
  long count = 0;         // records done
  double last_draw = 0;   // seconds, monotonic
  bool drawn = false;     // the progress of the last record is on the screen
  std::vector<long> lens;  // field lengths of the last record checked
  // Key fields of every index (field numbers from 0) and the key limit.
  std::vector<std::pair<std::string, std::vector<int>>> keys;
  std::size_t key_limit = 0;
};

long record_limit(const bat_state& st) { return st.opt->big ? BAT_RECORD_LIMIT_M : BAT_RECORD_LIMIT; }

// Offers the values found so far of a broken record: into a file named on
// standard input, or on the screen.
void offer_record(const bat_record& rec) {
  say("エラーレコード部分を出力します[ﾘﾀｰﾝのみは画面出力]:");
  std::string name = host_to_sjis(ask_line(79));
  std::string text;
  for (std::size_t i = 0; i < rec.values.size(); ++i)
    text += "[ﾌｨｰﾙﾄﾞ" + std::to_string(i + 1) + "]\n" + std::string(rec.values[i]) + "\n";
  int fd = name.empty() ? -1 : dos_create(name.c_str());
  if (fd >= 0) {
    int w = dos_write_text(fd, text);
    if (dos_close(fd) == 1 && w == 1) return;
  }
  say("\n" + text);
  (void)ask();
}

// Progress is drawn on a terminal only, at most ten times a second (and
// for the first record); the last state is drawn once the pass ends.
bool draw_due(bat_pass& p) {
  if (!bat_tty) return false;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  double now = static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
  if (p.count > 1 && now - p.last_draw < 0.1) return false;
  p.last_draw = now;
  return true;
}

// The field lengths of the last record, fields 0..last, at screen row 4:
// in full for the first record (and off a terminal), else the numbers only.
std::string field_lines(const bat_state& st, const bat_pass& p, std::size_t last) {
  std::string out = "\033[4;0H";
  for (std::size_t i = 0; i <= last && i < p.lens.size(); ++i) {
    const field_def& f = st.fields[i];
    if (p.count == 1 || !bat_tty) {
      out += num("(%2ld)", static_cast<long>(i) + 1) +
             ((f.attribute & FIELD_VARIABLE) ? "不定長" : "固定長") + " " + num("%6ld", p.lens[i]) +
             " ﾊﾞｲﾄ\n";
    } else {
      out += "\033[11C" + num("%6ld", p.lens[i]) + "\n";
    }
  }
  return out;
}

void draw_check(const bat_state& st, const bat_pass& p) {
  say(field_lines(st, p, p.lens.size()) + num("ﾁｪｯｸ[%5ld]レコード目終了\n", p.count));
}

// The field lengths of a record, and the size check of the fixed-length
// fields (error 44).
bool check_fields(bat_state& st, bat_pass& p, const bat_record& rec, bat_err& err) {
  p.lens.clear();
  for (int i = 0; i < st.field_count; ++i) {
    const field_def& f = st.fields[i];
    long len = static_cast<long>(rec.values[i].size());
    long max = f.lines * BAT_DEF_WIDTH - 1;
    p.lens.push_back(len);
    if ((f.attribute & FIELD_VARIABLE) || len <= max) continue;
    say(field_lines(st, p, static_cast<std::size_t>(i)));
    say("【ｴﾗｰ!】　　　 ↑フィールド許容サイズをこえています[max=" + std::to_string(max) + "]ﾊﾞｲﾄ\n");
    say("レコードセパレーター # が抜けている可能性もあります。\n");
    say(num("[%5ld]レコード目", p.count) + num("  固定長定義行数=[%ld]\n", f.lines));
    offer_record(rec);
    return fail(err, 44);
  }
  p.drawn = draw_due(p);
  if (p.drawn) draw_check(st, p);
  return true;
}

// The values of a record as they are stored: with the date option its field
// holds the date text (of the same length in both passes).
std::vector<std::string_view> stored_values(const bat_pass& p, const bat_record& rec,
                                            const std::string& date) {
  std::vector<std::string_view> v(rec.values.begin(), rec.values.end());
  if (p.date_field > 0) v[p.date_field - 1] = date;
  return v;
}

// Keys longer than the engine takes would fail in pass 2, after records were
// added: they are refused here (error 62).
bool check_keys(bat_pass& p, const bat_record& rec, const std::vector<std::string_view>& values,
                bat_err& err) {
  for (const auto& [name, fields] : p.keys) {
    std::size_t len = 1;
    for (int f : fields) len += values[f].size() + 1;
    if (len <= p.key_limit) continue;
    say(num("\n[%5ld]レコード目", p.count) + num(" ｷｰ長=[%ld]", static_cast<long>(len)) +
        num(" 最大=[%ld]ﾊﾞｲﾄ\n", static_cast<long>(p.key_limit)));
    offer_record(rec);
    return fail(err, 62, name);
  }
  return true;
}

// The record text within the limit, and the record as stored (every value
// and its end byte, the date in its field) within what the engine takes.
bool check_size(bat_state& st, const bat_record& rec, const std::vector<std::string_view>& values,
                bat_err& err) {
  long limit = record_limit(st);
  long size = static_cast<long>(rec.text_length());
  if (size <= limit) {
    size = 0;
    for (std::string_view v : values) size += static_cast<long>(v.size()) + 1;
    if (size <= I_MAX_RECLEN) return true;
    limit = I_MAX_RECLEN;
  }
  say(num("\nﾃﾞｰﾀｻｲｽﾞ= [ %ld ]ﾊﾞｲﾄ", size));
  offer_record(rec);
  return fail(err, 40, std::to_string(limit));
}

bool check_record(bat_state& st, bat_pass& p, const bat_record& rec, const std::string& date,
                  bat_err& err) {
  std::vector<std::string_view> values = stored_values(p, rec, date);
  return check_size(st, rec, values, err) && check_fields(st, p, rec, err) &&
         check_keys(p, rec, values, err);
}

bool add_record(bat_state& st, bat_pass& p, const bat_record& rec, const std::string& date,
                std::string& bytes, std::vector<const char*>& ptrs, bat_err& err) {
  bytes.clear();
  std::vector<std::size_t> at;
  for (std::string_view v : stored_values(p, rec, date)) {
    at.push_back(bytes.size());
    bytes += v;
    bytes += '\0';
  }
  ptrs.clear();
  for (std::size_t a : at) ptrs.push_back(bytes.data() + a);
  if (iaddrec(st.db, nullptr, ptrs.data(), static_cast<int>(ptrs.size())) != 1) {
    say("\n");
    say_isam_error();
    say(num("\n[%5ld]レコード目で中断しました。", p.count));
    // A failed write or sync (7) rolls back everything since the last
    // commit; any other failure refuses this record alone.
    say(isam_errno == I_ERR_IO ? std::string("この追加で登録したレコードはすべて取り消しました。\n")
                               : "それより前の " + std::to_string(p.count - 1) + " レコードは登録済みです。\n");
    // Keys are made and checked before the record is written; an index
    // that fails after that leaves the record without all its keys.
    if (isam_errno == I_ERR_BTREE)
      say("このレコードはデータファイルに登録されましたが、インデックスが不完全です。"
          "インデックスを作り直してください。\n");
    return fail(err, 21);
  }
  p.drawn = draw_due(p);
  if (p.drawn && p.count == 1) say("追加[    1]レコード目終了" + std::string(20, '\b'));
  else if (p.drawn) say(num("%5ld\b\b\b\b\b", p.count));
  return true;
}

// The final state of a pass: on a terminal the last record's progress when
// it was not drawn; elsewhere one line for the whole pass.
void end_progress(const bat_state& st, const bat_pass& p) {
  if (p.count == 0 || (bat_tty && p.drawn)) return;
  if (p.number == 1) {
    if (bat_tty) draw_check(st, p);
    else say(num("ﾁｪｯｸ[%5ld]レコード目終了\n", p.count));
  } else {
    if (bat_tty) say(num("%5ld\b\b\b\b\b", p.count));
    else say(num("追加[%5ld]レコード目終了\n", p.count));
  }
}

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return bat_date_text(tm);
}

// Drops the text cut so far and reads the next piece of the file behind
// what is left.
bool read_more(bat_state& st, bat_records& rs, bat_err& err) {
  std::size_t drop = st.keep_all ? 0 : std::min(rs.pos, st.checked);
  st.text.erase(0, drop);
  st.checked -= drop;
  rs.pos -= drop;
  if (!read_piece(st, err)) return false;
  rs.text = st.text;
  rs.more = !st.file.at_end;
  return true;
}

// A record that failed its cut: what was found of it is offered (errors 20
// and 40), and the error stays.
bool broken_record(bat_pass& p, const bat_records& rs, const bat_record& rec, bat_err& err) {
  if (err.code == 20) {
    ++p.count;
    say("\n先頭部分＝[ " + std::string(rec.values.empty() ? "" : rec.values[0]) + " ]\n");
  } else if (err.code == 40) {
    ++p.count;
    say(num("\nﾃﾞｰﾀｻｲｽﾞ= [ %ld ]ﾊﾞｲﾄ以上", static_cast<long>(rs.seen)));
  } else {
    return false;
  }
  bat_err kept = err;
  offer_record(rec);
  err = kept;
  return false;
}

bool run_pass(bat_state& st, bat_pass& p, bat_err& err) {
  if (p.number == 1 && bat_tty) {
    say("\033[2J\033[0;0H");
    say(bat_title());
  }
  say(num("\n\033[7m== PASS %ld ==\033[m データの", p.number) +
      (p.number == 1 ? "チェック" : "追加") + "をします。" +
      (st.opt->test ? "[テストモード]" : "") + "\n");
  std::string date = p.date_field ? now_text() : std::string();
  std::string bytes;
  std::vector<const char*> ptrs;
  bat_records rs = bat_records_at(st.text, p.start, st.field_count);
  rs.more = !st.file.at_end;
  rs.max_text = static_cast<std::size_t>(record_limit(st));
  bat_record rec;
  p.count = 0;
  p.drawn = false;
  int r;
  while ((r = bat_next_record(rs, rec, err)) != 0) {
    if (r == BAT_NEED_MORE) {
      if (!read_more(st, rs, err)) return false;
      continue;
    }
    if (r != 1) return broken_record(p, rs, rec, err);
    ++p.count;
    bool ok = p.number == 1 ? check_record(st, p, rec, date, err)
                            : add_record(st, p, rec, date, bytes, ptrs, err);
    if (!ok) return false;
  }
  end_progress(st, p);
  return true;
}

// Key fields of every index, for the key-length check of pass 1.
void collect_keys(bat_state& st, bat_pass& p) {
  p.key_limit = static_cast<std::size_t>(cbbufsize() > 28 ? cbbufsize() - 28 : 0);
  for (const auto& ix : st.db->index_list)
    if (ix->index_nbr != 0) p.keys.emplace_back(ix->index_name, ix->field_nbrs);
}

bool do_append(bat_state& st, std::string_view line, bat_err& err) {
  if (st.index_used) return fail(err, 27);
  bat_pass p;
  if (!bat_parse_append(line, st.field_count, p.date_field, err)) return false;
  // From here on text is the window of the records; the command reader
  // (st.rd) is not used again.
  p.start = st.rd.pos;
  st.head.assign(st.text, 0, p.start);
  collect_keys(st, p);
  if (!run_pass(st, p, err)) return false;
  if (st.opt->test) {
    say("\n\033[7m== PASS 1 ==\033[m テスト終了しました。OKです。\n");
    return true;
  }
  p.number = 2;
  if (!reopen_for_records(st, err) || !run_pass(st, p, err)) return false;
  // One commit for the whole load, as a database's own import does: after
  // a crash or a failure the database is as it was before, so the same
  // batch file can simply be run again without adding anything twice.
  if (icommit_db(st.db) != 1) {
    say("\n");
    say_isam_error();
    say("\n追加したレコードはすべて取り消しました。\n");
    return fail(err, 21);
  }
  say("\n\nデータ追加を終了しました。\n");
  return true;
}

// ---- listing ----

bool warned_lossy = false;

// Writes the Shift-JIS text to the list output in the host's encoding.
bool list_write(int fd, std::string& out) {
  std::string bytes;
  if (host_charset() == text_charset::utf8 && !sjis_to_utf8_strict(out, bytes)) {
    bytes = sjis_to_utf8(out);
    if (!warned_lossy) {
      warned_lossy = true;
      say("\n【注意】 UTF-8で表せない文字を〓で出力しました"
          "(ZOR_CHARSET=SJIS なら元のまま出力します)。\n");
    }
  } else if (host_charset() != text_charset::utf8) {
    bytes.swap(out);
  }
  out.clear();
  return dos_write(fd, bytes.data(), bytes.size()) == static_cast<long>(bytes.size());
}

bool open_list_output(bat_state& st, bat_err& err) {
  say("\nリスト出力を開始します。\n");
  std::string_view line, value;
  if (!bat_next_line(st.rd, line)) return fail(err, 8, "03");
  if (line.empty() || line.front() != '"') return fail(err, 33);
  if (!bat_quoted(line, value)) return fail(err, 47, line);
  if (sjis_equal_nocase(value, "STDOUT")) {
    st.list_fd = STDOUT_FILENO;
  } else {
    std::string name(value);
    st.list_fd = dos_create(name.c_str());
    if (st.list_fd < 0) return fail(err, 31, value);
  }
  say("出力ファイルは" + shown(value) + "です。\n");
  return true;
}

struct bat_decos {
  bat_deco top, sepa, last, left, mid, right, cr, dq;
};

void put_record(bat_state& st, const bat_list& l, const bat_decos& d, long n, char** fields,
                std::string& out) {
  bat_list_ctx ctx{st.db_name, st.index_name};
  std::string cr_text, dq_text;
  bat_put_deco(cr_text, d.cr, n, ctx);
  bat_put_deco(dq_text, d.dq, n, ctx);
  const std::string* cr = l.have_cr ? &cr_text : nullptr;
  const std::string* dq = l.have_dq ? &dq_text : nullptr;
  int listed = l.all ? st.field_count : static_cast<int>(l.fields.size());
  for (int k = 0; k < listed; ++k) {
    int f = l.all ? k : l.fields[k] - 1;
    bat_put_deco(out, k == 0 ? d.left : d.mid, n, ctx, l.fldname[f]);
    if (fields[f]) bat_put_value(out, fields[f], cr, dq);
  }
  bat_put_deco(out, d.right, n, ctx);
}

bool list_records(bat_state& st, const bat_list& l, bat_err& err) {
  bat_decos d{bat_compile(l.top, false),  bat_compile(l.sepa, false), bat_compile(l.last, false),
              bat_compile(l.left, true),  bat_compile(l.mid, true),   bat_compile(l.right, false),
              bat_compile(l.cr, false),   bat_compile(l.dq, false)};
  bat_list_ctx ctx{st.db_name, st.index_name};
  std::string out;
  bat_put_deco(out, d.top, 1, ctx);
  std::vector<char> buf;
  std::vector<char*> fields(st.field_count + 1);
  long n = 0;
  int r = ifindhead(st.db, st.index);
  while (r == 1) {
    ++n;
    if (n > 1) bat_put_deco(out, d.sepa, n, ctx);
    int len = 0;
    if (igetreclen(st.db, st.index, &len) != 1 || len < 0) return fail(err, 36);
    buf.resize(static_cast<std::size_t>(len) + 1);
    if (igetrec(st.db, st.index, fields.data(), buf.data(), len + 1) != 1) return fail(err, 36);
    put_record(st, l, d, n, fields.data(), out);
    if (out.size() > 65536 && !list_write(st.list_fd, out)) return fail(err, 37);
    r = ifindnext(st.db, st.index);
  }
  if (r != -3) return fail(err, 36);
  bat_put_deco(out, d.last, n + 1, ctx);
  if (!list_write(st.list_fd, out)) return fail(err, 37);
  return true;
}

bool do_list(bat_state& st, bat_err& err) {
  if (!st.index_used) return fail(err, 28);
  if (!open_list_output(st, err)) return false;
  std::vector<std::string> tags;
  for (const field_def& f : st.fields) tags.push_back(f.name);
  bat_list l;
  if (!bat_read_list(st.rd, st.field_count, tags, l, err)) return false;
  return list_records(st, l, err);
}

// ---- the file ----

bool find_start(bat_state& st, bat_err& err) {
  std::string_view line;
  do {
    if (!bat_next_line(st.rd, line)) return fail(err, 46, "#START");
  } while (!sjis_equal_nocase(line, "#START"));
  do {
    if (!bat_next_line(st.rd, line)) return fail(err, 46, "#START以降の定義");
  } while (line.empty());
  if (line.front() != '#') return fail(err, 7);
  if (sjis_equal_nocase(line, "#CREATE")) {
    if (!do_create(st, err)) return false;
    std::size_t pos = st.rd.pos;
    std::string_view next;
    st.append_hint = !bat_next_line(st.rd, next) || !sjis_starts_nocase(next, "#APPEND");
    st.rd.pos = pos;
    return true;
  }
  if (sjis_equal_nocase(line, "#OPEN")) return do_open(st, err);
  return fail(err, 24, line.substr(1));
}

// The commands after the opening one, up to the end of the run.
bool run_commands(bat_state& st, bat_err& err) {
  std::string_view line;
  while (true) {
    if (!bat_next_line(st.rd, line)) return fail(err, 8, "01");
    if (line.empty()) continue;
    bool ok;
    if (sjis_equal_nocase(line, "#MKINDEX")) ok = do_mkindex(st, err);
    else if (sjis_equal_nocase(line, "#INDEX")) ok = do_index(st, err);
    else if (sjis_starts_nocase(line, "#APPEND")) return do_append(st, line, err);
    else if (sjis_equal_nocase(line, "#LIST")) return do_list(st, err);
    else if (sjis_starts_nocase(line, "#END")) return true;
    else {
      if (st.append_hint) say("\n↓ #APPEND の欠落??");
      return fail(err, 24, line);
    }
    if (!ok) return false;
  }
}

void say_options(const bat_options& o) {
  if (o.big) say(std::string("1 ﾚｺｰﾄﾞ ") + REV + " 32K 制限 " + NORM + "とします。\n");
  if (o.test) say("テストモードで実行します。登録はしません。\n");
  if (o.order == 0) say("ソート・オプション：英字大文字・小文字を区別しません。\n");
  if (o.order == 1) say("ソート・オプション：\n");
  if (o.order == 2) say("ソート・オプション：逆順ソートで英字大文字・小文字を区別\n");
}

Cmp_Fn order_fn(int order) {
  if (order == 1) return pure_cbkeycmp;
  if (order == 2) return rev_alpha;
  return nullptr;
}

bool run_file(bat_state& st, bat_err& err) {
  if (!load_commands(st, err)) return false;
  if (!find_start(st, err)) return false;
  return run_commands(st, err);
}

// Closes the database; false when that failed.
bool close_db(bat_state& st) {
  bool ok = true;
  if (st.db && iclose_db(st.db) != 1) {
    say_isam_error();
    ok = false;
  }
  st.db = nullptr;
  return ok;
}

}  // namespace

const char* bat_title() { return "ZorBAT Ver1.08.........1994.9.1\n"; }

int bat_run(const bat_options& opt) {
  bat_tty = ::isatty(STDERR_FILENO) == 1;
  say_options(opt);
  bat_state st;
  st.opt = &opt;
  st.cmp = order_fn(opt.order);
  bat_err err;
  bool ok;
  try {
    if (isaminit(opt.pool_buffers > 0 ? opt.pool_buffers : BAT_POOL_BUFFERS, BAT_POOL_BUFSIZE) != 1) {
      say_isam_error();
      return 1;
    }
    ok = run_file(st, err);
  } catch (const std::bad_alloc&) {
    ok = fail(err, 23);
  }
  // Output files are closed before the message, so that it reports a
  // state that is on the disk.
  if (st.list_fd >= 0 && st.list_fd != STDOUT_FILENO && dos_close(st.list_fd) != 1 && ok)
    ok = fail(err, 37);
  st.list_fd = -1;
  text_close(st.file);
  bool closed = close_db(st);
  if (!ok) {
    if (err.code >= 0) say(bat_message(err.code, err.arg));
    say_flush();
    return 1;
  }
  say("\nZorBAT..終了\n");
  say_flush();
  return closed ? 0 : 1;
}
