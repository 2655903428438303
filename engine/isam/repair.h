// Rebuilding a database's index file from its data file.
//
// The index file (NAME.IDX) holds nothing that the data file cannot give
// again except three things: the index definitions (the descriptor keys:
// name and key fields of each index), the key order the indexes were made
// with (not recorded anywhere: the caller names it), and the application's
// bytes in block 0 from offset 26 on (zor keeps its last position at 240
// and its stored screen layout at 256 there). A rebuild therefore
//   1. opens the database for writing (so under its lock, after any
//      journal left behind has been rolled back);
//   2. salvages from the old index file what can be read of it: the block
//      size, the bytes of block 0 from 26 on, the descriptors (by the leaf
//      chain when the control record checks and the chain reads cleanly,
//      else by looking at every block that reads as a leaf);
//   3. writes a new index file beside the old one under a temporary name
//      (NAME.$IX): the "Physical Index" descriptor, block 0's bytes from 26
//      on with the saved position at 240 cleared (its cursor points into
//      blocks of the old file), the free-space keys of every hole of the
//      data file, and every index with its keys made from the records;
//   4. syncs it, keeps the old file under a new name (NAME.I00, NAME.I01 ...
//      the first that does not exist: a kept file is never overwritten),
//      and renames the new file to NAME.IDX. The old file stays reachable
//      as NAME.IDX until the rename replaces it (it gets its second name by
//      a hard link first), so at every moment of a crash one of the two
//      files is NAME.IDX and the other is complete beside it;
//   5. opens the new index file and runs the integrity checker over the
//      database.
//
// What the data file cannot give is reported, never dropped in silence:
// - a slot that cannot be read (zero length, a length running past the end
//   of the file, a read error) ends what can be walked: its offset and the
//   bytes from there to the end are reported; those bytes stay in the data
//   file unchanged and no index holds a key of them;
// - a record whose key for an index cannot be made or stored (a key longer
//   than the B-tree takes) is reported by its offset and the index: the
//   record stays in the data file and in every other index.
// The data file is not written while the new file is made: its holes are
// registered as they are. Holes that touch (which the engine merges as it
// makes them) are merged afterwards, on the database with its new index
// file, as one group of changes: their length words are the only bytes of
// the data file a repair writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"

// One index definition: its name and the names of its key fields in key
// order (as stored in the descriptor key; field names compare ignoring the
// case of ASCII letters).
struct Irepair_Desc {
  std::string name;
  std::vector<std::string> fields;
  Item nbr = 0;  // index number in the old file (0 when not known)
};

// What could be read of an old index file.
struct Irepair_Salvage {
  bool found = false;       // the file exists and could be read
  bool control_ok = false;  // block 0's parity word checks
  int block_size = 0;       // the file's block size as far as it can be told; 0 unknown
  bool by_chain = false;    // descriptors read along the leaf chain (else block by block)
  std::string app_area;     // block 0 from offset 26 on; empty when not kept
  std::vector<Irepair_Desc> descs;  // user indexes, by index number ("Physical Index" left out)
};

// Reads what can be read of the index file (a full DOS name). Needs no
// started layer and changes nothing. Block 0's bytes from 26 on are kept
// when its parity checks, or else when a stored layout's signature stands
// at offset 256.
Irepair_Salvage irepair_salvage(const char* index_filename);

struct Irepair_Options {
  Cmp_Fn cmp = nullptr;  // the key order of the indexes; null means cbkeycmp
  // With use_given the indexes are made from `given` (for example a batch
  // file's #MKINDEX list) instead of the definitions salvaged.
  bool use_given = false;
  std::vector<Irepair_Desc> given;
  // Without allow_none a rebuild that would make no index, where the
  // database may have had some (the old file did not open and gave no
  // usable definition, or none of the given ones can be made), is refused
  // with isam_errno 12 before anything is written.
  bool allow_none = false;
};

// Why an index definition was not made.
enum class Irepair_Refusal { unknown_field, duplicate_name, engine };
struct Irepair_Refused {
  Irepair_Desc desc;
  Irepair_Refusal why = Irepair_Refusal::engine;
  std::string field;  // unknown_field: the field the database does not have
  int isam_err = 0;   // engine: why imkindex refused it (11, 13)
};

// A record that no key of one index stands for.
struct Irepair_Unindexed {
  std::int32_t offset = 0;
  std::string index;
  int isam_err = 0;  // 11 key too long, 23, or 9 refused by the B-tree
};

struct Irepair_Result {
  Irepair_Salvage salvage;                 // of the old index file
  bool opened_old = false;                 // the old index file opened in the engine
  bool from_given = false;                 // the definitions were the given ones
  std::vector<Irepair_Desc> made;          // the indexes of the new file
  std::vector<Irepair_Refused> refused;    // definitions not made
  std::string kept_as;                     // full DOS name of the old file kept ("" if none)
  bool folder_unsynced = false;            // the renames may not survive a power cut
  long records = 0, holes = 0;             // slots read from the data file
  bool slot_damage = false;                // a slot could not be read:
  std::int32_t bad_slot = 0;               //   its offset
  std::int32_t bad_bytes = 0;              //   bytes from there to the end of the file
  std::vector<Irepair_Unindexed> unindexed;
  bool merge_failed = false;               // holes that touch could not be merged
  Isam_Report check;                       // the checker's report on the result
};

// Progress of a rebuild: the stage and the running count of records of it.
enum class Irepair_Stage { holes, index };
using Irepair_Progress = void (*)(Irepair_Stage stage, const char* index_name, std::int32_t count);

// Rebuilds the index file of the database `name`. 1 when the new file was
// made and put in place (result.check then tells whether the database is
// sound); -1 with isam_errno when nothing was put in place (the old file is
// then untouched; 3 another program has the database open, 10 no data
// file, 7 the data file cannot be read, 12 no index definition to make,
// 21 no name left to keep the old file under). The layer must be started with
// buffers at least as large as the old file's block size (else a new file
// of 512-byte blocks is made).
int irepair_db(const char* name, const Irepair_Options& opt, Irepair_Result& result,
               Irepair_Progress progress = nullptr);

// The temporary and the kept names of an index file (full DOS names):
// NAME.$IX, and NAME.I00 ... NAME.I99 (the first that does not exist; ""
// when all do).
std::string irepair_temp_name(const std::string& index_filename);
std::string irepair_kept_name(const std::string& index_filename);
