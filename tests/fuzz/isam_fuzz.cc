// Opens an arbitrary pair of byte strings as a database (NAME.DB and
// NAME.IDX, kept in the in-memory file layer) and walks, reads, adds,
// changes and deletes records, then runs the integrity checker. Nothing read
// from either file may make the engine read out of bounds, crash or loop;
// and the calls keep a sound database sound: when the checker finds the
// opened database sound, it must find it sound after the changes and again
// after a close and a new open.
//
// Input: 2 bytes (little-endian) giving the length of the data file's part,
// then the data file's bytes, then the index file's bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"

namespace {

constexpr int max_steps = 300;

const char* const kName = "C:\\FZ\\F";
const char* const kFiles[] = {"C:\\FZ\\F.DB", "C:\\FZ\\F.IDX"};

// Stops the fuzzer with the checker's report: a sound database was made unsound.
[[noreturn]] void unsound(const char* when, const Isam_Report& r) {
  std::fprintf(stderr, "isam_fuzz: a sound database is not sound %s:\n%s\n", when, r.text().c_str());
  __builtin_trap();
}

// One record buffer for every read: a fresh 40 KB per call would cost more
// than the calls.
std::vector<char>& record_buf() {
  static std::vector<char> buf(40000);
  return buf;
}

void walk(Db_Obj* db, Index_Obj* index, int fields) {
  std::vector<char>& buf = record_buf();
  std::vector<char*> f(fields + 1);
  int steps = 0;
  for (int r = ifindhead(db, index); r == 1 && steps < max_steps; r = ifindnext(db, index), ++steps) {
    (void)igetrec(db, index, f.data(), buf.data(), static_cast<int>(buf.size()));
    int len = 0;
    (void)igetreclen(db, index, &len);
  }
  steps = 0;
  for (int r = ifindtail(db, index); r == 1 && steps < max_steps; r = ifindprev(db, index), ++steps) {
  }
}

void exercise(Db_Obj* db) {
  int fields = igetfldcount(db);
  if (fields <= 0 || fields > 64) return;
  char** names = igetindexnames(db);
  std::vector<std::string> index_names;
  for (int i = 0; names && names[i]; ++i) index_names.push_back(names[i]);
  for (const std::string& n : index_names)
    if (Index_Obj* x = ihandle(db, n.c_str())) walk(db, x, fields);

  std::vector<std::string> vals(fields, "fuzz");
  std::vector<const char*> rec;
  for (const std::string& v : vals) rec.push_back(v.c_str());
  Index_Obj* phys = ihandle(db, "Physical Index");
  if (!phys) return;
  (void)iaddrec(db, phys, rec.data(), fields);
  vals[0] = std::string(200, 'g');
  rec[0] = vals[0].c_str();
  std::vector<char>& buf = record_buf();
  std::vector<char*> f(fields + 1);
  if (ifindhead(db, phys) == 1 && igetrec(db, phys, f.data(), buf.data(), static_cast<int>(buf.size())) == 1)
    (void)imodrec(db, phys, f.data(), rec.data(), fields);
  if (ifindhead(db, phys) == 1) (void)idelrec(db, phys, buf.data(), static_cast<int>(buf.size()));
  for (const std::string& n : index_names) {
    Index_Obj* x = ihandle(db, n.c_str());
    if (!x || n == "Physical Index") continue;
    if (ifindhead(db, x) == 1) {
      imarkrec(db, x, 1);
      ifindmark(db, x, 1);
      (void)imodrec(db, x, rec.data(), rec.data(), fields);
      (void)idelrec(db, x, buf.data(), static_cast<int>(buf.size()));
    }
  }
}

// Changes the open database, then closes it; a database the checker found
// sound must stay sound.
void check(Db_Obj* db) {
  bool sound = icheck_db(db).status == Isam_Report::sound;
  exercise(db);
  if (sound) {
    Isam_Report after = icheck_db(db);
    if (after.status != Isam_Report::sound) unsound("after the changes", after);
  }
  (void)iclose_db(db);
  if (sound) {
    Isam_Report reopened = icheck_file(kName);
    if (reopened.status != Isam_Report::sound) unsound("after a close and an open", reopened);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  (void)record_buf();
  dos_memfs(true);
  if (isaminit(8, 2048) != 1) std::abort();
  std::size_t db_len = data[0] | (data[1] << 8);
  data += 2;
  size -= 2;
  if (db_len > size) db_len = size;
  const char* bytes = reinterpret_cast<const char*>(data);
  dos_memfs_write(kFiles[0], std::string_view(bytes, db_len));
  dos_memfs_write(kFiles[1], std::string_view(bytes + db_len, size - db_len));
  if (Db_Obj* db = iopen_db(kName, nullptr)) check(db);
  // The engine and the files go with each input: what an input allocates it
  // also frees, or libFuzzer would run its costly leak check after it.
  (void)isamexit();
  dos_memfs(false);
  return 0;
}
