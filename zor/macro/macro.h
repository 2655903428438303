// Macros: macro files compiled into the macro store, the keyboard macro,
// and the interpreter that runs them one step per key request.
//
// A macro file is text: lines before "#start" are ignored; then definitions
//
//   #sentaku ^Oa "title"     key macro of the record-selection mode (S)
//   #henshu ^O\n             ... of edit mode (E); keys \n \e \t ^X or a character
//   #ichiran ^O^B            ... of the list view (I)
//   #local name              callable macro (L): letters and "_"
//     body lines             keys and commands (compile.cc tells the language)
//   #end                     inside a body: the end of the file
//
// The macro store (one EMS page of 16224 bytes when the driver is there,
// else 4000 bytes, or 500 without a macro file) holds, in this order:
//
//   offset 0     the macro table: 4-byte entries (segment word, offset word
//                of the macro's record), ended by a 0 word; at most 30
//   offset 252   the macro records, in file order:
//                  mode byte: E S I L; bit 7 set when the body has an error;
//                    0xAA ("*" | 0x80) for a header that could not be read
//                  E S I: 0x0F, key, 0x00, 0xFF, title bytes, 0x00, 0x00
//                  L:     name bytes, 0x00, 0x00
//                  the compiled body, ended by 0x00 (for an error: the error
//                  text instead, for a bad header the whole header line)
//   then         the keyboard macro: the mode letter it was recorded in,
//                the keys, 0x00
//   freep        the data stack of running macros, growing to the end
//
// The interpreter keeps EC (next code byte), BP (frame) and SP (next free
// stack word) as offsets into the store; every access is checked against
// the store's size, so no code or stack content can reach outside it.
//
// The rest of the program is reached only through macro_env (every member
// has a harmless default), so that the compiler and the interpreter run and
// are tested on their own; install.h connects them to the main program.
//
// Decisions of this module:
//   - A command error (stack over or under, a number where a string is
//     wanted and the reverse, an unclosed control statement, division by
//     zero, a call of a macro that does not exist or has an error) shows its
//     message, waits for a key from the keyboard and ends the running macro
//     (the keys it fed but the program has not read yet are dropped), so a
//     runaway macro ends at the stack limit and no half-fed edit goes on.
//   - Division or remainder by 0 is error 105 "0で割ろうとした".
//   - Widths of putd and putx above 9 count as 9, of puts above 255 as 255.
//   - A multi-character token that begins with "(" and has no form of the
//     language is a definition error.
//   - Nested while loops work: the scan for the closing "}" counts the
//     while loops it passes.
//   - The last token of the last line counts also when the file does not
//     end in a line end; lines are compiled whole (no 254-byte split).
//   - "^" and a character below "A" (or "@") is no control key; such a
//     token is taken by the token rules (a definition error as a rule).
//   - A macro file whose code does not fit the store is compiled up to the
//     last definition that fits, with a message naming the line; 512 bytes
//     stay free for the keyboard macro and the stack.
//   - Definition errors carry their line: the error message shows
//     "ﾏｸﾛ定義ｴﾗｰ[text] n行目", and loading the file shows the first one.
//   - wait n waits n milliseconds (the pause of n thousand empty passes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- what the rest of the program gives the macro module
struct macro_env {
  // The key reader.
  void (*put_queue)(int key);
  void (*queue_clear)();
  int (*getkey)();         // the program's key reader (queue, macro, keyboard)
  int (*keyboard_key)();   // a key typed on the keyboard, never from a macro
  int (*stop_yes_no)();    // "マクロを中止しますか? :": 'Y' (interpreter off) or 'N'
  // Flags the key reader keeps (defaults point to this module's own).
  int* interpret;
  int* macro_interval;
  int* key_macro_doing;
  int* keyboard_macro_start;
  // The message line: text on `row` (cleared first); then waits `wait`
  // seconds, or for a key when wait is -1, and clears `clear_row` (-1: none).
  void (*dsp_msg)(const char* text, int row, int wait, int clear_row);
  void (*clear_line)(int row);
  // Line input at (x, y) into buf of `size` bytes; the key ending it.
  int (*line_input)(char* buf, int size, int x, int y);
  void (*sleep_ms)(int ms);
  // Where a macro that ended or was stopped leaves the screen: in edit mode
  // the cursor goes back into the field.
  void (*restore_cursor)();
  int (*question_shown)();  // 1 while a question waits on the message line
  int (*cursor_shown)();
  // The program's state, as the keywords read and set it.
  int (*px)();              // cursor column in the field + 1
  int (*py)();              // cursor's text line in the field, from 1
  int (*height)();          // V_MAX
  int (*width)();           // WIDTH_X
  void (*fep_set)(int value);
  void (*fep_on)();
  void (*fep_off)();
  int (*found)();           // macro_found_flag
  int (*style)();           // Amoeba
  void (*set_style)(int value);
  std::string (*select_index)();
  int (*cursor_char)();     // getc: character under the cursor, 0 at the end
  int (*cur_position)();    // -2 start, -3 end, else 1
  std::string (*gets)();    // field text from the cursor
  int (*insmode)();
  void (*set_insmode)(int value);
  std::string (*indexname)();
  int (*fieldcount)();
  int (*indexcount)();
  int (*status)();          // macro_status
  int (*zormode)();         // now_edit: 0 selection and list, 1 edit
  std::string (*dbname)();
  std::string (*fieldname)();
  int (*textline)();        // total_line of a scrolling field, else -1
  int (*fieldline)();
};
// The environment in use; macro_env_defaults() puts every member back to
// its default (own flags, messages straight on the screen, no waits).
extern macro_env menv;
void macro_env_defaults();

// ---- the module's state (ZOR_MAC)
constexpr int MACRO_TABLE_BYTES = 252;
constexpr int MACRO_MAX = 30;
constexpr int FAR_BUF_EMS = 16224, FAR_BUF_FILE = 4000, FAR_BUF_NONE = 500;
constexpr int MACRO_CODE_RESERVE = 512;  // kept free behind the compiled code

struct macro_state {
  std::vector<std::uint8_t> far_heap;  // the store when EMS is not used
  std::uint8_t* farbuf = nullptr;      // the store
  int FAR_BUF_MAX = 0;
  int function_macro_code = MACRO_TABLE_BYTES;
  int keyboard_macro_code = 0;
  int freep = 0;
  int farp = 0;                       // compiler's write position
  int kmacro = 0;                     // the store exists
  int fmacro = 0;                     // a macro file was compiled
  int usable_keyboard_macro = 0;
  int record_pos = 0;                 // next byte of the keyboard macro being recorded
  std::string macro_file_name;        // the file to load (the shell's @file), until loaded
  int macro_errno = 0;                // 0, 17 other mode, 18 not found, 19 definition error
  int keep_mode = 0, keep_vector = 0;
  int ems_hdl = -1;                   // -1 when the EMS driver was not there
  std::uint16_t page_flame = 0, handle = 0;
  int found_body = 0;                 // body of the macro last found by ref_macro
  int found_entry = 0;                // its record
  // Errors found while compiling: line and text, in file order.
  struct load_error {
    long line;
    std::string text;
  };
  std::vector<load_error> load_errors;
  std::vector<long> entry_lines;      // source line of each table entry
  // The interpreter.
  int EC = 0, BP = 0, SP = 0;
  std::int16_t global_var[26] = {};
  std::string str0;                   // $0, at most 255 bytes
  std::string strn[10];               // $1..$9, at most 31 bytes
  // Flags used when the key reader does not give its own.
  int own_interpret = 0, own_interval = 1, own_doing = 0, own_recording = 0;
};
extern macro_state mac;

// ---- loading (store.cc)
// The "@file" and "R=" settings are read by the shell (zor/shell/base);
// install.cc hands the file name over before each macro command.
void read_macro();
void zor_macro(const char* file_name);
// Builds a new store: with the text of a macro file (Shift-JIS, LF line
// ends) compiled into it, or, with null, the store without a file.
void macro_build_store(const std::string* text);
// Around child programs: 1 when the page map was saved (or no EMS is used);
// 0 cancels the child. macro_after_child restores it.
int macro_before_child();
void macro_after_child();
// At program end: releases the EMS page; true when one was released (the
// caller then writes "EMS 1ﾍﾟｰｼﾞを解放しました").
bool macro_release();

// ---- compiling (compile.cc)
// Compiles the text of a macro file (Shift-JIS, LF line ends) into the
// store, which must exist.
void macro_set(const std::string& text);
// One body line into the store at farp: 1, or -1 with the error text
// (the offending token and the rest of the line) in *error.
int conv(const std::string& line, std::string* error);

// ---- starting, the menu, the keyboard macro (menu.cc)
const char* j_mode(int mode);
int ref_macro(const std::string& name, int mode);
void dsp_macro_error();
void not_same_mode_dsp(int mode);
int macro_start_set(int mode, int key);
int sel_macro(int mode);
void keyboard_macro_set(int mode);
// A key read from the keyboard while recording (the key reader's seam).
void macro_record_key(int key);

// ---- running (interp.cc)
// One step of the running macro (the key reader's seam): a key byte goes
// into the queue, a command runs, the end of the code ends the macro.
void macro_step();
// Runs the command at EC (the byte after "%"): 1, or -1 after its message.
int do_macro();
// Ends the running macro (flag 1: no value; 0: the top word is its value).
void exit_macro(int flag);
// Ends every running macro at once: interpreter off, frames dropped, keys
// it fed and the program has not read yet dropped.
void abort_macro();
// Opens the frame of a macro whose body starts at `body` (a call when one
// runs); false when the stack has no room (after the message).
bool macro_open_frame(int body);
bool macro_running();
