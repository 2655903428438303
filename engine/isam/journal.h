// The journal of a database's open group of changes (internal to the ISAM
// layer; journal.cc describes the file and the rules it keeps).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

#include "engine/isam/internal.h"

// Which file of the database an entry belongs to.
enum J_File : int { J_DATA = 0, J_INDEX = 1 };

struct I_Journal {
  std::string name;             // DOS name of the journal file
  std::string index_name;       // DOS name of the database's own index file
  int fd = -1;                  // the journal's file, once it is made
  bool open = false;            // the group has begun (its sizes are taken)
  bool durable = false;         // the header and its folder entry are durable
  bool removed = false;         // the commit removed the file (its folder not synced yet)
  bool failed = false;          // a write or sync of the journal failed: the group must go
  std::uint32_t salt = 0;       // this journal's own number, in every checksum
  std::int64_t size0[2] = {0, 0};  // both files' sizes when the group began (-1: no file)
  // Bytes per saved unit: of the data file, and the index file's blocks.
  // The data file's changes are small (a 2-byte length word for a delete):
  // small units keep the journal from saving far more than they change.
  int unit[2] = {64, 512};
  std::unordered_set<std::int64_t> saved[2];  // units saved in this group
  std::int32_t end = 0;         // where the next entry written goes
  std::string pending;          // entries made but not written yet (written before any sync)
  std::string header;           // the header, written when the file is made
  bool unsynced[2] = {false, false};  // entries of each file made since the last sync
  bool written[2] = {false, false};   // the group wrote to the file (it is synced at the commit)
};

// The journal's file name: the data file's name with the extension .JNL.
std::string J_name_for(const std::string& data_filename);
// Sets up the journal of an open database (nothing is written yet).
void J_attach(Db_Obj* db);
// A group begins in memory at its first change (both sizes taken); the
// journal's file is made when entries are first written, and nothing of the
// group may reach either file before the journal is durable: every path
// that writes either file calls one of the calls below first.
//
// Before bytes [off, off + n) of one of the database's files are written or
// its size is changed: begins the group when this is its first change,
// saves the bytes there that the file had when the group began, and makes
// the journal durable (header, folder entry, entries). 1, or -1 (isam_errno 7).
int J_before(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n);
// The same in two steps, for many ranges with one sync: J_save begins the
// group when needed and saves the old bytes (in memory); J_sync, before the
// data file's held-back changes are written, makes the header and what was
// saved durable (the index file's entries are synced by the pool's guard
// before its blocks are written).
int J_save(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n);
int J_sync(Db_Obj* db);
// Before appends reach the data file (bytes past its old size, which need
// no entry): the header durable with its folder entry.
int J_append(Db_Obj* db);
// The pool's guard for the index file (ctx is the Db_Obj).
int J_guard(void* ctx, const Blk_Nbr* blks, int count);
// Saves every byte of the index file (before it is replaced whole).
int J_save_index_file(Db_Obj* db);
// Ends the group: syncs the files it wrote, then removes the journal and
// syncs its folder (the commit point). A group none of whose writes reached
// a file only drops its journal. 1 (also with no group open), or -1
// (isam_errno 7; the group is still there for J_abort to roll back).
int J_commit(Db_Obj* db);
// Puts both files back as they were when the open group began and removes
// the journal (after a commit that failed once it had removed it: the
// journal is put back durably first). 1, or -1 (the journal stays for the
// next open, or, when it could not be put back, the commit may stand).
int J_abort(Db_Obj* db);
// At open, under the exclusive lock: rolls back a journal left by a group
// that never ended. 1 (also when there is none), or -1 (isam_errno 7).
int J_recover(const std::string& data_filename, const std::string& index_filename);
bool J_exists(const std::string& data_filename);
// Syncs on or off (isam_sync).
extern bool J_sync_on;
