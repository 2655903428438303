// Free space of the data file, kept as two keys per hole in the index file:
//   size key   FF size(2, big-endian)     Item = the hole's offset (duplicates)
//   offset key FE offset(4, big-endian)   Item = the hole's size
// Both sort after every other key (byte-wise unsigned order), so the last key
// of the file is the largest hole (the highest offset among equal sizes).
// A record of n bytes takes the largest hole when it fits: the whole hole
// when at most 2 bytes would be left over (its length word stays the hole's
// size), else the front, leaving the rest as a smaller hole. A new hole
// merges with a hole just before and one just after it while the merged
// size stays within 32766.

#include "engine/isam/internal.h"
#include "platform/dos/file.h"

namespace {

struct Hole {
  std::int32_t off = 0;
  int size = 0;
  bool present = false;
};

int btree_fail() { return I_fail(I_ERR_BTREE); }

// The offset key at the cursor of the hole handle, if it is one.
Hole hole_at_cursor(Tree_Obj* t) {
  Hole h;
  char key[8];
  int len = 0;
  Item item = 0;
  if (cbkeylen(t, &len) != 1 || len != 5) return h;
  if (cbkey(t, key, sizeof key) != 1 || static_cast<unsigned char>(key[0]) != I_pfx_offset) return h;
  if (cbcurr(t, &item) != 1) return h;
  h.off = static_cast<std::int32_t>(get_be(key + 1, 4));
  h.size = item;
  h.present = true;
  return h;
}

// (A hole is read when it is about to be written: its page is loaded.)
bool is_hole(Db_Obj* db, const Hole& h) {
  std::int16_t len = 0;
  int saved = isam_errno;
  bool ok = I_load_pages(db, h.off, 2) == 1 && I_read_slot(db, h.off, &len) == 1 && len == -h.size;
  isam_errno = static_cast<std::int16_t>(saved);
  return ok;
}

// The holes that touch a slot of s bytes at addr: the one just before it
// and the one just after it, by their offset keys (present only when they
// touch it).
int neighbours(Db_Obj* db, std::int32_t addr, int s, Hole* prev, Hole* next) {
  Tree_Obj* t = db->hole_tree;
  std::string key = I_offset_key(addr);
  Item item = 0;
  int r = cbfind(t, key.data(), static_cast<int>(key.size()), &item);
  if (r == -1) return btree_fail();
  if (r != -3) *next = hole_at_cursor(t);
  r = cbprev(t, &item);
  if (r == -1) return btree_fail();
  if (r == 1) *prev = hole_at_cursor(t);
  if (prev->present && prev->off + prev->size + 2 != addr) prev->present = false;
  if (next->present && addr + s + 2 != next->off) next->present = false;
  // A key that the data file does not confirm is never merged with: that
  // would write a length word into whatever is really there. (Holes that
  // do not touch the slot are not merged with, so they are not read.)
  for (Hole* h : {prev, next})
    if (h->present && !is_hole(db, *h)) h->present = false;
  return 1;
}

int change_hole(Db_Obj* db, const Hole& from, std::int32_t off, int size) {
  std::string os = I_size_key(from.size), ns = I_size_key(size);
  std::string oo = I_offset_key(from.off), no = I_offset_key(off);
  if (cbmodify(db->hole_tree, os.data(), 3, from.off, ns.data(), 3, off, 1) != 1) return btree_fail();
  if (cbmodify(db->hole_tree, oo.data(), 5, from.size, no.data(), 5, size, 1) != 1)
    return btree_fail();
  return 1;
}

int drop_hole(Db_Obj* db, const Hole& h) {
  std::string s = I_size_key(h.size), o = I_offset_key(h.off);
  if (cbdelete(db->hole_tree, s.data(), 3, h.off) != 1) return btree_fail();
  if (cbdelete(db->hole_tree, o.data(), 5, h.size) != 1) return btree_fail();
  return 1;
}

int new_hole(Db_Obj* db, std::int32_t off, int size) {
  std::string s = I_size_key(size), o = I_offset_key(off);
  if (cbinsert(db->hole_tree, s.data(), 3, off, 1) != 1) return btree_fail();
  if (cbinsert(db->hole_tree, o.data(), 5, size, 0) != 1) return btree_fail();
  return 1;
}

// The largest hole (the last key of the file when it is a size key).
int largest_hole(Db_Obj* db, Hole* h) {
  Item item = 0;
  int r = cbtail(db->hole_tree, &item);
  if (r == -2) return 1;
  if (r != 1) return btree_fail();
  char key[4];
  int len = 0;
  if (cbkeylen(db->hole_tree, &len) != 1 || cbkey(db->hole_tree, key, sizeof key) != 1)
    return btree_fail();
  if (len != 3 || static_cast<unsigned char>(key[0]) != I_pfx_size) return 1;
  h->size = static_cast<int>(get_be(key + 1, 2));
  h->off = item;
  h->present = true;
  return 1;
}

// A hole key must describe a hole of the data file before it is reused,
// so that a damaged index file never makes a record overwrite another.
int verify_hole(Db_Obj* db, const Hole& h) {
  return is_hole(db, h) ? 1 : I_fail(I_ERR_INDEX_DAMAGED);
}

}  // namespace

std::string I_size_key(int size) {
  std::string k(1, static_cast<char>(I_pfx_size));
  append_be(k, static_cast<std::uint32_t>(size), 2);
  return k;
}

std::string I_offset_key(std::int32_t offset) {
  std::string k(1, static_cast<char>(I_pfx_offset));
  append_be(k, static_cast<std::uint32_t>(offset), 4);
  return k;
}

int I_emptyrec(Db_Obj* db, int n, I_Room* room) {
  Hole h;
  if (db->hole_tree && largest_hole(db, &h) != 1) return -1;
  room->end = I_data_end(db);
  if (room->end < 0) return -1;
  if (!h.present || h.size < n) {
    room->addr = room->end;
    room->slot_len = n;
    room->hole = 0;
    return 1;
  }
  if (verify_hole(db, h) != 1) return -1;
  room->addr = h.off;
  room->hole = h.size;
  if (h.size > n + 2) {
    int rest = h.size - n - 2;
    std::int32_t rest_at = h.off + n + 2;
    if (I_write_len(db, rest_at, -rest) != 1) return -1;
    if (change_hole(db, h, rest_at, rest) != 1) return -1;
    room->slot_len = n;
    return 1;
  }
  if (drop_hole(db, h) != 1) return -1;
  room->slot_len = h.size;
  return 1;
}

void I_giveback(Db_Obj* db, const I_Room& room) {
  int err = isam_errno;
  if (room.hole == 0) {
    (void)I_cut(db, room.end);
  } else {
    I_write_len(db, room.addr, -room.hole);
    if (room.slot_len == room.hole) {
      new_hole(db, room.addr, room.hole);
    } else {
      Hole rest;
      rest.off = room.addr + room.slot_len + 2;
      rest.size = room.hole - room.slot_len - 2;
      change_hole(db, rest, room.addr, room.hole);
    }
  }
  isam_errno = static_cast<std::int16_t>(err);
}

int I_add_hole(Db_Obj* db, std::int32_t addr, int s) {
  // Without an index file the slot still becomes a hole (walks skip it); its
  // room is found again when a new index file is made.
  if (!db->hole_tree) return I_write_len(db, addr, -s);
  Hole prev, next;
  if (neighbours(db, addr, s, &prev, &next) != 1) return -1;
  const bool prev_adj = prev.present, next_adj = next.present;
  if (prev_adj && next_adj && prev.size + s + next.size + 4 <= I_MAX_HOLE) {
    int size = prev.size + s + next.size + 4;
    if (I_write_len(db, prev.off, -size) != 1) return -1;
    if (drop_hole(db, next) != 1) return -1;
    return change_hole(db, prev, prev.off, size);
  }
  if (prev_adj && prev.size + s + 2 <= I_MAX_HOLE) {
    int size = prev.size + s + 2;
    if (I_write_len(db, prev.off, -size) != 1) return -1;
    return change_hole(db, prev, prev.off, size);
  }
  if (next_adj && s + next.size + 2 <= I_MAX_HOLE) {
    int size = s + next.size + 2;
    if (I_write_len(db, addr, -size) != 1) return -1;
    return change_hole(db, next, addr, size);
  }
  if (I_write_len(db, addr, -s) != 1) return -1;
  return new_hole(db, addr, s);
}
