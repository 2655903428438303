/*
 * Joins the parser to an open file. dbf_load reads the fixed header, takes the number of
 * descriptors from it, reads those and last compares the sizes, stopping at the first failure.
 * Records are then read in sequence from the file position, so dbf_seek_records has to come before
 * the first dbf_read_record.
 */
#include "tools/db3tozor/dbffile.h"

#include "platform/dos/file.h"

namespace {

// Reads exactly n bytes at the offset into buf; false on a short read.
bool read_at(int fd, std::int32_t offset, std::size_t n, std::string& buf) {
  buf.assign(n, '\0');
  if (n == 0) return true;
  return dos_pread(fd, offset, buf.data(), n) == 1;
}

}  // namespace

dbf_status dbf_load(int fd, dbf_table& out, bool structure_only) {
  out = dbf_table{};
  std::string bytes;
  if (!read_at(fd, 0, DBF_HEADER_SIZE, bytes)) return dbf_status::short_header;
  dbf_status st = dbf_parse_header(bytes, out.header);
  if (st != dbf_status::ok) return st;
  std::size_t n = dbf_field_count(out.header);
  if (n == 0) return dbf_status::no_fields;
  if (!read_at(fd, DBF_HEADER_SIZE, n * DBF_DESC_SIZE, bytes)) return dbf_status::short_fields;
  st = dbf_parse_fields(out.header, bytes, out.fields);
  if (st != dbf_status::ok || structure_only) return st;
  std::int32_t size = dos_filesize(fd);
  // A negative size cast to 64 bits unsigned would look enormous and pass the check below.
  if (size < 0) return dbf_status::short_fields;
  st = dbf_check_size(out.header, static_cast<std::uint64_t>(size));
  // The fields are already filled here; the header stays for the caller's message.
  if (st != dbf_status::ok) out.fields.clear();
  return st;
}

bool dbf_seek_records(int fd, const dbf_table& t) {
  return dos_seek(fd, t.header.header_length, DOS_SEEK_SET) == t.header.header_length;
}

bool dbf_read_record(int fd, const dbf_table& t, std::string& buf) {
  std::size_t n = t.header.record_length;
  buf.assign(n, '\0');
  std::size_t got = 0;
  // A read may give fewer bytes than asked, so it goes on until the record is full.
  while (got < n) {
    long r = dos_read(fd, buf.data() + got, n - got);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}
