// ISAM databases: variable-length records, free space and several indexes.
//
// A database is two files with one base name: the data file NAME.DB (field
// names and record slots) and the index file NAME.IDX, one B-tree file that
// holds the index descriptors, the free-space keys of the data file and the
// keys of every index, told apart by their first byte:
//
//   0x00        descriptor: 00 name 00 field 00 field 00 ...   Item index number
//   0x01-0xFD   index key:  nbr value 00 value 00 ...          Item record address
//   0xFE        offset key: FE offset(4, big-endian)           Item hole size
//   0xFF        size key:   FF size(2, big-endian)             Item hole offset
//
// Data file (little-endian):
//   0  names size (16)  the sum over the field names of length + 1
//   2  field count (16)
//   4  the field names, each ended by NUL
//   4 + names size      record slots, one after the other, no gaps:
//      Rec_Len (signed 16) L; L > 0: a record of L bytes (the field values,
//      each ended by NUL, then up to 2 unused bytes); L < 0: a hole of -L bytes.
//
// Invariants kept by every call:
// - Every hole has exactly one size key and one offset key, which agree with
//   its slot; no two holes touch unless their merged size would pass 32766.
// - Every record has exactly one key in every index (built from its current
//   values) and every index key points at a live record, as long as no call
//   has reported an index failure (then the index file should be rebuilt
//   with inew_index_file and imkindex).
// - Room for a record is found through the size keys (the largest hole is
//   the last key of the index file); the data file is never scanned for it.
// - Handles are checked against the lists of live objects before use; a
//   stale handle gives isam_errno 1 or 2 and is never followed.
// - Nothing read from either file is trusted: a damaged data file header or
//   slot gives isam_errno 7, a damaged index file 12 (or 9 from the B-tree
//   layer), never a read out of bounds. A hole key is checked against the
//   data file before its room is reused.
//
// Results: 1 success, -1 failure with the reason in isam_errno (9: see the
// B-tree codes cberrcode, cbfcncode, cbconcode); searches and moves also
// give 2 found, 3 not found, -2 before the first and -3 past the last record.
//
// Added for a multi-program host, with both file layouts unchanged:
// - Commit groups and a journal (NAME.JNL, see journal.cc): changes are
//   durable at icommit_db (also iflush_db and iclose_db), and a crash or
//   power cut at any moment leaves the database as after the last commit.
//   A failed write or sync rolls the open group back (isam_errno 7).
// - An advisory lock per open database: a second program, or a create over
//   an open database, gets isam_errno 3; read-only opens share the lock.
// - iaddrec and imodrec take the number of values (31 when it differs from
//   the field count): the DOS engine reads as many values as the database
//   has fields from whatever array it is given.
// - icreate_db syncs the new files before it returns.
// - imkindex puts the keys of the existing records into the tree in key
//   order (sorted in batches of I_build_batch_bytes), not in the data
//   file's order, and writes each sorted batch straight into full leaves
//   with the levels above built over them (cbinsert_sorted): the same keys
//   and pairs with the same stored bytes, fuller leaves, a smaller and much
//   faster build; the blocks' layout differs from the one the DOS engine
//   (or inserting key by key) would write for the same data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/btree/btree.h"

// ---- error numbers (isam_errno) ----
enum : int {
  I_ERR_NONE = 0,
  I_ERR_BAD_DB = 1,         // not an open database
  I_ERR_BAD_INDEX = 2,      // not an open index of that database
  I_ERR_DB_IN_USE = 3,      // database already open
  I_ERR_NO_CURRENT = 4,     // no current record / no key at the cursor
  I_ERR_NO_MEMORY = 5,
  I_ERR_NOT_ALLOWED = 6,    // not for "Physical Index", or a bad mark number
  I_ERR_IO = 7,             // data file read/write/seek/create error, damaged header or slot
  I_ERR_UNKNOWN_INDEX = 8,
  I_ERR_BTREE = 9,          // see cberrcode, cbfcncode, cbconcode
  I_ERR_NOT_FOUND = 10,     // data file cannot be opened
  I_ERR_KEY_TOO_LONG = 11,
  I_ERR_INDEX_DAMAGED = 12, // index file missing or damaged (or not open)
  I_ERR_TOO_MANY_INDEXES = 13,
  I_ERR_NO_MARKED = 14,     // for callers; the layer never sets it
  I_ERR_RENAME = 15,        // for callers
  I_ERR_BAD_NAME = 16,      // no file name can be built
  I_ERR_DUP_INDEX = 17,
  I_ERR_NO_FIELD = 18,
  I_ERR_COPY_SELF = 19,     // for callers
  I_ERR_BLOCK_SIZE = 20,
  I_ERR_NO_OVERWRITE = 21,
  I_ERR_INIT_TWICE = 22,
  I_ERR_NOKEY_FIELD = 23,   // a field flagged I_NOKEY met while building a key
  // Added: a record longer than 32767 bytes (the largest slot length) is
  // refused before anything is written. Numbers 24 to 29 stay undefined.
  I_ERR_RECORD_TOO_LONG = 30,
  // Added: iaddrec / imodrec given a number of values other than the
  // database's field count (nothing is written).
  I_ERR_FIELD_COUNT = 31,
  // Added: a change asked of a database opened read-only.
  I_ERR_READ_ONLY = 32,
};

extern std::int16_t isam_errno;

// The text of an error number (Shift-JIS); "未定義ｴﾗｰｺｰﾄﾞ" for an unknown one.
const char* isammsg(int n);
// Writes isammsg(isam_errno) and a line feed to standard output (in the
// host's encoding).
void iprterr();

// ---- the older engine form carried by the dBASE converter ----
// db3: English texts and numbers 0 to 22 only, one mark per index (mark 0),
// no I_NOKEY marker (such a field ends the key like a null one). Both forms
// upper-case file names the same way (never a trail byte) and check every
// handle.
enum class Isam_Dialect { zor, db3 };
void isam_set_dialect(Isam_Dialect d);
Isam_Dialect isam_dialect();

// ---- limits ----
constexpr int I_MAX_RECLEN = 32767;      // largest record (sum of value lengths + 1)
constexpr int I_MAX_HOLE = 32766;        // largest hole
constexpr int I_NAME_BUF = 78;           // buffer size for full database file names
constexpr int I_MAX_INDEX_NBR = 0x7FFF;  // index numbers stay below this
inline constexpr char I_PHYSICAL[] = "Physical Index";  // index 0
// The line the tools add when an open fails with isam_errno 3 because
// another program has the database open.
inline constexpr char I_IN_USE_NOTE[] = "他のプログラムがこのデータベースを開いています。";
// Marker for a record field that must not be used in a key (isam_errno 23).
inline char* const I_NOKEY = reinterpret_cast<char*>(-1);
// What igetfldnames returns on failure.
inline char** const I_BAD_NAMES = reinterpret_cast<char**>(-1);

struct Db_Obj;
struct I_Journal;
struct I_Data_Cache;

// One open index of a database.
struct Index_Obj {
  int index_nbr = 0;            // 0 for "Physical Index"; the low byte is the key prefix
  std::string index_name;
  Tree_Obj* tree = nullptr;     // null for index 0
  Cmp_Fn cmp = nullptr;         // the comparison of its keys (null for index 0)
  Db_Obj* db = nullptr;
  int field_count = 0;          // number of key fields
  std::vector<int> field_nbrs;  // key fields in key order (index 0: all fields)
  int position_status = -2;     // 1 on a record, -2 before the first, -3 past the last
  std::int32_t phys_ptr = 0;    // index 0: address of the current record, 0 when none
};

// One open database.
struct Db_Obj {
  std::string data_filename;        // full DOS name of the .DB file
  int fd = -1;                      // data file handle, -1 when closed
  int field_count = 0;
  std::vector<char*> field_names;   // field_count pointers into field_buf, then null
  std::vector<char> field_buf;      // the names area of the header
  std::int32_t first_rec = 0;       // address of the first slot
  std::string index_filename;       // full DOS name of the .IDX file; empty when not open
  Tree_Obj* desc_tree = nullptr;    // descriptors (cbkeycmp)
  Tree_Obj* hole_tree = nullptr;    // free-space keys (unsigned byte order)
  Cmp_Fn cmp = nullptr;             // the opener's comparison for index keys
  int index_count = 0;
  // The open indexes, newest first (so in the reverse order of their
  // descriptor keys after an open).
  std::vector<std::unique_ptr<Index_Obj>> index_list;
  // Arrays last returned by igetdesc / igetindexnames (valid until the next
  // such call or iclose_db).
  std::vector<char*> desc_result, names_result;
  bool read_only = false;           // opened with I_OPEN_READ
  std::int32_t data_size = 0;       // the data file's size, kept up to date here
  std::shared_ptr<I_Journal> journal;  // the open group's journal (null when read-only)
  std::shared_ptr<I_Data_Cache> cache;  // data file pages read, appends not written yet
  bool io_failed = false;           // a write or sync failed in the open group
  bool indexes_changed = false;     // the group made, removed or replaced indexes
  bool broken = false;              // a roll-back failed: only iclose_db is left
};

// Progress callback: called with the running count 1, 2, 3 ... of records
// handled by imkindex and irmindex. It must not call into this layer.
using Isam_Progress = void (*)(std::int32_t count);

// ---- layer ----
[[nodiscard]] int isaminit(int buffer_count, int buffer_size);
int isamexit();

// ---- databases ----
// block_size 0 means 512; field_names is a null-terminated array; cmp null
// means cbkeycmp (the same function must be passed at every open).
[[nodiscard]] Db_Obj* icreate_db(const char* name, int block_size, const char* const* field_names, Cmp_Fn cmp);
// Opens NAME.DB and NAME.IDX. When the index file is missing or damaged the
// database still opens with "Physical Index" alone and isam_errno keeps the
// reason (usually 12): test isam_errno after a successful open.
//
// The open takes an advisory lock on the data file for as long as the
// database is open: exclusive for I_OPEN_WRITE, shared for I_OPEN_READ
// (any number of readers, no writer). A database that another program (or
// another open in this one) holds in a conflicting way gives null with
// isam_errno 3 and nothing is changed. A read-only open refuses every
// change with isam_errno 32 and writes nothing to either file, unless it
// finds the journal of an unfinished group: that is rolled back first,
// under an exclusive lock, which is then turned into the shared one.
enum Isam_Open_Mode { I_OPEN_WRITE = 0, I_OPEN_READ = 1 };
[[nodiscard]] Db_Obj* iopen_db(const char* name, Cmp_Fn cmp, Isam_Open_Mode mode = I_OPEN_WRITE);
// Commits (icommit_db), then closes; 1 or -1.
int iclose_db(Db_Obj* db);
// The same as icommit_db (kept under its old name).
[[nodiscard]] int iflush_db(Db_Obj* db);
// Ends a group of changes: every change made since the last commit is on
// stable storage in both files when it returns 1, and a crash or power cut
// at any moment leaves the database as it was after the last commit (the
// journal beside it is rolled back by the next open). Changes are grouped
// from one commit to the next; a commit with nothing changed does nothing.
// -1 when a write or sync failed: then the group is rolled back (the
// database is as it was after the last commit, every index position is
// reset to before the first record) and isam_errno is 7. Every call that
// changes the database does the same when one of its writes fails: a
// failure with isam_errno 7 means the open group was rolled back.
[[nodiscard]] int icommit_db(Db_Obj* db);
// Drops the open group: every change made since the last commit is undone
// in both files (the journal is written back and removed), what the layer
// held back in memory is dropped, and every index position is reset to
// before the first record. 1 (also when nothing had changed); read-only
// databases have nothing to drop (1). -1 with isam_errno 1 for a bad
// handle, or 7 when the files could not be put back: the database is then
// broken (every call but iclose_db fails) and its next open rolls back.
// When the group made, removed or replaced an index, the database's
// Index_Obj handles are made anew: fetch them again with ihandle. A call
// that fails after it has written (an index that could not take a key
// after the record went in) leaves its half change in the group; this
// call takes it back with the rest of the group.
[[nodiscard]] int irollback_db(Db_Obj* db);
// Syncs on (the default) or off for every database: off, commits and the
// journal still keep the order of writes but never wait for the disk (a
// crash of the program is still safe, a power cut is not). For benchmarks.
void isam_sync(bool on);
[[nodiscard]] Db_Obj* idbhandle(const char* name);
[[nodiscard]] Index_Obj* ihandle(Db_Obj* db, const char* index_name);
[[nodiscard]] int igetfldcount(Db_Obj* db);
[[nodiscard]] char** igetfldnames(Db_Obj* db);  // I_BAD_NAMES on failure
// Key field names of the index, null-terminated; db == (Db_Obj*)-1 only
// releases the array.
[[nodiscard]] char** igetdesc(Db_Obj* db, Index_Obj* index);
[[nodiscard]] char** igetindexnames(Db_Obj* db);

// ---- file names ----
// The full DOS name (drive, directory, 8.3 name, upper case) of name, the
// extension kept; null when it cannot be built or does not fit in size bytes.
// Slashes in name count as backslashes (name itself is not changed).
char* abs_filename(const char* name, char* buf, int size);
// The full name with the extension replaced by .DB / .IDX (or added).
char* I_mkdata_filename(const char* name, char* buf, int size);
char* I_mkindex_filename(const char* name, char* buf, int size);

// ---- records ----
// A record is an array of field_count pointers to NUL-terminated values, in
// field order (an empty field is ""). Record buffers given to the calls below
// with a size receive at most size - 1 bytes of the stored record and a NUL.
// count is the number of values in rec: it must be the database's field
// count (else isam_errno 31 and nothing is written).
[[nodiscard]] int iaddrec(Db_Obj* db, Index_Obj* index, const char* const* rec, int count);
// Reads the current record of the index into buf (at most size - 1 bytes and
// a NUL) and points fields[0 .. field_count] at its values (null for the
// fields that are not in the bytes read, and fields[field_count] null).
[[nodiscard]] int igetrec(Db_Obj* db, Index_Obj* index, char** fields, char* buf, int size);
[[nodiscard]] int igetreclen(Db_Obj* db, Index_Obj* index, int* len);
// The current record of the index as stored, without a copy: *bytes points
// at its *len bytes (the values, each ended by a NUL, then up to 2 unused
// bytes; a damaged last value may lack its NUL), which stay valid until the
// next call of this layer. Read as igetrec reads, so it shows every change
// made through the layer. 1, or what igetrec gives.
[[nodiscard]] int ipeekrec(Db_Obj* db, Index_Obj* index, const char** bytes, int* len);
// A read-only walk: from the current record of the index, steps as
// ifindnext (direction 1) or ifindprev (-1) would and shows each record it
// lands on to fn, as ipeekrec gives it (bytes good during the call only),
// until fn returns true: the index is left on that record and the result
// is 1. Otherwise the walk ends where the steps end (-3 past the last, -2
// before the first, the index there) or fails (-1, as the steps would).
// fn must not call into this layer. On "Physical Index" forward the data
// file is read in large pieces, the records tested where they lie.
using Isam_Visit = bool (*)(void* ctx, const char* bytes, int len);
[[nodiscard]] int ivisitrecs(Db_Obj* db, Index_Obj* index, int direction, Isam_Visit fn, void* ctx);
// Replaces the current record by new_rec (in place when it fits, else
// elsewhere, its old slot becoming a hole). old_rec is the record as stored;
// the old keys are built from the stored record itself, so that a caller's
// copy that differs from it cannot leave stale keys behind.
// count is the number of values in each of old_rec and new_rec (as for
// iaddrec).
[[nodiscard]] int imodrec(Db_Obj* db, Index_Obj* index, const char* const* old_rec,
                          const char* const* new_rec, int count);
// Deletes the current record; buf receives the deleted record's bytes.
[[nodiscard]] int idelrec(Db_Obj* db, Index_Obj* index, char* buf, int size);
int ifindhead(Db_Obj* db, Index_Obj* index);
int ifindtail(Db_Obj* db, Index_Obj* index);
int ifindnext(Db_Obj* db, Index_Obj* index);
int ifindprev(Db_Obj* db, Index_Obj* index);
int imarkrec(Db_Obj* db, Index_Obj* index, int mark);   // mark 0 to 2
int ifindmark(Db_Obj* db, Index_Obj* index, int mark);

// ---- indexes ----
// key_fields is a null-terminated array of field names (ASCII case ignored).
// buf (size bytes, may be null with size 0) receives the last record read.
[[nodiscard]] int imkindex(Db_Obj* db, const char* index_name, const char* const* key_fields, char* buf, int size,
             Cmp_Fn cmp);
[[nodiscard]] int irmindex(Db_Obj* db, const char* index_name, char* buf, int size);
// Replaces the index file by one holding only "Physical Index" (overwrite 1
// allows replacing an existing file).
[[nodiscard]] int inew_index_file(Db_Obj* db, int block_size, int overwrite, Cmp_Fn cmp);
// values: exactly the index's field_count key values in key order.
[[nodiscard]] int ifindkey(Db_Obj* db, Index_Obj* index, const char* const* values);
// rec: field_count pointers; I_NOKEY for a field that need not match. buf
// receives the record found.
[[nodiscard]] int ifindrec(Db_Obj* db, Index_Obj* index, const char* const* rec, char* buf, int size);
[[nodiscard]] int imatchkey(Db_Obj* db, Index_Obj* index, const char* const* values);
[[nodiscard]] int ipartialmatch(Db_Obj* db, Index_Obj* index, const char* const* values);
// The entry of list equal to name ignoring ASCII case, or null.
const char* match_namelist(const char* name, const char* const* list);
void iprogress(Isam_Progress fn);
