// Search conditions: the condition text compiled into a small postfix
// program, and records tested against it.
//
// A condition is a simple one (one test on one field, as the search dialog
// builds it: "[3]%$abc") or a complex one (複合検索) that joins tests with
// && (and), || (or) and parentheses. Grammar of the text:
//
//   condition  = expression                  (text left over after it is ignored)
//   expression = term { "||" term }
//   term       = factor { "&&" factor }
//   factor     = "(" expression ")" | operand
//   operand    = [ "[" number "]" ] [ "%" op [ "%" ] ] pattern
//
// The number is the field, first field 1 (default: the current field); op
// is one of = # $ < > ! * (default $). In a complex condition a pattern
// ends at the first ")", the first "&" or the first "||" (a single "|"
// belongs to it); in a simple one it is the whole rest of the text, so
// parentheses, && and || are ordinary characters there. One line end at the
// end of a pattern is dropped.
//
// The program (eval_stack_buffer) holds entries in postfix order, ended by
// KENSAKU_END: KENSAKU_AND, KENSAKU_OR, or the position + 1 of an operand
// record in data_stack_buffer. An operand record is packed bytes:
//
//   0  field number, from 1
//   1  operator character
//   2  pattern length n
//   3  the n pattern bytes, then a NUL
//
// So a&&b||c compiles to a, b, AND, c, OR: && binds tighter than ||.
//
// Invariants:
// - kensaku_field_no is -1 exactly when there is no usable condition (at
//   start and after any failed compilation); otherwise the program is
//   complete, ended by KENSAKU_END, and every operand record in it names a
//   field from 1 to the field count given at compilation, holds one of the
//   seven operators and fits in data_stack_buffer.
// - A condition that does not fit the program (29 entries and the end mark)
//   or the operand area (81 bytes, pattern length + 4 for each operand) is
//   refused with error 21; nothing is ever cut.
// - Matches of $, ! and # never start on the second byte of a double-byte
//   character (platform/sjis decides the characters: a lead byte followed by
//   a trail byte is one character, any other byte stands alone).
// - Testing allocates nothing and reads the field texts only.
//
// Field texts are the record's values as the engine stores them: each
// value one text whose lines end with a line feed. A record is given either
// as igetrec's field array (NUL-terminated values; a null pointer, or a
// field past the array's count, is an empty text) or as the stored bytes
// themselves (ipeekrec's: the values one after the other, each ended by a
// NUL), where only the values a test names are looked for, and a value
// missing from the bytes is an empty text. Both forms give the same result
// and the same matched span for the same record.
//
// Where this module differs from the system it carries on, and why:
// - The tests # (suffix), * (empty), < and > look at the field's text
//   without its final line feed. Stored values end with one, so "東京都\n"
//   never ended with "都" and a one-byte value "a" without a line end was
//   taken for an empty field.
// - A # match, like a $ match, must start on a character boundary: the last
//   byte of ア (83 41) does not end with "A".
// - An operator other than the seven (%x), a "%" at the end of the text, and
//   an empty pattern for any operator but * are refused with error 21 when
//   compiling; the old program accepted them and, for an unknown operator,
//   ended itself at the first record it tested, and took an empty pattern
//   ("a||" before a ")") as matching every record.
// - A field number must be digits directly followed by "]": "[2x]" is error
//   22 like "[2x", instead of a number read loosely up to the next "]"
//   somewhere later in the text.
// - The end of an operand is found by whole characters: the second byte of
//   ポ (83 7C) followed by "|" is not "||".
// - Parentheses nest at most KENSAKU_MAX_DEPTH deep (error 21 beyond), so
//   that a stored condition cannot exhaust the stack.
// - Characters follow the project's one rule (platform/sjis): lead bytes
//   81..9F and E0..FC, second bytes 40..7E and 80..FC, and a lead byte pairs
//   only with a byte that can be a second byte. The old character-class
//   table also let 80 and FD..FF start a pair and paired a lead byte with
//   whatever followed; its bit 8, which the old code took as "can end a
//   pair", marks the word-separating bytes in that table, so it could not
//   serve as the second-byte test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/btree/btree.h"

// ---- sizes and program entries
constexpr int KENSAKU_PROGRAM_SIZE = 30;  // entries, the end mark included
constexpr int KENSAKU_DATA_SIZE = 81;     // bytes of operand records
constexpr int KENSAKU_MAX_DEPTH = 30;     // nested parentheses
constexpr std::int16_t KENSAKU_END = 0, KENSAKU_AND = -1, KENSAKU_OR = -2;

// ---- error codes of the compiler
enum : int {
  KENSAKU_NO_PAREN = 20,  // "(" without ")"
  KENSAKU_BAD_DATA = 21,  // empty operand, or a condition too big to compile
  KENSAKU_BAD_FIELD = 22, // "[" digits without "]", field 0, field past the last
};

// The condition state. kensaku_buffer and kensaku_op are set by the search
// dialog (or the condition database) before compiling; the compiler writes
// the rest; the testers write kensaku_len and the match span. Everyone else
// reads.
struct Kensaku_State {
  std::string kensaku_buffer;       // the condition text (Shift-JIS); ends at a NUL if it holds one
  char kensaku_op = '=';            // one of = # $ < > ! *, 'F' complex (the dialog also uses 'D')
  std::int16_t kensaku_field_no = -1;  // current field when compiled (from 0); -1: no condition
  std::uint16_t kensaku_len = 0;    // pattern length of the operand last tested
  std::int16_t eval_stack_buffer[KENSAKU_PROGRAM_SIZE] = {};
  unsigned char data_stack_buffer[KENSAKU_DATA_SIZE] = {};
  int kensaku_p = 0;                // entries in the program (end mark not counted)
  int data_p = 0;                   // bytes used in data_stack_buffer
  std::size_t buf = 0;              // read position in kensaku_buffer while compiling
  int depth = 0;                    // parentheses open while compiling
  // The bytes the last successful =, # or $ test matched: [blk_begin,
  // blk_end) inside field blk_field (from 0) of the record tested, valid
  // while blk_flag is 1. They point into the texts tested and are good only
  // as long as those are; blk_offset (blk_begin less the start of its
  // field) and blk_length stay good. The offset is the same in the record
  // view's form of the text, where each line end is a NUL instead of a line
  // feed.
  const char* blk_begin = nullptr;
  const char* blk_end = nullptr;
  int blk_flag = 0;
  int blk_field = -1;
  int blk_offset = 0;
  int blk_length = 0;
};
extern Kensaku_State kensaku;

// What the compiler needs to know of the open database.
struct Kensaku_Form {
  int nfields = 0;   // number of fields of the database
  int field_no = 0;  // the field at the current position (arrange[current_field]), from 0
};

// ---- seams for the screen side
// Called with the error code, its message and the column and row where the
// input line began, when a condition does not compile. The search dialog
// shows the message after the input, waits and blanks the line; the default
// does nothing.
using Kensaku_Report = void (*)(int code, const char* message, int x, int y);
extern Kensaku_Report kensaku_report;
// Asked once per operand test when the ESC check is on: a waiting key
// byte, taken from the keyboard, or -1 when none is waiting. The default
// says none.
using Kensaku_Poll = int (*)();
extern Kensaku_Poll kensaku_poll;

// ---- compiling
// Compiles kensaku.kensaku_buffer as the kind in kensaku.kensaku_op
// ('F': complex, any other: simple). 1: compiled, kensaku_op now the single
// operand's operator or 'F'. 0: error reported through kensaku_report,
// kensaku_field_no -1. x and y are handed to the reporter.
int kensaku_joken_check(int x, int y, const Kensaku_Form& form);
// The parser's parts, reading kensaku.buf: 1 or an error code.
int expression(const Kensaku_Form& form);
int term(const Kensaku_Form& form);
int factor(const Kensaku_Form& form);
// The message of an error code ("...検索データエラー" and the others); null
// for a code that is not the compiler's.
const char* kensaku_error_text(int code);

// ---- testing records
// fields: the record's values (igetrec's array), count of them.
// 1 the record passes, 0 it fails, -1 ESC was pressed (esc_check non-zero).
int str_condition(const char* const* fields, int count, int esc_check);
// The same for a record in its stored form (ipeekrec's bytes), of count
// fields.
int str_condition(std::string_view stored, int count, int esc_check);
// The operand record of a program entry (neither AND, OR nor END).
inline const unsigned char* kensaku_operand(std::int16_t entry) {
  return kensaku.data_stack_buffer + entry - 1;
}
// One operand record (a pointer into kensaku.data_stack_buffer).
int str_condi_sub(const unsigned char* operand, const char* const* fields, int count,
                  int esc_check);

// ---- Shift-JIS characters of a text, counted from its start
// True when byte pos of the text s (pos inside it) is the second byte of a
// double-byte character, found by looking back from pos instead of walking
// from the start: a byte after a byte that cannot be a lead byte starts a
// character; in a run of lead bytes before pos (each of them a possible
// second byte too) the characters pair up from the run's start, so pos is
// a second byte when an odd number of them precede it and it can end one.
// A NUL (a line end of the editor's text) is never a lead byte, so the
// text may hold several lines.
bool on_second_byte(const char* s, std::size_t pos);
// 1 when byte i starts a double-byte character, else 0.
int nth_kanji(const char* s, int i);
// 0 single-byte character, 1 first byte of a double-byte character, 2 its
// second byte, -1 a byte after a lead byte that is not a valid second byte
// (which then stands alone).
int my_nthctype(const char* s, int i);

// ---- names of the kinds
// The kind codes in dialog order, and their dialog names ("部分一致" ...).
inline constexpr char kenc[] = "$=#<>!*FD";
extern const char* const ken[9];
// Dialog name of a kind code ("" for an unknown one).
const char* conv_op(int code);
// Indicator name of a kind code ("＜検索" for <), null for 'D' and unknown codes.
const char* str_kensaku(int code);
// The help for complex conditions, one line per screen row.
extern const char* const kensaku_complex_help[10];

// ---- key orders
// The comparison function the O= setting selects: first character '0' the
// engine's default (null), '1' pure_cbkeycmp, '2' rev_alpha, anything else
// (an empty value too) leaves current.
Cmp_Fn keycmp_setting(std::string_view value, Cmp_Fn current);
