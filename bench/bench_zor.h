// The generated records of bench_common.h as a database of this package, for
// the benchmarks that drive zor itself: the field definitions and the values
// in Shift-JIS, added in record order through the physical index, committed
// once at the close.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_common.h"
#include "engine/isam/isam.h"
#include "platform/sjis/sjis.h"

namespace bench {

// UTF-8 to Shift-JIS; the generator's texts always convert.
inline std::string sjis(const std::string& utf8) {
  std::string s;
  if (!utf8_to_sjis(utf8, s)) std::abort();
  return s;
}

// The database `name` (a path without extension) with `records` generated
// records and no index: true when it was made and closed.
inline bool make_zor_db(const std::string& name, long records) {
  std::vector<std::string> defs;
  for (const char* d : kFieldDefs) defs.push_back(sjis(d));
  std::vector<const char*> p;
  for (const std::string& d : defs) p.push_back(d.c_str());
  p.push_back(nullptr);
  Db_Obj* db = icreate_db(name.c_str(), 0, p.data(), nullptr);
  if (!db) return false;
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  record_gen gen(kSeed);
  for (long i = 0; i < records; ++i) {
    std::vector<std::string> values;
    for (const std::string& v : gen.next(i)) values.push_back(sjis(v));
    std::vector<const char*> ptrs;
    for (const std::string& v : values) ptrs.push_back(v.c_str());
    if (iaddrec(db, phys, ptrs.data(), kFields) != 1) {
      iclose_db(db);
      return false;
    }
  }
  return iclose_db(db) == 1;
}

// Adds the index `index_utf8` over the generated field `field` (from 0) to
// the database `name`: true when it was made and closed.
inline bool add_zor_index(const std::string& name, const std::string& index_utf8, int field) {
  Db_Obj* db = iopen_db(name.c_str(), nullptr);
  if (!db) return false;
  std::string key = sjis(kFieldDefs[field]);
  const char* keys[] = {key.c_str(), nullptr};
  bool made = imkindex(db, sjis(index_utf8).c_str(), keys, nullptr, 0, nullptr) == 1;
  return iclose_db(db) == 1 && made;
}

}  // namespace bench
