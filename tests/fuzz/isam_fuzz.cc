// Opens an arbitrary pair of byte strings as a database (NAME.DB and
// NAME.IDX in a temporary folder) and walks, reads, adds, changes and
// deletes records, then runs the integrity checker. Nothing read from either
// file may make the engine read out of bounds, crash or loop.
//
// Input: 2 bytes (little-endian) giving the length of the data file's part,
// then the data file's bytes, then the index file's bytes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"

namespace {

constexpr int max_steps = 300;

void put(const char* name, const std::uint8_t* data, std::size_t n) {
  std::ofstream(name, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), n);
}

void walk(Db_Obj* db, Index_Obj* index, int fields) {
  std::vector<char> buf(40000);
  std::vector<char*> f(fields + 1);
  int steps = 0;
  for (int r = ifindhead(db, index); r == 1 && steps < max_steps; r = ifindnext(db, index), ++steps) {
    igetrec(db, index, f.data(), buf.data(), static_cast<int>(buf.size()));
    int len = 0;
    igetreclen(db, index, &len);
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
  std::vector<char> buf(40000);
  std::vector<char*> f(fields + 1);
  if (ifindhead(db, phys) == 1 && igetrec(db, phys, f.data(), buf.data(), static_cast<int>(buf.size())) == 1)
    (void)imodrec(db, phys, f.data(), rec.data(), fields);
  if (ifindhead(db, phys) == 1) idelrec(db, phys, buf.data(), static_cast<int>(buf.size()));
  for (const std::string& n : index_names) {
    Index_Obj* x = ihandle(db, n.c_str());
    if (!x || n == "Physical Index") continue;
    if (ifindhead(db, x) == 1) {
      imarkrec(db, x, 1);
      ifindmark(db, x, 1);
      (void)imodrec(db, x, rec.data(), rec.data(), fields);
      idelrec(db, x, buf.data(), static_cast<int>(buf.size()));
    }
  }
  icheck_db(db);
}

// The scratch folder, removed when the fuzzer ends.
std::string dir;

void remove_dir() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The files live in a folder of their own, named by its absolute path on
  // drive C: (the host root); the working directory is left alone.
  if (dir.empty()) {
    char tmpl[] = "/tmp/zor-isam-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    dir = tmpl;
    std::atexit(remove_dir);
    setenv("ZOR_DRIVE_C", "/", 1);
    isaminit(8, 2048);
  }
  if (size < 2) return 0;
  std::size_t db_len = data[0] | (data[1] << 8);
  data += 2;
  size -= 2;
  if (db_len > size) db_len = size;
  put((dir + "/F.DB").c_str(), data, db_len);
  put((dir + "/F.IDX").c_str(), data + db_len, size - db_len);
  if (Db_Obj* db = iopen_db((dir + "/F").c_str(), nullptr)) {
    exercise(db);
    iclose_db(db);
  }
  return 0;
}
