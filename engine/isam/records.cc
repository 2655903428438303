// Records: adding, reading, changing and deleting, and moving through them by
// an index (first, last, next, previous, marks).
//
// Every index has its own position (position_status 1 on a record, -2 before
// the first, -3 past the last). "Physical Index" keeps the address of its
// record in phys_ptr and walks the slots of the data file; any other index
// is on the entry at its B-tree cursor, and its entries are the keys whose
// first byte is its prefix.
//
// Keys are built (and checked against the B-tree layer's limit) before the
// data file is touched, so that a record whose keys cannot be made is
// refused whole instead of being stored without them.

#include <cstring>

#include "engine/isam/internal.h"
#include "platform/dos/file.h"

namespace {

int btree_fail() { return I_fail(I_ERR_BTREE); }

std::string prefix_key(const Index_Obj* index, int plus) {
  return std::string(1, static_cast<char>((index->index_nbr + plus) & 0xFF));
}

// The keys of a record for every index other than 0, in index_list order
// (empty strings for index 0). 1, or -1 (11, 23). New values are held to what
// the B-tree layer takes (limit); stored ones are taken as they are.
int keys_for(Db_Obj* db, const char* const* rec, std::vector<std::string>& keys, bool limit = true) {
  keys.assign(db->index_list.size(), std::string());
  for (std::size_t i = 0; i < db->index_list.size(); ++i) {
    const Index_Obj* index = db->index_list[i].get();
    if (index->index_nbr == 0) continue;
    if (I_mkkey(index, rec, keys[i]) != 1) return -1;
    if (limit && static_cast<int>(keys[i].size()) > I_max_key()) return I_fail(I_ERR_KEY_TOO_LONG);
  }
  return 1;
}

// The status of an index from where its cursor is after a change.
void status_from_cursor(Index_Obj* index) {
  Item item = 0;
  int r = cbcurr(index->tree, &item);
  if (r == -2 || r == -3) {
    index->position_status = r;
    return;
  }
  index->position_status = r == 1 && I_mat_prefix(index) == 1 ? 1 : -3;
}

// Writes a record slot: the length word and the values.
int write_slot(Db_Obj* db, std::int32_t addr, int slot_len, const std::string& packed) {
  std::string slot;
  slot.reserve(packed.size() + 2);
  append_le(slot, static_cast<std::uint32_t>(slot_len), 2);
  slot += packed;
  return I_write(db, addr, slot.data(), slot.size());
}

// Stores packed values in new room; on a failed write the room is given back.
int store_new(Db_Obj* db, const std::string& packed, std::int32_t* addr) {
  I_Room room;
  if (I_emptyrec(db, static_cast<int>(packed.size()), &room) != 1) return -1;
  *addr = room.addr;
  if (write_slot(db, room.addr, room.slot_len, packed) == 1) return 1;
  I_giveback(db, room);
  return I_fail(I_ERR_IO);
}

// The record after the slot at from, passing over skip: 1 (*next set), 0 at
// the end (*next the end offset), -1.
int record_after(Db_Obj* db, std::int32_t from, std::int32_t skip, std::int32_t* next) {
  std::int16_t len = 0;
  if (I_read_slot(db, from, &len) != 1) return -1;
  std::int32_t at = from + 2 + (len < 0 ? -len : len);
  for (;;) {
    int r = I_phys_seek(db, at, next);
    if (r != 1 || *next != skip) return r;
    if (I_read_slot(db, skip, &len) != 1) return -1;
    at = skip + 2 + (len < 0 ? -len : len);
  }
}

// For an index other than 0 the stored record must give back the key at
// the index's cursor; otherwise the index points at something that is not
// its record (a damaged index file) and nothing may be written there.
int confirm_cursor(Db_Obj* db, Index_Obj* index, const std::vector<std::string>& keys) {
  if (index->index_nbr == 0) return 1;
  std::size_t i = 0;
  while (i < db->index_list.size() && db->index_list[i].get() != index) ++i;
  int len = 0;
  if (i == keys.size() || cbkeylen(index->tree, &len) != 1) return btree_fail();
  std::string at(static_cast<std::size_t>(len) + 1, '\0');
  if (cbkey(index->tree, at.data(), len + 1) != 1) return btree_fail();
  const std::string& want = keys[i];
  if (index->cmp(at.data(), len, want.data(), static_cast<int>(want.size())) != 0)
    return I_fail(I_ERR_INDEX_DAMAGED);
  return 1;
}

int check_mark(const Index_Obj* index, int mark) {
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  int marks = isam_dialect() == Isam_Dialect::db3 ? 1 : 3;
  if (mark < 0 || mark >= marks) return I_fail(I_ERR_NOT_ALLOWED);
  return 1;
}

// Puts the cursor past the index's last key.
int past_last(Index_Obj* index) {
  std::string key = prefix_key(index, 1);
  Item item = 0;
  return cbfind(index->tree, key.data(), 1, &item) == -1 ? btree_fail() : 1;
}

// cbprev and the prefix test: 1, -2, or -1.
int step_back(Index_Obj* index) {
  Item item = 0;
  int r = cbprev(index->tree, &item);
  if (r == -1) return btree_fail();
  int m = r == 1 ? I_mat_prefix(index) : 0;
  if (m < 0) return -1;
  return index->position_status = m ? 1 : -2;
}

}  // namespace

int I_mat_prefix(Index_Obj* index) {
  char b[2] = {0, 0};
  if (cbkey(index->tree, b, 1) != 1) return I_fail(I_ERR_NO_CURRENT);
  int len = 0;
  if (cbkeylen(index->tree, &len) != 1) return I_fail(I_ERR_NO_CURRENT);
  return len > 0 && static_cast<unsigned char>(b[0]) == (index->index_nbr & 0xFF) ? 1 : 0;
}

int I_current(Db_Obj* db, Index_Obj* index, std::int32_t* addr) {
  if (index->position_status != 1) return index->position_status;
  if (index->index_nbr == 0) {
    if (index->phys_ptr == 0) return I_fail(I_ERR_NO_CURRENT);
    *addr = index->phys_ptr;
    return 1;
  }
  Item item = 0;
  int r = cbcurr(index->tree, &item);
  if (r == -2 || r == -3) return index->position_status = r;
  if (r != 1) return btree_fail();
  *addr = item;
  return 1;
}

int I_phys_head(Db_Obj* db, Index_Obj* index) {
  std::int32_t found = 0;
  int r = I_phys_seek(db, db->first_rec, &found);
  if (r < 0) return -1;
  index->position_status = r == 1 ? 1 : -3;
  index->phys_ptr = r == 1 ? found : 0;
  return index->position_status;
}

int I_phys_next(Db_Obj* db, Index_Obj* index) {
  if (index->position_status == -2) return I_phys_head(db, index);
  if (index->position_status == -3) return -3;
  std::int32_t found = 0;
  int r = record_after(db, index->phys_ptr, 0, &found);
  if (r < 0) return -1;
  index->phys_ptr = found;
  return index->position_status = r == 1 ? 1 : -3;
}

namespace {

int add_record(Db_Obj* db, Index_Obj* index, const char* const* rec) {
  std::string packed;
  std::vector<std::string> keys;
  if (!rec || !I_pack(db, rec, packed)) return rec ? -1 : I_fail(I_ERR_NOT_ALLOWED);
  if (packed.empty()) return I_fail(I_ERR_NOT_ALLOWED);  // a database without fields
  if (keys_for(db, rec, keys) != 1) return -1;
  std::int32_t addr = 0;
  if (store_new(db, packed, &addr) != 1) return -1;
  int result = 1;
  for (std::size_t i = 0; i < db->index_list.size(); ++i) {
    Index_Obj* x = db->index_list[i].get();
    if (x->index_nbr != 0 &&
        cbinsert(x->tree, keys[i].data(), static_cast<int>(keys[i].size()), addr, 1) != 1)
      result = btree_fail();
  }
  if (result != 1 || !index) return result;
  if (index->index_nbr == 0) {
    index->phys_ptr = addr;
    index->position_status = 1;
    return 1;
  }
  std::string key;
  I_mkkey(index, rec, key);
  Item item = addr;
  if (cbfinditem(index->tree, key.data(), static_cast<int>(key.size()), &item) != 2)
    return btree_fail();
  index->position_status = 1;
  return 1;
}

}  // namespace

int iaddrec(Db_Obj* db, Index_Obj* index, const char* const* rec, int count) {
  isam_errno = 0;
  if (I_check_write(db) != 1) return -1;
  if (index && I_check(db, index) != 1) return -1;
  if (count != db->field_count) return I_fail(I_ERR_FIELD_COUNT);
  return I_end_change(db, add_record(db, index, rec));
}

int I_current_body(Db_Obj* db, Index_Obj* index, int most, const char** body, int* n) {
  std::int32_t addr = 0;
  int r = I_current(db, index, &addr);
  if (r != 1) return r;
  std::int16_t len = 0;
  if (I_read_body(db, addr, most, &len, body, n) != 1) return -1;
  if (len < 0) return I_fail(I_ERR_INDEX_DAMAGED);  // the key points at a hole
  return 1;
}

int igetrec(Db_Obj* db, Index_Obj* index, char** fields, char* buf, int size) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (!fields || !buf || size < 1) return I_fail(I_ERR_NO_MEMORY);
  const char* body = nullptr;
  int n = 0;
  int r = I_current_body(db, index, size - 1, &body, &n);
  if (r != 1) return r;
  if (n > 0) std::memcpy(buf, body, static_cast<std::size_t>(n));
  buf[n] = '\0';
  I_split(db, buf, n, fields);
  index->position_status = 1;
  return 1;
}

int igetreclen(Db_Obj* db, Index_Obj* index, int* len) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  std::int32_t addr = 0;
  int r = I_current(db, index, &addr);
  if (r != 1) return r;
  std::int16_t l;
  if (I_read_slot(db, addr, &l) != 1) return -1;
  if (l < 0) return I_fail(I_ERR_INDEX_DAMAGED);
  if (len) *len = l;
  index->position_status = 1;
  return 1;
}

namespace {

int modify_record(Db_Obj* db, Index_Obj* index, const char* const* new_rec) {
  std::int32_t a = 0;
  int r = I_current(db, index, &a);
  if (r != 1) return r;
  // The old keys come from the record as stored, so that they are found
  // even when the caller's copy differs from it.
  std::vector<char> bytes;
  std::vector<char*> stored;
  // The slot is changed below: its page is read once for both.
  if (I_load_pages(db, a, 2) != 1 || I_load(db, a, bytes, stored) != 1) return -1;
  int stored_len = static_cast<int>(bytes.size()) - 1;
  std::string packed;
  std::vector<std::string> old_keys, new_keys;
  if (!new_rec || !I_pack(db, new_rec, packed)) return new_rec ? -1 : I_fail(I_ERR_NOT_ALLOWED);
  if (packed.empty()) return I_fail(I_ERR_NOT_ALLOWED);
  if (keys_for(db, new_rec, new_keys) != 1) return -1;
  if (keys_for(db, stored.data(), old_keys, false) != 1 || confirm_cursor(db, index, old_keys) != 1) return -1;

  int n = static_cast<int>(packed.size());
  std::int32_t new_a = a;
  int result = 1;
  if (n > stored_len) {
    if (store_new(db, packed, &new_a) != 1) return -1;
    if (I_add_hole(db, a, stored_len) != 1) result = -1;
  } else {
    bool whole = n + 2 >= stored_len;
    if (write_slot(db, a, whole ? stored_len : n, packed) != 1) return -1;
    if (!whole && I_add_hole(db, a + n + 2, stored_len - n - 2) != 1) result = -1;
  }
  int err = isam_errno;
  for (std::size_t i = 0; i < db->index_list.size(); ++i) {
    Index_Obj* x = db->index_list[i].get();
    if (x->index_nbr == 0) {
      x->phys_ptr = new_a;
      x->position_status = 1;
      continue;
    }
    if (old_keys[i] == new_keys[i] && a == new_a) continue;
    if (cbmodify(x->tree, old_keys[i].data(), static_cast<int>(old_keys[i].size()), a,
                 new_keys[i].data(), static_cast<int>(new_keys[i].size()), new_a, 1) != 1) {
      err = I_ERR_BTREE;
      result = -1;
    }
  }
  isam_errno = static_cast<std::int16_t>(result == 1 ? 0 : err);
  return result;
}

int delete_record(Db_Obj* db, Index_Obj* index, char* buf, int size) {
  std::int32_t a = 0;
  int r = I_current(db, index, &a);
  if (r != 1) return r == -1 ? -1 : I_fail(I_ERR_NO_CURRENT);
  if (!db->hole_tree) return btree_fail();
  std::vector<char> bytes;
  std::vector<char*> fields;
  // The slot becomes a hole below: its page is read once for both.
  if (I_load_pages(db, a, 2) != 1 || I_load(db, a, bytes, fields) != 1) return -1;
  I_copy_out(bytes, buf, size);
  std::vector<std::string> keys;
  keys_for(db, fields.data(), keys, false);
  if (confirm_cursor(db, index, keys) != 1) return -1;

  Index_Obj* phys = I_physical(db);
  std::int32_t phys_next = 0;
  int phys_r = phys->position_status == 1 ? record_after(db, phys->phys_ptr, a, &phys_next) : 2;
  int result = 1, err = 0;
  if (I_add_hole(db, a, static_cast<int>(bytes.size()) - 1) != 1) {
    if (isam_errno == I_ERR_IO) return -1;  // nothing was changed
    result = -1;
    err = isam_errno;
  }
  for (std::size_t i = 0; i < db->index_list.size(); ++i) {
    Index_Obj* x = db->index_list[i].get();
    if (x->index_nbr == 0) continue;
    if (cbdelete(x->tree, keys[i].data(), static_cast<int>(keys[i].size()), a) != 1) {
      result = -1;
      err = I_ERR_BTREE;
    }
    status_from_cursor(x);
  }
  if (phys_r == 1 || phys_r == 0) {
    phys->phys_ptr = phys_next;
    phys->position_status = phys_r == 1 ? 1 : -3;
  } else if (phys_r < 0) {
    phys->position_status = -2;
    phys->phys_ptr = 0;
  }
  isam_errno = static_cast<std::int16_t>(err);
  return result;
}

}  // namespace

int imodrec(Db_Obj* db, Index_Obj* index, const char* const* old_rec, const char* const* new_rec,
            int count) {
  isam_errno = 0;
  if (I_check_write(db) != 1 || I_check(db, index) != 1) return -1;
  if (count != db->field_count) return I_fail(I_ERR_FIELD_COUNT);
  // The old keys come from the record as stored (old_rec is not needed).
  (void)old_rec;
  return I_end_change(db, modify_record(db, index, new_rec));
}

int idelrec(Db_Obj* db, Index_Obj* index, char* buf, int size) {
  isam_errno = 0;
  if (I_check_write(db) != 1 || I_check(db, index) != 1) return -1;
  return I_end_change(db, delete_record(db, index, buf, size));
}

int ifindhead(Db_Obj* db, Index_Obj* index) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->index_nbr == 0) return I_phys_head(db, index);
  std::string key = prefix_key(index, 0);
  Item item = 0;
  int r = cbfind(index->tree, key.data(), 1, &item);
  if (r == -1) return btree_fail();
  if (r == -3) return index->position_status = -3;
  int m = I_mat_prefix(index);
  if (m < 0) return -1;
  return index->position_status = m ? 1 : -3;
}

int ifindtail(Db_Obj* db, Index_Obj* index) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  if (past_last(index) != 1) return -1;
  return step_back(index);
}

int ifindnext(Db_Obj* db, Index_Obj* index) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->position_status == -2) return ifindhead(db, index);
  if (index->position_status == -3) return -3;
  if (index->index_nbr == 0) return I_phys_next(db, index);
  Item item = 0;
  int r = cbnext(index->tree, &item);
  if (r == -1) return btree_fail();
  int m = r == 1 ? I_mat_prefix(index) : 0;
  if (m < 0) return -1;
  return index->position_status = m ? 1 : -3;
}

int ifindprev(Db_Obj* db, Index_Obj* index) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  if (index->position_status == -2) return -2;
  if (index->position_status == -3 && past_last(index) != 1) return -1;
  return step_back(index);
}

int imarkrec(Db_Obj* db, Index_Obj* index, int mark) {
  isam_errno = 0;
  if (I_check(db, index) != 1 || check_mark(index, mark) != 1) return -1;
  int (*const set[])(Tree_Obj*) = {cbmark, cbmark1, cbmark2};
  set[mark](index->tree);
  index->position_status = 1;
  return 1;
}

int ifindmark(Db_Obj* db, Index_Obj* index, int mark) {
  isam_errno = 0;
  if (I_check(db, index) != 1 || check_mark(index, mark) != 1) return -1;
  int (*const go[])(Tree_Obj*, Item*) = {cbfindmark, cbfindmark1, cbfindmark2};
  Item item = 0;
  if (go[mark](index->tree, &item) == -1 && cberrcode != 22) return btree_fail();
  int r = cbcurr(index->tree, &item);
  if (r == -2 || r == -3) {
    index->position_status = r;
    return 1;
  }
  if (r != 1) return btree_fail();
  int m = I_mat_prefix(index);
  if (m < 0) return -1;
  return index->position_status = m ? 1 : -3;
}
