// The journal: what a group of changes overwrote, so that a crash or power
// cut at any moment leaves a database as it was after its last commit.
//
// A group of changes runs from one commit to the next. Its journal is the
// file NAME.JNL beside NAME.DB and NAME.IDX; it exists only while a group is
// open (or after a crash in one) and is never read by anything but the
// open of a database. Files of the original DOS programs keep their
// layout: the journal only holds copies of their bytes.
//
// Journal file (all numbers little-endian):
//
//   offset  width  header
//   0       8      "ZOR-JNL" and 0x1A
//   8       4      salt: a number of this journal's own, in every checksum
//   12      4      data file size when the group began (signed)
//   16      4      index file size when the group began (signed; -1: none)
//   20      4      the index file's block size (for a reader's information)
//   24      4      0
//   28      4      CRC-32 of bytes 0 to 27
//
//   then entries, one after the other:
//   0       1      file: 0 the data file, 1 the index file
//   1       3      0
//   4       4      offset in that file
//   8       4      length n, 1 to 65536
//   12      n      the bytes the file had there when the group began
//   12 + n  4      CRC-32 of the salt (4 bytes) and of bytes 0 to 11 + n
//
// The rules, in the order in which they are kept:
// 1. A group begins in memory at its first change: both files' sizes are
//    taken and the header made. Before the group's first write reaches
//    either file (an append, an overwrite or a size change), the journal
//    is created with its header and every entry made so far, synced, and
//    its folder synced, so that the old sizes are on stable storage.
// 2. Before a byte that a file had when the group began is overwritten, the
//    unit that holds it (64 bytes of the data file, a block of the
//    index file) is saved as an entry, once per group. Bytes past the old
//    sizes are not saved (appends, blocks new in the group): rolling back
//    cuts the files to those sizes.
// 3. The journal is synced before an overwrite whose entry it holds reaches
//    a file. The pool hands every dirty block next in line for reuse to the
//    journal at once, and a commit all of them, so one sync covers many.
//    Entries are gathered in memory and written just before that sync (or
//    when a megabyte of them waits); a run of neighbouring units is one
//    entry. A commit writes the index blocks first: the data file's entries,
//    saved as its changes were made, go into the same sync, so that a group
//    small enough for memory syncs the journal once (with its folder).
// 4. A commit syncs the files the group wrote, then removes the journal
//    and syncs its folder: that sync is the commit point. A commit whose
//    folder sync fails puts the journal back (durably, from its handle
//    still open) before it rolls the group back, as the removal may or
//    may not last. A group none of whose writes reached a file ends by
//    dropping its journal: the files hold what they held.
//    A group that touches both files costs five syncs: the journal, its
//    folder, both files, the folder again.
// 5. Rolling back writes every entry back, cuts both files to their old
//    sizes, syncs both, then removes the journal (folder synced). An entry
//    is used only while every entry before it passed its check: an entry
//    that fails its check was never synced, so no overwrite followed it.
//    A header that fails its check was never synced: no file was touched
//    (journals of earlier versions cleared their first 8 bytes at their
//    commit: such a journal is only removed).
//    Rolling back again after a crash during a roll-back does the same.
#include "engine/isam/journal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/dos/file.h"

bool J_sync_on = true;

namespace {

constexpr char magic[8] = {'Z', 'O', 'R', '-', 'J', 'N', 'L', 0x1A};
constexpr int header_size = 32;
constexpr int entry_head = 12;
constexpr int max_entry = 65536;
// Entries gathered in memory before they are written (without a sync).
constexpr std::size_t pending_max = 1 << 20;

// CRC-32 (the polynomial of zip and PNG), eight bytes a step: the journal
// checks every byte it saves, so this runs over every overwritten block.
using Crc_Tables = std::array<std::array<std::uint32_t, 256>, 8>;

Crc_Tables make_crc_tables() {
  Crc_Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

std::uint32_t crc32(std::uint32_t crc, const char* p, std::size_t n) {
  static const Crc_Tables t = make_crc_tables();
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  crc = ~crc;
  for (; n >= 8; n -= 8, b += 8) {
    std::uint32_t lo = crc ^ (std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                              std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][b[4]] ^ t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
  }
  for (; n > 0; --n, ++b) crc = t[0][(crc ^ *b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t entry_crc(std::uint32_t salt, const char* entry, std::size_t n) {
  char s[4];
  put32(s, salt);
  return crc32(crc32(0, s, 4), entry, n);
}

std::uint32_t new_salt() {
  static std::mt19937 rng(static_cast<std::uint32_t>(std::time(nullptr)) ^
                          static_cast<std::uint32_t>(std::clock()));
  return rng();
}

int io_fail(Db_Obj* db) {
  if (db) db->io_failed = true;
  return I_fail(I_ERR_IO);
}

int sync_fd(int fd) { return !J_sync_on || fd < 0 || dos_sync(fd) == 1 ? 1 : -1; }
int sync_folder(const std::string& name) {
  return !J_sync_on || dos_sync_dir(name.c_str()) == 1 ? 1 : -1;
}

// The index side is open on the database's own index file (not on a file
// being built under another name).
bool own_index_open(const Db_Obj* db) {
  return db->desc_tree && db->index_filename == db->journal->index_name;
}

// A handle on the file for reading its old bytes: the database's own, or
// (when owned is set) one opened here.
int file_fd(Db_Obj* db, J_File f, bool* owned) {
  *owned = false;
  if (f == J_DATA) return db->fd;
  if (own_index_open(db)) return cbfile_fd(db->desc_tree);
  *owned = true;
  return dos_open(db->journal->index_name.c_str(), DOS_READ);
}

std::int64_t index_size(Db_Obj* db, int* blk) {
  bool owned;
  int fd = file_fd(db, J_INDEX, &owned);
  if (fd < 0) return -1;
  std::int64_t size = dos_filesize(fd);
  unsigned char b[2] = {0, 2};
  *blk = size >= 2 && dos_pread(fd, 0, b, 2) == 1 ? get16(b) : 512;
  if (*blk < 33) *blk = 512;
  if (owned) (void)dos_close(fd);
  return size;
}

// Begins the group in memory: both sizes and the header. The file is made
// when entries are first written, and made durable before the first byte
// of this group reaches either file (make_durable).
void begin(Db_Obj* db) {
  I_Journal& j = *db->journal;
  int blk = 512;
  j.size0[J_DATA] = db->data_size;
  j.size0[J_INDEX] = index_size(db, &blk);
  j.unit[J_INDEX] = blk;
  j.salt = new_salt();
  j.saved[0].clear();
  j.saved[1].clear();
  std::string h(magic, 8);
  append_le(h, j.salt, 4);
  append_le(h, static_cast<std::uint32_t>(j.size0[J_DATA]), 4);
  append_le(h, static_cast<std::uint32_t>(j.size0[J_INDEX]), 4);
  append_le(h, static_cast<std::uint32_t>(blk), 4);
  append_le(h, 0, 4);
  append_le(h, crc32(0, h.data(), h.size()), 4);
  j.open = true;
  j.durable = j.removed = j.failed = false;
  j.header = h;
  j.end = header_size;
  j.pending.clear();
  j.unsynced[J_DATA] = j.unsynced[J_INDEX] = false;
  j.written[J_DATA] = j.written[J_INDEX] = false;
}

// Makes the journal's file with its header (not synced).
int create_file(Db_Obj* db) {
  I_Journal& j = *db->journal;
  j.fd = dos_create(j.name.c_str());
  if (j.fd < 0) return io_fail(db);
  if (dos_pwrite(j.fd, 0, j.header.data(), j.header.size()) != 1) {
    (void)dos_close(j.fd);
    (void)dos_remove(j.name.c_str());
    j.fd = -1;
    return io_fail(db);
  }
  j.end = header_size;
  return 1;
}

// Writes the entries gathered in memory at the journal's end (no sync).
int write_pending(Db_Obj* db) {
  I_Journal& j = *db->journal;
  if (j.fd < 0 && create_file(db) != 1) return -1;
  if (j.pending.empty()) return 1;
  if (dos_pwrite(j.fd, j.end, j.pending.data(), j.pending.size()) != 1) {
    j.failed = true;
    return io_fail(db);
  }
  j.end += static_cast<std::int32_t>(j.pending.size());
  j.pending.clear();
  return 1;
}

// Before a write of the group reaches a file: the header and its folder
// entry are made durable together with every entry made so far (the
// group's first write: one sync of the journal, one of its folder), and
// later the entries, when `entries` says that the write needs them.
// Once a write or sync of the journal failed, nothing more of the group
// may reach a file (a sync tried again may report success for bytes that
// were lost): the group is rolled back.
int make_durable(Db_Obj* db, bool entries) {
  I_Journal& j = *db->journal;
  if (j.failed) return io_fail(db);
  if (j.durable && !entries) return 1;
  j.failed = true;
  if (write_pending(db) != 1 || sync_fd(j.fd) != 1) return io_fail(db);
  if (!j.durable && sync_folder(j.name) != 1) return io_fail(db);
  j.failed = false;
  j.durable = true;
  j.unsynced[J_DATA] = j.unsynced[J_INDEX] = false;
  return 1;
}
// Reads old bytes of file f for an entry: the data file's through its
// cache (a unit not saved yet was not changed in this group, so every copy
// of it holds the old bytes, and the page a change is about to be made in
// is there already), the index file's from fd.
int read_old(Db_Obj* db, J_File f, int fd, std::int64_t at, char* out, std::size_t len) {
  if (f == J_DATA) return I_read(db, static_cast<std::int32_t>(at), out, len);
  return dos_pread(fd, static_cast<std::int32_t>(at), out, len);
}

// Gathers one entry: the old bytes of [at, at + len) of file f.
int add_entry(Db_Obj* db, J_File f, int fd, std::int64_t at, std::int64_t len) {
  I_Journal& j = *db->journal;
  std::size_t start = j.pending.size();
  j.pending.resize(start + static_cast<std::size_t>(entry_head + len));
  char* e = j.pending.data() + start;
  std::memset(e, 0, entry_head);
  e[0] = static_cast<char>(f);
  put32(e + 4, static_cast<std::uint32_t>(at));
  put32(e + 8, static_cast<std::uint32_t>(len));
  if (read_old(db, f, fd, at, e + entry_head, static_cast<std::size_t>(len)) != 1) {
    j.pending.resize(start);
    return io_fail(db);
  }
  append_le(j.pending, entry_crc(j.salt, j.pending.data() + start, entry_head + len), 4);
  j.unsynced[f] = true;
  return j.pending.size() < pending_max ? 1 : write_pending(db);
}

// Saves the old bytes of the units that [off, off + n) touches: each run of
// units not saved yet becomes one entry (one read), gathered in memory
// until the next sync or until enough are gathered.
int save(Db_Obj* db, J_File f, std::int64_t off, std::int64_t n) {
  I_Journal& j = *db->journal;
  if (n <= 0 || off >= j.size0[f]) return 1;
  const int unit = j.unit[f];
  const std::int64_t end = std::min<std::int64_t>(off + n, j.size0[f]);
  bool owned = false;
  int fd = -1;
  int result = 1;
  for (std::int64_t u = off / unit; result == 1 && u * unit < end;) {
    if (j.saved[f].count(u)) {
      ++u;
      continue;
    }
    std::int64_t first = u;
    while (u * unit < end && !j.saved[f].count(u) && (u + 1 - first) * unit <= max_entry)
      j.saved[f].insert(u++);
    if (f == J_INDEX && fd < 0 && (fd = file_fd(db, f, &owned)) < 0) return io_fail(db);
    std::int64_t at = first * unit;
    result = add_entry(db, f, fd, at, std::min<std::int64_t>(u * unit, j.size0[f]) - at);
    if (result != 1)
      for (std::int64_t k = first; k < u; ++k) j.saved[f].erase(k);
  }
  if (owned) (void)dos_close(fd);
  return result;
}

// Makes the entries of file f durable (and with them every entry made so
// far), or only the header when f has none waiting. The index file's
// entries are synced as soon as they are made, so an overwrite of a block
// saved before needs no sync for the data file's entries still waiting.
int sync_entries(Db_Obj* db, J_File f) { return make_durable(db, db->journal->unsynced[f]); }

int started(Db_Obj* db) {
  if (!db->journal->open) begin(db);
  return 1;
}

// Writes the journal's entries back and cuts both files to their old sizes.
int roll_back(const std::string& jname, const std::string& data_name,
              const std::string& index_name) {
  int jfd = dos_open(jname.c_str(), DOS_READ);
  if (jfd < 0) return I_fail(I_ERR_IO);
  std::int32_t len = dos_filesize(jfd);
  std::string b(static_cast<std::size_t>(len > 0 ? len : 0), '\0');
  bool read_ok = len >= 0 && (len == 0 || dos_pread(jfd, 0, b.data(), b.size()) == 1);
  (void)dos_close(jfd);
  if (!read_ok) return I_fail(I_ERR_IO);
  std::uint32_t want = 0, salt = 0, s_data = 0, s_index = 0;
  bool header_ok = b.size() >= header_size && std::memcmp(b.data(), magic, 8) == 0 &&
                   read32(b, 28, want) && want == crc32(0, b.data(), 28);
  if (header_ok) {
    (void)read32(b, 8, salt);
    (void)read32(b, 12, s_data);
    (void)read32(b, 16, s_index);
  }
  std::int64_t size0[2] = {static_cast<std::int32_t>(s_data), static_cast<std::int32_t>(s_index)};
  if (header_ok && size0[J_DATA] >= 0) {
    int fds[2] = {dos_open(data_name.c_str(), DOS_RDWR), -1};
    if (size0[J_INDEX] >= 0) fds[J_INDEX] = dos_open_always(index_name.c_str());
    bool ok = fds[J_DATA] >= 0 && (size0[J_INDEX] < 0 || fds[J_INDEX] >= 0);
    for (std::size_t at = header_size; ok && at + entry_head + 4 <= b.size();) {
      std::uint32_t off = 0, n = 0, crc = 0;
      (void)read32(b, at + 4, off);
      (void)read32(b, at + 8, n);
      int f = static_cast<unsigned char>(b[at]);
      if (f > 1 || n == 0 || n > max_entry || b.size() - at < entry_head + 4 + std::size_t{n}) break;
      if (!read32(b, at + entry_head + n, crc) || crc != entry_crc(salt, b.data() + at, entry_head + n))
        break;
      if (std::int64_t{off} + n > size0[f] || fds[f] < 0) break;
      ok = dos_pwrite(fds[f], static_cast<std::int32_t>(off), b.data() + at + entry_head, n) == 1;
      at += entry_head + n + 4;
    }
    for (int f = 0; f < 2 && ok; ++f)
      if (fds[f] >= 0)
        ok = dos_chsize(fds[f], static_cast<std::int32_t>(size0[f])) == 1 && sync_fd(fds[f]) == 1;
    for (int fd : fds)
      if (fd >= 0) (void)dos_close(fd);
    if (ok && size0[J_INDEX] < 0 && dos_exists(index_name.c_str()))
      ok = dos_remove(index_name.c_str()) == 1 && sync_folder(index_name) == 1;
    if (!ok) return I_fail(I_ERR_IO);
  }
  if (dos_remove(jname.c_str()) != 1 || sync_folder(jname) != 1) return I_fail(I_ERR_IO);
  return 1;
}

}  // namespace

std::string J_name_for(const std::string& data_filename) {
  std::size_t slash = data_filename.rfind('\\');
  std::size_t dot = data_filename.rfind('.');
  std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                         ? data_filename.substr(0, dot)
                         : data_filename;
  return base + ".JNL";
}

void J_attach(Db_Obj* db) {
  db->journal = std::make_shared<I_Journal>();
  db->journal->name = J_name_for(db->data_filename);
  char buf[I_NAME_BUF];
  if (I_mkindex_filename(db->data_filename.c_str(), buf, sizeof buf)) db->journal->index_name = buf;
}

int J_before(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n) {
  if (!db->journal) return 1;
  if (started(db) != 1 || save(db, file, off, n) != 1) return -1;
  I_Journal& j = *db->journal;
  j.written[file] = true;
  // Bytes past the old size need only the header.
  return make_durable(db, off < j.size0[file] && j.unsynced[file]);
}

int J_save(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n) {
  if (!db->journal) return 1;
  return started(db) == 1 && save(db, file, off, n) == 1 ? 1 : -1;
}

int J_append(Db_Obj* db) {
  if (!db->journal) return 1;
  started(db);
  db->journal->written[J_DATA] = true;
  return make_durable(db, false);
}

int J_sync(Db_Obj* db) {
  if (!db->journal) return 1;
  started(db);
  db->journal->written[J_DATA] = true;
  return sync_entries(db, J_DATA);
}

int J_guard(void* ctx, const Blk_Nbr* blks, int count) {
  auto* db = static_cast<Db_Obj*>(ctx);
  if (!I_valid_db(db) || !db->journal) return 1;
  if (started(db) != 1) return -1;
  I_Journal& j = *db->journal;
  j.written[J_INDEX] = true;
  const int unit = j.unit[J_INDEX];
  const std::int64_t old_blocks = (j.size0[J_INDEX] + unit - 1) / unit;
  std::vector<Blk_Nbr> sorted;
  for (int i = 0; i < count; ++i)  // blocks new in this group have nothing to save
    if (blks[i] < old_blocks && !j.saved[J_INDEX].count(blks[i])) sorted.push_back(blks[i]);
  // Block 0 (the control record, which a flush writes after the other
  // blocks whenever the tree's shape changed) goes with the first blocks
  // saved: its own write then needs no sync of its own.
  if (!sorted.empty() && old_blocks > 0 && !j.saved[J_INDEX].count(0)) sorted.push_back(0);
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t k = i + 1;
    while (k < sorted.size() && sorted[k] - sorted[k - 1] <= 1) ++k;
    std::int64_t from = std::int64_t{sorted[i]} * unit, to = (std::int64_t{sorted[k - 1]} + 1) * unit;
    if (save(db, J_INDEX, from, to - from) != 1) return -1;
    i = k;
  }
  return sync_entries(db, J_INDEX);
}

int J_save_index_file(Db_Obj* db) {
  if (!db->journal) return 1;
  if (started(db) != 1) return -1;
  I_Journal& j = *db->journal;
  j.written[J_INDEX] = true;
  if (j.size0[J_INDEX] > 0 && save(db, J_INDEX, 0, j.size0[J_INDEX]) != 1) return -1;
  return sync_entries(db, J_INDEX);
}

namespace {

// Forgets the group's journal (closed; the file is removed when it has one).
void drop(I_Journal& j) {
  if (j.fd >= 0) (void)dos_close(j.fd);
  if (j.fd >= 0 && !j.removed) (void)dos_remove(j.name.c_str());
  j.fd = -1;
  j.open = j.durable = j.removed = j.failed = false;
  j.pending.clear();
}

// Syncs the files the group wrote: the data file, and the index file
// through the open handle or, when the group closed it, by its name.
int sync_files(Db_Obj* db) {
  I_Journal& j = *db->journal;
  if (j.written[J_DATA] && sync_fd(db->fd) != 1) return io_fail(db);
  if (!j.written[J_INDEX] || !J_sync_on) return 1;
  if (own_index_open(db)) return sync_fd(cbfile_fd(db->desc_tree)) == 1 ? 1 : io_fail(db);
  if (!dos_exists(j.index_name.c_str())) return 1;  // removed, the folder synced with the journal's
  int fd = dos_open(j.index_name.c_str(), DOS_READ);
  bool ok = fd >= 0 && sync_fd(fd) == 1;
  if (fd >= 0) (void)dos_close(fd);
  return ok ? 1 : io_fail(db);
}

// Puts back the journal that a commit removed when its folder could not
// be synced (the removal may or may not last): the same bytes, from the
// handle still open on the removed file, durable again before the group
// is rolled back.
int put_back(Db_Obj* db) {
  I_Journal& j = *db->journal;
  std::string b(static_cast<std::size_t>(j.end), '\0');
  if (dos_pread(j.fd, 0, b.data(), b.size()) != 1) return -1;
  int fd = dos_create(j.name.c_str());
  if (fd < 0) return -1;
  bool ok = dos_pwrite(fd, 0, b.data(), b.size()) == 1 && sync_fd(fd) == 1;
  (void)dos_close(fd);
  if (!ok || sync_folder(j.name) != 1) return -1;
  j.removed = false;
  return 1;
}

}  // namespace

int J_commit(Db_Obj* db) {
  if (!db->journal || !db->journal->open) return 1;
  I_Journal& j = *db->journal;
  // Nothing of the group reached either file: nothing to make durable.
  if (!j.durable) {
    drop(j);
    return 1;
  }
  if (sync_files(db) != 1) return -1;
  // The commit point: the journal's removal, durable with its folder.
  if (dos_remove(j.name.c_str()) != 1) return io_fail(db);
  j.removed = true;
  if (sync_folder(j.name) != 1) return io_fail(db);
  drop(j);
  return 1;
}

int J_abort(Db_Obj* db) {
  if (!db->journal || !db->journal->open) return 1;
  I_Journal& j = *db->journal;
  // Entries still in memory were never followed by a write; before the
  // journal was durable no byte of the group reached either file.
  j.pending.clear();
  if (!j.durable) {
    drop(j);
    return 1;
  }
  if (j.removed && put_back(db) != 1) return -1;
  (void)dos_close(j.fd);
  j.fd = -1;
  if (roll_back(j.name, db->data_filename, j.index_name) != 1) return -1;
  j.open = j.durable = false;
  return 1;
}

bool J_exists(const std::string& data_filename) {
  return dos_exists(J_name_for(data_filename).c_str());
}

int J_recover(const std::string& data_filename, const std::string& index_filename) {
  if (!J_exists(data_filename)) return 1;
  return roll_back(J_name_for(data_filename), data_filename, index_filename);
}
