// Integrity check of a database: the data file is read whole into memory
// and walked slot by slot; the index file is checked as a B-tree and then
// read key by key and compared with what the data file says it must hold.

#include "engine/isam/check.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/btree/check.h"
#include "engine/isam/internal.h"
#include "platform/dos/file.h"

namespace {

using Bytes = std::vector<char>;

// Both maps are keyed by slot address, the file offset of the slot's length word, which is also
// how index keys and hole keys name a slot.
struct Slots {
  std::map<std::int32_t, Bytes> records;  // address -> record bytes (NUL added)
  std::map<std::int32_t, int> holes;      // address -> size
};

// What item means depends on the prefix in bytes[0]: the index number for a descriptor, the
// record's address for an index key, the address or size of a hole for a free-space key.
struct Key {
  std::string bytes;
  Item item;
};

// The field numbers stand in key order. A name that is no field keeps its place as a negative
// number.
struct Desc {
  std::string name;
  std::vector<int> fields;
};

// file_order has no parameter for a database, so it reads the comparison here; check_index_file
// sets it before the tree is checked.
Cmp_Fn index_cmp = cbkeycmp;  // the comparison of the database being checked

// The order of the whole index file: each prefix range by the comparison
// that its keys are inserted with.
int file_order(const char* a, int alen, const char* b, int blen) {
  // An empty key has no prefix byte to look at.
  if (alen == 0 || blen == 0) return cbkeycmp(a, alen, b, blen);
  unsigned char pa = static_cast<unsigned char>(a[0]), pb = static_cast<unsigned char>(b[0]);
  if (pa >= I_pfx_offset && pb >= I_pfx_offset) return pure_cbkeycmp(a, alen, b, blen);
  if (pa == I_pfx_index && pb == I_pfx_index) return cbkeycmp(a, alen, b, blen);
  if (pa != I_pfx_index && pb != I_pfx_index && pa < I_pfx_offset && pb < I_pfx_offset)
    return index_cmp(a, alen, b, blen);
  // The keys come from different ranges, so the prefix byte alone decides.
  return pa < pb ? -1 : 1;
}

// Gives decimal text in spite of its name: hex(-98) is "-98".
std::string hex(std::int32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
  return buf;
}

// Only records the finding, so checking can go on and one report can list many problems.
void problem(Isam_Report& r, const std::string& line) {
  r.status = Isam_Report::damaged;
  r.lines.push_back(line);
}

// Does no bounds check; callers first make sure that two bytes are left at that offset.
int get16(const Bytes& f, std::size_t at) { return ::get16(f.data() + at); }

bool read_all(const Db_Obj* db, Bytes& file) {
  // Gathered appends must reach the file first, because the size and the bytes below are taken
  // from the file itself.
  if (I_flush_appends(db) != 1) return false;
  std::int32_t size = dos_filesize(db->fd);
  if (size < 0) return false;
  file.assign(size, '\0');
  return size == 0 || dos_pread(db->fd, 0, file.data(), size) == 1;
}

// The header is a names size, a field count (two bytes each) and the NUL-ended names. Names "K"
// and "V" take 4 bytes, so the first slot is at 8. When the header is unusable, first becomes the
// file size and walk_slots finds nothing to walk.
void check_header(const Bytes& file, Isam_Report& r, std::int32_t* first) {
  if (file.size() < 4) {
    problem(r, "data file: shorter than its 4-byte header");
    *first = static_cast<std::int32_t>(file.size());
    return;
  }
  int names = get16(file, 0), count = get16(file, 2);
  // Must come before the NUL count, which reads names bytes from offset 4 on.
  if (4u + names > file.size()) {
    problem(r, "data file: names size " + hex(names) + " runs past the end of the file");
    *first = static_cast<std::int32_t>(file.size());
    return;
  }
  int nuls = 0;
  for (int i = 0; i < names; ++i) nuls += file[4 + i] == '\0';
  if (nuls != count || (names > 0 && file[4 + names - 1] != '\0'))
    problem(r, "data file: " + hex(count) + " fields announced, names area holds " + hex(nuls));
  *first = 4 + names;
}

// A slot is a two-byte length and that many bytes, positive for a record and negative for a hole:
// length 10 at address 8 puts the next slot at 20. A bad length ends the walk, since nothing else
// tells where the next slot starts; the slots found so far stay in s.
void walk_slots(const Bytes& file, std::int32_t at, Slots& s, Isam_Report& r) {
  std::int32_t end = static_cast<std::int32_t>(file.size());
  std::int32_t prev_hole = -1;
  while (at < end) {
    if (end - at < 2) {
      problem(r, "slot " + hex(at) + ": length word cut off by the end of the file");
      return;
    }
    // The cast restores the sign: the word 0xFFF6 becomes -10, a hole of 10 bytes.
    int len = static_cast<std::int16_t>(get16(file, at));
    int size = len < 0 ? -len : len;
    if (len == 0) {
      problem(r, "slot " + hex(at) + ": zero length");
      return;
    }
    // Compared with what is left after the length word, so that no sum past the end of the file is
    // formed.
    if (size > end - at - 2) {
      problem(r, "slot " + hex(at) + ": length " + hex(len) + " runs past the end of the file");
      return;
    }
    if (len > 0) {
      Bytes rec;
      rec.reserve(static_cast<std::size_t>(size) + 1);  // one allocation with the NUL
      rec.assign(file.begin() + at + 2, file.begin() + at + 2 + size);
      rec.push_back('\0');
      s.records.emplace(at, std::move(rec));
      prev_hole = -1;
    } else {
      // Merging would also free the second hole's length word, hence the 2: holes of 20 and 30
      // bytes would make one of 52. Neighbours whose merged size is over the limit may stay apart.
      if (prev_hole >= 0 && s.holes[prev_hole] + size + 2 <= I_MAX_HOLE)
        problem(r, "holes " + hex(prev_hole) + " and " + hex(at) + " touch and were not merged");
      s.holes.emplace(at, size);
      prev_hole = at;
    }
    at += 2 + size;
  }
}

// Every key of the file in order, bounded so that a damaged chain cannot loop.
bool all_keys(Tree_Obj* t, long bound, std::vector<Key>& keys, Isam_Report& r) {
  // The tree belongs to an open database, so its cursor is saved here and put back below, also
  // after a failed walk.
  Tree_Cursor saved{};
  cbgetcursor(t, &saved);
  Tree_Cursor start{-2, -1, -1};
  cbsetcursor(t, &start);
  bool ok = true;
  Item item = 0;
  // A result of -3 ends the walk normally; anything else but 1 is a failure. Keys collected before
  // a failure stay in keys, and the caller still checks them.
  for (int res = cbnext(t, &item); res != -3; res = cbnext(t, &item)) {
    int len = 0;
    if (res != 1 || cbkeylen(t, &len) != 1 || len < 0 ||
        static_cast<long>(keys.size()) > bound) {
      problem(r, "index file: the walk through its keys failed after " + hex(keys.size()) + " keys");
      ok = false;
      break;
    }
    // One byte more for the ending NUL, cut off again below. The length comes from the tree
    // because keys can contain NULs.
    std::string key(static_cast<std::size_t>(len) + 1, '\0');
    cbkey(t, key.data(), len + 1);
    key.resize(len);
    keys.push_back({key, item});
  }
  cbsetcursor(t, &saved);
  return ok;
}

// A descriptor key is a NUL prefix, the index name and the key's field names, each ended by NUL,
// with the index number as item. Index "k" on field "K" is \0 k \0 K \0.
void check_descs(const Db_Obj* db, const std::vector<Key>& keys, std::map<int, Desc>& descs,
                 Isam_Report& r) {
  for (const Key& k : keys) {
    if (k.bytes.empty() || k.bytes[0] != '\0') continue;
    std::string body = k.bytes.substr(1);
    Desc d;
    d.name = body.substr(0, body.find('\0'));
    if (descs.count(k.item)) problem(r, "descriptor \"" + d.name + "\": index number used twice");
    if (k.item < 0 || k.item > 253 || (k.item > 0 && (k.item & 0xFF) == 0))
      problem(r, "descriptor \"" + d.name + "\": index number " + hex(k.item) + " out of range");
    if (body.empty() || body.back() != '\0') problem(r, "descriptor \"" + d.name + "\": not ended by NUL");
    std::size_t at = d.name.size() + 1;
    while (k.item != 0 && at < body.size()) {
      // Without a last NUL, find gives npos and substr takes the rest; at then lies past the end
      // and the loop stops.
      std::string field = body.substr(at, body.find('\0', at) - at);
      int f = I_field_nbr(db, field);
      if (f < 0) problem(r, "descriptor \"" + d.name + "\": no field named \"" + field + "\"");
      d.fields.push_back(f);
      at += field.size() + 1;
    }
    if (k.item == 0 && d.name != I_PHYSICAL)
      problem(r, "descriptor of index 0 is named \"" + d.name + "\"");
    // When a number is used twice, the later descriptor replaces the earlier one for the checks
    // that follow.
    descs[k.item] = d;
  }
  if (!descs.count(0)) problem(r, "index file: no descriptor of \"Physical Index\"");
}

void check_holes(const Slots& s, const std::vector<Key>& keys, Isam_Report& r) {
  // The two key kinds hold the same facts the other way round: a size key has the address as item,
  // an offset key has the size. Both are turned into (offset, size) to compare alike, and
  // multisets keep duplicates countable.
  std::multiset<std::pair<std::int32_t, int>> by_size, by_offset;  // (offset, size)
  for (const Key& k : keys) {
    if (k.bytes.empty()) continue;
    unsigned char p = static_cast<unsigned char>(k.bytes[0]);
    if (p == I_pfx_size) {
      if (k.bytes.size() != 3) problem(r, "free space: size key of " + hex(k.bytes.size()) + " bytes");
      else by_size.insert({k.item, static_cast<int>(get_be(k.bytes.data() + 1, 2))});
    } else if (p == I_pfx_offset) {
      if (k.bytes.size() != 5) problem(r, "free space: offset key of " + hex(k.bytes.size()) + " bytes");
      else by_offset.insert({static_cast<std::int32_t>(get_be(k.bytes.data() + 1, 4)), k.item});
    }
  }
  // First from holes to keys, then from keys to holes: the first pass finds missing and doubled
  // keys, the second finds keys left over for holes that do not exist or have another size.
  for (const auto& [off, size] : s.holes) {
    std::pair<std::int32_t, int> h{off, size};
    if (by_size.count(h) != 1)
      problem(r, "hole " + hex(off) + " (" + hex(size) + " bytes): " + hex(by_size.count(h)) + " size keys");
    if (by_offset.count(h) != 1)
      problem(r, "hole " + hex(off) + " (" + hex(size) + " bytes): " + hex(by_offset.count(h)) +
                     " offset keys");
  }
  for (const auto* set : {&by_size, &by_offset})
    for (const auto& [off, size] : *set) {
      auto it = s.holes.find(off);
      if (it == s.holes.end() || it->second != size)
        problem(r, std::string(set == &by_size ? "size" : "offset") + " key of a hole " + hex(off) +
                       " (" + hex(size) + " bytes) that the data file does not have");
    }
}

// Makes the keys that one index must hold for records, its buffers used
// again from record to record.
class Key_Maker {
 public:
  Key_Maker(const Db_Obj* db, int nbr, const Desc& d) : db_(db), fields_(static_cast<std::size_t>(db->field_count) + 1) {
    x_.index_nbr = nbr;
    // check_descs has already reported a missing field; 0 merely keeps the number usable as a
    // place in fields_.
    for (int f : d.fields) x_.field_nbrs.push_back(f < 0 ? 0 : f);
  }
  int nbr() const { return x_.index_nbr; }
  // The key the index must hold for a record.
  const std::string& key_of(const Bytes& rec) {
    // I_split gets a writable copy, without the NUL that walk_slots added. The returned reference
    // is to key_, which the next call overwrites.
    copy_.assign(rec.begin(), rec.end());
    I_split(db_, copy_.data(), copy_.size() - 1, fields_.data());
    int saved = I_key_size;
    I_key_size = 1 << 20;  // report the key as it is, whatever its length
    I_mkkey(&x_, fields_.data(), key_);
    I_key_size = saved;
    return key_;
  }

 private:
  const Db_Obj* db_;
  Index_Obj x_;
  Bytes copy_;
  std::vector<char*> fields_;
  std::string key_;
};

void check_index_keys(const Db_Obj* db, const Slots& s, const std::vector<Key>& keys,
                      const std::map<int, Desc>& descs, Isam_Report& r) {
  std::map<int, std::map<std::int32_t, int>> seen;  // prefix -> address -> count
  std::map<int, int> by_prefix;                     // prefix -> index number
  // An index's keys begin with the low byte of its number. Index 0 has no keys of its own.
  for (const auto& [nbr, d] : descs)
    if (nbr != 0) by_prefix[nbr & 0xFF] = nbr;
  std::set<int> orphan_reported;
  std::optional<Key_Maker> maker;  // of the index whose keys come now (they come index by index)
  for (const Key& k : keys) {
    if (k.bytes.empty()) continue;
    int p = static_cast<unsigned char>(k.bytes[0]);
    if (p == I_pfx_index || p >= I_pfx_offset) continue;
    ++r.index_keys;
    auto owner = by_prefix.find(p);
    if (owner == by_prefix.end()) {
      // Reported once for each prefix, not for every key under it.
      if (orphan_reported.insert(p).second) problem(r, "keys with prefix " + hex(p) + " but no index");
      continue;
    }
    const Desc& d = descs.at(owner->second);
    auto rec = s.records.find(k.item);
    if (rec == s.records.end()) {
      problem(r, "index \"" + d.name + "\": key points at " + hex(k.item) + ", which is no record");
      continue;
    }
    // Counted before the values are compared, so a key with wrong values is not reported as
    // missing too.
    ++seen[p][k.item];
    if (!maker || maker->nbr() != owner->second) maker.emplace(db, owner->second, d);
    const std::string& want = maker->key_of(rec->second);
    // Uses the database's own comparison, not byte equality: keys that it treats as equal count as
    // a match.
    if (index_cmp(k.bytes.data(), static_cast<int>(k.bytes.size()), want.data(),
                  static_cast<int>(want.size())) != 0)
      problem(r, "index \"" + d.name + "\": the key of record " + hex(k.item) +
                     " does not match its values");
  }
  for (const auto& [nbr, d] : descs) {
    if (nbr == 0) continue;
    // An index without any keys gets an empty map here, so each record is reported with 0 keys. A
    // count of 2 or more means duplicates.
    const auto& counts = seen[nbr & 0xFF];
    for (const auto& [addr, rec] : s.records) {
      auto c = counts.find(addr);
      int n = c == counts.end() ? 0 : c->second;
      if (n != 1) problem(r, "index \"" + d.name + "\": record " + hex(addr) + " has " + hex(n) + " keys");
    }
  }
}

void check_index_file(Db_Obj* db, const Slots& s, Isam_Report& r) {
  index_cmp = db->cmp ? db->cmp : cbkeycmp;
  Btree_Report b = cbcheck(db->desc_tree, file_order, true);
  for (const std::string& line : b.lines) problem(r, "index file: " + line);
  std::vector<Key> keys;
  // The pair count from the tree check bounds the walk: with 100 pairs it gives up once more than
  // 116 keys are held.
  all_keys(db->desc_tree, b.pairs + 16, keys, r);
  std::map<int, Desc> descs;
  check_descs(db, keys, descs, r);
  r.indexes = static_cast<long>(descs.size());
  check_holes(s, keys, r);
  check_index_keys(db, s, keys, descs, r);
}

}  // namespace

// Index 0 counts among the indexes, so three records under one keyed index give "indexes 2, index
// keys 3".
std::string Isam_Report::text() const {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  out += "records " + std::to_string(records) + ", holes " + std::to_string(holes) + ", indexes " +
         std::to_string(indexes) + ", index keys " + std::to_string(index_keys) + ": " +
         (status == sound ? "sound" : status == damaged ? "DAMAGED" : "cannot be opened") + "\n";
  return out;
}

// The slots are collected first because the index file is judged against them. If the data file
// cannot be read, the counts stay 0.
Isam_Report icheck_db(Db_Obj* db) {
  Isam_Report r;
  if (I_check_db(db) != 1) {
    r.status = Isam_Report::cannot_open;
    r.lines.push_back("not an open database");
    return r;
  }
  Bytes file;
  if (!read_all(db, file)) {
    r.status = Isam_Report::cannot_open;
    r.lines.push_back("data file cannot be read");
    return r;
  }
  std::int32_t first = 0;
  check_header(file, r, &first);
  Slots s;
  walk_slots(file, first, s, r);
  r.records = static_cast<long>(s.records.size());
  r.holes = static_cast<long>(s.holes.size());
  // A database without its index file counts as damaged, though its data file has still been
  // checked.
  if (!db->desc_tree)
    problem(r, "index file not open: the database has \"Physical Index\" only");
  else
    check_index_file(db, s, r);
  return r;
}

Isam_Report icheck_file(const char* name, Cmp_Fn cmp) {
  Isam_Report r;
  Db_Obj* db = iopen_db(name, cmp, I_OPEN_READ);
  if (!db) {
    // An I/O error while opening counts as damage; other reasons give cannot_open.
    r.status = isam_errno == I_ERR_IO ? Isam_Report::damaged : Isam_Report::cannot_open;
    r.lines.push_back(std::string("cannot open the database: isam_errno ") + std::to_string(isam_errno));
    return r;
  }
  // An open can succeed and still leave an error number. It is kept now because calls made during
  // the check may change isam_errno.
  int open_err = isam_errno;
  r = icheck_db(db);
  if (open_err != 0)
    r.lines.insert(r.lines.begin(), "opening gave isam_errno " + std::to_string(open_err) +
                                        " (index file missing or damaged)");
  iclose_db(db);
  return r;
}
