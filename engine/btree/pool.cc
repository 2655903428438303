// Block files over least-recently-used buffer pools.
//
// Layout: a pool's buffers live in chunks, one per mk_pool or expand_pool
// call: the blocks' bytes in one array and the buffers' bookkeeping in
// another, so that a buffer is found from its data address by arithmetic
// and the LRU links run through a few contiguous arrays instead of one
// heap node per block. A buffer is made (its bytes zeroed) when it is
// first needed, so making a pool costs no more than its two allocations.
// Dirty buffers are also on the pool's dirty list and every buffer that
// holds a block is on its file's list: a flush looks at the dirty buffers
// only and a close or discard at the file's own, never at the whole pool.
//
// Invariants of a pool:
//   - every buffer made is on the pool's one doubly linked list, newest to
//     oldest, until shrink_pool drops it (buffers not made yet go first);
//     a dropped buffer waits on the pool's dropped list for expand_pool to
//     take it back; buffers made are never freed while the pool lives,
//     only emptied;
//   - a buffer holding a block (fd >= 0) is also in the pool's hash index
//     under (fd, blk_nbr) and on its file's list, and no two buffers hold
//     the same block;
//   - a buffer is on the dirty list exactly when it is dirty;
//   - a pinned buffer (use_count != 0) is never reused, written back by the
//     reuse search, or emptied;
//   - a dirty buffer reaches the disk when it is chosen for reuse, by
//     flush_blks / close_blks / free_pool of its file, or at once by
//     put_blk with the flush flag; a failed write leaves it dirty, so
//     that no change is dropped from the pool unwritten. A flush writes
//     its file's dirty blocks in block order, a run of neighbours with one
//     write.
// The hash index only finds buffers fast; the replacement order is the list.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/member.h"
#include "engine/btree/pool_impl.h"
#include "platform/dos/file.h"

std::int16_t bufpool_err = 0;

struct Blk_Buf {
  Blk_Buf* newer = nullptr;  // the pool's LRU list
  Blk_Buf* older = nullptr;
  Blk_Buf* dirty_next = nullptr;  // the pool's dirty list, oldest change first
  Blk_Buf* dirty_prev = nullptr;
  Blk_Buf* file_next = nullptr;  // the buffers of the same file
  Blk_Buf* file_prev = nullptr;
  unsigned char* data = nullptr;
  Blk_File* file = nullptr;  // the file whose block it holds
  int fd = -1;
  Blk_Nbr blk_nbr = -1;
  std::int16_t use_count = 0;
  std::uint16_t blk_size = 0;
  bool dirty = false;
  bool dropped = false;  // taken out of the pool by shrink_pool
};

// Open-addressing hash of the cached blocks by (fd, block number), linear
// probing, with tombstones for removed entries.
class Buf_Index {
 public:
  Blk_Buf* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.buf == nullptr) return nullptr;
      if (s.buf != tomb() && s.key == key) return s.buf;
    }
  }
  void put(std::uint64_t key, Blk_Buf* b) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    std::size_t i = home(key);
    while (slots_[i].buf != nullptr && slots_[i].buf != tomb() && slots_[i].key != key)
      i = (i + 1) & mask_;
    if (slots_[i].buf == nullptr) used_++;
    slots_[i] = Slot{key, b};
  }
  void erase(std::uint64_t key) {
    if (slots_.empty()) return;
    for (std::size_t i = home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.buf == nullptr) return;
      if (s.buf != tomb() && s.key == key) {
        s.buf = tomb();
        return;
      }
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    Blk_Buf* buf = nullptr;
  };
  static Blk_Buf* tomb() {
    static Blk_Buf t;
    return &t;
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask_;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    std::size_t n = 64;
    std::size_t live = 0;
    for (const Slot& s : old) live += s.buf != nullptr && s.buf != tomb();
    while (n < (live + 1) * 4) n *= 2;
    slots_.assign(n, Slot{});
    mask_ = n - 1;
    used_ = 0;
    for (const Slot& s : old)
      if (s.buf != nullptr && s.buf != tomb()) put(s.key, s.buf);
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t used_ = 0;  // slots that are not empty (live or tombstone)
};

// Buffers made by one mk_pool or expand_pool call. `bufs` has room for
// `count` reserved and grows as buffers are made, so they never move.
struct Buf_Chunk {
  std::vector<Blk_Buf> bufs;
  std::unique_ptr<unsigned char[]> store;
  // count blocks, each made zeroed, from a page boundary on in store: the
  // system copies a read into a buffer aligned so several times faster
  // than into one just past a boundary, where large allocations start.
  unsigned char* bytes = nullptr;
  std::size_t count = 0;
};

constexpr std::size_t chunk_align = 4096;

struct Pool_Obj {
  Blk_Buf* oldest = nullptr;
  Blk_Buf* newest = nullptr;
  Blk_Buf* dirty_first = nullptr;
  Blk_Buf* dirty_last = nullptr;
  std::uint16_t blk_size = 0;
  std::vector<Buf_Chunk> chunks;
  std::size_t live = 0;    // buffers of the pool, made or not, less those dropped
  std::size_t unmade = 0;  // buffers not made yet
  std::vector<Blk_Buf*> dropped;  // taken out by shrink_pool, the first to come back
  Buf_Index index;
};

struct Blk_File {
  int fd = -1;
  Pool_Obj* pool = nullptr;
  std::uint16_t blk_size = 0;
  Blk_Guard guard = nullptr;
  void* guard_ctx = nullptr;
  bool write_failed = false;  // a write of a block failed since the last discard
  Blk_Buf* bufs = nullptr;    // the buffers holding its blocks
};

namespace {

Member_List<Pool_Obj> live_pools;
Member_List<Blk_File> open_files;

std::uint64_t buf_key(int fd, Blk_Nbr blk) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(fd)) << 32) |
         static_cast<std::uint32_t>(blk);
}

void unlink_buf(Pool_Obj* p, Blk_Buf* b) {
  if (b->newer) b->newer->older = b->older; else p->newest = b->older;
  if (b->older) b->older->newer = b->newer; else p->oldest = b->newer;
  b->newer = b->older = nullptr;
}

void make_newest(Pool_Obj* p, Blk_Buf* b) {
  if (p->newest == b) return;
  unlink_buf(p, b);
  b->older = p->newest;
  if (p->newest) p->newest->newer = b;
  p->newest = b;
  if (!p->oldest) p->oldest = b;
}

void add_oldest(Pool_Obj* p, Blk_Buf* b) {
  b->newer = p->oldest;
  if (p->oldest) p->oldest->older = b;
  p->oldest = b;
  if (!p->newest) p->newest = b;
}

void set_dirty(Pool_Obj* p, Blk_Buf* b) {
  if (b->dirty) return;
  b->dirty = true;
  b->dirty_prev = p->dirty_last;
  b->dirty_next = nullptr;
  if (p->dirty_last) p->dirty_last->dirty_next = b; else p->dirty_first = b;
  p->dirty_last = b;
}

void set_clean(Pool_Obj* p, Blk_Buf* b) {
  if (!b->dirty) return;
  b->dirty = false;
  if (b->dirty_prev) b->dirty_prev->dirty_next = b->dirty_next; else p->dirty_first = b->dirty_next;
  if (b->dirty_next) b->dirty_next->dirty_prev = b->dirty_prev; else p->dirty_last = b->dirty_prev;
  b->dirty_next = b->dirty_prev = nullptr;
}

void empty_buf(Pool_Obj* p, Blk_Buf* b) {
  if (b->file) {
    p->index.erase(buf_key(b->fd, b->blk_nbr));
    if (b->file_prev) b->file_prev->file_next = b->file_next; else b->file->bufs = b->file_next;
    if (b->file_next) b->file_next->file_prev = b->file_prev;
    b->file_next = b->file_prev = nullptr;
    b->file = nullptr;
  }
  set_clean(p, b);
  b->fd = -1;
  b->blk_nbr = -1;
}

void assign_buf(Pool_Obj* p, Blk_Buf* b, Blk_File* f, Blk_Nbr blk) {
  b->fd = f->fd;
  b->blk_nbr = blk;
  b->blk_size = f->blk_size;
  b->file = f;
  b->file_prev = nullptr;
  b->file_next = f->bufs;
  if (f->bufs) f->bufs->file_prev = b;
  f->bufs = b;
  set_clean(p, b);
  p->index.put(buf_key(f->fd, blk), b);
}

// How many dirty buffers of a file an eviction hands to the guard with its
// own, so that the guard can save them all with one sync.
constexpr int guard_batch = 256;

// Asks the file's guard before blocks of it are written over; true to go on.
bool guarded(Blk_File* f, const Blk_Nbr* blks, int count) {
  if (!f || !f->guard || count == 0) return true;
  if (f->guard(f->guard_ctx, blks, count) == 1) return true;
  f->write_failed = true;
  return false;
}

// Writes a buffer's block to its file once the guard agrees; 1 or -1.
int write_out(Blk_File* f, Blk_Buf* b) {
  if ((f && !guarded(f, &b->blk_nbr, 1)) ||
      writeblk(b->fd, b->blk_nbr, b->blk_size, b->data) != 1) {
    if (f) f->write_failed = true;
    bufpool_err = 4;
    return -1;
  }
  return 1;
}

// Writes a dirty buffer to its own file; 1, or -1 with bufpool_err 4. The
// guard first sees this block with the file's other dirty blocks that
// were changed longest ago (the next to be written in turn).
int write_back(Pool_Obj* p, Blk_Buf* b) {
  if (!b->dirty) return 1;
  Blk_File* f = b->file;
  if (f && f->guard) {
    std::vector<Blk_Nbr> batch{b->blk_nbr};
    for (Blk_Buf* o = p->dirty_first; o && static_cast<int>(batch.size()) < guard_batch; o = o->dirty_next)
      if (o != b && o->file == f) batch.push_back(o->blk_nbr);
    if (!guarded(f, batch.data(), static_cast<int>(batch.size()))) {
      bufpool_err = 4;
      return -1;
    }
  }
  if (write_out(nullptr, b) != 1) {
    if (f) f->write_failed = true;
    return -1;
  }
  set_clean(p, b);
  return 1;
}

// A buffer not made before, made now (zeroed, the oldest of the list); null
// when every buffer of the pool has been made.
Blk_Buf* make_buf(Pool_Obj* p) {
  if (p->unmade == 0) return nullptr;
  for (Buf_Chunk& c : p->chunks) {
    if (c.bufs.size() == c.count) continue;
    Blk_Buf& b = c.bufs.emplace_back();
    b.data = c.bytes + (c.bufs.size() - 1) * p->blk_size;
    std::memset(b.data, 0, p->blk_size);
    add_oldest(p, &b);
    p->unmade--;
    return &b;
  }
  return nullptr;
}

// The least recently used unpinned buffer, written back and emptied; null
// with bufpool_err 3 when every buffer is pinned or cannot be written.
Blk_Buf* reuse_buf(Pool_Obj* p) {
  if (Blk_Buf* b = make_buf(p)) return b;
  for (Blk_Buf* b = p->oldest; b; b = b->newer) {
    if (b->use_count != 0) continue;
    if (write_back(p, b) != 1) continue;
    empty_buf(p, b);
    return b;
  }
  bufpool_err = 3;
  return nullptr;
}

Blk_Buf* cached(Pool_Obj* p, const Blk_File* f, Blk_Nbr blk) {
  return p->index.find(buf_key(f->fd, blk));
}

Blk_Buf* pin(Pool_Obj* p, Blk_Buf* b) {
  b->use_count++;
  make_newest(p, b);
  bufpool_err = 0;
  return b;
}

bool add_chunk(Pool_Obj* p, int count) {
  if (count <= 0) return true;
  try {
    Buf_Chunk c;
    c.bufs.reserve(static_cast<std::size_t>(count));
    c.store = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(count) * p->blk_size +
                                                              chunk_align);
    auto at = reinterpret_cast<std::uintptr_t>(c.store.get());
    c.bytes = c.store.get() + (chunk_align - at % chunk_align) % chunk_align;
    c.count = static_cast<std::size_t>(count);
    p->chunks.push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  p->live += static_cast<std::size_t>(count);
  p->unmade += static_cast<std::size_t>(count);
  return true;
}

void drop_buffer(Pool_Obj* p, Blk_Buf* b) {
  empty_buf(p, b);
  unlink_buf(p, b);
  b->dropped = true;
  p->dropped.push_back(b);
  p->live--;
}

// Takes a buffer not made yet out of the pool (from the newest chunk that
// has one; a chunk left with no buffer at all is freed); false when every
// buffer has been made.
bool drop_unmade(Pool_Obj* p) {
  for (auto c = p->chunks.end(); c != p->chunks.begin();) {
    --c;
    if (c->bufs.size() == c->count) continue;
    c->count--;
    p->unmade--;
    p->live--;
    if (c->count == 0) p->chunks.erase(c);
    return true;
  }
  return false;
}

// Puts up to count dropped buffers back (the oldest of the list); how many.
int revive(Pool_Obj* p, int count) {
  int n = 0;
  for (; n < count && !p->dropped.empty(); n++) {
    Blk_Buf* b = p->dropped.back();
    p->dropped.pop_back();
    b->dropped = false;
    add_oldest(p, b);
    p->live++;
  }
  return n;
}

template <class F>
void each_made(Pool_Obj* p, F f) {
  for (Buf_Chunk& c : p->chunks)
    for (Blk_Buf& b : c.bufs)
      if (!b.dropped) f(b);
}

// Checks a pool handle: bufpool_err 0, or 1 when it is not a live pool.
bool live_pool(const Pool_Obj* p) {
  bool ok = is_member(live_pools, p);
  bufpool_err = ok ? 0 : 1;
  return ok;
}

Blk_File* valid_file(Blk_File* f) {
  if (!is_member(open_files, f)) {
    bufpool_err = 8;
    return nullptr;
  }
  if (!is_member(live_pools, f->pool)) {
    bufpool_err = 1;
    return nullptr;
  }
  return f;
}

// The buffer whose data starts at `data`, when it holds a block of f.
Blk_Buf* buf_of(Blk_File* f, const unsigned char* data) {
  Pool_Obj* p = f->pool;
  const std::size_t size = p->blk_size;
  for (Buf_Chunk& c : p->chunks) {
    const unsigned char* base = c.bytes;
    if (data < base || data >= base + c.count * size) continue;
    std::size_t at = static_cast<std::size_t>(data - base);
    if (at % size != 0 || at / size >= c.bufs.size()) return nullptr;
    Blk_Buf* b = &c.bufs[at / size];
    return b->file == f ? b : nullptr;
  }
  return nullptr;
}

// Every dirty buffer of file f (or of every file, f null), oldest change first.
std::vector<Blk_Buf*> dirty_of(Pool_Obj* p, const Blk_File* f) {
  std::vector<Blk_Buf*> out;
  for (Blk_Buf* b = p->dirty_first; b; b = b->dirty_next)
    if (!f || b->file == f) out.push_back(b);
  return out;
}

}  // namespace

int readblk(int fd, Blk_Nbr blk, int size, void* data) {
  std::int64_t off = static_cast<std::int64_t>(blk) * size;
  if (blk < 0 || size <= 0 || off > INT32_MAX) return -1;
  return dos_pread(fd, static_cast<std::int32_t>(off), data, static_cast<std::size_t>(size)) == 1
             ? 1 : -1;
}

int writeblk(int fd, Blk_Nbr blk, int size, const void* data) {
  std::int64_t off = static_cast<std::int64_t>(blk) * size;
  if (blk < 0 || size <= 0 || off > INT32_MAX) return -1;
  return dos_pwrite(fd, static_cast<std::int32_t>(off), data, static_cast<std::size_t>(size)) == 1
             ? 1 : -1;
}

Pool_Obj* mk_pool(int blk_size, int count) {
  bufpool_err = 0;
  if (blk_size <= 0 || blk_size > 65535 || count < 0) {
    bufpool_err = 2;
    return nullptr;
  }
  Pool_Obj* p = add_member(live_pools);
  if (!p) {
    bufpool_err = 2;
    return nullptr;
  }
  p->blk_size = static_cast<std::uint16_t>(blk_size);
  if (!add_chunk(p, count)) {
    del_member(live_pools, p);
    bufpool_err = 2;
    return nullptr;
  }
  return p;
}

int free_pool(Pool_Obj* pool) {
  if (!live_pool(pool)) return -1;
  int result = 1;
  for (Blk_Buf* b : dirty_of(pool, nullptr))
    if (write_back(pool, b) != 1) result = -1;
  if (result != 1) bufpool_err = 4;
  // Files left open on the pool hold no buffers any more.
  for (const auto& f : open_files)
    if (f->pool == pool) f->bufs = nullptr;
  del_member(live_pools, pool);
  return result;
}

int expand_pool(Pool_Obj* pool, int count) {
  if (!live_pool(pool)) return 0;
  if (count <= 0) return 0;
  // Buffers dropped before come back first, so that borrowing buffers and
  // giving them back again and again never makes more than the most the
  // pool ever held.
  int back = revive(pool, count);
  if (back == count || add_chunk(pool, count - back)) return count;
  bufpool_err = 2;
  return back;
}

int shrink_pool(Pool_Obj* pool, int count) {
  if (!live_pool(pool)) return 0;
  int removed = 0;
  while (removed < count && drop_unmade(pool)) removed++;
  while (removed < count) {
    Blk_Buf* b = reuse_buf(pool);
    if (!b) break;
    drop_buffer(pool, b);
    removed++;
  }
  if (removed == count) bufpool_err = 0;
  return removed;
}

Blk_File* open_blks(const char* name, Pool_Obj* pool, bool read_only) {
  if (!live_pool(pool)) return nullptr;
  int fd = dos_open(name, read_only ? DOS_READ : DOS_RDWR);
  if (fd < 0) {
    bufpool_err = 4;
    return nullptr;
  }
  unsigned char head[2];
  if (readblk(fd, 0, 2, head) != 1) {
    (void)dos_close(fd);
    bufpool_err = 4;
    return nullptr;
  }
  std::uint16_t size = static_cast<std::uint16_t>(head[0] | head[1] << 8);
  if (size > pool->blk_size) {
    (void)dos_close(fd);
    bufpool_err = 7;
    return nullptr;
  }
  Blk_File* f = add_member(open_files);
  if (!f) {
    (void)dos_close(fd);
    bufpool_err = 2;
    return nullptr;
  }
  f->fd = fd;
  f->pool = pool;
  f->blk_size = size;
  bufpool_err = 0;
  return f;
}

namespace {

// The most neighbouring blocks a flush writes with one write.
constexpr std::size_t run_max = 64;

// Writes dirty blocks of one file in block order, each run of neighbouring
// blocks with one write; a run whose write fails stays dirty. 1 or -1.
int write_runs(Blk_File* f, std::vector<Blk_Buf*>& dirty) {
  std::sort(dirty.begin(), dirty.end(), [](const Blk_Buf* a, const Blk_Buf* b) { return a->blk_nbr < b->blk_nbr; });
  std::vector<unsigned char> run;
  int result = 1;
  for (std::size_t i = 0; i < dirty.size();) {
    std::size_t k = i + 1;
    while (k < dirty.size() && k - i < run_max && dirty[k]->blk_nbr == dirty[k - 1]->blk_nbr + 1) ++k;
    const std::size_t size = dirty[i]->blk_size;
    const std::int64_t off = std::int64_t{dirty[i]->blk_nbr} * static_cast<std::int64_t>(size);
    bool ok;
    if (k - i == 1) {
      ok = writeblk(dirty[i]->fd, dirty[i]->blk_nbr, dirty[i]->blk_size, dirty[i]->data) == 1;
    } else {
      run.resize((k - i) * size);
      for (std::size_t j = i; j < k; ++j) std::memcpy(run.data() + (j - i) * size, dirty[j]->data, size);
      ok = off + static_cast<std::int64_t>(run.size()) <= INT32_MAX &&
           dos_pwrite(dirty[i]->fd, static_cast<std::int32_t>(off), run.data(), run.size()) == 1;
    }
    if (ok) {
      for (std::size_t j = i; j < k; ++j) set_clean(f->pool, dirty[j]);
    } else {
      f->write_failed = true;
      result = -1;
    }
    i = k;
  }
  return result;
}

}  // namespace

int flush_blks(Blk_File* bf) {
  if (!valid_file(bf)) return -1;
  // The guard sees every dirty block at once, then they are written.
  std::vector<Blk_Buf*> dirty = dirty_of(bf->pool, bf);
  std::vector<Blk_Nbr> blks;
  blks.reserve(dirty.size());
  for (const Blk_Buf* b : dirty) blks.push_back(b->blk_nbr);
  if (!guarded(bf, blks.data(), static_cast<int>(blks.size()))) {
    bufpool_err = 4;
    return -1;
  }
  int result = write_runs(bf, dirty);
  bufpool_err = result == 1 ? 0 : 4;
  return result;
}

void set_blk_guard(Blk_File* bf, Blk_Guard guard, void* ctx) {
  if (!valid_file(bf)) return;
  bf->guard = guard;
  bf->guard_ctx = ctx;
}

int blk_file_fd(Blk_File* bf) { return valid_file(bf) ? bf->fd : -1; }

bool blk_write_failed(Blk_File* bf) { return valid_file(bf) && bf->write_failed; }

int discard_blks(Blk_File* bf) {
  if (!valid_file(bf)) return -1;
  while (Blk_Buf* b = bf->bufs) {
    b->use_count = 0;
    empty_buf(bf->pool, b);
  }
  bf->write_failed = false;
  bufpool_err = 0;
  return 1;
}

int close_blks(Blk_File* bf) {
  if (!valid_file(bf)) return -1;
  int result = flush_blks(bf);
  std::int16_t err = bufpool_err;
  // Every buffer of the file is emptied, also a pinned one (reported as
  // error 6) and one whose write failed: once the descriptor is closed the
  // system may hand the same number to another file, whose blocks must not
  // be confused with these.
  while (Blk_Buf* b = bf->bufs) {
    if (b->use_count != 0 && result == 1) err = 6;
    if (b->use_count != 0) result = -1;
    b->use_count = 0;
    empty_buf(bf->pool, b);
  }
  (void)dos_close(bf->fd);
  del_member(open_files, bf);
  bufpool_err = result == 1 ? 0 : err;
  return result;
}

unsigned char* get_blk(Blk_File* bf, Blk_Nbr blk) {
  if (!valid_file(bf)) return nullptr;
  Pool_Obj* p = bf->pool;
  if (Blk_Buf* hit = cached(p, bf, blk)) return pin(p, hit)->data;
  Blk_Buf* b = reuse_buf(p);
  if (!b) return nullptr;
  if (readblk(bf->fd, blk, bf->blk_size, b->data) != 1) {
    bufpool_err = 4;
    return nullptr;
  }
  assign_buf(p, b, bf, blk);
  return pin(p, b)->data;
}

unsigned char* empty_blk(Blk_File* bf, Blk_Nbr blk) {
  if (!valid_file(bf)) return nullptr;
  Pool_Obj* p = bf->pool;
  Blk_Buf* b = cached(p, bf, blk);
  if (b == nullptr) {
    b = reuse_buf(p);
    if (!b) return nullptr;
    assign_buf(p, b, bf, blk);
  }
  std::memset(b->data, 0, p->blk_size);
  set_clean(p, b);
  return pin(p, b)->data;
}

unsigned char* claim_blk(Blk_File* bf, Blk_Nbr blk) {
  if (!valid_file(bf)) return nullptr;
  Pool_Obj* p = bf->pool;
  if (Blk_Buf* hit = cached(p, bf, blk)) return pin(p, hit)->data;
  Blk_Buf* b = reuse_buf(p);
  if (!b) return nullptr;
  assign_buf(p, b, bf, blk);
  return pin(p, b)->data;
}

const unsigned char* peek_blk(Blk_File* bf, Blk_Nbr blk) {
  if (!valid_file(bf)) return nullptr;
  if (Blk_Buf* hit = cached(bf->pool, bf, blk)) {
    make_newest(bf->pool, hit);
    bufpool_err = 0;
    return hit->data;
  }
  unsigned char* d = get_blk(bf, blk);
  if (!d) return nullptr;
  Blk_Buf* b = cached(bf->pool, bf, blk);
  b->use_count--;
  return d;
}

unsigned char* write_blk(Blk_File* bf, Blk_Nbr blk) {
  unsigned char* d = claim_blk(bf, blk);
  if (!d) return nullptr;
  Blk_Buf* b = cached(bf->pool, bf, blk);
  b->use_count--;
  set_dirty(bf->pool, b);
  return d;
}

// Unpins the buffer of a block handed out by get_blk or empty_blk; null
// with bufpool_err 8 when the address is not a pinned buffer of the file.
Blk_Buf* unpin(Blk_File* bf, const unsigned char* data) {
  if (!valid_file(bf)) return nullptr;
  Blk_Buf* b = buf_of(bf, data);
  if (!b || b->use_count <= 0) {
    bufpool_err = 8;
    return nullptr;
  }
  b->use_count--;
  make_newest(bf->pool, b);
  bufpool_err = 0;
  return b;
}

int put_blk(Blk_File* bf, unsigned char* data, int flush) {
  Blk_Buf* b = unpin(bf, data);
  if (!b) return -1;
  if (!flush) {
    set_dirty(bf->pool, b);
    bufpool_err = 0;
    return 1;
  }
  if (write_out(bf, b) != 1) {
    // The changed block stays in the pool to be written by a later flush
    // (which reports the failure again if the disk still refuses it).
    set_dirty(bf->pool, b);
    bufpool_err = 4;
    return -1;
  }
  set_clean(bf->pool, b);
  bufpool_err = 0;
  return 1;
}

int rlse_blk(Blk_File* bf, unsigned char* data) { return unpin(bf, data) ? 1 : -1; }

int blk_file_size(Blk_File* bf) { return valid_file(bf) ? bf->blk_size : -1; }

std::int32_t blk_file_blocks(Blk_File* bf) {
  if (!valid_file(bf) || bf->blk_size == 0) return -1;
  std::int32_t size = dos_filesize(bf->fd);
  return size < 0 ? -1 : size / bf->blk_size;
}

int pool_buffer_count(Pool_Obj* pool) {
  return is_member(live_pools, pool) ? static_cast<int>(pool->live) : 0;
}

int pool_pinned_count(Pool_Obj* pool) {
  if (!is_member(live_pools, pool)) return 0;
  int n = 0;
  each_made(pool, [&](const Blk_Buf& b) { n += b.use_count != 0; });
  return n;
}

int pool_dirty_count(Pool_Obj* pool) {
  if (!is_member(live_pools, pool)) return 0;
  int n = 0;
  each_made(pool, [&](const Blk_Buf& b) { n += b.dirty; });
  return n;
}

int pool_made_count(Pool_Obj* pool) {
  if (!is_member(live_pools, pool)) return 0;
  std::size_t n = 0;
  for (const Buf_Chunk& c : pool->chunks) n += c.bufs.size();
  return static_cast<int>(n);
}

void pool_lru_order(Pool_Obj* pool, std::vector<Blk_Nbr>& out) {
  out.clear();
  if (!is_member(live_pools, pool)) return;
  for (Blk_Buf* b = pool->newest; b; b = b->older) out.push_back(b->blk_nbr);
  out.insert(out.end(), pool->unmade, -1);  // buffers not made yet come last
}
