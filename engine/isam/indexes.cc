// Indexes: opening them from their descriptors, building keys, making and
// removing indexes, replacing the index file, searching and matching keys.
//
// Index key of a record (Item = the record's address, duplicates allowed):
//   nbr(1) value 00 value 00 ...   the key fields' values in key order
// The prefix byte is the low byte of the index number. New indexes get the
// smallest free number, skipping 0x60 to 0x7A: under a comparison that folds
// ASCII case those prefixes would sort among the ones of 0x40 to 0x5A.
// Numbers stop at 253 so that prefixes never reach the free-space keys.

#include <algorithm>
#include <cstring>

#include "engine/isam/internal.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"

Isam_Progress I_progress = nullptr;
std::size_t I_build_batch_bytes = 16u << 20;

namespace {

constexpr int max_index_nbr = 253;

bool prefix_usable(int nbr) { return nbr <= max_index_nbr && !(nbr >= 0x60 && nbr <= 0x7A); }

// Values of a key after its prefix byte, split at the NULs.
std::vector<std::string_view> key_values(const char* key, int len) {
  std::vector<std::string_view> out;
  int at = 1;
  while (at < len) {
    const void* nul = std::memchr(key + at, '\0', len - at);
    int end = nul ? static_cast<int>(static_cast<const char*>(nul) - key) : len;
    out.emplace_back(key + at, end - at);
    at = end + 1;
  }
  return out;
}

// The key at the index's cursor; 1, or -1 (4 no key, 9 B-tree failure).
int key_at_cursor(Index_Obj* index, std::string& key) {
  int len = 0;
  int r = cbkeylen(index->tree, &len);
  if (r == -2 || r == -3) return I_fail(I_ERR_NO_CURRENT);
  if (r != 1 || len < 0) return I_fail(I_ERR_BTREE);
  key.assign(static_cast<std::size_t>(len) + 1, '\0');
  if (cbkey(index->tree, key.data(), len + 1) != 1) return I_fail(I_ERR_BTREE);
  key.resize(len);
  return 1;
}

int pick_number(Db_Obj* db) {
  for (int n = 1; n <= max_index_nbr; ++n) {
    if (!prefix_usable(n)) continue;
    bool used = false;
    for (const auto& i : db->index_list) used = used || i->index_nbr == n;
    if (!used) return n;
  }
  return -1;
}

// Sets the position after a search that did not find the key (it landed on
// the next key or past the end); 3, or -1.
int not_found(Index_Obj* index, int r) {
  int m = r == -3 ? 0 : I_mat_prefix(index);
  if (m < 0) return -1;
  index->position_status = m ? 1 : -3;
  return 3;
}

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && I_same_name(s.substr(0, prefix.size()), prefix);
}

// Buffers lent to the pool while an index is built: the keys go in in the
// order of the data file, all over the tree, and a pool that holds the
// index file keeps the build off the disk. The B-tree layer's error codes
// are left as the build left them.
class Build_Pool {
 public:
  // The index takes at most about as many blocks as the data file has room
  // for, so a small file borrows nothing.
  explicit Build_Pool(std::int32_t data_bytes) {
    constexpr std::int32_t pool_bytes = 16 * 1024 * 1024;
    int size = cbbufsize();
    std::int32_t bytes = data_bytes < pool_bytes ? data_bytes : pool_bytes;
    int want = size > 0 ? static_cast<int>(bytes / size) - cbbufcnt() : 0;
    Saved_Codes saved;
    added_ = want > 0 ? cbaddbufs(want) : 0;
  }
  ~Build_Pool() {
    Saved_Codes saved;
    if (added_ > 0) cbrmbufs(added_);
  }
  Build_Pool(const Build_Pool&) = delete;
  Build_Pool& operator=(const Build_Pool&) = delete;

 private:
  struct Saved_Codes {
    std::int16_t err = cberrcode, fcn = cbfcncode, con = cbconcode;
    ~Saved_Codes() {
      cberrcode = err;
      cbfcncode = fcn;
      cbconcode = con;
    }
  };
  int added_ = 0;
};

// Keys of a new index, gathered from the records and put into the tree in
// key order: a sorted run goes into the tree's gap for the new index as
// full leaves, with the levels above built over them (cbinsert_sorted),
// instead of key by key. The keys are gathered up to batch_bytes at a time
// (I_build_batch_bytes; their bytes in chunks that never move, so that the
// pairs can point at them); a
// database with more keys than that adds each further batch among the keys
// already in, through the same call.
class Key_Batch {
 public:
  explicit Key_Batch(Index_Obj* index) : index_(index) {}
  void add(const std::string& key, std::int32_t addr) {
    if (chunks_.empty() || chunk_used_ + key.size() > chunk_size_) {
      // Each chunk twice the one before, from 4 KiB up to 1 MiB, so that
      // the keys of a small database take a page, not a megabyte; a key
      // longer than that (only with a very large key buffer) gets one of
      // its own.
      if (!chunks_.empty()) held_ += chunk_size_;
      chunk_size_ = std::max(std::clamp(2 * chunk_size_, first_chunk_bytes, chunk_bytes), key.size());
      chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk_size_));
      chunk_used_ = 0;
    }
    char* at = chunks_.back().get() + chunk_used_;
    if (!key.empty()) std::memcpy(at, key.data(), key.size());
    chunk_used_ += key.size();
    pairs_.push_back({at, static_cast<int>(key.size()), addr});
  }
  // The keys' bytes, their pairs and what sorting them borrows.
  bool full() const {
    return held_ + chunk_used_ + pairs_.size() * (sizeof(Key_Pair) + I_SORT_BYTES_PER_PAIR) >=
           I_build_batch_bytes;
  }
  // Sorts and inserts the gathered keys; 1, or -1 (9) when any failed.
  int put() {
    I_sort_pairs(index_->cmp, pairs_);
    int r = pairs_.empty() ? 1
                           : cbinsert_sorted(index_->tree, pairs_.data(),
                                             static_cast<long>(pairs_.size()), 1);
    pairs_.clear();
    chunks_.clear();
    held_ = chunk_used_ = 0;  // the next batch goes on from the last chunk's size
    return r == 1 ? 1 : I_fail(I_ERR_BTREE);
  }

 private:
  static constexpr std::size_t first_chunk_bytes = 4096, chunk_bytes = 1 << 20;
  Index_Obj* index_;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::size_t chunk_size_ = 0;  // the current (last) chunk's
  std::size_t chunk_used_ = 0;
  std::size_t held_ = 0;  // the bytes of the chunks before it
  std::vector<Key_Pair> pairs_;
};

// Walks every record in physical order and adds its key to the new index.
// The "Physical Index" is left where a walk with it would leave it.
int fill_index(Db_Obj* db, Index_Obj* index, char* buf, int size) {
  Build_Pool lent(I_data_end(db));
  Index_Obj* phys = I_physical(db);
  int result = 1;
  std::int32_t count = 0;
  std::vector<char> bytes;
  std::vector<char*> fields(db->field_count + 1, nullptr);
  std::string key;
  Key_Batch batch(index);
  I_Slot_Walk walk(db);
  std::int32_t at = db->first_rec;
  bool any = false;
  for (;;) {
    const char* rec = nullptr;
    int len = 0;
    int r = walk.record(&at, &rec, &len);
    if (r < 0) {
      int err = isam_errno;
      (void)batch.put();  // the keys of the records before the damage
      return I_fail(err);
    }
    if (r == 0) break;
    any = true;
    phys->phys_ptr = at;
    phys->position_status = 1;
    bytes.assign(rec, rec + len);
    bytes.push_back('\0');
    I_split(db, bytes.data(), bytes.size() - 1, fields.data());
    if (I_mkkey(index, fields.data(), key) != 1) result = -1;
    else batch.add(key, at);
    if (batch.full() && batch.put() != 1) result = -1;
    I_copy_out(bytes, buf, size);
    if (I_progress) I_progress(++count);
    at += 2 + len;
  }
  if (batch.put() != 1) result = -1;
  phys->position_status = -3;
  phys->phys_ptr = any ? at : 0;
  return result;
}

// Re-registers the holes of the data file in a new index file.
int register_holes(Db_Obj* db) {
  std::int32_t at = db->first_rec;
  for (;;) {
    std::int16_t len = 0;
    int r = I_read_slot(db, at, &len);
    if (r <= 0) return r == 0 ? 1 : -1;
    if (len < 0 && I_add_hole(db, at, -len) != 1) return -1;
    at += 2 + (len < 0 ? -len : len);
  }
}

}  // namespace

int I_max_key() { return cbbufsize() - 28; }

namespace {

// A pair with the bytes 1 to 16 of its key (after the prefix byte, which
// is the same in every key of an index) as two numbers whose order is the
// key order: letters folded for cbkeycmp, plain bytes for pure_cbkeycmp,
// missing bytes as 0. Pairs whose numbers differ are in that order. With
// equal numbers, two keys of at most 17 bytes differ only in length (the
// longer one has zeros where the shorter one ends, so the shorter one is
// its beginning and comes first); longer keys are compared in full.
struct Lead_Pair {
  std::uint64_t hi, lo;
  Key_Pair pair;
};
static_assert(sizeof(Lead_Pair) <= I_SORT_BYTES_PER_PAIR);

constexpr int lead_cover = 17;

Lead_Pair with_lead(const Key_Pair& p, bool fold) {
  std::uint64_t v[2] = {0, 0};
  for (int i = 1; i < lead_cover; i++) {
    unsigned char c = i < p.len ? static_cast<unsigned char>(p.key[i]) : 0;
    if (fold && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    std::uint64_t& w = v[i <= 8 ? 0 : 1];
    w = w << 8 | c;
  }
  return {v[0], v[1], p};
}

}  // namespace

void I_sort_pairs(Cmp_Fn cmp, std::vector<Key_Pair>& pairs) {
  // Keys of the same bytes (many records with one value) are equal in any
  // order, and memcmp tells that faster than the order's comparison.
  auto by_order = [cmp](const Key_Pair& x, const Key_Pair& y) {
    int r = x.len == y.len && std::memcmp(x.key, y.key, x.len) == 0 ? 0 : cmp(x.key, x.len, y.key, y.len);
    return r != 0 ? r < 0 : x.item < y.item;
  };
  const bool fold = cmp == cbkeycmp;
  if (!fold && cmp != pure_cbkeycmp) {
    std::sort(pairs.begin(), pairs.end(), by_order);
    return;
  }
  std::vector<Lead_Pair> led;
  led.reserve(pairs.size());
  for (const Key_Pair& p : pairs) led.push_back(with_lead(p, fold));
  std::sort(led.begin(), led.end(), [&](const Lead_Pair& a, const Lead_Pair& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    const Key_Pair &x = a.pair, &y = b.pair;
    if (x.len > lead_cover || y.len > lead_cover) return by_order(x, y);
    return x.len != y.len ? x.len < y.len : x.item < y.item;
  });
  for (std::size_t i = 0; i < led.size(); i++) pairs[i] = led[i].pair;
}

int I_mkkey(const Index_Obj* index, const char* const* rec, std::string& key) {
  key.assign(1, static_cast<char>(index->index_nbr & 0xFF));
  for (int f : index->field_nbrs) {
    const char* v = rec[f];
    if (!v) break;
    if (v == I_NOKEY) {
      if (isam_dialect() == Isam_Dialect::db3) break;
      return I_fail(I_ERR_NOKEY_FIELD);
    }
    std::size_t n = std::strlen(v);
    if (key.size() + n + 1 > static_cast<std::size_t>(I_key_size)) return I_fail(I_ERR_KEY_TOO_LONG);
    key.append(v, n);
    key += '\0';
  }
  return 1;
}

int I_mkdesc(std::string_view name, const std::vector<std::string>& fields, std::string& key) {
  key.assign(1, static_cast<char>(I_pfx_index));
  key.append(name);
  key += '\0';
  for (const std::string& f : fields) {
    key += f;
    key += '\0';
  }
  if (key.size() > static_cast<std::size_t>(I_key_size)) return I_fail(I_ERR_KEY_TOO_LONG);
  return 1;
}

int I_iopen(Db_Obj* db, const char* desc, int len, int nbr, Cmp_Fn cmp) {
  auto index = std::make_unique<Index_Obj>();
  index->index_nbr = nbr;
  index->db = db;
  const void* nul = std::memchr(desc, '\0', len);
  if (!nul) return I_fail(I_ERR_INDEX_DAMAGED);
  int name_len = static_cast<int>(static_cast<const char*>(nul) - desc);
  index->index_name.assign(desc, name_len);
  if (nbr == 0) {
    for (int f = 0; f < db->field_count; ++f) index->field_nbrs.push_back(f);
  } else {
    if (len > 0 && desc[len - 1] != '\0') return I_fail(I_ERR_INDEX_DAMAGED);
    int at = name_len + 1;
    while (at < len) {
      std::string_view field(desc + at);
      int f = I_field_nbr(db, field);
      if (f < 0) return I_fail(I_ERR_INDEX_DAMAGED);
      index->field_nbrs.push_back(f);
      at += static_cast<int>(field.size()) + 1;
    }
    index->cmp = cmp ? cmp : db->cmp;
    index->tree = cbopen(db->index_filename.c_str(), index->cmp, db->read_only ? 1 : 0);
    if (!index->tree) return I_fail(I_ERR_BTREE);
  }
  index->field_count = static_cast<int>(index->field_nbrs.size());
  db->index_list.insert(db->index_list.begin(), std::move(index));
  ++db->index_count;
  return 1;
}

int I_ifopen(Db_Obj* db, const std::string& index_filename) {
  db->index_filename = index_filename;
  const int ro = db->read_only ? 1 : 0;
  db->desc_tree = cbopen(index_filename.c_str(), cbkeycmp, ro);
  db->hole_tree = db->desc_tree ? cbopen(index_filename.c_str(), pure_cbkeycmp, ro) : nullptr;
  if (!db->hole_tree) {
    I_ifclose(db);
    return I_fail(I_ERR_INDEX_DAMAGED);
  }
  // Every block the pool writes over goes through the journal first (the
  // database's own index file; one being built under another name is not
  // part of the group).
  if (db->journal && index_filename == db->journal->index_name) (void)cbguard(db->desc_tree, J_guard, db);
  Item nbr = 0;
  std::string key;
  bool physical = false, damaged = false;
  for (;;) {
    int r = cbnext(db->desc_tree, &nbr);
    if (r == -3) break;
    int len = 0;
    if (r != 1 || cbkeylen(db->desc_tree, &len) != 1 || len < 1) {
      damaged = true;
      break;
    }
    key.assign(static_cast<std::size_t>(len) + 1, '\0');
    if (cbkey(db->desc_tree, key.data(), len + 1) != 1) {
      damaged = true;
      break;
    }
    if (static_cast<unsigned char>(key[0]) != I_pfx_index) break;
    int low = nbr & 0xFF;
    bool duplicate = false;
    for (const auto& i : db->index_list) duplicate = duplicate || i->index_nbr == nbr;
    if (nbr < 0 || nbr >= I_MAX_INDEX_NBR || duplicate || (nbr != 0 && (low == 0 || low >= 0xFE)) ||
        I_iopen(db, key.data() + 1, len - 1, nbr, nullptr) != 1) {
      damaged = true;
      break;
    }
    physical = physical || nbr == 0;
  }
  if (damaged || !physical) {
    I_ifclose(db);
    return I_fail(I_ERR_INDEX_DAMAGED);
  }
  return 1;
}

int I_close_tree(Tree_Obj* t) {
  if (cbclose(t) == 1) return 1;
  std::int16_t err = cberrcode, con = cbconcode;
  (void)cbrelease(t);
  cberrcode = err;
  cbconcode = con;
  return -1;
}

int I_ifclose(Db_Obj* db) {
  int result = 1;
  for (auto& i : db->index_list) {
    if (i->tree && I_close_tree(i->tree) != 1) result = I_fail(I_ERR_BTREE);
    i->tree = nullptr;
  }
  db->index_list.clear();
  db->index_count = 0;
  for (Tree_Obj** t : {&db->desc_tree, &db->hole_tree}) {
    if (*t && I_close_tree(*t) != 1) result = I_fail(I_ERR_BTREE);
    *t = nullptr;
  }
  db->index_filename.clear();
  return result;
}

void I_physical_only(Db_Obj* db) {
  int err = isam_errno;
  I_ifclose(db);
  std::string desc = I_PHYSICAL;
  desc += '\0';
  I_iopen(db, desc.data(), static_cast<int>(desc.size()), 0, nullptr);
  isam_errno = static_cast<std::int16_t>(err);
}

namespace {
int make_index(Db_Obj* db, const char* index_name, const char* const* key_fields, char* buf, int size,
               Cmp_Fn cmp);
}  // namespace

int imkindex(Db_Obj* db, const char* index_name, const char* const* key_fields, char* buf, int size,
             Cmp_Fn cmp) {
  isam_errno = 0;
  if (I_check_write(db) != 1) return -1;
  return I_end_change(db, make_index(db, index_name, key_fields, buf, size, cmp));
}

namespace {

int make_index(Db_Obj* db, const char* index_name, const char* const* key_fields, char* buf, int size,
               Cmp_Fn cmp) {
  if (!index_name) return I_fail(I_ERR_UNKNOWN_INDEX);
  for (const auto& i : db->index_list)
    if (I_same_name(i->index_name, index_name)) return I_fail(I_ERR_DUP_INDEX);
  std::vector<std::string> fields;
  for (int k = 0; key_fields && key_fields[k]; ++k) {
    if (I_field_nbr(db, key_fields[k]) < 0) return I_fail(I_ERR_NO_FIELD);
    fields.emplace_back(key_fields[k]);
  }
  std::string desc;
  if (I_mkdesc(index_name, fields, desc) != 1) return -1;
  int nbr = pick_number(db);
  if (nbr < 0) return I_fail(I_ERR_TOO_MANY_INDEXES);
  if (!db->desc_tree) return I_fail(I_ERR_INDEX_DAMAGED);
  if (cbinsert(db->desc_tree, desc.data(), static_cast<int>(desc.size()), nbr, 0) != 1)
    return I_fail(I_ERR_BTREE);
  db->indexes_changed = true;
  if (I_iopen(db, desc.data() + 1, static_cast<int>(desc.size()) - 1, nbr, cmp) != 1) {
    int err = isam_errno;
    // No index left half-made; when the delete fails too, the error of the
    // open is the one reported.
    (void)cbdelete(db->desc_tree, desc.data(), static_cast<int>(desc.size()), nbr);
    return I_fail(err);
  }
  Index_Obj* index = db->index_list.front().get();
  int result = fill_index(db, index, buf, size);
  int err = isam_errno;
  if (ifindhead(db, index) == -1) return -1;
  isam_errno = static_cast<std::int16_t>(err);
  return result;
}

int remove_index(Db_Obj* db, const char* index_name, char* buf, int size) {
  Index_Obj* index = ihandle(db, index_name);
  if (!index) return -1;
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  // Each key is taken off at the cursor, as stored, so that an index whose
  // keys no longer agree with the records can still be removed.
  std::int32_t count = 0;
  std::vector<char> bytes;
  for (;;) {
    int r = ifindhead(db, index);
    if (r == -3) break;
    if (r != 1) return -1;
    std::string key;
    Item addr = 0;
    if (key_at_cursor(index, key) != 1) return -1;
    if (cbcurr(index->tree, &addr) != 1) return I_fail(I_ERR_BTREE);
    if (I_read_record(db, addr, bytes) == 1) I_copy_out(bytes, buf, size);
    if (cbdelete(index->tree, key.data(), static_cast<int>(key.size()), addr) != 1)
      return I_fail(I_ERR_BTREE);
    if (I_progress) I_progress(++count);
  }
  isam_errno = 0;
  std::string probe(1, static_cast<char>(I_pfx_index));
  probe += index->index_name;
  probe += '\0';
  Item nbr = 0;
  int r = cbfind(db->desc_tree, probe.data(), static_cast<int>(probe.size()), &nbr);
  if (r == -1) return I_fail(I_ERR_BTREE);
  std::string desc;
  int len = 0;
  if (r == -3 || cbkeylen(db->desc_tree, &len) != 1) return I_fail(I_ERR_UNKNOWN_INDEX);
  desc.assign(static_cast<std::size_t>(len) + 1, '\0');
  if (cbkey(db->desc_tree, desc.data(), len + 1) != 1) return I_fail(I_ERR_BTREE);
  desc.resize(len);
  if (desc.empty() || desc[0] != '\0' || !I_same_name(desc.c_str() + 1, index->index_name))
    return I_fail(I_ERR_UNKNOWN_INDEX);
  db->indexes_changed = true;
  if (cbdelete(db->desc_tree, desc.data(), len, nbr) != 1) return I_fail(I_ERR_BTREE);
  int result = I_close_tree(index->tree) == 1 ? 1 : I_fail(I_ERR_BTREE);
  index->tree = nullptr;
  for (auto it = db->index_list.begin(); it != db->index_list.end(); ++it)
    if (it->get() == index) {
      db->index_list.erase(it);
      break;
    }
  --db->index_count;
  return result;
}

}  // namespace

int irmindex(Db_Obj* db, const char* index_name, char* buf, int size) {
  isam_errno = 0;
  if (I_check_write(db) != 1) return -1;
  return I_end_change(db, remove_index(db, index_name, buf, size));
}

namespace {

int new_index_file(Db_Obj* db, int block_size, int overwrite, Cmp_Fn cmp) {
  char buf[I_NAME_BUF];
  if (!I_mkindex_filename(db->data_filename.c_str(), buf, sizeof buf)) return I_fail(I_ERR_BAD_NAME);
  std::string name = buf;
  if (dos_exists(name.c_str()) && overwrite != 1) {
    (void)I_ifclose(db);
    I_physical_only(db);
    return I_fail(I_ERR_NO_OVERWRITE);
  }
  // The old file is replaced whole: all of it goes into the journal first,
  // after every change made to it in this group is on disk.
  if (db->desc_tree && cbflush(db->desc_tree) != 1) return I_fail(I_ERR_BTREE);
  if (J_save_index_file(db) != 1) return -1;
  db->indexes_changed = true;
  int closed = I_ifclose(db);
  if (cmp) db->cmp = cmp;
  if (closed != 1 || (dos_exists(name.c_str()) && overwrite != 1)) {
    int err = closed != 1 ? I_ERR_BTREE : I_ERR_NO_OVERWRITE;
    I_physical_only(db);
    return I_fail(err);
  }
  if (I_make_index_file(name, block_size) != 1 || I_ifopen(db, name) != 1) {
    int err = isam_errno;
    I_physical_only(db);
    return I_fail(err);
  }
  // Holes already in the data file are registered again so that their room
  // is reused.
  return register_holes(db);
}

}  // namespace

int inew_index_file(Db_Obj* db, int block_size, int overwrite, Cmp_Fn cmp) {
  isam_errno = 0;
  if (I_check_write(db) != 1) return -1;
  int r = new_index_file(db, block_size, overwrite, cmp);
  // The new file's handles get the journal's guard from I_ifopen; a failure
  // before it still rolls the group back.
  return I_end_change(db, r);
}

int ifindkey(Db_Obj* db, Index_Obj* index, const char* const* values) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  std::string key(1, static_cast<char>(index->index_nbr & 0xFF));
  for (int k = 0; k < index->field_count && values && values[k] && values[k] != I_NOKEY; ++k) {
    std::size_t n = std::strlen(values[k]);
    if (key.size() + n + 1 > static_cast<std::size_t>(I_key_size)) return I_fail(I_ERR_KEY_TOO_LONG);
    key.append(values[k], n);
    key += '\0';
  }
  Item item = 0;
  int r = cbfind(index->tree, key.data(), static_cast<int>(key.size()), &item);
  if (r == -1) return I_fail(I_ERR_BTREE);
  if (r == 2) {
    index->position_status = 1;
    return 2;
  }
  return not_found(index, r);
}

int ifindrec(Db_Obj* db, Index_Obj* index, const char* const* rec, char* buf, int size) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (index->index_nbr == 0) return I_fail(I_ERR_NOT_ALLOWED);
  std::string key;
  if (I_mkkey(index, rec, key) != 1) return -1;
  Item addr = 0;
  int r = cbfind(index->tree, key.data(), static_cast<int>(key.size()), &addr);
  if (r == -1) return I_fail(I_ERR_BTREE);
  if (r != 2) return not_found(index, r);
  index->position_status = 1;
  std::vector<char> bytes;
  std::vector<char*> fields;
  for (;;) {
    if (I_load(db, addr, bytes, fields) != 1) return -1;
    I_copy_out(bytes, buf, size);
    auto same = [&](int f) {
      const char* want = rec[f] ? rec[f] : "";
      return I_same_name(fields[f] ? fields[f] : "", want);
    };
    for (int f : index->field_nbrs)
      if (rec[f] && rec[f] != I_NOKEY && !same(f)) return 3;
    bool all = true;
    for (int f = 0; f < db->field_count && all; ++f)
      if (rec[f] && rec[f] != I_NOKEY) all = same(f);
    if (all) return 2;
    r = cbnext(index->tree, &addr);
    if (r == -3) return 3;
    if (r != 1) return I_fail(I_ERR_BTREE);
  }
}

namespace {

// Shared part of imatchkey and ipartialmatch: the stored values at the cursor.
int stored_values(Db_Obj* db, Index_Obj* index, std::string& key, std::vector<std::string_view>& vals) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (!index->tree) return I_fail(I_ERR_BTREE);
  if (key_at_cursor(index, key) != 1) return -1;
  vals = key_values(key.data(), static_cast<int>(key.size()));
  vals.resize(index->field_count);
  return 1;
}

const char* value_or_empty(const char* const* values, int k) {
  return values && values[k] && values[k] != I_NOKEY ? values[k] : "";
}

}  // namespace

int imatchkey(Db_Obj* db, Index_Obj* index, const char* const* values) {
  std::string key;
  std::vector<std::string_view> vals;
  if (stored_values(db, index, key, vals) != 1) return -1;
  for (int k = 0; k < index->field_count; ++k)
    if (!I_same_name(vals[k], value_or_empty(values, k))) return 0;
  return 1;
}

int ipartialmatch(Db_Obj* db, Index_Obj* index, const char* const* values) {
  std::string key;
  std::vector<std::string_view> vals;
  if (stored_values(db, index, key, vals) != 1) return -1;
  for (int k = 0; k < index->field_count; ++k)
    if (!starts_with_ignoring_case(vals[k], value_or_empty(values, k))) return 0;
  return 1;
}

const char* match_namelist(const char* name, const char* const* list) {
  for (int i = 0; name && list && list[i]; ++i)
    if (I_same_name(list[i], name)) return list[i];
  return nullptr;
}

void iprogress(Isam_Progress fn) { I_progress = fn; }
