// dBASE III data files (.dbf), read only.
//
// File layout (numbers little-endian):
//
//   offset  size  content
//   0       1     version: 0x03 plain, 0x83 with a memo file (.dbt)
//   1       3     date of the last update (YY MM DD), not used
//   4       4     number of records
//   8       2     header length: the file offset of the first record
//   10      2     record length, the deletion flag included
//   12      20    reserved
//   32      32*n  field descriptors, n = (header length - 32) / 32
//                 (a 0x0D byte after the last one is not read)
//
// Field descriptor (32 bytes):
//
//   0       11    name, ended by a 0 byte (all 11 bytes when it has none)
//   11      1     type letter: C character, D date, L logical, M memo,
//                 N numeric (either case)
//   12      4     reserved
//   16      1     length in bytes
//   17      1     decimal count
//   18      14    reserved
//
// Record (record length bytes, the first at the header length, the others
// following without gaps): one flag byte, a blank for a live record and
// anything else for a deleted one, then each field's bytes in descriptor
// order, each of its descriptor's length. Bytes after the last field (a
// record length larger than 1 + the field lengths, as some writers pad their
// records) are not read.
//
// Nothing read from the file is trusted. Every call takes the bytes it reads
// with their size and fails instead of reading past them. A table that
// dbf_parse_fields() and dbf_check_size() accepted keeps these invariants:
// at least one field; every field's bytes (offset, length) lie inside the
// record length; the records the header counts all lie inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t DBF_HEADER_SIZE = 32;
inline constexpr std::size_t DBF_DESC_SIZE = 32;
inline constexpr unsigned char DBF_VERSION_PLAIN = 0x03;
inline constexpr unsigned char DBF_VERSION_MEMO = 0x83;

struct dbf_header {
  unsigned char version = 0;
  std::uint32_t record_count = 0;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
};

struct dbf_field {
  std::string name;        // at most 11 bytes
  char type = 0;           // the type letter as stored
  unsigned length = 0;     // bytes in the record
  unsigned decimals = 0;   // kept, not used
  unsigned offset = 0;     // of the field's first byte in the record
};

enum class dbf_status {
  ok,
  short_header,      // fewer than 32 bytes
  bad_version,       // neither 0x03 nor 0x83
  no_fields,         // the header length leaves no room for a descriptor
  short_fields,      // the descriptors the header length promises are cut off
  length_mismatch,   // flag byte + field lengths > record length
  header_past_end,   // the header length lies beyond the end of the file
  records_past_end,  // the file ends before the last record
};

// Reads the 32-byte file header and checks the version byte.
[[nodiscard]] dbf_status dbf_parse_header(std::string_view bytes, dbf_header& out);

// Number of field descriptors the header length makes room for.
std::size_t dbf_field_count(const dbf_header& h);

// Reads the field descriptors from the bytes that follow the file header
// (at least dbf_field_count() * 32 of them) and checks that the fields fit
// in the record length.
[[nodiscard]] dbf_status dbf_parse_fields(const dbf_header& h, std::string_view descriptors,
                                          std::vector<dbf_field>& out);

// Checks the header length and all the records against the file's size.
[[nodiscard]] dbf_status dbf_check_size(const dbf_header& h, std::uint64_t file_size);

// File offset of record i (from 0).
std::uint64_t dbf_record_offset(const dbf_header& h, std::uint32_t i);

// True for a live record: its flag byte is a blank.
bool dbf_record_live(std::string_view record);

// The field's bytes in a record; empty when the record is too short to hold
// them (which a checked table never gives).
std::string_view dbf_field_bytes(std::string_view record, const dbf_field& f);

// The type letter in upper case.
char dbf_type(const dbf_field& f);
