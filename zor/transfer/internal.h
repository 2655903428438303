// What the commands of zor/transfer share: walking the current index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/isam/isam.h"

namespace transfer {

// True when the current record of rec.index passes the search filter (or
// the filter is off).
bool passes();
bool filter_is_on();

// A position of an index (its cursor, or the address on the physical one).
struct place {
  Tree_Cursor cur{-2, 0, 0};
  std::int32_t phys = 0;
  int status = -2;
};
place place_here(Index_Obj* ix);
void place_go(Index_Obj* ix, const place& p);

// The current record read whole: 1, or the engine's result (-1 failure,
// -2 / -3 no current record). fields[k] points at value k in buf.
struct whole_record {
  std::vector<char> buf;
  std::vector<char*> fields;
};
int read_whole(Db_Obj* db, Index_Obj* ix, whole_record& r);
// The record's address in the data file (0 when none).
std::int32_t record_address(Index_Obj* ix);

// The prompt on the message line and the text typed after it at `column`
// (at most size - 1 bytes, size <= 81; with a pattern an empty Return starts
// the file selector). False after ESC.
bool ask_line(const char* prompt, int size, int column, const char* pattern, std::string& answer);

// The last component of a DOS path.
std::string file_part(const std::string& dos_path);
// The bytes of the record buffer (-K).
int buffer_area();

}  // namespace transfer
