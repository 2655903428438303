// What vanlog makes of one message: the text shown on standard output and
// the database records it is stored as.
//
// A record has the six fields of the message database, in this order:
// date, title, text, registration number, handle, memo (empty). The stored
// text is the captured header (when kept) followed by the message text; a
// message without lines keeps its header alone. A long message (text over
// VL_SPLIT_BYTES bytes and over VL_PART_LINES lines) becomes one record per
// VL_PART_LINES lines, the header in front of the first only, each date and
// title ending in the part number in braces ("{1}", "{2}" ...). Parts end at
// line ends, and no record is longer than the largest record the data file
// can hold: a message that would not fit is split the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/vanlog/logparse.h"

inline constexpr std::size_t VL_SPLIT_BYTES = 25589;
inline constexpr long VL_PART_LINES = 300;
inline constexpr std::size_t VL_MAX_RECORD = 32767;  // sum of the field lengths + 1 each

inline constexpr int VL_FIELDS = 6;
// The field definitions of a new message database, and its two indexes.
extern const char* const VL_FIELD_DEFS[VL_FIELDS + 1];  // null-terminated
extern const char VL_REGNO_FIELD[];                     // "登録番号,1,0"
extern const char VL_DATE_FIELD[];                      // "日　付,1,0"

struct vl_record {
  std::string date, title, text, regno, handle, memo;
  // The six values in field order.
  std::vector<const char*> fields() const;
  std::size_t length() const;
};

// The records of a message; regno is the registration number to store
// (the message's own, or with the line feed of a duplicate search).
std::vector<vl_record> vl_records_of(const vl_message& m, std::string_view regno);
// The message as shown on standard output (Shift-JIS).
std::string vl_display(const vl_message& m);
// The board of a registration number: the text before its last "#" less
// one character (the blank). False when it has no "#".
bool vl_board_of(std::string_view regno, std::string& board);
