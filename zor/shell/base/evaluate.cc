// evaluate(): one switch or configuration line into the settings.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/fep.h"
#include "zor/console/keyboard.h"
#include "zor/console/quit.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"

namespace {

// Turns one switch or configuration line into a change of cfg or of the console's and input
// method's globals. evaluate() looks at the first characters and hands the line to the switch,
// colour, key or prefix branch, whose result code it returns unchanged. Later lines overwrite
// earlier ones, and a few lines depend on settings made before them, so the order of calls
// matters. Values with a length limit pass eval_check before they are stored, and a longer one
// ends the program there.
int upper(char c) { return std::toupper(static_cast<unsigned char>(c)); }
bool digit(char c) { return c >= '0' && c <= '9'; }
// Gives 0 both for a missing number and for text that is no number, so callers with a lower limit
// of 1 treat the two alike.
int number(const std::string& s, std::size_t from) {
  return from < s.size() ? std::atoi(s.c_str() + from) : 0;
}
bool starts_nocase(const std::string& s, const char* prefix) {
  return sjis_starts_nocase(s, prefix);
}

// "-X" and "/X" switches; m is the final "-".
int eval_switch(const std::string& s) {
  // A lone "-" or "/" has no letter to read.
  if (s.size() < 2) return 13;
  int letter = upper(s[1]);
  // "-A-" makes m true, so on is 0 and off is 1; "-A" gives the reverse. For "--" the letter
  // itself is "-", which the default branch refuses.
  bool m = s.back() == '-';
  int on = m ? 0 : 1;  // the "!m" flags
  int off = m ? 1 : 0; // the "m" flags
  switch (letter) {
    case '9': MACHINE = 1; break;
    case 'A': cfg.Amoeba = on; break;
    case 'B': KEY_BUFFERED_ON = off; break;
    case 'C':
      if (s.size() > 2 && upper(s[2]) == 'R') {
        int n = number(s, 3);
        // 27 is accepted but leaves CR as it was.
        if (n != 27) CR = static_cast<unsigned char>(n);
      } else {
        AUTO_KEYSET = off;
      }
      break;
    case 'D': cfg.count_skip = off; break;
    case 'E': cfg.ctrl_t_break = on; break;
    case 'F': {
      int n = number(s, 2);
      // Fields are counted from 0 inside: "-F3" stores 2. "-F" and "-F0" change nothing.
      if (n > 0) cfg.init_field = n - 1;
      break;
    }
    case 'G': cfg.history = on; break;
    // Without the 0 the switch is accepted and has no effect.
    case 'H': if (s.size() > 2 && s[2] == '0') cfg.IS_FLAT = on; break;
    case 'I': cfg.ichiran_start = on; break;
    case 'J': MACHINE = 2; break;
    // buffer_switch does the work; here the switch is only accepted, so that a -K left among the
    // kept lines is no error.
    case 'K': break;  // taken in the first pass
    case 'L': cfg.FUNC = on; break;
    case 'M': cfg.MENU = on; break;
    case 'N':
      INT29H = 0;
      if (s.size() > 2 && upper(s[2]) == 'I') AUTO_KEYSET = 2;
      break;
    case 'O': {
      int n = number(s, 2);
      // A number out of range sets 1 and does not keep the earlier value, unlike -F.
      cfg.option_scroll_line = n >= 1 && n <= 50 ? n : 1;
      break;
    }
    case 'P': cfg.Physical_Start = on; break;
    case 'R': cfg.BACK_START = on; break;
    case 'S': cfg.SHIFT_SPACE_EXEC = on; break;
    case 'T': ROLL_CHANGE = on; break;
    case 'U': use_esc_cursor = on; break;
    case 'W': if (s.size() > 2 && digit(s[2])) W_text_line = number(s, 2); break;
    case 'X': CURSOR_OFF = off; break;
    // The final "-" is not looked at: "-Z-" sets 1 too.
    case 'Z': cfg.vell = 1; break;
    default: return 13;
  }
  return 1;
}

// "n=colour".
int eval_colour(const std::string& s) {
  // atoi stops at the "=", so "13=1;4" gives slot 13 and the value "1;4".
  int n = std::atoi(s.c_str());
  if (n < 0 || n > 21) return 13;
  std::string value = s.substr(s.find('=') + 1);
  // One less than the slot size leaves room for the terminating NUL. The check has to come before
  // set_tag, since it does not return when the value is too long.
  eval_check(value, n <= 12 ? TAG_LONG - 1 : TAG_SHORT - 1);
  set_tag(n, value.c_str());
  return 1;
}

// E=cmd: "\_" before the first ";" is a blank; the part after the first "#"
// comes after the file name.
void eval_editor(std::string value) {
  // sjis_find and the step by sjis_char_len go by whole characters: the second byte of a Shift-JIS
  // character can equal a backslash and must not be taken for one.
  std::size_t semicolon = sjis_find(value, ';');
  for (std::size_t i = 0; i + 1 < value.size() && i < semicolon;) {
    if (value[i] == '\\' && value[i + 1] == '_') {
      value.replace(i, 2, " ");
      // The text is now one byte shorter, so the position of the semicolon moves with it.
      if (semicolon != std::string::npos) --semicolon;
      ++i;
      continue;
    }
    i += sjis_char_len(value, i);
  }
  std::size_t hash = sjis_find(value, '#');
  // "vz\_-j#+1" has become "vz -j#+1" by now; it splits into command "vz -j " and command2 "+1".
  // Without "#" command2 is emptied, so nothing remains from an earlier E=.
  cfg.command2 = hash == std::string::npos ? "" : value.substr(hash + 1);
  cfg.command = value.substr(0, hash) + " ";
}

// R=spec: the macro file is read; "^O" and a key start that macro at once.
void eval_start_macro(const std::string& value) {
  if (hooks.read_macro) hooks.read_macro(value.c_str());
  if (value.size() >= 3 && value[0] == '^' && upper(value[1]) == 'O') {
    // "^O^B" gives 66 - 64 = 2, the control code; "^OA" gives 65, the character itself. "^O^" is
    // too short for the first form and gives the caret.
    if (value[2] == '^' && value.size() >= 4) cfg.start_macro = upper(value[3]) - 64;
    else cfg.start_macro = static_cast<unsigned char>(value[2]);
  }
}

// "L=value".
int eval_key(const std::string& s) {
  // evaluate() has checked that the second character is "=", so the value starts at 2; it may be
  // empty, and n is then 0.
  int letter = upper(s[0]);
  std::string value = s.substr(2);
  int n = std::atoi(value.c_str());
  switch (letter) {
    case 'A':
      // Depends on BUFFER_AREA, which read_def_lines sets before the kept lines are evaluated. A
      // count outside 2 to 50 is ignored, not refused.
      if (n > 1 && n <= 50 && cfg.BUFFER_AREA != 32767) cfg.add_count = n;
      break;
    case 'D': cfg.user_column = n + 1; break;
    case 'E':
      eval_check(value, 80);
      eval_editor(value);
      break;
    case 'F':
      eval_check(value, 2);
      cfg.ami_no_moto_org = value;
      break;
    case 'I':
      eval_check(value, 31);
      cfg.default_index = value;
      break;
    case 'M':
      eval_check(value, 2);
      cfg.mark = value;
      break;
    case 'O':
      eval_check(value, 2);
      // Another first character, or an empty value, leaves the key order as it was.
      if (value[0] == '0') cfg.keycmp = nullptr;
      else if (value[0] == '1') cfg.keycmp = pure_cbkeycmp;
      else if (value[0] == '2') cfg.keycmp = rev_alpha;
      break;
    case 'P': {
      std::size_t comma = value.find(',');
      // Takes effect only once MACHINE is 2, so -J has to be evaluated before P=; otherwise the
      // line is accepted and ignored.
      if (MACHINE == 2 && comma != std::string::npos) {
        mon(n, std::atoi(value.c_str() + comma + 1));
        cfg.palette_clear = 1;
      }
      break;
    }
    case 'Q': cfg.proverb = value; break;
    case 'R':
      eval_check(value, 80);
      eval_start_macro(value);
      break;
    case 'S': {
      eval_check(value, 8);
      // eval_check has limited the value to 8 bytes, without which the unsigned subtraction would
      // wrap. "ab" is filled up with six blanks.
      std::string sep = value + std::string(8 - value.size(), ' ');
      std::memcpy(cfg.separator, sep.data(), 8);
      cfg.separator[8] = '\0';
      break;
    }
    case 'V':
      // Out of range is a refusal here, while A= and W= pass over such a number.
      if (n < 18 || n > 36) return 0;
      cfg.V_MAX = n;
      break;
    case 'W':
      if (n >= 70 && n <= 140) WIDTH_X_save = static_cast<int>(WIDTH_XL = n);
      break;
    case 'Y': cfg.arrange_line = n; break;
    default: break;
  }
  return 1;
}

// "on=" / "off=": the first backslash stands for ">".
void eval_cursor_text(char* dest, const std::string& value) {
  eval_check(value, 10);
  std::string v = value;
  std::size_t bs = v.find('\\');
  if (bs != std::string::npos) v[bs] = '>';
  // dest must hold 11 bytes: up to 10 of text and the NUL. Clearing them all removes the rest of a
  // longer earlier text.
  std::memset(dest, 0, 11);
  std::memcpy(dest, v.data(), v.size());
}

// Only a bare name gets the $ZOR directory in front; a name with a drive or path is kept as given.
// env_zor_buf has to be set before the @ line is evaluated.
void eval_macro_file(const std::string& name) {
  cfg.macro_file_name = name;
  bool plain = sjis_find(name, ':') == std::string::npos && sjis_find(name, '\\') == std::string::npos &&
               name.find('/') == std::string::npos;
  if (plain && !cfg.env_zor_buf.empty()) {
    std::string dir = cfg.env_zor_buf;
    char last = dir.back();
    bool dos = sjis_find(dir, '\\') != std::string::npos || (dir.size() >= 2 && dir[1] == ':');
    // A final backslash byte may be the second half of a double-byte character. It is then no
    // separator, and one is still added.
    if (dos && (last != '\\' || sjis_byte_kind(dir, dir.size() - 1) == 2)) dir += '\\';
    else if (!dos && last != '/') dir += '/';
    cfg.macro_file_name = dir + name;
  }
}

int eval_prefixed(const std::string& s) {
  if (starts_nocase(s, "on=")) {
    eval_cursor_text(ON, s.substr(3));
    return 1;
  }
  if (starts_nocase(s, "off=")) {
    eval_cursor_text(OFF, s.substr(4));
    return 1;
  }
  if (starts_nocase(s, "TAB=")) {
    std::size_t at = 4;
    if (at < s.size() && upper(s[at]) == 'S') {
      cfg.space_flag = 1;
      ++at;
    }
    // "TAB=S8" reads from index 5. The S counts even when the number is out of range and tabstop
    // stays.
    int n = number(s, at);
    if (n >= 1 && n <= 16) tabstop = n;
    return 1;
  }
  if (s[0] == '@' && s.size() > 1) {
    eval_macro_file(s.substr(1));
    return 1;
  }
  if (starts_nocase(s, "FEP=ON")) {
    ime.FEP = 1;
    if (s.size() > 6 && upper(s[6]) == 'S') ime.system_flag = 1;
    return 1;
  }
  if (sjis_equal_nocase(s, "FEP=OFF")) {
    ime.FEP = 0;
    return 1;
  }
  // "V=30" never gets here, because evaluate() gives it to eval_key; only V and a digit before the
  // "=" do.
  if (upper(s[0]) == 'V' && s.size() >= 3 && digit(s[1]) && s[2] == '=') {
    int d = s[1] - '0';
    if (d > 2) return 0;
    cfg.vertical_line[d] = number(s, 3);
    return 1;
  }
  if (s[0] == '?') return 13;
  return 14;
}

}  // namespace

// Counts bytes, so a limit of 2 admits one double-byte character or two single-byte ones.
int eval_check(const std::string& value, std::size_t max) {
  if (value.size() > max) zor_fatal("\nﾊﾟﾗﾒｰﾀ ｴﾗｰ !!\n");
  return static_cast<int>(value.size());
}

bool buffer_switch(const std::string& s) {
  int n = number(s, 2);
  // 32 x 1024 would be 32768, one more than a signed 16-bit number holds, so 32 stores 32767
  // instead. On false BUFFER_AREA is unchanged.
  if (n >= 10 && n <= 31) cfg.BUFFER_AREA = n * 1024;
  else if (n == 32) cfg.BUFFER_AREA = 32767;
  else return false;
  return true;
}

int evaluate(std::string& s) {
  if (s.empty()) return 14;
  if (s[0] == '-' || s[0] == '/') return eval_switch(s);
  // Must come before the key test: "5=33" also has "=" in second place and would be taken for a
  // key. A name that begins with a digit but has no "=" goes on to the later tests.
  if (digit(s[0]) && s.find('=') != std::string::npos) return eval_colour(s);
  if (s.size() >= 2 && s[1] == '=') return eval_key(s);
  return eval_prefixed(s);
}
