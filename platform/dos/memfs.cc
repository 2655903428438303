// Files in memory with a power-cut model (see file.h).
//
// Each file (an inode) has its current bytes (what reads see: the host's
// cache), the bytes it had at its last sync, and the writes and size
// changes made since, in order. A folder's entries are kept twice too: the
// current ones and the ones made durable by the last sync of that folder.
// A power cut rebuilds every durable entry's file from its synced bytes and
// a random choice of the changes made since.
#include "platform/dos/memfs.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

struct Change {
  bool cut = false;        // a size change (to size), else a write of len bytes at off
  std::int32_t off = 0;
  std::int32_t size = 0;
  std::size_t from = 0;    // where the written bytes are in the inode's `written`
  std::size_t len = 0;
};

struct Inode {
  std::string data;
  std::string synced;
  std::vector<Change> since;
  std::string written;  // the bytes of the writes since the last sync, one after the other
};

struct Handle {
  std::shared_ptr<Inode> node;
  dos_mode mode = DOS_RDWR;
  std::int32_t pos = 0;
  int lock = -1;  // -1 none, else a dos_lock
};

constexpr int first_fd = 1000000;

bool enabled = false;
bool power_off = false;
long cut_left = -1;
std::int64_t limit = -1;  // bytes the files may hold together, -1: no limit
int next_fd = first_fd;
std::map<std::string, std::shared_ptr<Inode>> names;
std::map<std::string, std::shared_ptr<Inode>> durable_names;
std::map<int, Handle> handles;

int fail(int err) {
  dos_errno = err;
  return -1;
}

bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The name as a key: '/' as '\', ASCII letters folded (never a trail byte).
std::string key_of(const char* name) {
  std::string k;
  for (std::size_t i = 0; name[i]; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (lead_byte(c) && name[i + 1]) {
      k += name[i];
      k += name[++i];
      continue;
    }
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    k += static_cast<char>(c);
  }
  return k;
}

std::string folder_of(const std::string& key) {
  std::size_t at = key.rfind('\\');
  return at == std::string::npos ? std::string() : key.substr(0, at);
}

Handle* handle(int fd) {
  auto it = handles.find(fd);
  if (it == handles.end()) {
    dos_errno = EBADF;
    return nullptr;
  }
  return &it->second;
}

int new_handle(std::shared_ptr<Inode> node, dos_mode mode) {
  int fd = next_fd++;
  handles[fd] = Handle{std::move(node), mode, 0, -1};
  return fd;
}

// Applies a change to data, of a write its first keep bytes (at bytes).
void apply(std::string& data, const Change& c, const char* bytes, std::size_t keep) {
  if (c.cut) {
    data.resize(static_cast<std::size_t>(c.size), '\0');
    return;
  }
  std::size_t end = static_cast<std::size_t>(c.off) + keep;
  if (data.size() < end) data.resize(end, '\0');
  if (keep) std::memcpy(data.data() + c.off, bytes, keep);
}

// Bytes held by every file, named or still open after its removal.
std::int64_t bytes_used() {
  std::set<const Inode*> seen;
  std::int64_t n = 0;
  auto count = [&](const std::shared_ptr<Inode>& node) {
    if (seen.insert(node.get()).second) n += static_cast<std::int64_t>(node->data.size());
  };
  for (const auto& [k, node] : names) count(node);
  for (const auto& [fd, h] : handles) count(h.node);
  return n;
}

// A change that would make the files hold more than the limit: the disk
// is full.
bool disk_full(const Inode& node, const Change& c) {
  if (limit < 0) return false;
  std::int64_t now = static_cast<std::int64_t>(node.data.size());
  std::int64_t after = c.cut ? c.size : std::max<std::int64_t>(now, std::int64_t{c.off} + static_cast<std::int64_t>(c.len));
  return after > now && bytes_used() + (after - now) > limit;
}

// Records and applies a change of a file open for writing (of a write,
// its c.len bytes at bytes).
int change(Handle* h, Change c, const char* bytes = nullptr) {
  if (h->mode == DOS_READ) return fail(EBADF);
  if (disk_full(*h->node, c)) return fail(ENOSPC);
  if (!memfs::powered(true)) return -1;
  Inode& node = *h->node;
  apply(node.data, c, bytes, c.len);
  if (!c.cut) {
    c.from = node.written.size();
    node.written.append(bytes, c.len);
  }
  node.since.push_back(c);
  return 1;
}

}  // namespace

namespace memfs {

bool on() { return enabled; }

bool owns(int fd) { return enabled && fd >= first_fd; }

bool powered(bool counts) {
  if (power_off) {
    dos_errno = EIO;
    return false;
  }
  if (counts && cut_left >= 0) {
    if (cut_left == 0) {
      power_off = true;
      cut_left = -1;
      dos_errno = EIO;
      return false;
    }
    --cut_left;
  }
  return true;
}

int open(const char* name, dos_mode mode) {
  auto it = names.find(key_of(name));
  if (it == names.end()) return fail(ENOENT);
  if (mode != DOS_READ && !powered(false)) return -1;
  return new_handle(it->second, mode);
}

int create(const char* name, bool exclusive, bool truncate) {
  if (!powered(false)) return -1;
  std::string k = key_of(name);
  auto it = names.find(k);
  if (it != names.end()) {
    if (exclusive) return fail(EEXIST);
    int fd = new_handle(it->second, DOS_RDWR);
    if (truncate && !it->second->data.empty()) {
      Change c;
      c.cut = true;
      c.size = 0;
      if (change(handle(fd), c) != 1) {
        handles.erase(fd);
        return -1;
      }
    }
    return fd;
  }
  auto node = std::make_shared<Inode>();
  names[k] = node;
  return new_handle(node, DOS_RDWR);
}

int pread(int fd, std::int32_t offset, void* buf, std::size_t n) {
  Handle* h = handle(fd);
  if (!h) return -1;
  if (h->mode == DOS_WRITE) return fail(EBADF);
  const std::string& d = h->node->data;
  if (static_cast<std::size_t>(offset) + n > d.size()) return fail(EIO);
  if (n) std::memcpy(buf, d.data() + offset, n);
  return 1;
}

int pwrite(int fd, std::int32_t offset, const void* buf, std::size_t n) {
  Handle* h = handle(fd);
  if (!h) return -1;
  Change c;
  c.off = offset;
  c.len = n;
  return change(h, c, static_cast<const char*>(buf));
}

long read(int fd, void* buf, std::size_t n) {
  Handle* h = handle(fd);
  if (!h) return -1;
  if (h->mode == DOS_WRITE) return fail(EBADF);
  const std::string& d = h->node->data;
  std::size_t at = static_cast<std::size_t>(h->pos);
  std::size_t got = at >= d.size() ? 0 : std::min(n, d.size() - at);
  if (got) std::memcpy(buf, d.data() + at, got);
  h->pos += static_cast<std::int32_t>(got);
  return static_cast<long>(got);
}

long write(int fd, const void* buf, std::size_t n) {
  Handle* h = handle(fd);
  if (!h) return -1;
  if (static_cast<std::int64_t>(h->pos) + static_cast<std::int64_t>(n) > INT32_MAX) return fail(EFBIG);
  if (pwrite(fd, h->pos, buf, n) != 1) return -1;
  h->pos += static_cast<std::int32_t>(n);
  return static_cast<long>(n);
}

std::int32_t seek(int fd, std::int32_t offset, dos_whence whence) {
  Handle* h = handle(fd);
  if (!h) return -1;
  std::int64_t base = whence == DOS_SEEK_SET ? 0 : whence == DOS_SEEK_CUR ? h->pos
                                                  : static_cast<std::int64_t>(h->node->data.size());
  std::int64_t at = base + offset;
  if (at < 0) return fail(EINVAL);
  if (at > INT32_MAX) return fail(EFBIG);
  h->pos = static_cast<std::int32_t>(at);
  return h->pos;
}

std::int32_t size(int fd) {
  Handle* h = handle(fd);
  if (!h) return -1;
  return static_cast<std::int32_t>(h->node->data.size());
}

int chsize(int fd, std::int32_t size) {
  Handle* h = handle(fd);
  if (!h) return -1;
  Change c;
  c.cut = true;
  c.size = size;
  return change(h, c);
}

int close(int fd) { return handles.erase(fd) ? 1 : fail(EBADF); }

int remove(const char* name) {
  if (!powered(false)) return -1;
  return names.erase(key_of(name)) ? 1 : fail(ENOENT);
}

int rename(const char* from, const char* to) {
  if (!powered(false)) return -1;
  auto it = names.find(key_of(from));
  if (it == names.end()) return fail(ENOENT);
  auto node = it->second;
  names.erase(it);
  names[key_of(to)] = node;
  return 1;
}

bool exists(const char* name) { return names.count(key_of(name)) != 0; }

int sync(int fd) {
  Handle* h = handle(fd);
  if (!h) return -1;
  if (!powered(true)) return -1;
  h->node->synced = h->node->data;
  h->node->since.clear();
  h->node->written.clear();
  return 1;
}

int sync_dir(const char* name) {
  if (!powered(true)) return -1;
  std::string folder = folder_of(key_of(name));
  for (auto it = durable_names.begin(); it != durable_names.end();) {
    if (folder_of(it->first) == folder && !names.count(it->first)) it = durable_names.erase(it);
    else ++it;
  }
  for (const auto& [k, node] : names)
    if (folder_of(k) == folder) durable_names[k] = node;
  return 1;
}

int flock(int fd, dos_lock how) {
  Handle* h = handle(fd);
  if (!h) return -1;
  if (how == DOS_UNLOCK) {
    h->lock = -1;
    return 1;
  }
  for (const auto& [other, o] : handles) {
    if (other == fd || o.node != h->node || o.lock < 0) continue;
    if (how == DOS_LOCK_EXCLUSIVE || o.lock == DOS_LOCK_EXCLUSIVE) return 0;
  }
  h->lock = how;
  return 1;
}

}  // namespace memfs

void dos_memfs(bool on) {
  enabled = on;
  power_off = false;
  cut_left = -1;
  limit = -1;
  names.clear();
  durable_names.clear();
  handles.clear();
}

bool dos_memfs_on() { return enabled; }

void dos_memfs_cut_after(long n) { cut_left = n; }

void dos_memfs_limit(std::int64_t bytes) { limit = bytes < 0 ? -1 : bytes; }

void dos_memfs_cut() { power_off = true; }

bool dos_memfs_powered_off() { return power_off; }

void dos_memfs_restart(unsigned seed, bool tear) {
  std::mt19937 rng(seed);
  for (auto& [k, node] : durable_names) {
    if (node->since.empty() && node->data == node->synced) continue;
    std::string data = node->synced;
    for (const Change& c : node->since) {
      unsigned pick = rng() % (tear ? 3u : 2u);
      if (pick == 0) continue;  // lost
      std::size_t keep = c.len;
      if (pick == 2 && !c.cut && keep > 0) keep = rng() % keep;  // torn
      apply(data, c, node->written.data() + c.from, keep);
    }
    node->data = node->synced = data;
    node->since.clear();
    node->written.clear();
  }
  names = durable_names;
  handles.clear();
  power_off = false;
  cut_left = -1;
}

bool dos_memfs_read(const char* name, std::string& out) {
  auto it = names.find(key_of(name));
  if (it == names.end()) return false;
  out = it->second->data;
  return true;
}

void dos_memfs_write(const char* name, std::string_view bytes) {
  auto node = std::make_shared<Inode>();
  node->data = node->synced = std::string(bytes);
  std::string k = key_of(name);
  names[k] = node;
  durable_names[k] = node;
}
