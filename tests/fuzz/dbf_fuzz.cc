// Fuzzes the dBASE III reader: the input is a whole .dbf file. Whatever the
// header and descriptors say, the reader must refuse or stay inside the
// bytes, and every value it builds must keep the promises of dbfvalue.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/db3tozor/dbf.h"
#include "tools/db3tozor/dbfvalue.h"

namespace {

constexpr std::uint32_t MAX_RECORDS = 2000;

void check_values(std::string_view record, const std::vector<dbf_field>& fields) {
  for (const dbf_field& f : fields) {
    std::string_view bytes = dbf_field_bytes(record, f);
    for (bool z : {false, true}) {
      std::string v = dbf_value(f, bytes, z);
      if (v.size() > dbf_value_max(f) || v.find('\0') != std::string::npos) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  dbf_header h;
  if (dbf_parse_header(file, h) != dbf_status::ok) return 0;
  std::vector<dbf_field> fields;
  if (dbf_parse_fields(h, file.substr(DBF_HEADER_SIZE), fields) != dbf_status::ok) return 0;
  if (fields.empty()) std::abort();
  for (const dbf_field& f : fields)
    if (f.offset + f.length > h.record_length) std::abort();
  // A record cut short by the end of the input still gives no bytes outside it.
  if (h.header_length <= size) check_values(file.substr(h.header_length), fields);
  if (dbf_check_size(h, size) != dbf_status::ok) return 0;
  for (std::uint32_t i = 0; i < h.record_count && i < MAX_RECORDS; ++i) {
    std::string_view rec = file.substr(dbf_record_offset(h, i), h.record_length);
    if (rec.size() != h.record_length) std::abort();
    dbf_record_live(rec);
    check_values(rec, fields);
  }
  return 0;
}
