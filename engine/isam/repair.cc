// Rebuilding an index file: what is salvaged from the old file, how the new
// one is made beside it and put in its place. See repair.h for the steps.
//
// Salvaging reads the old file's bytes itself, without the B-tree layer,
// since the layer refuses the very files that need salvaging (a control
// record that fails its parity, a root that is gone). A block is taken as a
// leaf only when its whole header and every entry lie inside the block:
//   0 low_path 0xFFFFFFFF   4 left   8 right   12 count(16)   14 heap_start(16)
//   16 + 8i: key offset(16) key length(16) Item(32)
// Descriptor keys (00 name 00 field 00 ...) are the smallest keys of the
// file, so along the leaf chain they are the first entries.

#include "engine/isam/repair.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine/btree/coding.h"
#include "engine/btree/tree_impl.h"
#include "engine/isam/internal.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"

namespace {

constexpr int ctl_bytes = 26;     // the control record at the start of block 0
constexpr int position_at = 240;  // zor's saved position in block 0 (10 bytes)
constexpr int position_len = 10;
constexpr int layout_at = 256;    // zor's stored screen layout in block 0
constexpr char layout_sig[] = "mel'";
constexpr int min_block = 33;
constexpr int default_block = 512;

// ---- reading the old file ----

struct Old_File {
  int fd = -1;
  std::int32_t size = 0;
  ~Old_File() {
    if (fd >= 0) (void)dos_close(fd);
  }
  // Block b of size bs, whole; false when it is not all in the file.
  bool block(Blk_Nbr b, int bs, std::vector<unsigned char>& out) const {
    std::int64_t at = static_cast<std::int64_t>(b) * bs;
    if (b < 0 || at + bs > size) return false;
    out.resize(static_cast<std::size_t>(bs));
    return dos_pread(fd, static_cast<std::int32_t>(at), out.data(), out.size()) == 1;
  }
};

bool parity_ok(const std::vector<unsigned char>& b0) {
  if (b0.size() < ctl_bytes) return false;
  unsigned p = 0;
  for (int i = 0; i < 12; ++i) p ^= get16(b0.data() + 2 * i);
  return p == get16(b0.data() + 24);
}

struct Leaf {
  Blk_Nbr right = 0;
  std::vector<std::pair<std::string, Item>> entries;
};

// Block bytes read as a leaf; false when anything lies outside the block.
bool parse_leaf(const std::vector<unsigned char>& d, Leaf& out) {
  int bs = static_cast<int>(d.size());
  if (bs < B_HEADER || get32(d.data()) != B_LEAF_MARK) return false;
  int count = static_cast<std::int16_t>(get16(d.data() + 12));
  int heap = get16(d.data() + 14);
  int entries_end = B_HEADER + count * B_LEAF_ENTRY;
  if (count < 0 || entries_end > bs || heap < entries_end || heap > bs) return false;
  out.right = static_cast<Blk_Nbr>(get32(d.data() + 8));
  out.entries.clear();
  for (int i = 0; i < count; ++i) {
    const unsigned char* e = d.data() + B_HEADER + i * B_LEAF_ENTRY;
    int off = get16(e), len = get16(e + 2);
    if (off < entries_end || off + len > bs) return false;
    out.entries.emplace_back(std::string(reinterpret_cast<const char*>(d.data()) + off, len),
                             static_cast<Item>(get32(e + 4)));
  }
  return true;
}

// A descriptor key: 00 name 00 (field 00)*.
bool parse_desc(const std::string& key, Item nbr, Irepair_Desc& d) {
  if (key.size() < 2 || key[0] != '\0' || key.back() != '\0') return false;
  std::size_t at = 1;
  std::size_t nul = key.find('\0', at);
  d.name = key.substr(at, nul - at);
  d.fields.clear();
  d.nbr = nbr;
  for (at = nul + 1; at < key.size(); at = nul + 1) {
    nul = key.find('\0', at);
    d.fields.push_back(key.substr(at, nul - at));
  }
  return true;
}

// Takes the descriptors among a leaf's entries. False once a key that is
// not a descriptor is met (the descriptors are all before it).
bool take_descs(const Leaf& leaf, std::vector<Irepair_Desc>& out, bool* physical) {
  for (const auto& [key, item] : leaf.entries) {
    if (key.empty() || key[0] != '\0') return false;
    Irepair_Desc d;
    if (!parse_desc(key, item, d)) continue;
    if (item == 0) {
      *physical = *physical || d.name == I_PHYSICAL;
      continue;
    }
    out.push_back(d);
  }
  return true;
}

Blk_Nbr block_count(const Old_File& f, int bs) { return static_cast<Blk_Nbr>(f.size / bs); }

// The descriptors along the leaf chain from first_leaf; false when a block
// of the chain does not read as a leaf, the chain loops, or "Physical
// Index" is not met.
bool descs_by_chain(const Old_File& f, int bs, Blk_Nbr first, std::vector<Irepair_Desc>& out) {
  std::vector<unsigned char> d;
  std::set<Blk_Nbr> seen;
  bool physical = false;
  Leaf leaf;
  for (Blk_Nbr b = first; b != 0; b = leaf.right) {
    if (b < 1 || !seen.insert(b).second || !f.block(b, bs, d) || !parse_leaf(d, leaf)) return false;
    if (!take_descs(leaf, out, &physical)) break;
  }
  return physical;
}

// The descriptors of every block that reads as a leaf, in block order.
void descs_by_scan(const Old_File& f, int bs, std::vector<Irepair_Desc>& out) {
  std::vector<unsigned char> d;
  Leaf leaf;
  bool physical = false;
  Blk_Nbr n = block_count(f, bs);
  for (Blk_Nbr b = 1; b < n; ++b)
    if (f.block(b, bs, d) && parse_leaf(d, leaf)) take_descs(leaf, out, &physical);
}

// How many of the first blocks read as leaves holding entries under a
// block size: the size that makes most of them leaves is the file's.
long leaf_score(const Old_File& f, int bs) {
  std::vector<unsigned char> d;
  Leaf leaf;
  long score = 0;
  Blk_Nbr n = std::min<Blk_Nbr>(block_count(f, bs), 257);
  for (Blk_Nbr b = 1; b < n; ++b)
    if (f.block(b, bs, d) && parse_leaf(d, leaf) && !leaf.entries.empty()) ++score;
  return score;
}

// The block size of a file whose control record cannot be trusted.
int guess_block_size(const Old_File& f, int word0) {
  std::vector<int> sizes;
  if (word0 >= min_block) sizes.push_back(word0);
  for (int s : {512, 1024, 2048, 4096, 256, 8192})
    if (s != word0) sizes.push_back(s);
  int best = 0;
  long best_score = 0;
  for (int s : sizes) {
    long score = leaf_score(f, s);
    if (score > best_score) {
      best = s;
      best_score = score;
    }
  }
  return best;
}

// One definition per name (ASCII case ignored): the first one found wins,
// in the order of the index numbers.
void unique_names(std::vector<Irepair_Desc>& descs) {
  std::stable_sort(descs.begin(), descs.end(),
                   [](const Irepair_Desc& a, const Irepair_Desc& b) { return a.nbr < b.nbr; });
  std::vector<Irepair_Desc> out;
  for (const Irepair_Desc& d : descs) {
    bool seen = false;
    for (const Irepair_Desc& o : out) seen = seen || I_same_name(o.name, d.name);
    if (!seen) out.push_back(d);
  }
  descs = std::move(out);
}

void salvage_area(const Old_File& f, Irepair_Salvage& s) {
  std::vector<unsigned char> block0;
  if (s.block_size == 0) return;
  // As much of block 0 as the file holds.
  std::int32_t have = std::min<std::int32_t>(f.size, s.block_size);
  block0.resize(static_cast<std::size_t>(have));
  if (have <= ctl_bytes || dos_pread(f.fd, 0, block0.data(), block0.size()) != 1) return;
  bool layout = have >= layout_at + 4 && std::memcmp(block0.data() + layout_at, layout_sig, 4) == 0;
  if (!s.control_ok && !layout) return;
  s.app_area.assign(reinterpret_cast<const char*>(block0.data()) + ctl_bytes, have - ctl_bytes);
}

// ---- the host side of putting the new file in place ----

// The new file's bytes on stable storage before it takes the old one's
// place (unless syncs are switched off for the whole layer).
bool sync_file(const std::string& name) {
  if (!J_sync_on) return true;
  int fd = dos_open(name.c_str(), DOS_RDWR);
  if (fd < 0) return false;
  bool ok = dos_sync(fd) == 1;
  return dos_close(fd) == 1 && ok;
}

std::string with_extension(const std::string& name, const std::string& ext) {
  std::size_t dot = name.rfind('.');
  std::size_t sep = name.rfind('\\');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return name + ext;
  return name.substr(0, dot) + ext;
}

enum class Kept { no, linked, renamed };

// Gives the old file its kept name while it stays NAME.IDX (a hard link),
// or, where links are not possible, renames it.
Kept keep_old(const std::string& index, const std::string& kept) {
  std::string from = dos_host_path(index.c_str()), to = dos_host_path(kept.c_str());
  if (from.empty() || to.empty()) return Kept::no;
  if (::link(from.c_str(), to.c_str()) == 0) return Kept::linked;
  if (errno == EEXIST) return Kept::no;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Kept::renamed : Kept::no;
}

// Puts the finished temporary file in place of the index file. Once the
// rename is done the repair is done: a failed sync of the folder after it
// is noted, not undone.
int install(const std::string& temp, const std::string& index, Irepair_Result& result) {
  if (!sync_file(temp)) return I_fail(I_ERR_IO);
  Kept kept = Kept::no;
  if (dos_exists(index.c_str())) {
    result.kept_as = irepair_kept_name(index);
    if (!result.kept_as.empty()) kept = keep_old(index, result.kept_as);
    if (kept == Kept::no) {
      result.kept_as.clear();
      return I_fail(I_ERR_NO_OVERWRITE);
    }
  }
  if (dos_rename(temp.c_str(), index.c_str()) != 1) {
    if (kept == Kept::renamed) (void)dos_rename(result.kept_as.c_str(), index.c_str());
    if (kept == Kept::linked) (void)dos_remove(result.kept_as.c_str());
    result.kept_as.clear();
    return I_fail(I_ERR_IO);
  }
  result.folder_unsynced = J_sync_on && dos_sync_dir(index.c_str()) != 1;
  return 1;
}

// ---- making the new file ----

// The trampoline from the engine's progress callback to the caller's.
Irepair_Progress stage_progress = nullptr;
const char* stage_index = nullptr;
void index_progress(std::int32_t n) {
  if (stage_progress) stage_progress(Irepair_Stage::index, stage_index, n);
}

// The definitions of the indexes the old file opened with.
std::vector<Irepair_Desc> open_descs(const Db_Obj* db) {
  std::vector<Irepair_Desc> out;
  for (const auto& i : db->index_list) {
    if (i->index_nbr == 0) continue;
    Irepair_Desc d{i->index_name, {}, i->index_nbr};
    for (int f : i->field_nbrs) d.fields.emplace_back(db->field_names[f]);
    out.push_back(d);
  }
  unique_names(out);
  return out;
}

// Splits the definitions into those that can be made and those refused.
std::vector<Irepair_Desc> usable(const Db_Obj* db, const std::vector<Irepair_Desc>& descs,
                                 Irepair_Result& result) {
  std::vector<Irepair_Desc> out;
  for (const Irepair_Desc& d : descs) {
    // "Physical Index" is always there: a damaged descriptor of that name
    // with another number cannot be made again.
    bool dup = I_same_name(d.name, I_PHYSICAL);
    for (const Irepair_Desc& o : out) dup = dup || I_same_name(o.name, d.name);
    if (dup) {
      result.refused.push_back({d, Irepair_Refusal::duplicate_name, {}, 0});
      continue;
    }
    auto missing = std::find_if(d.fields.begin(), d.fields.end(),
                                [&](const std::string& f) { return I_field_nbr(db, f) < 0; });
    if (missing != d.fields.end()) {
      result.refused.push_back({d, Irepair_Refusal::unknown_field, *missing, 0});
      continue;
    }
    out.push_back(d);
  }
  return out;
}

// Block 0 from offset 26 on, as the old file had it, without the saved
// position (its cursor points into the old file's blocks).
int put_area(Db_Obj* db, std::string area, int bs) {
  if (area.empty()) return 1;
  if (area.size() > static_cast<std::size_t>(bs - ctl_bytes)) area.resize(bs - ctl_bytes);
  std::size_t pos = position_at - ctl_bytes;
  if (area.size() > pos)
    std::fill(area.begin() + pos, area.begin() + std::min(area.size(), pos + position_len), '\0');
  if (cbputkey(db->desc_tree, area.data(), static_cast<int>(area.size()), 0, ctl_bytes) != 1)
    return I_fail(I_ERR_BTREE);
  return 1;
}

// The two free-space keys of a hole, as they are (the data file is not
// written while the new file is built).
int insert_hole(Db_Obj* db, std::int32_t at, int size) {
  std::string sk = I_size_key(size), ok = I_offset_key(at);
  if (cbinsert(db->hole_tree, sk.data(), static_cast<int>(sk.size()), at, 1) != 1 ||
      cbinsert(db->hole_tree, ok.data(), static_cast<int>(ok.size()), size, 0) != 1)
    return I_fail(I_ERR_BTREE);
  return 1;
}

int remove_hole(Db_Obj* db, std::int32_t at, int size) {
  std::string sk = I_size_key(size), ok = I_offset_key(at);
  if (cbdelete(db->hole_tree, sk.data(), static_cast<int>(sk.size()), at) != 1 ||
      cbdelete(db->hole_tree, ok.data(), static_cast<int>(ok.size()), size) != 1)
    return I_fail(I_ERR_BTREE);
  return 1;
}

// Registers every hole of the data file and counts the slots; a slot that
// cannot be read ends the walk and is noted. Holes that touch and could be
// one are counted for merging once the new file is in place. -1 only for a
// B-tree failure.
int register_holes(Db_Obj* db, Irepair_Result& result, long* touching) {
  std::int32_t at = db->first_rec, prev = -1;
  int prev_size = 0;
  for (;;) {
    std::int16_t len = 0;
    int r = I_read_slot(db, at, &len);
    if (r == 0) return 1;
    if (r < 0) {
      std::int32_t end = I_data_end(db);
      result.slot_damage = true;
      result.bad_slot = at;
      result.bad_bytes = end > at ? end - at : 0;
      isam_errno = 0;
      return 1;
    }
    int size = len < 0 ? -len : len;
    if (len > 0) {
      ++result.records;
      prev = -1;
    } else {
      ++result.holes;
      if (insert_hole(db, at, size) != 1) return -1;
      if (prev >= 0 && prev_size + size + 2 <= I_MAX_HOLE) ++*touching;
      prev = at;
      prev_size = size;
      if (stage_progress) stage_progress(Irepair_Stage::holes, nullptr, result.holes);
    }
    at += 2 + size;
  }
}

// Merges holes that touch, as the engine would have when the second one
// was made: the keys of both go, the merged hole is added (its length word
// written, its neighbours merged too). Runs on the installed file, as one
// group of changes of the database.
int merge_touching(Db_Obj* db) {
  std::int32_t at = db->first_rec, prev = -1;
  int prev_size = 0;
  for (;;) {
    std::int16_t len = 0;
    int r = I_read_slot(db, at, &len);
    if (r <= 0) {
      isam_errno = 0;
      return 1;
    }
    int size = len < 0 ? -len : len;
    if (len < 0 && prev >= 0 && prev_size + size + 2 <= I_MAX_HOLE) {
      if (remove_hole(db, prev, prev_size) != 1 || remove_hole(db, at, size) != 1 ||
          I_add_hole(db, prev, prev_size + size + 2) != 1)
        return -1;
      at = prev;  // read the merged hole again: it may take the next one too
      prev = -1;
      continue;
    }
    prev = len < 0 ? at : -1;
    prev_size = size;
    at += 2 + size;
  }
}

// After a build that reported a failure: the records the index holds no
// key for, each with the reason.
void find_unindexed(Db_Obj* db, Index_Obj* index, Irepair_Result& result) {
  I_Slot_Walk walk(db);
  std::vector<char> bytes;
  std::vector<char*> fields(db->field_count + 1, nullptr);
  std::string key;
  for (std::int32_t at = db->first_rec;;) {
    const char* rec = nullptr;
    int len = 0;
    if (walk.record(&at, &rec, &len) != 1) break;
    bytes.assign(rec, rec + len);
    bytes.push_back('\0');
    I_split(db, bytes.data(), bytes.size() - 1, fields.data());
    int err = 0;
    if (I_mkkey(index, fields.data(), key) != 1) {
      err = isam_errno;
    } else {
      Item item = at;
      if (cbfinditem(index->tree, key.data(), static_cast<int>(key.size()), &item) != 2)
        err = static_cast<int>(key.size()) > I_max_key() ? I_ERR_KEY_TOO_LONG : I_ERR_BTREE;
    }
    if (err != 0) result.unindexed.push_back({at, index->index_name, err});
    at += 2 + len;
  }
  isam_errno = 0;
}

// Makes one index over the records. -1 only when the index file itself
// failed (anything else is noted in the result).
int make_index(Db_Obj* db, const Irepair_Desc& d, Cmp_Fn cmp, Irepair_Result& result) {
  std::vector<const char*> fields;
  for (const std::string& f : d.fields) fields.push_back(f.c_str());
  fields.push_back(nullptr);
  stage_index = d.name.c_str();
  iprogress(index_progress);
  int r = imkindex(db, d.name.c_str(), fields.data(), nullptr, 0, cmp);
  int err = isam_errno;
  iprogress(nullptr);
  Index_Obj* index = db->index_list.empty() ? nullptr : db->index_list.front().get();
  if (r != 1 && (!index || !I_same_name(index->index_name, d.name))) {
    // Not made at all: refused for itself (its descriptor too long, too
    // many indexes), or the index file failed.
    if (err != I_ERR_KEY_TOO_LONG && err != I_ERR_TOO_MANY_INDEXES) return I_fail(err);
    result.refused.push_back({d, Irepair_Refusal::engine, {}, err});
    return 1;
  }
  result.made.push_back(d);
  if (r != 1 && index) find_unindexed(db, index, result);
  return 1;
}

// Writes the whole new index file under the temporary name, with the
// database's index side open on it, and closes that side again.
int build(Db_Obj* db, const std::string& temp, int bs, const std::vector<Irepair_Desc>& descs,
          Cmp_Fn cmp, Irepair_Result& result, long* touching) {
  if (dos_exists(temp.c_str())) (void)dos_remove(temp.c_str());  // a run that did not finish
  (void)I_ifclose(db);
  if (I_make_index_file(temp, bs) != 1) return -1;
  if (I_ifopen(db, temp) != 1) return -1;
  int r = put_area(db, result.salvage.app_area, bs);
  if (r == 1) r = register_holes(db, result, touching);
  for (std::size_t i = 0; r == 1 && i < descs.size(); ++i) r = make_index(db, descs[i], cmp, result);
  int err = isam_errno;
  if (r == 1 && iflush_db(db) != 1) {
    r = -1;
    err = isam_errno;
  }
  if (I_ifclose(db) != 1 && r == 1) {
    r = -1;
    err = isam_errno;
  }
  I_physical_only(db);
  isam_errno = static_cast<std::int16_t>(err);
  return r;
}

int new_block_size(const Irepair_Salvage& s) {
  if (s.block_size >= min_block && s.block_size <= cbbufsize()) return s.block_size;
  return default_block;
}

// The salvage and the definitions to make, with the old file's index side
// of the open database closed.
std::vector<Irepair_Desc> definitions(Db_Obj* db, const std::string& index, const Irepair_Options& opt,
                                      Irepair_Result& result) {
  result.salvage = irepair_salvage(index.c_str());
  result.opened_old = db->desc_tree != nullptr;
  result.from_given = opt.use_given;
  std::vector<Irepair_Desc> descs = opt.use_given  ? opt.given
                                    : result.opened_old ? open_descs(db)
                                                        : result.salvage.descs;
  (void)I_ifclose(db);
  I_physical_only(db);
  return usable(db, descs, result);
}

}  // namespace

Irepair_Salvage irepair_salvage(const char* index_filename) {
  Irepair_Salvage s;
  Old_File f;
  f.fd = dos_open(index_filename, DOS_READ);
  if (f.fd < 0) return s;
  f.size = dos_filesize(f.fd);
  if (f.size < 0) return s;
  s.found = true;
  std::vector<unsigned char> b0(static_cast<std::size_t>(std::min<std::int32_t>(f.size, ctl_bytes)));
  if (!b0.empty() && dos_pread(f.fd, 0, b0.data(), b0.size()) != 1) return s;
  int word0 = b0.size() >= 2 ? get16(b0.data()) : 0;
  s.control_ok = parity_ok(b0) && word0 >= min_block;
  s.block_size = s.control_ok ? word0 : guess_block_size(f, word0);
  if (s.block_size == 0) return s;
  Blk_Nbr first = s.control_ok ? static_cast<Blk_Nbr>(get32(b0.data() + 10)) : 0;
  s.by_chain = s.control_ok && descs_by_chain(f, s.block_size, first, s.descs);
  if (!s.by_chain) {
    s.descs.clear();
    descs_by_scan(f, s.block_size, s.descs);
  }
  unique_names(s.descs);
  salvage_area(f, s);
  return s;
}

std::string irepair_temp_name(const std::string& index_filename) {
  return with_extension(index_filename, ".$IX");
}

std::string irepair_kept_name(const std::string& index_filename) {
  for (int n = 0; n < 100; ++n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".I%02d", n);
    std::string name = with_extension(index_filename, ext);
    if (!dos_exists(name.c_str())) return name;
  }
  return "";
}

int irepair_db(const char* name, const Irepair_Options& opt, Irepair_Result& result,
               Irepair_Progress progress) {
  result = Irepair_Result{};
  isam_errno = 0;
  Db_Obj* db = iopen_db(name, opt.cmp);
  if (!db) return -1;
  char buf[I_NAME_BUF];
  if (!I_mkindex_filename(db->data_filename.c_str(), buf, sizeof buf)) {
    (void)iclose_db(db);
    return I_fail(I_ERR_BAD_NAME);
  }
  std::string index = buf, temp = irepair_temp_name(index);
  std::vector<Irepair_Desc> descs = definitions(db, index, opt, result);
  bool known_none = !opt.use_given && result.opened_old && result.refused.empty();
  if (descs.empty() && !known_none && !opt.allow_none) {
    (void)iclose_db(db);
    return I_fail(I_ERR_INDEX_DAMAGED);
  }
  stage_progress = progress;
  long touching = 0;
  int r = build(db, temp, new_block_size(result.salvage), descs, opt.cmp, result, &touching);
  stage_progress = nullptr;
  if (r == 1) r = install(temp, index, result);
  int err = isam_errno;
  if (r != 1) {
    (void)dos_remove(temp.c_str());
    (void)iclose_db(db);
    isam_errno = static_cast<std::int16_t>(err);
    return -1;
  }
  (void)I_ifclose(db);
  if (I_ifopen(db, index) != 1) I_physical_only(db);
  if (touching > 0 && db->hole_tree && (merge_touching(db) != 1 || iflush_db(db) != 1))
    result.merge_failed = true;
  result.check = icheck_db(db);
  (void)iclose_db(db);
  isam_errno = 0;
  return 1;
}
