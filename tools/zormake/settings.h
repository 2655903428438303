// zormake's settings: its switches, the lines of ZOR.DEF it reads, and its
// help text.
//
// A switch starts with "-" or "/" (letters in either case): 9 PC-9801,
// J J-3100 or DOS/V, N generic console, T the PC-9801 key-layout variant,
// W the 140-column text screen, ? help. Keys: "n=text" colour strings
// (0..12 at most 56 bytes, 13..21 at most 9, others ignored), V=n screen
// lines (18..36), W=n screen width (70..140), on= / off= the input-method
// escape strings, fep=on / fep=off. On the command line any other word is
// the new database name; in ZOR.DEF only settings count, so the main
// program's own lines there are passed over, while on the command line an
// unknown switch or a value out of range is refused. All text is Shift-JIS.
#pragma once

#include <string>
#include <string_view>

struct mk_settings {
  int machine = 0;           // 0 generic, 1 PC-9801, 2 J-3100 / DOS/V
  bool roll_change = false;  // -T
  int width = 80;
  int height = 24;
  bool height_given = false; // V= was given (else a J-3100 takes the BIOS rows)
  std::string tags[22];      // colour strings, numbered as in the main program
  std::string fep_on_seq = "", fep_off_seq = "";
  bool fep_auto = true;      // switch the input method on while a name is typed
};

void mk_default_settings(mk_settings& s);

enum mk_eval_result {
  MK_EVAL_OK,         // a setting, taken
  MK_EVAL_NAME,       // not a setting: a database name
  MK_EVAL_HELP,       // ? : show the help and end
  MK_EVAL_BAD_PARAM,  // a colour string too long
  MK_EVAL_UNKNOWN,    // a switch or key zormake does not have (the main program's, say)
  MK_EVAL_BAD_VALUE,  // V=, W= out of range, fep= neither on nor off: left unchanged
};
// One switch, key or name. The caller decides what an unknown switch or a
// bad value means: ZOR.DEF, which the main program shares, passes over
// them; on the command line they are refused.
mk_eval_result mk_evaluate(std::string_view arg, mk_settings& s);
// "<arg>･･ｽｲｯﾁの記述不適合\n" for a refused command-line argument.
std::string mk_bad_switch_text(std::string_view arg);

// "\nﾊﾟﾗﾒｰﾀ ｴﾗｰ !!\n<arg>\n"
std::string mk_param_error_text(std::string_view arg);

// Where ZOR.DEF is: in the directory ZOR names (Shift-JIS, may be empty),
// else in the current directory.
std::string mk_def_path(std::string_view zor_dir);

enum class mk_def_status { ok, no_start, bad_param };
// Applies the lines of a ZOR.DEF text (Shift-JIS, LF line ends) between
// "#START" and "#END"; *bad gets the line of a parameter error.
mk_def_status mk_apply_def_text(std::string_view text, mk_settings& s, std::string* bad);

// The help text shown for "?" or a field count of 0 (Shift-JIS).
std::string mk_help_text();

// The version shown in the title bar and the help ("ver 0.5").
extern const char* const MK_VERSION;
