// Data file slots: reading and writing record slots, with every length read
// from the file checked against the file's size.
//
// Slot at address A (the address of a record):
//   A      Rec_Len (signed 16, little-endian) L
//   A + 2  L > 0: the record, L bytes (values with NULs, then up to 2 unused)
//          L < 0: a hole, -L unused bytes
// The next slot is at A + 2 + |L|. A zero length or a slot that runs past the
// end of the file is damage (isam_errno 7).

#include <algorithm>
#include <cstring>

#include "engine/isam/internal.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"

std::vector<std::unique_ptr<Db_Obj>> I_db_objs;

bool I_valid_db(const Db_Obj* db) {
  for (const auto& d : I_db_objs)
    if (d.get() == db) return true;
  return false;
}

bool I_valid_index(const Db_Obj* db, const Index_Obj* index) {
  for (const auto& i : db->index_list)
    if (i.get() == index) return true;
  return false;
}

int I_check_db(const Db_Obj* db) { return I_valid_db(db) ? 1 : I_fail(I_ERR_BAD_DB); }

int I_check(const Db_Obj* db, const Index_Obj* index) {
  if (!I_valid_db(db)) return I_fail(I_ERR_BAD_DB);
  if (!I_valid_index(db, index)) return I_fail(I_ERR_BAD_INDEX);
  return 1;
}

Index_Obj* I_physical(Db_Obj* db) {
  for (const auto& i : db->index_list)
    if (i->index_nbr == 0) return i.get();
  return nullptr;
}

bool I_same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

int I_field_nbr(const Db_Obj* db, std::string_view name) {
  for (int i = 0; i < db->field_count; ++i)
    if (I_same_name(db->field_names[i], name)) return i;
  return -1;
}

std::int32_t I_data_end(const Db_Obj* db) { return db->data_size; }



namespace {

// Bytes read with the length word when a record is read: most records fit,
// so one read brings the whole slot.
constexpr int front_read = 1024;

// The slot length word w read at addr, checked against the file's end.
int slot_len(std::int32_t addr, std::int32_t end, const unsigned char* w, std::int16_t* len) {
  *len = static_cast<std::int16_t>(get16(w));
  int size = *len < 0 ? -static_cast<int>(*len) : *len;
  if (size == 0 || size > end - addr - 2) return I_fail(I_ERR_IO);
  return 1;
}

// The file's end for a slot at addr: 1, 0 when addr is the end, or -1 (7).
int slot_end(const Db_Obj* db, std::int32_t addr, std::int32_t* end) {
  *end = I_data_end(db);
  if (*end < 0) return -1;
  if (addr == *end) return 0;
  if (addr < db->first_rec || addr > *end - 2) return I_fail(I_ERR_IO);
  return 1;
}

// What a read of a slot brings in when the cache does not hold it: its
// length word and the first bytes of the record (most records whole).
std::size_t front_bytes(std::int32_t addr, std::int32_t end) {
  return static_cast<std::size_t>(std::min<std::int64_t>(2 + front_read, std::int64_t{end} - addr));
}

// The length word at addr, in place or read ahead with what follows it.
const unsigned char* length_word(const Db_Obj* db, std::int32_t addr, std::int32_t end) {
  const char* w = I_view(db, addr, 2);
  if (!w) w = I_read_ahead(db, addr, front_bytes(addr, end));
  return reinterpret_cast<const unsigned char*>(w);
}

std::vector<char> spare;  // I_read_body's copy of a long record's bytes

// The record bytes of a slot whose length word is in hand, read in place
// or into spare; null (7) on a read error.
const char* body_of(const Db_Obj* db, std::int32_t addr, int n) {
  if (const char* b = I_view(db, addr + 2, static_cast<std::size_t>(n))) return b;
  spare.resize(static_cast<std::size_t>(n));
  return I_read(db, addr + 2, spare.data(), spare.size()) == 1 ? spare.data() : I_fail_null<const char>(I_ERR_IO);
}

}  // namespace

int I_read_slot(const Db_Obj* db, std::int32_t addr, std::int16_t* len) {
  std::int32_t end = 0;
  int r = slot_end(db, addr, &end);
  if (r != 1) return r;
  if (I_slot_memo(db, addr, len)) return 1;
  const unsigned char* w = length_word(db, addr, end);
  if (!w) return I_fail(I_ERR_IO);
  if (slot_len(addr, end, w, len) != 1) return -1;
  I_note_slot(db, addr, *len);
  return 1;
}

int I_read_body(const Db_Obj* db, std::int32_t addr, int most, std::int16_t* len, const char** body, int* n) {
  int r = I_read_slot(db, addr, len);
  if (r != 1) return r;
  if (most < 0) most = 0;
  *n = *len < 0 ? 0 : (*len < most ? *len : most);
  *body = *n > 0 ? body_of(db, addr, *n) : "";
  return *body ? 1 : -1;
}

int I_read_front(const Db_Obj* db, std::int32_t addr, int most, std::int16_t* len, std::vector<char>& out) {
  const char* body = nullptr;
  int n = 0;
  int r = I_read_body(db, addr, most, len, &body, &n);
  if (r != 1) return r;
  out.assign(body, body + n);
  return 1;
}

int I_read_record(const Db_Obj* db, std::int32_t addr, std::vector<char>& bytes) {
  std::int16_t len = 0;
  int r = I_read_front(db, addr, 0x7FFF, &len, bytes);
  if (r == 0) return I_fail(I_ERR_IO);
  if (r < 0) return -1;
  if (len < 0) return I_fail(I_ERR_INDEX_DAMAGED);  // an index points at a hole
  bytes.push_back('\0');
  return 1;
}

void I_split(const Db_Obj* db, char* bytes, std::size_t len, char** fields) {
  std::size_t at = 0;
  for (int i = 0; i < db->field_count; ++i) {
    if (at >= len) {
      fields[i] = nullptr;
      continue;
    }
    fields[i] = bytes + at;
    at += std::strlen(bytes + at) + 1;
  }
  fields[db->field_count] = nullptr;
}

int I_load(const Db_Obj* db, std::int32_t addr, std::vector<char>& bytes, std::vector<char*>& fields) {
  if (I_read_record(db, addr, bytes) != 1) return -1;
  fields.assign(db->field_count + 1, nullptr);
  I_split(db, bytes.data(), bytes.size() - 1, fields.data());
  return 1;
}

void I_copy_out(const std::vector<char>& bytes, char* buf, int size) {
  if (!buf || size <= 0) return;
  std::size_t n = bytes.empty() ? 0 : bytes.size() - 1;
  if (n > static_cast<std::size_t>(size - 1)) n = size - 1;
  std::memcpy(buf, bytes.data(), n);
  buf[n] = '\0';
}

int I_write_len(Db_Obj* db, std::int32_t addr, int len) {
  unsigned char w[2];
  put16(w, static_cast<std::uint16_t>(len));
  return I_write(db, addr, w, 2);
}


bool I_pack(const Db_Obj* db, const char* const* rec, std::string& out) {
  out.clear();
  for (int i = 0; i < db->field_count; ++i) {
    const char* v = rec[i];
    std::size_t n = v && v != I_NOKEY ? std::strlen(v) : 0;
    if (out.size() + n + 1 > static_cast<std::size_t>(I_MAX_RECLEN)) {
      I_fail(I_ERR_RECORD_TOO_LONG);
      return false;
    }
    out.append(n ? v : "", n);
    out += '\0';
  }
  return true;
}

int I_phys_seek(const Db_Obj* db, std::int32_t addr, std::int32_t* found) {
  for (;;) {
    std::int16_t len = 0;
    int r = I_read_slot(db, addr, &len);
    if (r < 0) return -1;
    if (r == 0) {
      *found = addr;
      return 0;
    }
    if (len > 0) {
      *found = addr;
      return 1;
    }
    addr += 2 - len;
  }
}

const char* I_Slot_Walk::bytes(std::int32_t at, int n) {
  if (at >= buf_at_ && at + n <= buf_at_ + buf_len_) return buf_.data() + (at - buf_at_);
  constexpr int chunk = 64 * 1024;
  int want = n > chunk ? n : chunk;
  if (want > end_ - at) want = end_ - at;
  if (want < n) return I_fail_null<const char>(I_ERR_IO);
  buf_.resize(static_cast<std::size_t>(want));
  buf_len_ = 0;
  if (I_flush_appends(db_) != 1 || dos_pread(db_->fd, at, buf_.data(), static_cast<std::size_t>(want)) != 1)
    return I_fail_null<const char>(I_ERR_IO);
  buf_at_ = at;
  buf_len_ = want;
  return buf_.data();
}

int I_Slot_Walk::record(std::int32_t* addr, const char** rec, int* len) {
  if (end_ < 0 && (end_ = I_data_end(db_)) < 0) return -1;
  for (std::int32_t at = *addr;;) {
    if (at == end_) {
      *addr = at;
      return 0;
    }
    if (at < db_->first_rec || at > end_ - 2) return I_fail(I_ERR_IO);
    const char* w = bytes(at, 2);
    if (!w) return -1;
    auto l = static_cast<std::int16_t>(get16(w));
    int size = l < 0 ? -static_cast<int>(l) : l;
    if (size == 0 || size > end_ - at - 2) return I_fail(I_ERR_IO);
    if (l < 0) {
      at += 2 + size;
      continue;
    }
    if (!(*rec = bytes(at + 2, size))) return -1;
    *addr = at;
    *len = size;
    return 1;
  }
}
