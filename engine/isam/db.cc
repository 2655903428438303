// Starting and stopping the layer; creating, opening, flushing and closing
// databases; field and index names.
//
// Descriptor key of an index (prefix 0x00, Item = index number):
//   00 name 00 field 00 field 00 ...
// "Physical Index" (number 0) has the descriptor 00 "Physical Index" 00 and
// no keys: it walks the data file in slot order.

#include <cstdlib>
#include <cstring>

#include "engine/isam/internal.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"

int I_key_size = 0;

namespace {

bool exit_registered = false;

void at_exit() { isamexit(); }

// Databases still open when the program ends are closed (and so flushed).
void register_exit() {
  if (exit_registered) return;
  std::atexit(at_exit);
  exit_registered = true;
}

std::string physical_desc() {
  std::string d(1, static_cast<char>(I_pfx_index));
  d += I_PHYSICAL;
  d += '\0';
  return d;
}

bool file_names(const char* name, std::string& data, std::string& index) {
  char buf[I_NAME_BUF];
  if (!I_mkdata_filename(name, buf, sizeof buf)) return false;
  data = buf;
  if (!I_mkindex_filename(name, buf, sizeof buf)) return false;
  index = buf;
  return true;
}

Db_Obj* open_by_data_name(const std::string& data_name) {
  for (const auto& d : I_db_objs)
    if (d->data_filename == data_name) return d.get();
  return nullptr;
}

// Reads the header of the data file: names size, field count, names.
int read_header(Db_Obj* db) {
  unsigned char head[4];
  if (db->data_size < 4 || dos_pread(db->fd, 0, head, 4) != 1) return I_fail(I_ERR_IO);
  int names_size = get16(head);
  int count = get16(head + 2);
  if (4 + names_size > db->data_size) return I_fail(I_ERR_IO);
  db->field_buf.assign(names_size, '\0');
  if (names_size > 0 && dos_pread(db->fd, 4, db->field_buf.data(), names_size) != 1)
    return I_fail(I_ERR_IO);
  // The names area must hold exactly `count` names, each ended by NUL.
  int nuls = 0;
  for (char c : db->field_buf) nuls += c == '\0';
  if (nuls != count || (names_size > 0 && db->field_buf.back() != '\0')) return I_fail(I_ERR_IO);
  db->field_count = count;
  db->field_names.clear();
  for (int at = 0; at < names_size; at += static_cast<int>(std::strlen(&db->field_buf[at])) + 1)
    db->field_names.push_back(&db->field_buf[at]);
  db->field_names.push_back(nullptr);
  db->first_rec = 4 + names_size;
  return 1;
}

void release_db(Db_Obj* db) {
  for (auto it = I_db_objs.begin(); it != I_db_objs.end(); ++it)
    if (it->get() == db) {
      I_db_objs.erase(it);
      return;
    }
}

int write_header(int fd, const char* const* names) {
  std::string area;
  int count = 0;
  for (; names && names[count]; ++count) {
    area += names[count];
    area += '\0';
  }
  if (area.size() > 0xFFFF || count > 0xFFFF) return I_fail(I_ERR_IO);
  unsigned char head[4];
  put16(head, static_cast<std::uint16_t>(area.size()));
  put16(head + 2, static_cast<std::uint16_t>(count));
  if (!area.empty() && dos_pwrite(fd, 4, area.data(), area.size()) != 1) return I_fail(I_ERR_IO);
  if (dos_pwrite(fd, 0, head, 4) != 1) return I_fail(I_ERR_IO);
  return 1;
}

}  // namespace

int I_start() {
  if (cbbufsize() == 0 && cbinit(5, 512) != 1) return I_fail(I_ERR_BTREE);
  register_exit();
  if (I_key_size == 0) I_key_size = cbbufsize();
  return 1;
}

int isaminit(int buffer_count, int buffer_size) {
  isam_errno = 0;
  if (cbbufsize() != 0) return I_fail(I_ERR_INIT_TWICE);
  register_exit();
  if (cbinit(buffer_count, buffer_size) != 1) return I_fail(I_ERR_BTREE);
  return 1;
}

int isamexit() {
  int result = 1;
  int first_err = 0;
  while (!I_db_objs.empty()) {
    if (iclose_db(I_db_objs.front().get()) != 1 && result == 1) {
      result = -1;
      first_err = isam_errno;
    }
  }
  if (cbbufsize() != 0 && cbexit() != 1 && result == 1) {
    result = -1;
    first_err = I_ERR_BTREE;
  }
  I_key_size = 0;
  isam_errno = static_cast<std::int16_t>(first_err);
  return result;
}

int I_make_index_file(const std::string& name, int block_size) {
  Tree_Obj* t = cbcreate(name.c_str(), nullptr, block_size);
  if (!t && cberrcode == 13) return I_fail(I_ERR_BLOCK_SIZE);  // no file was touched
  if (!t) {
    dos_remove(name.c_str());
    return I_fail(I_ERR_BTREE);
  }
  std::string desc = physical_desc();
  if (cbinsert(t, desc.data(), static_cast<int>(desc.size()), 0, 0) != 1) {
    int err = cberrcode == 5 ? I_ERR_NO_MEMORY : I_ERR_BTREE;
    (void)I_close_tree(t);
    dos_remove(name.c_str());
    return I_fail(err);
  }
  if (I_close_tree(t) != 1) {
    dos_remove(name.c_str());
    return I_fail(I_ERR_BTREE);
  }
  return 1;
}

namespace {

int sync_fd(int fd) { return !J_sync_on || dos_sync(fd) == 1 ? 1 : -1; }

// Takes the lock of an open for the mode and rolls back a journal left
// behind (always under the exclusive lock). 1, 0 when another holder has
// the database, -1 (7) when the journal cannot be rolled back.
int lock_and_recover(int fd, const std::string& data, const std::string& index, Isam_Open_Mode mode) {
  auto locked = [](int r) { return r == 1 ? 1 : r == 0 ? 0 : I_fail(I_ERR_IO); };
  if (mode == I_OPEN_WRITE) {
    int r = locked(dos_flock(fd, DOS_LOCK_EXCLUSIVE));
    if (r != 1) return r;
    return J_recover(data, index) == 1 ? 1 : -1;
  }
  int r = locked(dos_flock(fd, DOS_LOCK_SHARED));
  if (r != 1 || !J_exists(data)) return r;
  if ((r = locked(dos_flock(fd, DOS_LOCK_EXCLUSIVE))) != 1) return r;
  if (J_recover(data, index) != 1) return -1;
  return locked(dos_flock(fd, DOS_LOCK_SHARED));
}

// The rest of an open, on the locked data file handle (closed on failure).
Db_Obj* open_locked(const std::string& data, const std::string& index, int fd, Cmp_Fn cmp,
                    Isam_Open_Mode mode) {
  auto obj = std::make_unique<Db_Obj>();
  Db_Obj* db = obj.get();
  db->data_filename = data;
  db->cmp = cmp ? cmp : cbkeycmp;
  db->fd = fd;
  db->read_only = mode == I_OPEN_READ;
  db->data_size = dos_filesize(fd);
  if (db->data_size < 0 || read_header(db) != 1) {
    (void)dos_close(fd);
    return I_fail_null<Db_Obj>(I_ERR_IO);
  }
  if (db->first_rec > db->data_size) {
    (void)dos_close(fd);
    return I_fail_null<Db_Obj>(I_ERR_IO);
  }
  if (!db->read_only) J_attach(db);
  I_db_objs.push_back(std::move(obj));
  if (I_ifopen(db, index) != 1) {
    int err = isam_errno;
    I_physical_only(db);
    isam_errno = static_cast<std::int16_t>(err);
  }
  return db;
}

// Makes the files of a new database on the locked data file handle.
int make_files(int fd, const std::string& data, const std::string& index, int block_size,
               const char* const* field_names) {
  if (dos_chsize(fd, 0) != 1) return I_fail(I_ERR_IO);
  if (write_header(fd, field_names) != 1) return -1;
  if (sync_fd(fd) != 1) return I_fail(I_ERR_IO);
  if (I_make_index_file(index, block_size) != 1) return -1;
  int ifd = dos_open(index.c_str(), DOS_RDWR);
  bool synced = ifd >= 0 && sync_fd(ifd) == 1;
  if (ifd >= 0) (void)dos_close(ifd);
  if (!synced || (J_sync_on && dos_sync_dir(data.c_str()) != 1)) return I_fail(I_ERR_IO);
  return 1;
}

}  // namespace

Db_Obj* icreate_db(const char* name, int block_size, const char* const* field_names, Cmp_Fn cmp) {
  isam_errno = 0;
  if (I_start() != 1) return nullptr;
  std::string data, index;
  if (!file_names(name, data, index)) return I_fail_null<Db_Obj>(I_ERR_BAD_NAME);
  if (open_by_data_name(data)) return I_fail_null<Db_Obj>(I_ERR_DB_IN_USE);
  int fd = dos_open_always(data.c_str());
  if (fd < 0) return I_fail_null<Db_Obj>(I_ERR_IO);
  // A database another program has open is never emptied.
  int locked = dos_flock(fd, DOS_LOCK_EXCLUSIVE);
  if (locked != 1) {
    (void)dos_close(fd);
    return I_fail_null<Db_Obj>(locked == 0 ? I_ERR_DB_IN_USE : I_ERR_IO);
  }
  // The journal of an old database of this name has nothing left to undo.
  std::string journal = J_name_for(data);
  if (dos_exists(journal.c_str())) (void)dos_remove(journal.c_str());
  if (make_files(fd, data, index, block_size, field_names) != 1) {
    int err = isam_errno;
    (void)dos_close(fd);
    dos_remove(data.c_str());
    return I_fail_null<Db_Obj>(err);
  }
  return open_locked(data, index, fd, cmp, I_OPEN_WRITE);
}

Db_Obj* iopen_db(const char* name, Cmp_Fn cmp, Isam_Open_Mode mode) {
  isam_errno = 0;
  if (I_start() != 1) return nullptr;
  std::string data, index;
  if (!file_names(name, data, index)) return I_fail_null<Db_Obj>(I_ERR_BAD_NAME);
  if (open_by_data_name(data)) return I_fail_null<Db_Obj>(I_ERR_DB_IN_USE);
  int fd = dos_open(data.c_str(), mode == I_OPEN_READ ? DOS_READ : DOS_RDWR);
  if (fd < 0) return I_fail_null<Db_Obj>(I_ERR_NOT_FOUND);
  int r = lock_and_recover(fd, data, index, mode);
  if (r != 1) {
    (void)dos_close(fd);
    return I_fail_null<Db_Obj>(r == 0 ? I_ERR_DB_IN_USE : I_ERR_IO);
  }
  return open_locked(data, index, fd, cmp, mode);
}

void isam_sync(bool on) { J_sync_on = on; }

int I_check_write(const Db_Obj* db) {
  if (I_check_db(db) != 1) return -1;
  if (db->broken) return I_fail(I_ERR_IO);
  if (db->read_only) return I_fail(I_ERR_READ_ONLY);
  return 1;
}

namespace {

bool group_failed(Db_Obj* db) {
  return db->io_failed || (db->desc_tree && cbio_failed(db->desc_tree) == 1);
}

// Puts the index side back as the rolled-back file has it.
int reload_indexes(Db_Obj* db) {
  if (!db->desc_tree) return 1;
  int r = cbdiscard(db->desc_tree);
  if (r == 1 && !db->indexes_changed) return 1;
  std::string name = db->index_filename;
  (void)I_ifclose(db);
  if (I_ifopen(db, name) == 1) return 1;
  I_physical_only(db);
  return 1;
}

}  // namespace

int I_abort(Db_Obj* db) {
  I_forget_reads(db);  // gathered appends too: the group is given up
  int r = J_abort(db);
  db->io_failed = false;
  db->data_size = dos_filesize(db->fd);
  if (db->data_size < 0) r = -1;
  if (db->desc_tree && cbdiscard(db->desc_tree) != 1 && r == 1) r = -1;
  if (r == 1) reload_indexes(db);
  db->indexes_changed = false;
  for (const auto& i : db->index_list) {
    i->position_status = -2;
    i->phys_ptr = 0;
  }
  I_forget_reads(db);
  if (r != 1) db->broken = true;
  return r;
}

int I_end_change(Db_Obj* db, int result) {
  if (!I_valid_db(db) || !group_failed(db)) return result;
  I_abort(db);
  return I_fail(I_ERR_IO);
}

int icommit_db(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return -1;
  if (db->broken) return I_fail(I_ERR_IO);
  if (db->read_only) return 1;
  // The index blocks first: the pool's guard saves the old blocks and syncs
  // the journal with the data file's entries, which were saved as the
  // changes were made; the data file's pages then need no sync of their own.
  int r = 1;
  if (db->desc_tree && cbflush(db->desc_tree) != 1) r = I_fail(I_ERR_BTREE);
  if (r == 1 && I_flush_appends(db) != 1) r = -1;
  if (r == 1 && group_failed(db)) r = I_fail(I_ERR_IO);
  if (r == 1 && J_commit(db) != 1) r = -1;
  if (r != 1) {
    I_abort(db);
    return I_fail(I_ERR_IO);
  }
  db->indexes_changed = false;
  return 1;
}

int iflush_db(Db_Obj* db) { return icommit_db(db); }

int irollback_db(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return -1;
  if (db->broken) return I_fail(I_ERR_IO);
  if (db->read_only) return 1;
  return I_abort(db) == 1 ? 1 : I_fail(I_ERR_IO);
}

int iclose_db(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return -1;
  int result = 1, err = 0;
  auto note = [&](int r) {
    if (r != 1 && result == 1) {
      result = -1;
      err = isam_errno;
    }
  };
  db->desc_result.clear();
  db->names_result.clear();
  note(db->broken ? I_fail(I_ERR_IO) : icommit_db(db));
  if (db->broken && db->desc_tree) (void)cbdiscard(db->desc_tree);
  note(I_ifclose(db));
  db->index_list.clear();
  db->index_count = 0;
  if (db->journal && db->journal->fd >= 0) (void)dos_close(db->journal->fd);
  if (db->fd >= 0 && dos_close(db->fd) != 1) note(I_fail(I_ERR_IO));
  db->fd = -1;
  I_forget_reads(db);
  release_db(db);
  isam_errno = static_cast<std::int16_t>(err);
  return result;
}

Db_Obj* idbhandle(const char* name) {
  char buf[I_NAME_BUF];
  if (!I_mkdata_filename(name, buf, sizeof buf)) return nullptr;
  return open_by_data_name(buf);
}

Index_Obj* ihandle(Db_Obj* db, const char* index_name) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return nullptr;
  for (const auto& i : db->index_list)
    if (index_name && I_same_name(i->index_name, index_name)) return i.get();
  return I_fail_null<Index_Obj>(db->desc_tree ? I_ERR_UNKNOWN_INDEX : I_ERR_INDEX_DAMAGED);
}

int igetfldcount(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return -1;
  return db->field_count;
}

char** igetfldnames(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return I_BAD_NAMES;
  return db->field_names.data();
}

char** igetdesc(Db_Obj* db, Index_Obj* index) {
  isam_errno = 0;
  if (db == reinterpret_cast<Db_Obj*>(-1)) return nullptr;  // only releases: nothing to do here
  if (I_check(db, index) != 1) return nullptr;
  db->desc_result.clear();
  for (int f : index->field_nbrs) db->desc_result.push_back(db->field_names[f]);
  db->desc_result.push_back(nullptr);
  return db->desc_result.data();
}

char** igetindexnames(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return nullptr;
  db->names_result.clear();
  for (const auto& i : db->index_list) db->names_result.push_back(i->index_name.data());
  db->names_result.push_back(nullptr);
  return db->names_result.data();
}
