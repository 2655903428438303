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
  int fd = -1;                  // open while a group is open
  bool open = false;            // the header is durable: the group has begun
  std::uint32_t salt = 0;       // this journal's own number, in every checksum
  std::int64_t size0[2] = {0, 0};  // both files' sizes when the group began (-1: no file)
  int unit[2] = {512, 512};     // bytes per saved unit: of the data file, index blocks
  std::unordered_set<std::int64_t> saved[2];  // units saved in this group
  std::int32_t end = 0;         // where the next entry written goes
  std::string pending;          // entries made but not written yet (written before any sync)
  std::string header;           // the header as written (to put back after a failed commit)
  bool unsynced[2] = {false, false};  // entries of each file made since the last sync
};

// The journal's file name: the data file's name with the extension .JNL.
std::string J_name_for(const std::string& data_filename);
// Sets up the journal of an open database (nothing is written yet).
void J_attach(Db_Obj* db);
// Before bytes [off, off + n) of one of the database's files are written or
// its size is changed: begins the group when this is its first change (the
// header with both sizes durable, folder entry included), saves the bytes
// there that the file had when the group began, and syncs the journal when
// it holds entries not synced yet. 1, or -1 (isam_errno 7).
int J_before(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n);
// The same in two steps, for many ranges with one sync: J_save begins the
// group when needed and saves the old bytes; J_sync syncs what was saved
// (the index file's entries are synced by the pool's guard as they are made).
int J_save(Db_Obj* db, J_File file, std::int64_t off, std::int64_t n);
int J_sync(Db_Obj* db);
// The pool's guard for the index file (ctx is the Db_Obj).
int J_guard(void* ctx, const Blk_Nbr* blks, int count);
// Saves every byte of the index file (before it is replaced whole).
int J_save_index_file(Db_Obj* db);
// Ends the group: syncs both files, then clears the journal's mark and
// syncs it (the commit point), then removes it. 1 (also with no group
// open), or -1 (isam_errno 7).
int J_commit(Db_Obj* db);
// Puts both files back as they were when the open group began and removes
// the journal. 1, or -1 (the journal stays for the next open).
int J_abort(Db_Obj* db);
// At open, under the exclusive lock: rolls back a journal left by a group
// that never ended. 1 (also when there is none), or -1 (isam_errno 7).
int J_recover(const std::string& data_filename, const std::string& index_filename);
bool J_exists(const std::string& data_filename);
// Syncs on or off (isam_sync).
extern bool J_sync_on;
