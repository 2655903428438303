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
  if (dos_pread(db->fd, 0, head, 4) != 1) return I_fail(I_ERR_IO);
  int names_size = head[0] | (head[1] << 8);
  int count = head[2] | (head[3] << 8);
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
  unsigned char head[4] = {static_cast<unsigned char>(area.size() & 0xFF),
                           static_cast<unsigned char>(area.size() >> 8),
                           static_cast<unsigned char>(count & 0xFF),
                           static_cast<unsigned char>(count >> 8)};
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
    cbclose(t);
    dos_remove(name.c_str());
    return I_fail(err);
  }
  if (cbclose(t) != 1) {
    dos_remove(name.c_str());
    return I_fail(I_ERR_BTREE);
  }
  return 1;
}

Db_Obj* icreate_db(const char* name, int block_size, const char* const* field_names, Cmp_Fn cmp) {
  isam_errno = 0;
  if (I_start() != 1) return nullptr;
  std::string data, index;
  if (!file_names(name, data, index)) return I_fail_null<Db_Obj>(I_ERR_BAD_NAME);
  if (open_by_data_name(data)) return I_fail_null<Db_Obj>(I_ERR_DB_IN_USE);

  int fd = dos_create(data.c_str());
  if (fd < 0) return I_fail_null<Db_Obj>(I_ERR_IO);
  if (write_header(fd, field_names) != 1) {
    dos_close(fd);
    dos_remove(data.c_str());
    return nullptr;
  }
  if (dos_close(fd) != 1) {
    dos_remove(data.c_str());
    return I_fail_null<Db_Obj>(I_ERR_IO);
  }
  if (I_make_index_file(index, block_size) != 1) {
    dos_remove(data.c_str());
    return nullptr;
  }
  return iopen_db(name, cmp);
}

Db_Obj* iopen_db(const char* name, Cmp_Fn cmp) {
  isam_errno = 0;
  if (I_start() != 1) return nullptr;
  auto obj = std::make_unique<Db_Obj>();
  Db_Obj* db = obj.get();
  std::string index;
  if (!file_names(name, db->data_filename, index)) return I_fail_null<Db_Obj>(I_ERR_BAD_NAME);
  if (open_by_data_name(db->data_filename)) return I_fail_null<Db_Obj>(I_ERR_DB_IN_USE);
  db->cmp = cmp ? cmp : cbkeycmp;
  db->fd = dos_open(db->data_filename.c_str(), DOS_RDWR);
  if (db->fd < 0) return I_fail_null<Db_Obj>(I_ERR_NOT_FOUND);
  if (read_header(db) != 1) {
    dos_close(db->fd);
    return nullptr;
  }
  I_db_objs.push_back(std::move(obj));
  if (I_ifopen(db, index) != 1) {
    int err = isam_errno;
    I_physical_only(db);
    isam_errno = static_cast<std::int16_t>(err);
  }
  return db;
}

int iflush_db(Db_Obj* db) {
  isam_errno = 0;
  if (I_check_db(db) != 1) return -1;
  int result = 1;
  for (const auto& i : db->index_list)
    if (i->tree && cbflush(i->tree) != 1) result = I_fail(I_ERR_BTREE);
  return result;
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
  note(iflush_db(db));
  note(I_ifclose(db));
  db->index_list.clear();
  db->index_count = 0;
  if (db->fd >= 0 && dos_close(db->fd) != 1) note(I_fail(I_ERR_IO));
  db->fd = -1;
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
