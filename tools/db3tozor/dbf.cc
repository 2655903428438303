/*
 * Decodes the header, field descriptors and record positions of a dBASE III file from bytes the
 * caller supplies, keeping no state of its own. dbf_parse_header() comes first, since the
 * descriptor, size and offset calls work from the dbf_header it fills. dbf_parse_fields() then
 * gives each field the offset by which dbf_field_bytes() cuts it out of a record.
 */
#include "tools/db3tozor/dbf.h"

namespace {

// Goes through unsigned char because plain char may be signed, and 0x83 would then become a huge
// number.
unsigned byte_at(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

std::uint16_t get16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(b, at) | byte_at(b, at + 1) << 8);
}

std::uint32_t get32(std::string_view b, std::size_t at) {
  return get16(b, at) | static_cast<std::uint32_t>(get16(b, at + 2)) << 16;
}

constexpr std::size_t NAME_SIZE = 11;
constexpr std::size_t TYPE_AT = 11;
constexpr std::size_t LENGTH_AT = 16;
constexpr std::size_t DECIMALS_AT = 17;

dbf_field parse_descriptor(std::string_view d) {
  dbf_field f;
  std::string_view name = d.substr(0, NAME_SIZE);
  std::size_t end = name.find('\0');
  f.name.assign(name.substr(0, end));
  f.type = d[TYPE_AT];
  f.length = byte_at(d, LENGTH_AT);
  f.decimals = byte_at(d, DECIMALS_AT);
  return f;
}

}  // namespace

dbf_status dbf_parse_header(std::string_view bytes, dbf_header& out) {
  if (bytes.size() < DBF_HEADER_SIZE) return dbf_status::short_header;
  out.version = static_cast<unsigned char>(bytes[0]);
  out.record_count = get32(bytes, 4);
  out.header_length = get16(bytes, 8);
  out.record_length = get16(bytes, 10);
  if (out.version != DBF_VERSION_PLAIN && out.version != DBF_VERSION_MEMO)
    return dbf_status::bad_version;
  return dbf_status::ok;
}

std::size_t dbf_field_count(const dbf_header& h) {
  if (h.header_length < DBF_HEADER_SIZE) return 0;
  // A header length of 97 gives (97 - 32) / 32 = 2; the division drops the odd byte.
  return (h.header_length - DBF_HEADER_SIZE) / DBF_DESC_SIZE;
}

dbf_status dbf_parse_fields(const dbf_header& h, std::string_view descriptors,
                            std::vector<dbf_field>& out) {
  out.clear();
  std::size_t n = dbf_field_count(h);
  if (n == 0) return dbf_status::no_fields;
  if (descriptors.size() / DBF_DESC_SIZE < n) return dbf_status::short_fields;
  // Fields of 10 and 5 bytes get offsets 1 and 11 and leave offset at 16, the least record length
  // accepted.
  std::uint64_t offset = 1;  // after the deletion flag
  for (std::size_t i = 0; i < n; ++i) {
    dbf_field f = parse_descriptor(descriptors.substr(i * DBF_DESC_SIZE, DBF_DESC_SIZE));
    f.offset = static_cast<unsigned>(offset);
    offset += f.length;
    out.push_back(std::move(f));
  }
  // Records may be longer than their fields (padding at the end, which is
  // not read); shorter ones cannot hold the fields.
  if (offset > h.record_length) {
    out.clear();
    return dbf_status::length_mismatch;
  }
  return dbf_status::ok;
}

dbf_status dbf_check_size(const dbf_header& h, std::uint64_t file_size) {
  // Must come before the subtraction below, which would wrap if the header were longer than the
  // file.
  if (h.header_length > file_size) return dbf_status::header_past_end;
  // Widened first, as the product of a 32-bit count and a 16-bit length can overflow 32 bits.
  std::uint64_t records = static_cast<std::uint64_t>(h.record_count) * h.record_length;
  if (records > file_size - h.header_length) return dbf_status::records_past_end;
  return dbf_status::ok;
}

std::uint64_t dbf_record_offset(const dbf_header& h, std::uint32_t i) {
  return h.header_length + static_cast<std::uint64_t>(i) * h.record_length;
}

bool dbf_record_live(std::string_view record) { return !record.empty() && record[0] == ' '; }

std::string_view dbf_field_bytes(std::string_view record, const dbf_field& f) {
  // Testing the offset first keeps the subtraction from wrapping.
  if (f.offset > record.size() || f.length > record.size() - f.offset) return {};
  return record.substr(f.offset, f.length);
}

char dbf_type(const dbf_field& f) {
  char c = f.type;
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
