/*
 * Reads the text of a batch format file and builds the text of lists and messages. Two cursors
 * walk the input: bat_reader hands out lines, and bat_records cuts the records after #APPEND from
 * a window that may hold just part of the file. Both hand out views, so the text has to stay in
 * place while these are used. Failures fill a bat_err, which bat_message can turn into text. For
 * lists, bat_read_list collects the settings, bat_compile prepares decoration texts, and
 * bat_put_deco and bat_put_value append to the output.
 */
#include "tools/zorbat/batfile.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/sjis/sjis.h"

namespace {

// Message formats by error number; %s or %d stands for the argument.
struct bat_msg {
  int code;
  const char* text;
};
const bat_msg bat_messages[] = {
    {0, "\n””符号が正しくありません。[%s]\n"},
    {5, "\n[%s]オープンできません。\n"},
    {7, "\n#OPENか、#CREATEが発見できません。\n"},
    {8, "\nファイルの読み込みエラー!![%s]\n"},
    {9, "\nデータベース名[%s]のエラー\n"},
    {10, "\nフィールド名の行数定義のエラー。\n"},
    {12, "\nフィールド名の長さが 0 か 80 以上です。\n"},
    {13, "\nフィールド名に , がありません。\n"},
    {14, "\nフィールド属性は１桁にしてください。\n"},
    {16, "\nフィールド名の行数定義の合計が[32]をこえました。\n"},
    {17, "\nPASS ONEではあったのに、#APPENDがみつからない。\n"},
    {20, "\nフィールド・データの[ \",+改行+\" ]部分が%sりません。\n"},
    {21, "\nＩＳＡＭエラー：登録不可。\n"},
    {22, "\nＩＳＡＭエラー：新規作成不可。\n"},
    {23, "\nメモリーがいっぱいです。\n"},
    {24, "\nこのコマンド[%s]はありません。\n"},
    {25, "\n#APPENDの前に#OPENが必要です。\n"},
    {26, "\nデータベースに異常があります。\n"},
    {27, "\n#INDEXは使用できません。\n"},
    {28, "\n#INDEXを#LISTの前に指定してください。\n"},
    {29, "\nINDEX名に[\"]がついていません。[%s]\n"},
    {30, "\nインデックス[%s]がオープンできません。\n"},
    {31, "\n出力ファイル[%s]がオープンできません。\n"},
    {32, "\nフィールド番号定義エラー\n"},
    {33, "\n出力ファイル名の定義エラー\n"},
    {35, "\n#top,#mid,#left,#fldname,#cr,#dq..の文字列エラー[%s]\n"},
    {36, "\nISAM ERROR が発生しました。\n"},
    {37, "\nファイルの書き込みができません。\n"},
    {38, "\n#APPEND(DATE=<n>) にエラー\n"},
    {39, "\n指定文字列が長すぎます。\n%s\n"},
    {40, "\n登録最大値[ %d ]ﾊﾞｲﾄをこえました。\n"},
    {41, "\nインデックス[%s]作成に失敗しました。\n"},
    {42, "\nフィールド名のＦＥＰ定義にエラーがあります。\n"},
    {43, "\n連番フィールドが複数あります。\n"},
    {45, "\n[%s]以降のコマンドエラーです。\n"},
    {46, "\n[%s]がありません。\n"},
    {47, "\nINDEX名定義が \" で終了していていません。[%s]\n"},
    {48, "\nフィールド名定義が%sりません。\n"},
    {49, "\nフィールド数定義がありません。\n"},
    {50, "\nデータベース名の定義がありません。\n"},
    {51, "\nレコード先頭に \" がありません。\n↓\n%s\n"},
    {52, "\n不定長フィールドに表示行が２行以上指定してください。\n"},
    // Errors of our own. The file is not text:
    {60, "\n書式ﾌｧｲﾙ[%s]はテキストではありません(不正な文字コード)。\n"},
    {61, "\n書式ﾌｧｲﾙ[%s]に UTF-8 でないバイトか Shift-JISで表せない文字があります。\n"},
    // A key longer than the index file takes.
    {62, "\nインデックス[%s]のキーが長すぎます。\n"},
};

}  // namespace

// The argument replaces the two placeholder bytes as text, also for %d: code 40 with "25000" gives
// "[ 25000 ]". Just the first placeholder is filled in, so a message can have no more than one. An
// unknown code gives an empty string.
std::string bat_message(int code, std::string_view arg) {
  for (const bat_msg& m : bat_messages) {
    if (m.code != code) continue;
    std::string out(m.text);
    std::size_t at = out.find('%');
    if (at != std::string::npos && at + 1 < out.size()) out.replace(at, 2, arg);
    return out;
  }
  return {};
}

// The result is false so that a check can record its error and leave in one statement. The
// argument is copied, as callers pass views.
bool bat_fail(bat_err& err, int code, std::string_view arg) {
  err.code = code;
  err.arg.assign(arg);
  return false;
}

bool bat_text_valid(std::string_view s, long* bad_line, std::size_t* whole) {
  long line = 1;
  if (whole) *whole = s.size();
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\n') {
      ++line;
      continue;
    }
    bool ok;
    if (sjis_is_lead(c)) {
      if (whole && i + 1 == s.size()) {
        *whole = i;
        return true;
      }
      ok = i + 1 < s.size() && sjis_is_trail(static_cast<unsigned char>(s[i + 1]));
      ++i;
    } else {
      ok = c != 0 && c != 0x80 && c != 0xA0 && c < 0xFD;
    }
    if (!ok) {
      if (bad_line) *bad_line = line;
      return false;
    }
  }
  return true;
}

// A last line without a line feed still counts, but a final line feed adds no empty line: "a\n\nb"
// and "a\n\nb\n" both give three lines.
bool bat_next_line(bat_reader& r, std::string_view& line) {
  if (r.pos >= r.text.size()) return false;
  std::size_t nl = r.text.find('\n', r.pos);
  std::size_t end = nl == std::string_view::npos ? r.text.size() : nl;
  line = r.text.substr(r.pos, end - r.pos);
  r.pos = nl == std::string_view::npos ? r.text.size() : nl + 1;
  ++r.line_no;
  return true;
}

bool bat_quoted(std::string_view line, std::string_view& value) {
  // The size test keeps a lone quote from serving as both ends. Quotes further inside stay in the
  // value.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return false;
  value = line.substr(1, line.size() - 2);
  return true;
}

bool bat_check_db_name(std::string_view value, bat_err& err) {
  if (value.empty() || value.size() > BAT_MAX_NAME) return bat_fail(err, 9, value);
  return true;
}

bool bat_parse_field_count(std::string_view value, int& count, bat_err& err) {
  long n = text_decimal(text_trim_blanks(value));
  if (n < 1 || n > BAT_MAX_FIELDS) return bat_fail(err, 10);
  count = static_cast<int>(n);
  return true;
}

// st carries what the earlier fields have used up, such as the line total and the serial field, so
// the definitions of one database go through the same st. stored is built again from the parsed
// def, not copied from written.
bool bat_check_field_def(std::string_view written, bat_def_check& st, field_def& def,
                         std::string& stored, bat_err& err) {
  if (written.empty() || written.size() > BAT_MAX_NAME) return bat_fail(err, 12);
  if (!field_def_read(written, def)) return bat_fail(err, 13);
  switch (field_def_admit(st, def, BAT_MAX_TOTAL_LINES, BAT_MAX_TOTAL_LINES)) {
    case field_fault::none: break;
    case field_fault::bad_lines: return bat_fail(err, 10);
    case field_fault::too_many_lines: return bat_fail(err, 16);
    case field_fault::attribute_text: return bat_fail(err, 14);
    case field_fault::second_serial: return bat_fail(err, 43);
    case field_fault::short_variable: return bat_fail(err, 52);
    default: return bat_fail(err, 42);
  }
  stored = field_def_make(def);
  return true;
}

// Order and repeats are kept: "3, 1,3" with 5 fields gives 3, 1, 3. A max_count of 0 sets no
// limit. After a failure out may hold some numbers.
bool bat_parse_numbers(std::string_view value, int field_count, int max_count,
                       std::vector<int>& out) {
  out.clear();
  if (text_trim_blanks(value).empty()) return false;
  std::size_t from = 0;
  while (true) {
    std::size_t comma = value.find(',', from);
    std::string_view item =
        value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    long n = text_decimal(text_trim_blanks(item));
    if (n < 1 || n > field_count) return false;
    out.push_back(static_cast<int>(n));
    if (max_count > 0 && static_cast<int>(out.size()) > max_count) return false;
    if (comma == std::string_view::npos) return true;
    from = comma + 1;
  }
}

// The line has to begin with #APPEND already; on one shorter than that word, substr would throw.
// date_field stays 0 when no date is asked for.
bool bat_parse_append(std::string_view line, int field_count, int& date_field, bat_err& err) {
  date_field = 0;
  std::string_view rest = text_trim_blanks(line.substr(std::strlen("#APPEND")));
  if (rest.empty()) return true;
  if (!sjis_starts_nocase(rest, "(DATE=") || rest.back() != ')') return bat_fail(err, 38);
  // Takes 6 bytes off the front and one off the end: "(DATE=3)" has 8 bytes, so 8 - 7 leaves "3".
  rest = rest.substr(6, rest.size() - 7);
  long n = text_decimal(text_trim_blanks(rest));
  if (n < 1 || n > field_count) return bat_fail(err, 38);
  date_field = static_cast<int>(n);
  return true;
}

// Numbers are padded with blanks, not zeros. tm_year counts from 1900 and tm_mon from 0, so 105
// and 2 come out as " 5/ 3".
std::string bat_date_text(const std::tm& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%2d/%2d/%2d  %2d:%2d:%2d", (t.tm_year + 1900) % 100,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

// ---- records ----

bat_records bat_records_at(std::string_view text, std::size_t pos, int field_count) {
  bat_records rs;
  rs.text = text;
  rs.pos = pos;
  rs.field_count = field_count;
  return rs;
}

namespace {

// The text shown with error 51: the line at pos, at most 200 bytes, cut on
// a character boundary.
std::string_view line_at(std::string_view text, std::size_t pos) {
  std::size_t end = text.find('\n', pos);
  if (end == std::string_view::npos) end = text.size();
  std::size_t n = 0;
  while (pos + n < end && n < 200) n += sjis_char_len(text, pos + n);
  return text.substr(pos, std::min(n, end - pos));
}

// Finds the first record's opening quote: 1, or BAT_NEED_MORE, or -1 with
// error 51 when the text after #APPEND holds no quote at all (an #END line
// alone is no record either).
int find_first_record(bat_records& rs, bat_err& err) {
  // The first line is kept for error 51, because the window it stood in may be gone by the time
  // the search for a quote fails.
  if (!rs.have_first) {
    rs.first_line.assign(line_at(rs.text, rs.pos));
    rs.have_first = true;
  }
  std::size_t q = rs.text.find('"', rs.pos);
  if (q == std::string_view::npos) {
    rs.pos = rs.text.size();  // nothing before the first quote is kept
    if (rs.more) return BAT_NEED_MORE;
    bat_fail(err, 51, rs.first_line);
    return -1;
  }
  rs.started = true;
  rs.pos = q;
  return 1;
}

// Skips the rest of a record's end line; false when its line end is not in
// the text yet (everything up to the end is skipped then).
bool skip_comment(bat_records& rs) {
  std::size_t nl = rs.text.find('\n', rs.pos);
  rs.in_comment = nl == std::string_view::npos && rs.more;
  rs.pos = nl == std::string_view::npos ? rs.text.size() : nl + 1;
  return !rs.in_comment;
}

// The record from rec.start is not complete in the window: it is cut again
// from its start once more text is in, unless it is too long already.
int need_more(bat_records& rs, bat_record& rec, bat_err& err) {
  // Counted from the opening quote: with max_text 100, 106 bytes still ask for more text and 107
  // give error 40.
  std::size_t seen = rs.text.size() - rec.start;
  // A record within max_text ends within 6 bytes after it ("\n#END").
  if (rs.max_text > 0 && seen > rs.max_text + 6) {
    rs.seen = seen;
    bat_fail(err, 40, std::to_string(rs.max_text));
    return -1;
  }
  rs.pos = rec.start;
  return BAT_NEED_MORE;
}

}  // namespace

// Returns 1 with a record in rec, 0 after the #END line, -1 with err set, or BAT_NEED_MORE. In the
// last case rs.pos marks the first byte still needed; what comes before it can be dropped. The
// values are views and rec.start and rec.end are offsets into the present window, so use them
// before it is replaced. With two fields, "a",\n"b"\n#\n gives a and b, rec.end 7 and rs.pos 11.
int bat_next_record(bat_records& rs, bat_record& rec, bat_err& err) {
  rec.values.clear();
  if (rs.finished) return 0;
  if (rs.in_comment && !skip_comment(rs)) return BAT_NEED_MORE;
  if (!rs.started) {
    int r = find_first_record(rs, err);
    if (r != 1) return r;
  }
  std::string_view t = rs.text;
  if (rs.pos >= t.size()) {
    if (rs.more) return BAT_NEED_MORE;
    bat_fail(err, 46, "#END");
    return -1;
  }
  if (t[rs.pos] != '"') {
    bat_fail(err, 51, line_at(t, rs.pos));
    return -1;
  }
  rec.start = rs.pos;
  std::size_t value_start = rs.pos + 1;
  std::size_t scan = value_start;
  while (true) {
    std::size_t q = t.find('"', scan);
    if (q == std::string_view::npos) {
      if (rs.more) return need_more(rs, rec, err);
      rec.values.push_back(t.substr(value_start));
      bat_fail(err, 46, "#END");
      return -1;
    }
    // A separator cut by the window's end is not taken for one here; as no
    // quote follows it in the window, the record is cut again once more
    // text is in.
    std::string_view after = t.substr(q + 1);
    if (after.size() >= 3 && after[0] == ',' && after[1] == '\n' && after[2] == '"') {
      // A separator; beyond the field count it stays inside the last value.
      if (static_cast<int>(rec.values.size()) < rs.field_count - 1) {
        rec.values.push_back(t.substr(value_start, q - value_start));
        value_start = q + 4;
      }
      // Going on after the separator's second quote keeps that quote from being taken for a
      // closing one. With two fields, "a",\n"b",\n"c" leaves b",\n"c as the second value.
      scan = q + 4;
      continue;
    }
    if (after.size() >= 2 && after[0] == '\n' && after[1] == '#') {
      // "#END" on the end line is looked at whole.
      if (rs.more && after.size() < 6) return need_more(rs, rec, err);
      rec.values.push_back(t.substr(value_start, q - value_start));
      rec.end = q;
      break;
    }
    scan = q + 1;
  }
  // The line that ended the record: "#END..." ends the records.
  std::size_t hash = rec.end + 2;
  rs.finished = sjis_starts_nocase(t.substr(hash), "#END");
  // If the line end is not in the window yet, in_comment makes the next call go on skipping. This
  // comes before the field count check, so rs.pos is past the record even when error 20 follows.
  rs.pos = hash;
  (void)skip_comment(rs);
  if (static_cast<int>(rec.values.size()) < rs.field_count) {
    // Completes the sentence of message 20: "あ" says that there is no separator at all, "足" that
    // there are too few.
    bat_fail(err, 20, rec.values.size() == 1 ? "あ" : "足");
    return -1;
  }
  return 1;
}

// ---- list output ----

bat_deco bat_compile(std::string_view text, bool field_names) {
  // Splits a text into literal pieces (kind 0) and letters to be filled in on output: "No.\c\n"
  // gives "No.", c and a line feed. Without field_names \f stays as two characters, like an
  // unknown escape. A backslash cannot be escaped: two of them and an n give one backslash and a
  // line feed.
  bat_deco d;
  auto literal = [&d]() -> std::string& {
    if (d.empty() || d.back().kind != 0) d.push_back({});
    return d.back().text;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two-byte characters are taken first because their second byte can be 0x5C, the backslash, as
    // in 表. Otherwise 表n would be broken up and gain a line feed.
    if (sjis_char_len(text, i) == 2) {
      literal().append(text.substr(i, 2));
      ++i;
      continue;
    }
    char c = text[i];
    char next = i + 1 < text.size() ? text[i + 1] : 0;
    if (c == '\\' && next == 'n') {
      literal() += '\n';
      ++i;
    } else if (c == '\\' && (next == 'c' || next == 'd' || next == 'i' ||
                             (next == 'f' && field_names))) {
      d.push_back({next, {}});
      ++i;
    } else {
      literal() += c;
    }
  }
  return d;
}

void bat_put_deco(std::string& out, const bat_deco& d, long counter, const bat_list_ctx& ctx,
                  std::string_view field_name) {
  for (const bat_piece& p : d) {
    switch (p.kind) {
      case 0: out += p.text; break;
      case 'c': {
        char buf[24];
        // Four digits are the least, not the most: 7 gives 0007, and 12345 stays whole.
        std::snprintf(buf, sizeof buf, "%04ld", counter);
        out += buf;
        break;
      }
      case 'd': out += ctx.db_name; break;
      case 'i': out += ctx.index_name; break;
      case 'f': out += field_name; break;
    }
  }
}

// Breaks up delimiters found inside a value by putting a blank after their line end, so that they
// do not read as the end of a field or record: a",\n"b comes out as a",\n "b. When given, cr
// replaces line feeds and dq the quotes that belong to no delimiter.
void bat_put_value(std::string& out, std::string_view v, const std::string* cr,
                   const std::string* dq) {
  auto line_end = [&]() {
    if (cr) out += *cr;
    else out += '\n';
  };
  bool separator_quote = false;  // the quote at i closes a separator
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (sjis_char_len(v, i) == 2) {
      out.append(v.substr(i, 2));
      ++i;
      continue;
    }
    char c = v[i];
    if (c == '\n') {
      line_end();
      continue;
    }
    if (c != '"') {
      out += c;
      continue;
    }
    // The second quote of a separator is part of it (never the #DQ text),
    // but it may begin the next delimiter, so it is looked at like any other.
    bool kept = separator_quote;
    separator_quote = false;
    std::string_view after = v.substr(i + 1);
    if (after.size() >= 3 && after[0] == ',' && after[1] == '\n' && after[2] == '"') {
      out += "\",";
      line_end();
      out += ' ';
      // Leaves i on the line feed, so the loop goes on with the separator's second quote.
      i += 2;
      separator_quote = true;
    } else if (after.size() >= 2 && after[0] == '\n' && after[1] == '#') {
      out += '"';
      line_end();
      out += ' ';
      i += 1;  // the '#' follows as it is
    } else if (after.size() == 2 && after[0] == ',' && after[1] == '\n') {
      // At the end of the value the quote that follows in the list would
      // make this a separator.
      out += "\",";
      line_end();
      out += ' ';
      break;
    } else if (dq && !kept) {
      out += *dq;
    } else {
      out += '"';
    }
  }
}

namespace {

// One quoted text line of a sub-command, at most limit bytes.
bool read_text(bat_reader& r, std::size_t limit, std::string& out, bat_err& err) {
  std::string_view line, value;
  if (!bat_next_line(r, line)) return bat_fail(err, 8, "05");
  if (!bat_quoted(line, value)) return bat_fail(err, 35, line);
  if (value.size() > limit) return bat_fail(err, 39, value);
  out.assign(value);
  return true;
}

struct bat_sub {
  const char* word;
  std::size_t limit;
};
// The position is the k used by sub_target and read_sub: 0 to 7 take one text each, 8 takes
// several. A change of order here has to be matched in both.
const bat_sub bat_subs[] = {{"#TOP", 160}, {"#SEPA", 160}, {"#LAST", 160}, {"#LEFT", 90},
                            {"#MID", 90},  {"#RIGHT", 90}, {"#CR", 90},   {"#DQ", 90},
                            {"#FLDNAME", 90}};

std::string* sub_target(bat_list& l, int k) {
  std::string* targets[] = {&l.top, &l.sepa, &l.last, &l.left, &l.mid,
                            &l.right, &l.cr, &l.dq};
  return k < 8 ? targets[k] : nullptr;
}

bool read_sub(bat_reader& r, int k, bat_list& out, bat_err& err) {
  // Reads one text line for each entry of fldname, which bat_read_list has sized from names.
  if (k == 8) {
    for (std::string& name : out.fldname)
      if (!read_text(r, bat_subs[k].limit, name, err)) return false;
    return true;
  }
  // An empty text is allowed, so these flags, not the text, tell that the command was given.
  if (k == 6) out.have_cr = true;
  if (k == 7) out.have_dq = true;
  return read_text(r, bat_subs[k].limit, *sub_target(out, k), err);
}

}  // namespace

// Reads the field line and then sub-commands up to #END, leaving r behind that line. top, sepa,
// last and fldname get defaults that a sub-command overwrites. The other members keep what they
// held unless they are read here, so pass a fresh bat_list.
bool bat_read_list(bat_reader& r, int field_count, const std::vector<std::string>& names,
                   bat_list& out, bat_err& err) {
  std::string_view line, value;
  if (!bat_next_line(r, line)) return bat_fail(err, 8, "04");
  if (!bat_quoted(line, value)) return bat_fail(err, 32);
  out.all = sjis_equal_nocase(text_trim_blanks(value), "ALL");
  if (!out.all && !bat_parse_numbers(value, field_count, 0, out.fields)) return bat_fail(err, 32);
  const std::string dashes = std::string(77, '-') + "\n";
  out.top = out.sepa = out.last = dashes;
  out.fldname = names;
  int subs = 0;
  while (true) {
    if (!bat_next_line(r, line)) return bat_fail(err, 8, "05");
    if (text_trim_blanks(line).empty()) continue;
    if (sjis_starts_nocase(line, "#END")) return true;
    int k = -1;
    for (int i = 0; i < static_cast<int>(std::size(bat_subs)); ++i)
      if (sjis_equal_nocase(text_trim_blanks(line), bat_subs[i].word)) k = i;
    if (k < 0) return bat_fail(err, 24, line);
    // Repeated sub-commands count too, and passing the limit is reported as a missing #END.
    if (++subs > BAT_MAX_SUBCOMMANDS) return bat_fail(err, 46, "#END");
    if (!read_sub(r, k, out, err)) return false;
  }
}

// ---- command line ----

bat_action bat_parse_args(int argc, const char* const* argv, bat_options& opt) {
  if (argc < 2 || argc > 4) return bat_action::usage;
  if (std::strchr(argv[1], '?')) return bat_action::usage;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a.size() < 2 || a[0] != '-') {  // a '/' begins a host path
      opt.file.assign(a);
      continue;
    }
    auto has = [&a](char letter) {
      for (char c : a.substr(1))
        if (std::toupper(static_cast<unsigned char>(c)) == letter) return true;
      return false;
    };
    if (has('M')) {
      opt.big = true;
    } else if (has('T')) {
      opt.test = true;
    } else if (has('S')) {
      return bat_action::summary;
    } else if (has('O')) {
      // The search ends inside a, since has('O') found the letter: -o2 gives order 2, while -o
      // alone leaves d at 0 and is refused.
      std::size_t at = 1;
      while (std::toupper(static_cast<unsigned char>(a[at])) != 'O') ++at;
      char d = at + 1 < a.size() ? a[at + 1] : 0;
      if (d < '0' || d > '2') {
        opt.bad.assign(a);
        return bat_action::usage;
      }
      opt.order = d - '0';
    } else {
      opt.bad.assign(a);
      return bat_action::usage;
    }
  }
  return opt.file.empty() ? bat_action::usage : bat_action::run;
}

const char* bat_usage_text() {
  return "使用法：\n   zorbat [-m][-t][-o0/1/2][-?] 書式ﾌｧｲﾙ\n   zorbat [-s] [> ﾍﾙﾌﾟﾌｧｲﾙ]\n\n"
         "   -m: 1ﾚｺｰﾄﾞ32Kまで(省略時25K)\n   -t: ﾃｽﾄのみ､登録しない\n"
         "   -s: 書式ﾌｧｲﾙ概要表示\n   -o: ｿ-ﾄｵﾌﾟｼｮﾝ\n";
}

std::string bat_summary_text() {
  const char* lines[] = {
      "【書式ﾌｧｲﾙ概要】( '/' は改行を示しています。)",
      "#START/",
      "#OPEN/\"ﾌｧｲﾙ名\"/",
      "#CREATE/\"ﾌｧｲﾙ名\"/\"ﾌｨｰﾙﾄﾞ数\"/\"ﾌｨｰﾙﾄﾞ名\"/･･･/",
      "#INDEX/\"ｲﾝﾃﾞｯｸｽ名\"/",
      "#MKINDEX/\"ｲﾝﾃﾞｯｸｽ名\"/\"ﾌｨｰﾙﾄﾞNo[,ﾌｨｰﾙﾄﾞNo･･]\"/",
      "#APPEND/\"ﾌｨｰﾙﾄﾞﾃﾞｰﾀ\",/･･/\"ﾌｨｰﾙﾄﾞﾃﾞｰﾀ\"/#/･･",
      "#LIST/\"出力ﾌｧｲﾙ名\"/\"ﾌｨｰﾙﾄﾞNo[,ﾌｨｰﾙﾄﾞNo･･]\"/",
      "  (LISTｻﾌﾞｺﾏﾝﾄﾞ)",
      "  #TOP/\"ﾓｼﾞﾚﾂ\"/  #SEPA/\"ﾓｼﾞﾚﾂ\"/ #LAST/\"ﾓｼﾞﾚﾂ\"/  #CR/\"ﾓｼﾞﾚﾂ\"",
      "  #LEFT/\"ﾓｼﾞﾚﾂ\"/ #MID/\"ﾓｼﾞﾚﾂ\"/  #RIGHT/\"ﾓｼﾞﾚﾂ\"/ #FLDNAME/\"ﾓｼﾞﾚﾂ\"/･･",
      "#END",
      nullptr,  // the rule line
      "(*1)#APPENDと#LISTの併用はできません。",
      "(*2)#APPEND(DATE=<ﾌｨｰﾙﾄNo>)で、現在の日付を取り込みます。",
      "(*3)\"出力ﾌｧｲﾙ名\"には、\"STDOUT\"が利用できます。",
      "(*4)\"ﾌｨｰﾙﾄﾞNo\"指定には、\"ALL\"が利用できます。",
      "(*5)\"ﾓｼﾞﾚﾂ\"には\\c,\\f,\\n,\\d,\\iの機能文字が利用できます。",
      "[\\n]:改行 [\\f]:ﾌｨｰﾙﾄﾞ名 [\\c]:0001からのｶｳﾝﾀｰ [\\d]:ﾃﾞｰﾀﾍﾞｰｽ名 [\\i]:ｲﾝﾃﾞｯｸｽ名",
  };
  std::string out;
  for (const char* l : lines) {
    // The null entry stands for a line of 69 dashes; it does not end the list.
    out += l ? std::string(l) : std::string(69, '-');
    out += '\n';
  }
  return out;
}
