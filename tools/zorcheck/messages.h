// zorcheck's texts (Shift-JIS): the integrity checker's findings, the
// summary, the field definitions of the data file's header, and what a
// rebuild of the index file did.
//
// The checker reports its findings as ASCII lines (engine/isam/check.h,
// engine/btree/check.h) with numbers and, in double quotes, names taken from
// the files. zc_line turns each known form into Japanese; a line of a form
// it does not know is shown as it is (nothing the checker found is ever
// left out).
#pragma once

#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/repair.h"

// One finding of the checker in Japanese; *known false (and the line as it
// is) when its form has no Japanese text.
std::string zc_line(const std::string& line, bool* known = nullptr);
// A file's name as the host calls it (the DOS name when it has no host
// path).
std::string zc_host_name(const std::string& dos_name);
// The closing line of a check: the counts and the verdict.
std::string zc_summary(const Isam_Report& r);

// The problems of the field definitions stored in the data file's header:
// no field at all, or a name that is not "name,lines,attribute" (the main
// program and zorbat refuse such a database). One line per problem.
std::vector<std::string> zc_field_problems(const std::vector<std::string>& names);

// What a rebuild did, one line each: where the definitions came from, the
// indexes made and refused, block 0, the old file kept, the slots read,
// the records left out of an index and a slot the walk could not pass.
std::vector<std::string> zc_repair_lines(const Irepair_Result& r);
// The definitions a rebuild could not make, one line each.
std::vector<std::string> zc_refused_lines(const Irepair_Result& r);
