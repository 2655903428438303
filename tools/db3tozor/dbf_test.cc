/*
 * Builds small .dbf images in memory and runs the parser and the loader over them. Some tests hand
 * the bytes straight to the parsing functions; the others write them to a scratch file and go
 * through dos_open and dbf_load. make_dbf derives the header's count and lengths from the fields
 * and records it is given, and the damage table then alters a fresh copy of the sample for each
 * entry. The numbers used rest on the sample's layout: 161 header bytes, two records of 26 and one
 * end byte, 214 in all.
 */
#include "tools/db3tozor/dbf.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/file.h"
#include "tools/db3tozor/dbffile.h"

namespace {

struct field_spec {
  std::string name;
  char type;
  unsigned length;
};

// Stores the low 16 bits of v, low byte first: 161 (0x00A1) becomes A1 00. The string must already
// reach at + 1, since indexing does not grow it.
void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v & 0xFFFF);
  put16(b, at + 2, v >> 16);
}

// A whole .dbf file: header, descriptors, the 0x0D end mark, the records
// (each given with its flag byte) and the 0x1A end-of-file byte.
std::string make_dbf(unsigned char version, const std::vector<field_spec>& fields,
                     const std::vector<std::string>& records) {
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  b[1] = 91, b[2] = 7, b[3] = 9;
  // Starts at 1 for the flag byte; the sample's fields then give 1 + 10 + 6 + 1 + 8 = 26.
  unsigned reclen = 1;
  for (const field_spec& f : fields) {
    std::string d(32, '\0');
    // Replaces as many bytes as it inserts, so the descriptor stays 32 bytes long. A shorter name
    // keeps NULs behind it; one of eleven bytes has none.
    d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    b += d;
    reclen += f.length;
  }
  b += '\x0D';
  put32(b, 4, static_cast<std::uint32_t>(records.size()));
  // Belongs after the end mark and before the records: only here is b.size() the header length, 32
  // + 4 * 32 + 1 = 161 for the sample.
  put16(b, 8, static_cast<unsigned>(b.size()));
  put16(b, 10, reclen);
  for (const std::string& r : records) b += r;
  b += '\x1A';
  return b;
}

const std::vector<field_spec> kFields = {
    {"NAME", 'C', 10}, {"AMOUNT", 'N', 6}, {"PAID", 'L', 1}, {"DUE", 'D', 8}};

// Every value is padded to its field's full width, since the fields are found by offset alone. The
// second record carries the flag '*', which makes it not live.
std::string sample() {
  return make_dbf(0x03, kFields,
                  {" Suzuki    " "  12.5" "T" "19910709", "*Tanaka    " "   3.0" "F" "19910710"});
}

TEST(DbfParse, ReadsHeaderFieldsAndRecords) {
  std::string file = sample();
  dbf_header h;
  ASSERT_EQ(dbf_parse_header(file, h), dbf_status::ok);
  EXPECT_EQ(h.version, 0x03);
  EXPECT_EQ(h.record_count, 2u);
  EXPECT_EQ(h.header_length, 32u + 4 * 32 + 1);
  EXPECT_EQ(h.record_length, 26u);
  ASSERT_EQ(dbf_field_count(h), 4u);

  std::vector<dbf_field> fields;
  ASSERT_EQ(dbf_parse_fields(h, std::string_view(file).substr(32), fields), dbf_status::ok);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].name, "NAME");
  EXPECT_EQ(fields[1].name, "AMOUNT");
  EXPECT_EQ(dbf_type(fields[2]), 'L');
  // The flag byte and the three fields before DUE take 1 + 10 + 6 + 1 bytes.
  EXPECT_EQ(fields[3].offset, 18u);
  EXPECT_EQ(fields[3].length, 8u);
  ASSERT_EQ(dbf_check_size(h, file.size()), dbf_status::ok);

  std::string_view r0 = std::string_view(file).substr(dbf_record_offset(h, 0), h.record_length);
  std::string_view r1 = std::string_view(file).substr(dbf_record_offset(h, 1), h.record_length);
  EXPECT_TRUE(dbf_record_live(r0));
  EXPECT_FALSE(dbf_record_live(r1));
  EXPECT_EQ(dbf_field_bytes(r0, fields[0]), "Suzuki    ");
  EXPECT_EQ(dbf_field_bytes(r0, fields[1]), "  12.5");
  EXPECT_EQ(dbf_field_bytes(r1, fields[3]), "19910710");
}

// The name fills bytes 0 to 10 and the type letter follows at 11, so a reader that looked for a
// NUL would take the 'c' into the name.
TEST(DbfParse, NameOfElevenBytesHasNoEndByte) {
  std::string file = make_dbf(0x83, {{"ABCDEFGHIJK", 'c', 3}}, {" abc"});
  dbf_header h;
  ASSERT_EQ(dbf_parse_header(file, h), dbf_status::ok);
  std::vector<dbf_field> fields;
  ASSERT_EQ(dbf_parse_fields(h, std::string_view(file).substr(32), fields), dbf_status::ok);
  EXPECT_EQ(fields[0].name, "ABCDEFGHIJK");
  EXPECT_EQ(dbf_type(fields[0]), 'C');
}

// The field needs 3 + 4 = 7 bytes. The first record has exactly 7; the second has 6 and must give
// nothing, not the partial "cde".
TEST(DbfParse, FieldBytesNeverReachPastTheRecord) {
  dbf_field f;
  f.offset = 3;
  f.length = 4;
  EXPECT_EQ(dbf_field_bytes(" abcdef", f), "cdef");
  EXPECT_EQ(dbf_field_bytes(" abcde", f), "");
  EXPECT_EQ(dbf_field_bytes("", f), "");
  EXPECT_FALSE(dbf_record_live(""));
}

// Damaged files, each made from the sample by one change, as a file on disk
// read the way the converter reads it.
struct damage {
  const char* what;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*change)(std::string&);
  dbf_status expect;
};

// The size results compare 161 + count * record length with the file. Record length 27 still
// covers the fields' 26, so it fails only on size: 161 + 2 * 27 = 215, over 214. Without the end
// byte 213 bytes remain, just enough; cutting two leaves 212. The count 0xFFFFFFFF catches 32-bit
// arithmetic, in which 161 + count * 26 would wrap to 135 and seem to fit.
const damage kDamages[] = {
    {"intact", [](std::string&) {}, dbf_status::ok},
    {"empty file", [](std::string& b) { b.clear(); }, dbf_status::short_header},
    {"31 bytes", [](std::string& b) { b.resize(31); }, dbf_status::short_header},
    {"dBASE IV with memo", [](std::string& b) { b[0] = '\x8B'; }, dbf_status::bad_version},
    {"FoxPro", [](std::string& b) { b[0] = '\x30'; }, dbf_status::bad_version},
    {"text file", [](std::string& b) { b = "NAME,AMOUNT\nSuzuki,12.5\nTanaka,3.0\n0123456789\n"; },
     dbf_status::bad_version},
    {"header length 0", [](std::string& b) { put16(b, 8, 0); }, dbf_status::no_fields},
    {"header length 32", [](std::string& b) { put16(b, 8, 32); }, dbf_status::no_fields},
    {"header length 63", [](std::string& b) { put16(b, 8, 63); }, dbf_status::no_fields},
    {"header only", [](std::string& b) { b.resize(32); }, dbf_status::short_fields},
    {"descriptors cut", [](std::string& b) { b.resize(32 + 3 * 32 + 10); },
     dbf_status::short_fields},
    {"more descriptors than the file", [](std::string& b) { put16(b, 8, 0xFFFF); },
     dbf_status::short_fields},
    {"record length one short", [](std::string& b) { put16(b, 10, 25); },
     dbf_status::length_mismatch},
    {"record length one long: the records no longer fit the file",
     [](std::string& b) { put16(b, 10, 27); }, dbf_status::records_past_end},
    {"record length 0", [](std::string& b) { put16(b, 10, 0); }, dbf_status::length_mismatch},
    {"a field length changed", [](std::string& b) { b[32 + 16] = 11; },
     dbf_status::length_mismatch},
    {"header length past the end",
     [](std::string& b) {
       // Keeps all four descriptors, 160 bytes, but drops the end mark, so the fields still parse
       // and only the stated header length of 161 passes the end.
       b.resize(32 + 4 * 32);
       put16(b, 8, 32 + 4 * 32 + 1);
     },
     dbf_status::header_past_end},
    {"last record cut", [](std::string& b) { b.resize(b.size() - 2); },
     dbf_status::records_past_end},
    {"one record more than the file", [](std::string& b) { put32(b, 4, 3); },
     dbf_status::records_past_end},
    {"record count 0xFFFFFFFF", [](std::string& b) { put32(b, 4, 0xFFFFFFFFu); },
     dbf_status::records_past_end},
    {"no end-of-file byte", [](std::string& b) { b.pop_back(); }, dbf_status::ok},
    {"garbage after the records", [](std::string& b) { b += "trailing bytes"; },
     dbf_status::ok},
};

// mkstemp writes the chosen name over the X's, hence the writable array. The checks are EXPECT
// because ASSERT returns without a value, which a function returning a string cannot do. The
// caller unlinks the file.
std::string scratch_file(const std::string& bytes) {
  char name[] = "/tmp/dbf_test_XXXXXX";
  int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
  return name;
}

TEST(DbfLoad, DamagedHeadersAreRefused) {
  for (const damage& d : kDamages) {
    SCOPED_TRACE(d.what);
    std::string bytes = sample();
    d.change(bytes);
    std::string name = scratch_file(bytes);
    int fd = dos_open(name.c_str(), DOS_READ);
    ASSERT_GE(fd, 0);
    dbf_table t;
    EXPECT_EQ(dbf_load(fd, t), d.expect);
    // Fields must be present exactly when the load succeeds, even if the failure shows up after
    // the descriptors were parsed.
    EXPECT_EQ(t.fields.empty(), d.expect != dbf_status::ok);
    dos_close(fd);
    unlink(name.c_str());
  }
}

TEST(DbfLoad, ReadsTheRecordsInOrderAndStopsAtTheEnd) {
  std::string bytes = sample();
  bytes.resize(bytes.size() - 1);  // no end-of-file byte: the file ends with the last record
  std::string name = scratch_file(bytes);
  int fd = dos_open(name.c_str(), DOS_READ);
  ASSERT_GE(fd, 0);
  dbf_table t;
  ASSERT_EQ(dbf_load(fd, t), dbf_status::ok);
  ASSERT_TRUE(dbf_seek_records(fd, t));
  std::string rec;
  ASSERT_TRUE(dbf_read_record(fd, t, rec));
  EXPECT_EQ(rec, " Suzuki      12.5T19910709");
  ASSERT_TRUE(dbf_read_record(fd, t, rec));
  EXPECT_EQ(rec[0], '*');
  EXPECT_FALSE(dbf_read_record(fd, t, rec));
  dos_close(fd);
  unlink(name.c_str());
}

}  // namespace
