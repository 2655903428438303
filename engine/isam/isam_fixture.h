// Test helpers for the ISAM tests: a temporary drive C: with the current
// directory C:\WORK, records as string vectors, and views of the files.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/dos/path.h"
#include "platform/dos/scratch.h"

namespace isam_testing {

using namespace std::literals;
using Rec = std::vector<std::string>;
using HoleKeys = std::vector<std::pair<std::int32_t, int>>;  // (offset, size)

inline std::vector<const char*> ptrs(const Rec& r) {
  std::vector<const char*> p;
  for (const std::string& s : r) p.push_back(s.c_str());
  p.push_back(nullptr);
  return p;
}

// Every key of a B-tree file from the start, through the handle t; the
// cursor of t is put back afterwards.
inline std::vector<std::pair<std::string, Item>> keys_of(Tree_Obj* t) {
  std::vector<std::pair<std::string, Item>> out;
  Tree_Cursor saved{}, start{-2, -1, -1};
  cbgetcursor(t, &saved);
  cbsetcursor(t, &start);
  Item item = 0;
  while (cbnext(t, &item) == 1) {
    int len = 0;
    cbkeylen(t, &len);
    std::string k(len + 1, '\0');
    cbkey(t, k.data(), len + 1);
    k.resize(len);
    out.emplace_back(k, item);
  }
  cbsetcursor(t, &saved);
  return out;
}

inline std::vector<std::pair<std::string, Item>> file_keys(const char* dos_name) {
  char full[I_NAME_BUF];
  Tree_Obj* t = cbopen(abs_filename(dos_name, full, sizeof full), nullptr);
  if (!t) return {};
  auto keys = keys_of(t);
  cbclose(t);
  return keys;
}

// The holes by their offset keys; a pair (-1, -1) is added when the size
// keys do not say the same.
inline HoleKeys hole_keys(Db_Obj* db) {
  HoleKeys by_offset, by_size;
  for (const auto& [k, item] : keys_of(db->hole_tree)) {
    unsigned char p = static_cast<unsigned char>(k[0]);
    auto be = [&](int from, int n) {
      std::uint32_t v = 0;
      for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(k[from + i]);
      return v;
    };
    if (p == 0xFE) by_offset.push_back({static_cast<std::int32_t>(be(1, 4)), item});
    if (p == 0xFF) by_size.push_back({item, static_cast<int>(be(1, 2))});
  }
  std::sort(by_size.begin(), by_size.end());
  if (by_size != by_offset) by_offset.push_back({-1, -1});
  return by_offset;
}

inline std::vector<std::int32_t> addresses(Db_Obj* db) {
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  std::vector<std::int32_t> out;
  for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys)) out.push_back(phys->phys_ptr);
  return out;
}

// "" when the integrity checker finds the database sound, else its report.
inline std::string check(Db_Obj* db) {
  Isam_Report r = icheck_db(db);
  return r.status == Isam_Report::sound ? "" : r.text();
}

class IsamDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    for (const char* d : {"/WORK", "/DATA", "/A"}) ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
    setenv("ZOR_DRIVE_C", root_.c_str(), 1);
    setenv("ZOR_DRIVE_A", (root_ + "/A").c_str(), 1);
    ASSERT_EQ(chdir((root_ + "/WORK").c_str()), 0);
  }
  void TearDown() override {
    isamexit();
    isam_set_dialect(Isam_Dialect::zor);
    dos_fail_after(-1, -1);
    iprogress(nullptr);
    ASSERT_EQ(chdir("/"), 0);
    unsetenv("ZOR_DRIVE_C");
    unsetenv("ZOR_DRIVE_A");
  }
  Db_Obj* create(const char* name, const std::vector<std::string>& fields) {
    return icreate_db(name, 0, ptrs(fields).data(), nullptr);
  }
  static int add(Db_Obj* db, Index_Obj* index, const Rec& r) { return iaddrec(db, index, ptrs(r).data(), static_cast<int>(r.size())); }
  // Whole host files by DOS name.
  static std::string file(const char* dos_name) {
    std::ifstream in(dos_host_path(dos_name), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void put_file(const char* dos_name, const std::string& bytes) {
    std::ofstream(dos_host_path(dos_name), std::ios::binary | std::ios::trunc) << bytes;
  }
  scratch_dir scratch_{"isam"};
  std::string root_;
};

// A database "walk" with the fields Name and Town and the indexes "Town"
// and "Name"; checked by the integrity checker after each test.
class Walks : public IsamDir {
 protected:
  void SetUp() override {
    IsamDir::SetUp();
    db_ = create("walk", {"Name", "Town"});
    ASSERT_NE(db_, nullptr);
    phys_ = ihandle(db_, I_PHYSICAL);
    make_indexes();
  }
  // The indexes "Town" and "Name" (field names given in other cases).
  void make_indexes() {
    const char* by_town[] = {"town", nullptr};
    const char* by_name[] = {"NAME", nullptr};
    ASSERT_EQ(imkindex(db_, "Town", by_town, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db_, "Name", by_name, nullptr, 0, nullptr), 1);
    town_ = ihandle(db_, "town");
    name_ = ihandle(db_, "name");
  }
  void TearDown() override {
    EXPECT_EQ(isam_testing::check(db_), "");
    IsamDir::TearDown();
  }
  std::string name_at(Index_Obj* index) {
    char buf[256];
    char* f[3];
    return igetrec(db_, index, f, buf, sizeof buf) == 1 ? std::string(f[0]) : "?";
  }
  Db_Obj* db_ = nullptr;
  Index_Obj *phys_ = nullptr, *town_ = nullptr, *name_ = nullptr;
};

}  // namespace isam_testing
