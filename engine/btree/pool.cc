// Block files over least-recently-used buffer pools.
//
// Invariants of a pool:
//   - every buffer is on the pool's one doubly linked list, newest to
//     oldest; buffers are never freed while the pool lives, only emptied;
//   - a buffer holding a block (fd >= 0) is also in the pool's hash index
//     under (fd, blk_nbr), and no two buffers hold the same block;
//   - a pinned buffer (use_count != 0) is never reused, written back by the
//     reuse search, or emptied;
//   - a dirty buffer reaches the disk when it is chosen for reuse, by
//     flush_blks / close_blks / free_pool of its file, or at once by
//     put_blk with the flush flag; a failed write leaves it dirty, so
//     that no change is dropped from the pool unwritten.
// The hash index only finds buffers fast; the replacement order is the list.
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/member.h"
#include "engine/btree/pool_impl.h"
#include "platform/dos/file.h"

std::int16_t bufpool_err = 0;

struct Blk_Buf {
  std::size_t slot = 0;  // its place in the pool's owned list
  Blk_Buf* newer = nullptr;
  Blk_Buf* older = nullptr;
  std::int16_t use_count = 0;
  int fd = -1;
  Blk_Nbr blk_nbr = -1;
  std::uint16_t blk_size = 0;
  int dirty = 0;
  std::vector<unsigned char> data;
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

struct Pool_Obj {
  Blk_Buf* oldest = nullptr;
  Blk_Buf* newest = nullptr;
  std::uint16_t blk_size = 0;
  std::vector<std::unique_ptr<Blk_Buf>> owned;
  Buf_Index index;
  std::unordered_map<const unsigned char*, Blk_Buf*> by_data;
};

struct Blk_File {
  int fd = -1;
  Pool_Obj* pool = nullptr;
  std::uint16_t blk_size = 0;
  Blk_Guard guard = nullptr;
  void* guard_ctx = nullptr;
  bool write_failed = false;  // a write of a block failed since the last discard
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

void empty_buf(Pool_Obj* p, Blk_Buf* b) {
  if (b->fd >= 0) p->index.erase(buf_key(b->fd, b->blk_nbr));
  b->fd = -1;
  b->blk_nbr = -1;
  b->dirty = 0;
}

void assign_buf(Pool_Obj* p, Blk_Buf* b, const Blk_File* f, Blk_Nbr blk) {
  b->fd = f->fd;
  b->blk_nbr = blk;
  b->blk_size = f->blk_size;
  b->dirty = 0;
  p->index.put(buf_key(f->fd, blk), b);
}

Blk_File* file_of(int fd) {
  for (const auto& f : open_files)
    if (f->fd == fd) return f.get();
  return nullptr;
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
      writeblk(b->fd, b->blk_nbr, b->blk_size, b->data.data()) != 1) {
    if (f) f->write_failed = true;
    bufpool_err = 4;
    return -1;
  }
  return 1;
}

// Writes a dirty buffer to its own file; 1, or -1 with bufpool_err 4. The
// guard first sees this block with the dirty blocks of the same file that
// are next in line for reuse.
int write_back(Pool_Obj* p, Blk_Buf* b) {
  if (!b->dirty) return 1;
  Blk_File* f = file_of(b->fd);
  if (f && f->guard) {
    std::vector<Blk_Nbr> batch{b->blk_nbr};
    for (Blk_Buf* o = p->oldest; o && static_cast<int>(batch.size()) < guard_batch; o = o->newer)
      if (o != b && o->dirty && o->fd == b->fd) batch.push_back(o->blk_nbr);
    if (!guarded(f, batch.data(), static_cast<int>(batch.size()))) {
      bufpool_err = 4;
      return -1;
    }
  }
  if (write_out(nullptr, b) != 1) {
    if (f) f->write_failed = true;
    return -1;
  }
  b->dirty = 0;
  return 1;
}

// The least recently used unpinned buffer, written back and emptied; null
// with bufpool_err 3 when every buffer is pinned or cannot be written.
Blk_Buf* reuse_buf(Pool_Obj* p) {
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

bool new_buffer(Pool_Obj* p) {
  try {
    auto b = std::make_unique<Blk_Buf>();
    b->data.assign(p->blk_size, 0);
    p->by_data[b->data.data()] = b.get();
    add_oldest(p, b.get());
    b->slot = p->owned.size();
    p->owned.push_back(std::move(b));
    return true;
  } catch (...) {
    return false;
  }
}

void drop_buffer(Pool_Obj* p, Blk_Buf* b) {
  empty_buf(p, b);
  unlink_buf(p, b);
  p->by_data.erase(b->data.data());
  // The last buffer takes its place in the list: no cost per buffer left.
  std::size_t at = b->slot;
  if (at != p->owned.size() - 1) {
    p->owned[at] = std::move(p->owned.back());
    p->owned[at]->slot = at;
  }
  p->owned.pop_back();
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

Blk_Buf* buf_of(Blk_File* f, const unsigned char* data) {
  auto it = f->pool->by_data.find(data);
  if (it == f->pool->by_data.end() || it->second->fd != f->fd) return nullptr;
  return it->second;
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
  for (int i = 0; i < count; i++)
    if (!new_buffer(p)) {  // release the buffers made so far with the pool
      del_member(live_pools, p);
      bufpool_err = 2;
      return nullptr;
    }
  return p;
}

int free_pool(Pool_Obj* pool) {
  if (!live_pool(pool)) return -1;
  int result = 1;
  for (Blk_Buf* b = pool->oldest; b; b = b->newer)
    if (b->fd >= 0 && write_back(pool, b) != 1) result = -1;
  if (result != 1) bufpool_err = 4;
  del_member(live_pools, pool);
  return result;
}

int expand_pool(Pool_Obj* pool, int count) {
  if (!live_pool(pool)) return 0;
  int added = 0;
  while (added < count && new_buffer(pool)) added++;
  if (added < count) bufpool_err = 2;
  return added;
}

int shrink_pool(Pool_Obj* pool, int count) {
  if (!live_pool(pool)) return 0;
  int removed = 0;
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

int flush_blks(Blk_File* bf) {
  if (!valid_file(bf)) return -1;
  // The guard sees every dirty block at once, then they are written.
  std::vector<Blk_Nbr> dirty;
  for (Blk_Buf* b = bf->pool->oldest; b; b = b->newer)
    if (b->fd == bf->fd && b->dirty) dirty.push_back(b->blk_nbr);
  if (!guarded(bf, dirty.data(), static_cast<int>(dirty.size()))) {
    bufpool_err = 4;
    return -1;
  }
  int result = 1;
  for (Blk_Buf* b = bf->pool->oldest; b; b = b->newer) {
    if (b->fd != bf->fd || !b->dirty) continue;
    if (write_out(bf, b) == 1) b->dirty = 0; else result = -1;
  }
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
  for (Blk_Buf* b = bf->pool->oldest; b; b = b->newer) {
    if (b->fd != bf->fd) continue;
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
  for (Blk_Buf* b = bf->pool->oldest; b; b = b->newer) {
    if (b->fd != bf->fd) continue;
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
  if (Blk_Buf* hit = cached(p, bf, blk)) return pin(p, hit)->data.data();
  Blk_Buf* b = reuse_buf(p);
  if (!b) return nullptr;
  if (readblk(bf->fd, blk, bf->blk_size, b->data.data()) != 1) {
    bufpool_err = 4;
    return nullptr;
  }
  assign_buf(p, b, bf, blk);
  return pin(p, b)->data.data();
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
  std::memset(b->data.data(), 0, b->data.size());
  b->dirty = 0;
  return pin(p, b)->data.data();
}

unsigned char* claim_blk(Blk_File* bf, Blk_Nbr blk) {
  if (!valid_file(bf)) return nullptr;
  Pool_Obj* p = bf->pool;
  if (Blk_Buf* hit = cached(p, bf, blk)) return pin(p, hit)->data.data();
  Blk_Buf* b = reuse_buf(p);
  if (!b) return nullptr;
  assign_buf(p, b, bf, blk);
  return pin(p, b)->data.data();
}

const unsigned char* peek_blk(Blk_File* bf, Blk_Nbr blk) {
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
  b->dirty = 1;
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
    b->dirty = 1;
    bufpool_err = 0;
    return 1;
  }
  if (write_out(bf, b) != 1) {
    // The changed block stays in the pool to be written by a later flush
    // (which reports the failure again if the disk still refuses it).
    b->dirty = 1;
    bufpool_err = 4;
    return -1;
  }
  b->dirty = 0;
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
  return is_member(live_pools, pool) ? static_cast<int>(pool->owned.size()) : 0;
}

int pool_pinned_count(Pool_Obj* pool) {
  if (!is_member(live_pools, pool)) return 0;
  int n = 0;
  for (const auto& b : pool->owned) n += b->use_count != 0;
  return n;
}

int pool_dirty_count(Pool_Obj* pool) {
  if (!is_member(live_pools, pool)) return 0;
  int n = 0;
  for (const auto& b : pool->owned) n += b->dirty != 0;
  return n;
}

void pool_lru_order(Pool_Obj* pool, std::vector<Blk_Nbr>& out) {
  out.clear();
  if (!is_member(live_pools, pool)) return;
  for (Blk_Buf* b = pool->newest; b; b = b->older) out.push_back(b->blk_nbr);
}
