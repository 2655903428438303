// A dBASE III file opened with the DOS file calls: its header and field
// descriptors read and checked in one go, then its records one by one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/db3tozor/dbf.h"

struct dbf_table {
  dbf_header header;
  std::vector<dbf_field> fields;
};

// Reads the header and the descriptors of an open file and checks them and
// (unless structure_only: showing the structure needs no records) all the
// records against the file's size. The header is filled in as soon as it
// could be read (any result but short_header), the fields only with ok.
[[nodiscard]] dbf_status dbf_load(int fd, dbf_table& out, bool structure_only = false);

// Puts the file position on the first record; false when it cannot.
[[nodiscard]] bool dbf_seek_records(int fd, const dbf_table& t);

// Reads the next record (record length bytes) into buf; false when the file
// gives fewer.
[[nodiscard]] bool dbf_read_record(int fd, const dbf_table& t, std::string& buf);
