// Integrity check of a whole database (data file and index file).
//
// Reads both files without changing them and reports, one line per problem:
//   - the data file header: names size and field count agree with the names;
//   - the slots: from the first slot to the end of the file without gaps, no
//     zero length, no slot running past the end of the file;
//   - the free space: every hole has exactly one size key and one offset key
//     that agree with it, every hole key names a hole, and no two holes touch
//     where they could have been merged (merged size within 32766);
//   - the index file as a B-tree (engine/btree/check.h), with each key range
//     ordered by its own comparison;
//   - the descriptors: index numbers unique, "Physical Index" present as 0,
//     every key field an existing field;
//   - the indexes: every record has exactly one key in every index, built from
//     its current values, and every index key points at a live record; no
//     keys under a prefix that no descriptor owns.
// A damaged file never makes the checker read out of bounds or loop.
#pragma once

#include <string>
#include <vector>

#include "engine/isam/isam.h"

struct Isam_Report {
  enum Status { sound = 0, damaged = 1, cannot_open = 2 };
  Status status = sound;
  std::vector<std::string> lines;  // one line per problem (ASCII)
  long records = 0, holes = 0, indexes = 0, index_keys = 0;
  // The report as text: the problems, then a summary line.
  std::string text() const;
};

// Checks an open database (its data file and, when open, its index file).
Isam_Report icheck_db(Db_Obj* db);
// Opens the database with iopen_db (cmp as for iopen_db), checks it and
// closes it again. A missing data file gives cannot_open with the reason; a
// database that opens only without its index file is damaged.
Isam_Report icheck_file(const char* name, Cmp_Fn cmp = nullptr);
