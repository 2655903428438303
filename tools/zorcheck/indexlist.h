// The index definitions of a batch definition file, for rebuilding an
// index file whose own definitions are lost.
//
// The file is read as zorbat reads it (tools/zorbat/batfile.h): any lines up
// to "#START", the opening block (#CREATE with the database name, the field
// count and the field definitions, or #OPEN with the name), then the
// #MKINDEX blocks, each an index name and its key field numbers counted
// from 1; #INDEX blocks are passed over; #APPEND, #LIST, #END or the end of
// the text end the list. The field numbers name the fields of the database
// being repaired; a #CREATE block must define exactly that database's
// fields (same count, same stored definitions, ASCII case ignored), so that
// a batch file of another database is not taken for its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/isam/repair.h"
#include "tools/zorbat/batfile.h"

struct zc_list_error {
  long line = 0;      // line of the file (from 1); 0 when no line is to blame
  std::string text;   // the message (Shift-JIS)
};

// Reads the #MKINDEX list of a batch file's text (Shift-JIS, LF line ends)
// against the database's stored field definitions. False with err filled.
bool zc_read_index_list(std::string_view text, const std::vector<std::string>& db_fields,
                        std::vector<Irepair_Desc>& out, zc_list_error& err);
