/*
 * Turns command-line words and ZOR.DEF lines into fields of one mk_settings, and builds the texts
 * for errors and help. Both sources go through mk_evaluate, which sorts a word by how it starts
 * and passes switches, colours and one-letter keys to a routine each. The result code says what
 * the word was; the caller decides whether to refuse it. Defaults are set first, because they
 * replace the whole struct, and a later word overrides an earlier one.
 */
#include "tools/zormake/settings.h"

#include <cstdlib>

#include "platform/sjis/sjis.h"

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

mk_eval_result eval_switch(std::string_view arg, mk_settings& s) {
  if (arg.size() < 2) return MK_EVAL_UNKNOWN;
  // Tested before the switch, where the second "-" would make it an unknown switch.
  if (arg == "--help") return MK_EVAL_HELP;
  // Only the character after the dash or slash counts: "-j" and "-j31" both choose machine 2.
  switch (upper(arg[1])) {
    case '9': s.machine = 1; break;
    case 'J': s.machine = 2; break;
    case 'N': s.machine = 0; break;
    case 'T': s.roll_change = true; break;
    case 'W': s.width = 140; break;
    case '?': return MK_EVAL_HELP;
    default: return MK_EVAL_UNKNOWN;  // a switch of the main program, or a mistake
  }
  return MK_EVAL_OK;
}

mk_eval_result eval_colour(std::string_view arg, std::size_t eq, mk_settings& s) {
  long n = std::atol(std::string(arg.substr(0, eq)).c_str());
  // Higher numbers count as taken but store nothing, which also keeps the index inside tags[22].
  if (n < 0 || n > 21) return MK_EVAL_OK;
  std::string_view value = arg.substr(eq + 1);
  if (value.size() > (n <= 12 ? 56u : 9u)) return MK_EVAL_BAD_PARAM;
  s.tags[n] = std::string(value);
  return MK_EVAL_OK;
}

mk_eval_result eval_key(char key, std::string_view value, mk_settings& s) {
  // atol gives 0 for text without leading digits, so "V=abc" fails the range test like any value
  // that is too low.
  long n = std::atol(std::string(value).c_str());
  if (key == 'V') {
    if (n <= 17 || n > 36) return MK_EVAL_BAD_VALUE;
    s.height = static_cast<int>(n);
    s.height_given = true;
    return MK_EVAL_OK;
  }
  if (key == 'W') {
    if (n <= 69 || n > 140) return MK_EVAL_BAD_VALUE;
    s.width = static_cast<int>(n);
    return MK_EVAL_OK;
  }
  return MK_EVAL_UNKNOWN;  // a key of the main program
}

}  // namespace

const char* const MK_VERSION = "ver 0.5";

void mk_default_settings(mk_settings& s) {
  s = mk_settings{};
  static const char* const defaults[22] = {
      "", "36", "36;7", "33;7", "35;7", "32", "33;7", "33", "34", "33", "31;7",
      "32;7", "36;7", "33;7", "36;7", "33;7", "37", "36;7", "37", "37", "32;7", "37"};
  for (int i = 0; i < 22; ++i) s.tags[i] = defaults[i];
}

mk_eval_result mk_evaluate(std::string_view arg, mk_settings& s) {
  if (arg.empty()) return MK_EVAL_OK;
  if (arg[0] == '-' || arg[0] == '/') return eval_switch(arg, s);
  if (arg[0] == '?') return MK_EVAL_HELP;
  std::size_t eq = arg.find('=');
  // Has to come before the eq == 1 test: "5=33" also has its "=" at position 1 and would end up in
  // eval_key as an unknown key.
  if (arg[0] >= '0' && arg[0] <= '9' && eq != std::string_view::npos &&
      all_digits(arg.substr(0, eq)))
    return eval_colour(arg, eq, s);
  if (sjis_starts_nocase(arg, "on=")) {
    s.fep_on_seq = std::string(arg.substr(3));
    return MK_EVAL_OK;
  }
  if (sjis_starts_nocase(arg, "off=")) {
    s.fep_off_seq = std::string(arg.substr(4));
    return MK_EVAL_OK;
  }
  if (sjis_starts_nocase(arg, "fep=")) {
    if (sjis_equal_nocase(arg, "fep=on")) s.fep_auto = true;
    else if (sjis_equal_nocase(arg, "fep=off")) s.fep_auto = false;
    else return MK_EVAL_BAD_VALUE;
    return MK_EVAL_OK;
  }
  // Only one-letter keys get here as settings; a word such as "AB=1" falls through and is taken as
  // a name.
  if (eq == 1) return eval_key(upper(arg[0]), arg.substr(2), s);
  return MK_EVAL_NAME;
}

std::string mk_bad_switch_text(std::string_view arg) {
  return "<" + std::string(arg) + ">･･ｽｲｯﾁの記述不適合\n";
}

std::string mk_param_error_text(std::string_view arg) {
  return "\nﾊﾟﾗﾒｰﾀ ｴﾗｰ !!\n<" + std::string(arg) + ">\n";
}

std::string mk_def_path(std::string_view zor_dir) {
  if (zor_dir.empty()) return "ZOR.DEF";
  std::string path(zor_dir);
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + "ZOR.DEF";
}

namespace {

// The line up to its first blank, tab or end.
std::string_view first_word(std::string_view line) {
  // Cutting at the first blank lets a remark follow a setting on its line, and cutting at CR drops
  // what CR LF line ends leave behind.
  std::size_t end = line.find_first_of(" \t\r");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

}  // namespace

mk_def_status mk_apply_def_text(std::string_view text, mk_settings& s, std::string* bad) {
  bool started = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? nl : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!started) {
      // Lines before #START are skipped unread, so a text without it changes no setting and gives
      // no_start.
      started = sjis_equal_nocase(first_word(line), "#START");
      continue;
    }
    if (sjis_starts_nocase(line, "#END")) break;
    std::string_view word = first_word(line);
    if (word.empty() || word[0] == ';') continue;
    // The main program's own lines, and values it alone would judge, are
    // passed over here.
    if (mk_evaluate(word, s) == MK_EVAL_BAD_PARAM) {
      if (bad) *bad = std::string(word);
      return mk_def_status::bad_param;
    }
  }
  return started ? mk_def_status::ok : mk_def_status::no_start;
}

std::string mk_help_text() {
  std::string t = "【ＺＯＲデータベース・ファイル新規作成】";
  t += MK_VERSION;
  t += "  (" __DATE__ ")\n";
  t += std::string(60, '-') + "\n";
  t += "[書式]  zormake [ｽｲｯﾁ] [新規ﾌｧｲﾙ名]\n";
  t += "[ｽｲｯﾁ]\n";
  t += "fep=on : FEP自動オン\n";
  t += "fep=off: FEP自動オフ\n";
  t += "  -9   : 9801 機種\n";
  t += "  -j   : J3100機種,DOS/V\n";
  t += "  -n   : 汎用機種\n";
  t += "   ?   : ヘルプ\n";
  t += "\nZOR.DEFを設定しているばあいはとくに指定する必要はありません。\n";
  return t;
}
