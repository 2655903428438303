// The data file's read cache and append buffer.
//
// Reads of the data file go through a cache of 4 KiB pages (256 of them,
// direct-mapped by page number). Reads that each start no lower than the
// read before them and within the bytes the run has covered, or right at
// their end, make a run (a walk in file order: a record, then the length
// word after it, then the next record; a slot's length word read alone
// covers its whole slot). A read that starts lower than the one before
// begins a new run, so a walk over the whole file leaves no run behind it
// that every later read would fall into. Once a run has covered a page, a
// read on it loads its page, and
// the pages after it when the walk goes on in file order (up to 16 at a
// time), so that a walk in file order costs one read per 64 KiB. A read
// that starts elsewhere (a lookup, a walk in index order, even one over
// keys that many records share, going up the file in strides of a page or
// two) and misses the cache reads just its own bytes: loading pages for it
// would read the file many times over. Bytes held in the cache's pages can
// also be looked at in place (I_view), without a copy.
// Writes made through the layer update the pages they touch, so the cache
// never holds bytes the file no longer has; a roll-back, which writes the
// file from elsewhere, empties it (I_forget_reads).
//
// Writes are held back too. Appends at the end of the file are gathered
// (up to 256 KiB) and written in one piece; changes of bytes the file
// already has are kept in dirty pages (up to 1024 of them). Both reach the
// file when their limit is reached, at a commit and at a close (and
// before a whole-file read); reads of them are served from memory. Each
// change has the journal save the bytes it replaces as it is made (only
// the 64-byte units around it, kept in memory until the journal's
// next sync); before dirty pages are written the journal is synced once
// for all of them: a group that changes a thousand scattered records costs
// a few syncs, not one per page, and a commit syncs them with the index
// blocks' entries. The journal has begun the group (in memory) before the
// first byte is held back, and is durable with the old size before the
// first byte reaches the file; gathered bytes lie past the old size, so
// nothing of them is ever saved.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

#include "engine/isam/internal.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"

namespace {

constexpr int page = 4096;
constexpr int slots = 256;
constexpr int ahead = 16;
constexpr int chunk_slots = 16;  // slots per chunk of the pages' bytes (64 KiB)
static_assert(ahead <= chunk_slots && slots % chunk_slots == 0);
constexpr std::size_t gather_max = 256 * 1024;
constexpr std::size_t dirty_max = 1024;

struct Chunk_Free {
  void operator()(char* p) const { ::operator delete[](p, std::align_val_t{page}); }
};
using Chunk = std::unique_ptr<char[], Chunk_Free>;

Chunk new_chunk() {
  return Chunk(static_cast<char*>(::operator new[](std::size_t(page) * chunk_slots, std::align_val_t{page})));
}

}  // namespace

struct I_Data_Cache {
  // The pages' bytes, in chunks of neighbouring slots (64 KiB),
  // each made when a page is first loaded into it: a small database holds
  // one chunk, not the whole megabyte. Not zeroed: valid says how much of
  // each slot is held, and nothing else is ever read. Each chunk starts on
  // a page boundary: the system copies a read into such a buffer several
  // times faster than into one that starts just past a boundary.
  std::vector<Chunk> chunks = std::vector<Chunk>(slots / chunk_slots);
  char* at(int slot) {
    Chunk& b = chunks[static_cast<std::size_t>(slot / chunk_slots)];
    if (!b) b = new_chunk();
    return b.get() + std::size_t(slot % chunk_slots) * page;
  }
  std::vector<std::int32_t> page_no = std::vector<std::int32_t>(slots, -1);
  std::vector<int> valid = std::vector<int>(slots, 0);  // bytes of the page held
  std::int32_t next = -1;  // the page after the last ones loaded (a walk in file order)
  std::int64_t run_from = -1, run_reach = -1;  // the bytes the current run of reads covered
  std::int64_t last_at = -1;  // where the run's latest read began
  // The length word of the slot read last (memo_at -1: none; any write
  // forgets it): a walk reads it once for the record and again to step
  // over the record to the next slot.
  std::int32_t memo_at = -1;
  std::int16_t memo_len = 0;
  // The bytes read last at front_at outside the pages (a slot's length
  // word and what follows it; any write forgets them): a lookup that asks
  // for a record's length and then for the record reads the file once.
  std::vector<char> front;
  std::int32_t front_at = -1;
  std::string gathered;   // appended bytes not written yet
  std::int32_t gathered_at = 0;
  // Pages with changes not written yet: the page's bytes as they are to
  // be, from its start up to the end of what the file holds.
  std::map<std::int32_t, std::string> dirty;
};

namespace {

I_Data_Cache& cache_of(const Db_Obj* db) {
  if (!db->cache) const_cast<Db_Obj*>(db)->cache = std::make_shared<I_Data_Cache>();
  return *db->cache;
}

// The file's size on disk (the logical size less what is gathered).
std::int32_t disk_end(const Db_Obj* db, const I_Data_Cache& c) {
  return db->data_size - static_cast<std::int32_t>(c.gathered.size());
}

// Counts a read of [at, end) in the current run, or begins a new run with
// it; true when the read is on a run that has covered a page already (so
// that pages are loaded for it).
bool note_run(I_Data_Cache& c, std::int64_t at, std::int64_t end) {
  const bool on_run = at >= c.last_at && at <= c.run_reach;
  const bool load_pages = on_run && c.run_reach - c.run_from >= page;
  if (!on_run) c.run_from = at;
  c.run_reach = on_run ? std::max(c.run_reach, end) : end;
  c.last_at = at;
  return load_pages;
}

// True when a dirty page lies among pages first..last.
bool any_dirty(const I_Data_Cache& c, std::int32_t first, std::int32_t last) {
  if (c.dirty.empty()) return false;
  auto d = c.dirty.lower_bound(first);
  return d != c.dirty.end() && d->first <= last;
}

// Loads page p from the file, and when it follows the pages loaded last
// (a walk in file order) and walk is set, the next ones too, as many as
// fit before the end of its chunk, up to `ahead` (a load that is not part
// of a walk leaves the walk's place alone); false on a read error.
bool load(const Db_Obj* db, I_Data_Cache& c, std::int32_t p, bool walk = true) {
  const std::int32_t end = disk_end(db, c);
  int slot = p % slots;
  int count = walk && p == c.next ? ahead : 1;
  if (slot % chunk_slots + count > chunk_slots) count = chunk_slots - slot % chunk_slots;
  std::int64_t from = std::int64_t{p} * page;
  std::int64_t want = std::min<std::int64_t>(std::int64_t{count} * page, end - from);
  if (want <= 0) return false;
  if (dos_pread(db->fd, static_cast<std::int32_t>(from), c.at(slot),
                static_cast<std::size_t>(want)) != 1)
    return false;
  int i = 0;
  for (; i < count && std::int64_t{i} * page < want; ++i) {
    c.page_no[slot + i] = p + i;
    c.valid[slot + i] = static_cast<int>(std::min<std::int64_t>(page, want - std::int64_t{i} * page));
  }
  if (walk) c.next = p + i;
  return true;
}

// Copies bytes just written to [at, at + n) into the pages that hold them.
void update(I_Data_Cache& c, std::int32_t at, const char* data, std::size_t n) {
  std::int64_t end = std::int64_t{at} + static_cast<std::int64_t>(n);
  for (std::int64_t p = at / page; p * page < end; ++p) {
    int slot = static_cast<int>(p % slots);
    if (c.page_no[slot] != p) continue;
    std::int64_t start = p * page;
    std::int64_t from = std::max<std::int64_t>(at, start), to = std::min<std::int64_t>(end, start + page);
    if (from - start > c.valid[slot]) {  // would leave a gap: drop the page
      c.page_no[slot] = -1;
      continue;
    }
    std::memcpy(c.at(slot) + (from - start), data + (from - at),
                static_cast<std::size_t>(to - from));
    c.valid[slot] = std::max<int>(c.valid[slot], static_cast<int>(to - start));
  }
}

int write_out(Db_Obj* db, std::int32_t at, const char* data, std::size_t n) {
  if (dos_pwrite(db->fd, at, data, n) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  update(cache_of(db), at, data, n);
  return 1;
}

}  // namespace

namespace {

// Writes the gathered appends, once the journal is durable (they lie past
// the group's old size: no entry covers them, but the old size must be
// on stable storage before the file grows).
int write_gathered(Db_Obj* db, I_Data_Cache& c) {
  if (c.gathered.empty()) return 1;
  if (J_append(db) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  std::string out;
  out.swap(c.gathered);
  return write_out(db, c.gathered_at, out.data(), out.size());
}

// Syncs the journal, which saved the old bytes of every change as it was
// made, then writes the dirty pages (their bytes not changed are the
// file's own, written again as they are).
int write_dirty(Db_Obj* db, I_Data_Cache& c) {
  if (c.dirty.empty()) return 1;
  if (J_sync(db) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  std::map<std::int32_t, std::string> out;
  out.swap(c.dirty);
  for (const auto& [p, bytes] : out)
    if (write_out(db, p * page, bytes.data(), bytes.size()) != 1) return -1;
  return 1;
}

// The dirty copy of page p, holding every byte of the page that the file
// holds (read before it is first changed); null after a read error.
std::string* dirty_page(Db_Obj* db, I_Data_Cache& c, std::int32_t p) {
  const std::int64_t start = std::int64_t{p} * page;
  const std::int64_t len = std::min<std::int64_t>(page, disk_end(db, c) - start);
  auto it = c.dirty.find(p);
  std::size_t had = it == c.dirty.end() ? 0 : it->second.size();
  if (static_cast<std::int64_t>(had) >= len) return &it->second;
  // The bytes the copy lacks (all of them, or those the file grew into
  // the page since): read before the copy is extended, so that the read
  // is not served from the copy itself.
  std::string more(static_cast<std::size_t>(len) - had, '\0');
  if (I_read(db, static_cast<std::int32_t>(start + static_cast<std::int64_t>(had)), more.data(), more.size()) != 1)
    return nullptr;
  if (c.page_no[p % slots] == p) c.page_no[p % slots] = -1;  // the copy is the page now
  std::string& d = c.dirty[p];
  d += more;
  return &d;
}

// Changes bytes the file holds, in dirty pages.
int change(Db_Obj* db, I_Data_Cache& c, std::int32_t at, const char* data, std::size_t n) {
  const std::int64_t end = std::int64_t{at} + static_cast<std::int64_t>(n);
  for (std::int64_t pos = at; pos < end;) {
    std::int32_t p = static_cast<std::int32_t>(pos / page);
    std::string* d = dirty_page(db, c, p);
    if (!d) return -1;
    std::int64_t start = std::int64_t{p} * page;
    std::int64_t to = std::min<std::int64_t>(end, start + static_cast<std::int64_t>(d->size()));
    if (to <= pos) return I_fail(I_ERR_IO);
    std::memcpy(d->data() + (pos - start), data + (pos - at), static_cast<std::size_t>(to - pos));
    pos = to;
  }
  return 1;
}

// Gathers bytes at or past the end of what the file holds.
int gather(Db_Obj* db, I_Data_Cache& c, std::int32_t at, const char* data, std::size_t n) {
  if (c.gathered.empty()) c.gathered_at = disk_end(db, c);
  if (at < c.gathered_at || at > db->data_size) return I_fail(I_ERR_IO);  // never a gap
  std::size_t from = static_cast<std::size_t>(at - c.gathered_at);
  if (c.gathered.size() < from + n) c.gathered.resize(from + n);
  std::memcpy(c.gathered.data() + from, data, n);
  return 1;
}

}  // namespace

int I_flush_appends(const Db_Obj* cdb) {
  if (!cdb->cache) return 1;
  auto* db = const_cast<Db_Obj*>(cdb);
  I_Data_Cache& c = *db->cache;
  if (write_dirty(db, c) != 1) return -1;
  return write_gathered(db, c);
}

int I_read(const Db_Obj* db, std::int32_t at, void* buf, std::size_t n) {
  I_Data_Cache& c = cache_of(db);
  std::int64_t end = std::int64_t{at} + static_cast<std::int64_t>(n);
  auto* out = static_cast<char*>(buf);
  if (at < 0 || end > db->data_size) return I_fail(I_ERR_IO);
  // Bytes gathered and not written yet are read where they wait (writing
  // them for a read would make the journal durable before the group's
  // other changes are saved: a sync more for the group).
  if (!c.gathered.empty() && end > c.gathered_at) {
    const std::int64_t from = std::max<std::int64_t>(at, c.gathered_at);
    std::memcpy(out + (from - at), c.gathered.data() + (from - c.gathered_at), static_cast<std::size_t>(end - from));
    if (from == at) return 1;
    end = from;
    n = static_cast<std::size_t>(end - at);
  }
  const std::int32_t first = at / page;
  const std::int32_t last = static_cast<std::int32_t>((end - 1) / page);
  const bool load_pages = note_run(c, at, end);
  const bool dirty = any_dirty(c, first, last);
  if (!load_pages && !dirty && c.page_no[first % slots] != first)
    return dos_pread(db->fd, at, buf, n) == 1 ? 1 : I_fail(I_ERR_IO);
  for (std::int64_t pos = at; pos < end;) {
    std::int32_t p = static_cast<std::int32_t>(pos / page);
    std::int64_t start = std::int64_t{p} * page;
    auto dp = dirty ? c.dirty.find(p) : c.dirty.end();
    if (dp != c.dirty.end() && pos < start + static_cast<std::int64_t>(dp->second.size())) {
      std::int64_t to = std::min<std::int64_t>(end, start + static_cast<std::int64_t>(dp->second.size()));
      std::memcpy(out + (pos - at), dp->second.data() + (pos - start), static_cast<std::size_t>(to - pos));
      pos = to;
      continue;
    }
    int slot = p % slots;
    if (c.page_no[slot] != p && !load(db, c, p)) return I_fail(I_ERR_IO);
    std::int64_t to = std::min<std::int64_t>(end, start + c.valid[slot]);
    if (to <= pos) return I_fail(I_ERR_IO);
    std::memcpy(out + (pos - at), c.at(slot) + (pos - start),
                static_cast<std::size_t>(to - pos));
    pos = to;
  }
  return 1;
}

const char* I_view(const Db_Obj* db, std::int32_t at, std::size_t n) {
  if (!db->cache || n == 0 || at < 0) return nullptr;
  I_Data_Cache& c = *db->cache;
  const std::int64_t end = std::int64_t{at} + static_cast<std::int64_t>(n);
  if (c.front_at >= 0 && at >= c.front_at && end <= c.front_at + static_cast<std::int64_t>(c.front.size())) {
    note_run(c, at, end);
    return c.front.data() + (at - c.front_at);
  }
  if (end > disk_end(db, c)) return nullptr;  // bytes gathered, not written yet
  const std::int32_t first = at / page;
  const std::int32_t last = static_cast<std::int32_t>((end - 1) / page);
  const int slot = first % slots;
  // The pages must sit in neighbouring slots of one chunk, each full up to
  // the bytes wanted, and none of them may have changes held back.
  if (slot / chunk_slots != (slot + (last - first)) / chunk_slots) return nullptr;
  if (first == last && (c.page_no[slot] != first || c.valid[slot] < end - std::int64_t{first} * page))
    return nullptr;
  for (std::int32_t p = first + 1; p <= last; ++p) {
    const int s = slot + (p - first);
    const std::int64_t need = p == last ? end - std::int64_t{p} * page : page;
    if (c.page_no[s] != p || c.valid[s] < need || c.valid[s - 1] < page) return nullptr;
  }
  if (first != last && c.page_no[slot] != first) return nullptr;
  if (any_dirty(c, first, last)) return nullptr;
  note_run(c, at, end);
  return c.at(slot) + (at - std::int64_t{first} * page);
}

const char* I_read_ahead(const Db_Obj* db, std::int32_t at, std::size_t n) {
  I_Data_Cache& c = cache_of(db);
  c.front_at = -1;
  c.front.resize(n);
  if (I_read(db, at, c.front.data(), n) != 1) return nullptr;
  c.front_at = at;
  return c.front.data();
}

int I_load_pages(const Db_Obj* db, std::int32_t at, std::size_t n) {
  if (at < 0) return 1;  // no page: the read of the slot that follows reports the bad address
  I_Data_Cache& c = cache_of(db);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{at} + static_cast<std::int64_t>(n), disk_end(db, c));
  for (std::int64_t p = at / page; p * page < end; ++p) {
    const auto pn = static_cast<std::int32_t>(p);
    const int slot = pn % slots;
    const std::int64_t want = std::min<std::int64_t>(page, disk_end(db, c) - p * page);
    if ((c.page_no[slot] == pn && c.valid[slot] >= want) || c.dirty.count(pn)) continue;
    if (!load(db, c, pn, false)) return I_fail(I_ERR_IO);
  }
  return 1;
}

void I_note_slot(const Db_Obj* db, std::int32_t at, std::int16_t len) {
  I_Data_Cache& c = cache_of(db);
  c.memo_at = at;
  c.memo_len = len;
  const std::int64_t slot_end = std::int64_t{at} + 2 + (len < 0 ? -len : len);
  if (c.last_at == at) c.run_reach = std::max(c.run_reach, slot_end);
}

bool I_slot_memo(const Db_Obj* db, std::int32_t at, std::int16_t* len) {
  if (!db->cache || db->cache->memo_at != at) return false;
  *len = db->cache->memo_len;
  return true;
}

int I_write(Db_Obj* db, std::int32_t addr, const void* data, std::size_t n) {
  if (db->read_only) return I_fail(I_ERR_READ_ONLY);
  I_Data_Cache& c = cache_of(db);
  c.memo_at = c.front_at = -1;
  const auto* p = static_cast<const char*>(data);
  const std::int64_t end = std::int64_t{addr} + static_cast<std::int64_t>(n);
  const std::int32_t held = disk_end(db, c);
  std::size_t below = addr < held ? static_cast<std::size_t>(std::min<std::int64_t>(end, held) - addr) : 0;
  // The pages to change are read first (their dirty copies), so that the
  // journal takes the old bytes from them; the group begins before
  // anything is held back, and the bytes the file had there are saved
  // (not synced yet).
  for (std::int64_t pg = addr / page; below > 0 && pg * page < addr + static_cast<std::int64_t>(below); ++pg)
    if (!dirty_page(db, c, static_cast<std::int32_t>(pg))) return -1;
  if (J_save(db, J_DATA, addr, static_cast<std::int64_t>(n)) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  if (below > 0 && change(db, c, addr, p, below) != 1) return -1;
  if (below < n && gather(db, c, addr + static_cast<std::int32_t>(below), p + below, n - below) != 1) return -1;
  if (end > db->data_size) db->data_size = static_cast<std::int32_t>(end);
  if (c.dirty.size() > dirty_max && write_dirty(db, c) != 1) return -1;
  if (c.gathered.size() >= gather_max && write_gathered(db, c) != 1) return -1;
  return 1;
}

int I_cut(Db_Obj* db, std::int32_t size) {
  if (db->read_only) return I_fail(I_ERR_READ_ONLY);
  I_Data_Cache& c = cache_of(db);
  c.memo_at = c.front_at = -1;
  if (!c.gathered.empty() && size >= c.gathered_at) {
    c.gathered.resize(static_cast<std::size_t>(size - c.gathered_at));
    db->data_size = size;
    return 1;
  }
  if (I_flush_appends(db) != 1) return -1;
  // Bytes the file had when the group began, should the cut reach below
  // that size, are saved first.
  if (J_before(db, J_DATA, size, std::int64_t{INT32_MAX} - size) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  if (dos_chsize(db->fd, size) != 1) {
    db->io_failed = true;
    return I_fail(I_ERR_IO);
  }
  db->data_size = size;
  for (int s = 0; s < slots; ++s) {
    if (c.page_no[s] < 0) continue;
    std::int64_t start = std::int64_t{c.page_no[s]} * page;
    if (start >= size) c.page_no[s] = -1;
    else c.valid[s] = static_cast<int>(std::min<std::int64_t>(c.valid[s], size - start));
  }
  return 1;
}

void I_forget_reads(const Db_Obj* db) {
  if (db->cache) const_cast<Db_Obj*>(db)->cache.reset();
}
