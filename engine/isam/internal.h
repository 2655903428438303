// Internals shared by the files of the ISAM layer (not for other modules).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/btree/coding.h"
#include "engine/isam/isam.h"

// Key prefixes in the index file.
constexpr unsigned char I_pfx_index = 0x00;
constexpr unsigned char I_pfx_offset = 0xFE;
constexpr unsigned char I_pfx_size = 0xFF;

// ---- shared state ----
extern std::vector<std::unique_ptr<Db_Obj>> I_db_objs;
extern int I_key_size;                     // size of the shared key buffer, 0 before the first open
extern Isam_Progress I_progress;
// Bytes of keys an index build sorts at a time (a test makes it small to
// build an index in several batches).
extern std::size_t I_build_batch_bytes;
// Sorts an index's pairs by the order cmp, then by Item (an index build's
// batch); all keys start with the same prefix byte. Cheaper than sorting by
// cmp alone for cbkeycmp and pure_cbkeycmp; borrows up to
// I_SORT_BYTES_PER_PAIR bytes per pair while it runs.
constexpr std::size_t I_SORT_BYTES_PER_PAIR = 32;
void I_sort_pairs(Cmp_Fn cmp, std::vector<Key_Pair>& pairs);

// Sets isam_errno and returns -1 (for `return I_fail(n);`).
int I_fail(int n);
// The same, for calls that return a pointer.
template <class T>
T* I_fail_null(int n) {
  I_fail(n);
  return nullptr;
}

// ---- handles ----
bool I_valid_db(const Db_Obj* db);
bool I_valid_index(const Db_Obj* db, const Index_Obj* index);
// Checks a database (isam_errno 1) and an index of it (2); 1 or -1.
int I_check(const Db_Obj* db, const Index_Obj* index);
int I_check_db(const Db_Obj* db);
Index_Obj* I_physical(Db_Obj* db);  // the "Physical Index" object
// Starts the layer with 5 buffers of 512 bytes when it is not started; makes
// the key buffer. 1 or -1.
int I_start();

// ---- text helpers ----
bool I_same_name(std::string_view a, std::string_view b);  // ASCII case ignored
// Number of a field name (ASCII case ignored), or -1.
int I_field_nbr(const Db_Obj* db, std::string_view name);

// ---- data file ----
// Reads the slot length at addr; 1, 0 at the end of the file, or -1 (7) when
// it cannot be read or the slot runs past the end of the file or is empty.
int I_read_slot(const Db_Obj* db, std::int32_t addr, std::int16_t* len);
// Reads the slot at addr as I_read_slot does, and with it (one read for most
// records) up to most bytes of a record into out (nothing for a hole).
int I_read_front(const Db_Obj* db, std::int32_t addr, int most, std::int16_t* len, std::vector<char>& out);
// The same without a copy where it can: *body points at the first
// min(L, most) bytes of the record (*n of them; none for a hole), in the
// read cache or in a buffer of this layer, good until its next call.
int I_read_body(const Db_Obj* db, std::int32_t addr, int most, std::int16_t* len, const char** body, int* n);
// Reads the record at addr (a positive slot) into bytes (its whole slot).
int I_read_record(const Db_Obj* db, std::int32_t addr, std::vector<char>& bytes);
// Splits record bytes into field_count pointers (null for missing fields);
// bytes must end with a NUL that is not part of the record.
void I_split(const Db_Obj* db, char* bytes, std::size_t len, char** fields);
// Reads the record at addr and splits it: fields get field_count + 1 entries.
int I_load(const Db_Obj* db, std::int32_t addr, std::vector<char>& bytes, std::vector<char*>& fields);
// Copies record bytes into a caller's buffer (at most size - 1 and a NUL).
void I_copy_out(const std::vector<char>& bytes, char* buf, int size);
// Writes to the data file go through the journal first; 1 or -1 (7, or 32
// for a read-only database).
int I_write(Db_Obj* db, std::int32_t addr, const void* data, std::size_t n);
int I_write_len(Db_Obj* db, std::int32_t addr, int len);
// Cuts the data file back to size bytes (giving back an append).
int I_cut(Db_Obj* db, std::int32_t size);
// Reads exactly n bytes of the data file through its read cache (and the
// appends not written yet); 1 or -1 (7).
int I_read(const Db_Obj* db, std::int32_t at, void* buf, std::size_t n);
// The n bytes at at in place in the read cache (good until the next call
// of this layer), or null when they are not all held there (read them
// with I_read then); counted like a read for the cache's runs.
const char* I_view(const Db_Obj* db, std::int32_t at, std::size_t n);
// Brings the pages that hold [at, at + n) into the read cache, those not
// there yet and not changed (bytes gathered at the end are left alone):
// for a slot about to be changed, whose page a write reads anyway, so
// that the read of the slot before the change and the write share one
// read of the file. 1 or -1 (7).
int I_load_pages(const Db_Obj* db, std::int32_t at, std::size_t n);
// Reads n bytes at at into the read cache's front buffer, where I_view
// finds them until the next such read or any write; null (7) on an error.
const char* I_read_ahead(const Db_Obj* db, std::int32_t at, std::size_t n);
// Tells the read cache the length word len just read at at: a walk from
// slot to slot counts as a run, and the word is kept until the next read
// of another slot or any write (I_slot_memo).
void I_note_slot(const Db_Obj* db, std::int32_t at, std::int16_t len);
// The length word of the slot at at when it is the one noted last.
bool I_slot_memo(const Db_Obj* db, std::int32_t at, std::int16_t* len);
// Writes the gathered appends to the file; 1 or -1 (7).
int I_flush_appends(const Db_Obj* db);
std::int32_t I_data_end(const Db_Obj* db);  // the file's size, kept in the handle
// Checks that a change may be made: the database is open, writable and not
// broken. 1 or -1 (1, 32, 7).
int I_check_write(const Db_Obj* db);
// Ends a public call that changed the database: when a write or sync of the
// group failed, the group is rolled back (I_abort) and the call fails.
// Returns result, or -1.
int I_end_change(Db_Obj* db, int result);
// Drops what the layer has read ahead of the database (read buffers).
void I_forget_reads(const Db_Obj* db);
// Rolls the open group back and resets every position; 1 or -1 (then the
// database is broken until closed, and the next open rolls back).
int I_abort(Db_Obj* db);
// The record's stored form (values with NULs); false (30) when too long.
bool I_pack(const Db_Obj* db, const char* const* rec, std::string& out);

// Walks the slots of the data file front to back through one read buffer,
// with the file's size taken once: for whole-file passes during which the
// data file does not change. Every length is checked as I_read_slot does.
class I_Slot_Walk {
 public:
  explicit I_Slot_Walk(const Db_Obj* db) : db_(db) {}
  // The record at or after the slot at *addr: 1 (*addr on it, *rec its
  // bytes, *len its length word), 0 at the end (*addr the end offset), or
  // -1 (7) when a slot cannot be read or runs past the end of the file.
  int record(std::int32_t* addr, const char** rec, int* len);

 private:
  const char* bytes(std::int32_t at, int n);  // n bytes at at, or null (7)
  const Db_Obj* db_;
  std::int32_t end_ = -1;
  std::vector<char> buf_;
  std::int32_t buf_at_ = 0;
  int buf_len_ = 0;
};

// ---- free space ----
// Room found for a record.
struct I_Room {
  std::int32_t addr = 0;  // where the slot goes
  int slot_len = 0;       // its length word: n, or the whole hole's size
  std::int32_t end = 0;   // end of the data file before (an append when addr == end)
  int hole = 0;           // size of the hole taken, 0 for an append
};
// Finds room for n bytes (the free-space keys are updated already). 1 or -1.
int I_emptyrec(Db_Obj* db, int n, I_Room* room);
// Gives the room back after the record could not be written: the hole's
// length word and keys as they were, or the file cut back to its old end.
void I_giveback(Db_Obj* db, const I_Room& room);
// Turns s bytes at addr (a slot) into a hole, merging with neighbours. 1 or -1.
int I_add_hole(Db_Obj* db, std::int32_t addr, int s);
std::string I_size_key(int size);
std::string I_offset_key(std::int32_t offset);

// ---- walking ----
// The next record at or after the slot at addr: 1 and *found, 0 at the end
// (*found = end offset), -1 on a damaged data file.
int I_phys_seek(const Db_Obj* db, std::int32_t addr, std::int32_t* found);
// Address of the index's current record (1), or its status -2/-3, or -1.
int I_current(Db_Obj* db, Index_Obj* index, std::int32_t* addr);
// The index's current record as I_read_body gives it (up to most bytes); a
// key that points at a hole is a damaged index. 1, or I_current's status, or -1.
int I_current_body(Db_Obj* db, Index_Obj* index, int most, const char** body, int* n);
int I_mat_prefix(Index_Obj* index);
int I_phys_head(Db_Obj* db, Index_Obj* index);
int I_phys_next(Db_Obj* db, Index_Obj* index);

// ---- keys and indexes ----
// Builds the index key of a record; 1 or -1 (11, 23).
int I_mkkey(const Index_Obj* index, const char* const* rec, std::string& key);
// The largest key the B-tree layer takes.
int I_max_key();
int I_mkdesc(std::string_view name, const std::vector<std::string>& fields, std::string& key);
// Opens one index from its descriptor bytes (after the prefix byte).
int I_iopen(Db_Obj* db, const char* desc, int len, int nbr, Cmp_Fn cmp);
// Opens the index side on the file name; 1 or -1 (index side closed again).
int I_ifopen(Db_Obj* db, const std::string& index_filename);
// Closes the index side; 1 or -1 (9).
int I_ifclose(Db_Obj* db);
// Closes a B-tree handle; one whose close fails (its writes refused) is
// released all the same, its changes not written lost as the failure
// says, so that the file is not left open under a handle nobody holds
// (it can be made or opened again). 1, or -1 with the B-tree's codes.
int I_close_tree(Tree_Obj* t);
// Gives the database the bare "Physical Index" (no index file).
void I_physical_only(Db_Obj* db);
// Creates an index file holding only the "Physical Index" descriptor.
int I_make_index_file(const std::string& name, int block_size);
