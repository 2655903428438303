// The data file's read cache and gathered appends: every read sees every
// write made before it, whatever was cached or still gathered.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/internal.h"
#include "engine/isam/isam_fixture.h"
#include "platform/dos/file.h"

namespace {

using isam_testing::ptrs;
using isam_testing::Rec;

class DataCache : public ::testing::Test {
 protected:
  void SetUp() override {
    dos_memfs(true);
    ASSERT_EQ(isaminit(8, 512), 1);
    const char* fields[] = {"K", "V", nullptr};
    db_ = icreate_db("C:\\C\\D", 0, fields, nullptr);
    ASSERT_NE(db_, nullptr);
    const char* by_k[] = {"K", nullptr};
    ASSERT_EQ(imkindex(db_, "k", by_k, nullptr, 0, nullptr), 1);
    key_ = ihandle(db_, "k");
  }
  void TearDown() override {
    isamexit();
    dos_memfs(false);
  }
  static std::string name(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "r%d", 10000 + i);
    return b;
  }
  // Every record read back by a walk in file order and by one in key order.
  void expect_model(const char* why) {
    std::vector<char*> f(3);
    std::vector<char> buf(4096);
    std::map<std::string, std::string> seen;
    Index_Obj* phys = ihandle(db_, I_PHYSICAL);
    for (int r = ifindhead(db_, phys); r == 1; r = ifindnext(db_, phys)) {
      ASSERT_EQ(igetrec(db_, phys, f.data(), buf.data(), 4096), 1) << why;
      seen[f[0]] = f[1];
    }
    EXPECT_EQ(seen, model_) << why << " (file order)";
    seen.clear();
    for (int r = ifindhead(db_, key_); r == 1; r = ifindnext(db_, key_)) {
      ASSERT_EQ(igetrec(db_, key_, f.data(), buf.data(), 4096), 1) << why;
      seen[f[0]] = f[1];
    }
    EXPECT_EQ(seen, model_) << why << " (key order)";
  }
  void put(int i, const std::string& v) {
    std::string k = name(i);
    const char* want[] = {k.c_str(), nullptr};
    Rec r{k, v};
    if (model_.count(k)) {
      ASSERT_EQ(ifindkey(db_, key_, want), 2);
      Rec old{k, model_[k]};
      ASSERT_EQ(imodrec(db_, key_, ptrs(old).data(), ptrs(r).data(), 2), 1);
    } else {
      ASSERT_EQ(iaddrec(db_, nullptr, ptrs(r).data(), 2), 1);
    }
    model_[k] = v;
  }
  void drop(int i) {
    std::string k = name(i);
    const char* want[] = {k.c_str(), nullptr};
    ASSERT_EQ(ifindkey(db_, key_, want), 2);
    std::vector<char> buf(4096);
    ASSERT_EQ(idelrec(db_, key_, buf.data(), 4096), 1);
    model_.erase(k);
  }
  Db_Obj* db_ = nullptr;
  Index_Obj* key_ = nullptr;
  std::map<std::string, std::string> model_;
};

TEST_F(DataCache, ReadsSeeEveryWrite) {
  // Appends still gathered are read back before they reach the file.
  for (int i = 0; i < 400; ++i) put(i, std::string(10 + i % 90, 'a' + i % 26));
  expect_model("after the appends");
  // Changes in place, longer ones elsewhere, deletions whose holes are
  // then reused: all over pages the walks above have cached.
  for (int i = 0; i < 400; i += 3) put(i, std::string(5 + i % 7, 'x'));
  for (int i = 1; i < 400; i += 7) put(i, std::string(150 + i % 50, 'y'));
  for (int i = 2; i < 400; i += 5) drop(i);
  for (int i = 400; i < 460; ++i) put(i, std::string(8, 'z'));
  expect_model("after changes over cached pages");
  ASSERT_EQ(icommit_db(db_), 1);
  EXPECT_EQ(isam_testing::check(db_), "");
  // The same bytes on the file as a new program reads them.
  isamexit();
  ASSERT_EQ(isaminit(8, 512), 1);
  db_ = iopen_db("C:\\C\\D", nullptr);
  ASSERT_NE(db_, nullptr);
  key_ = ihandle(db_, "k");
  expect_model("after reopening");
}

TEST_F(DataCache, ARolledBackGroupLeavesNothingCachedOrGathered) {
  for (int i = 0; i < 100; ++i) put(i, "committed");
  ASSERT_EQ(icommit_db(db_), 1);
  expect_model("committed");  // the pages are cached now
  const auto committed = model_;
  for (int i = 0; i < 100; i += 2) put(i, "changed, then rolled back");
  for (int i = 100; i < 150; ++i) put(i, "gathered, then rolled back");
  dos_fail_io_after(0, true);  // the commit's first write fails
  EXPECT_EQ(icommit_db(db_), -1);
  EXPECT_EQ(isam_errno, I_ERR_IO);
  dos_fail_io_after(-1, false);
  model_ = committed;
  expect_model("after the roll-back");
}

// A walk in index order over keys that many records share goes up the file
// in uneven strides, now and then landing on the page of the read before or
// the next one. Such a chance neighbour must not make the cache load pages
// (and runs of pages) the walk then jumps over: the walk reads about the
// file once, not several times.
TEST_F(DataCache, AnIndexWalkOverSharedKeysReadsTheFileAboutOnce) {
  const char* fields[] = {"G", "V", nullptr};
  Db_Obj* db = icreate_db("C:\\C\\W", 0, fields, nullptr);
  ASSERT_NE(db, nullptr);
  const char* by_g[] = {"G", nullptr};
  ASSERT_EQ(imkindex(db, "g", by_g, nullptr, 0, nullptr), 1);
  Index_Obj* g = ihandle(db, "g");
  unsigned seed = 12345;
  const int count = 3000;
  std::map<std::string, int> per_group;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::string group(1, static_cast<char>('a' + (seed >> 16) % 6));
    Rec r{group, std::string(700 + (seed >> 8) % 600, static_cast<char>('A' + i % 26))};
    ASSERT_EQ(iaddrec(db, nullptr, ptrs(r).data(), 2), 1);
    per_group[group]++;
  }
  ASSERT_EQ(icommit_db(db), 1);
  const long long file = I_data_end(db);
  std::vector<char*> f(3);
  std::vector<char> buf(4096);
  std::map<std::string, int> seen;
  const long long before = dos_counts().read_bytes;
  for (int r = ifindhead(db, g); r == 1; r = ifindnext(db, g)) {
    ASSERT_EQ(igetrec(db, g, f.data(), buf.data(), 4096), 1);
    seen[f[0]]++;
  }
  const long long read = dos_counts().read_bytes - before;
  EXPECT_EQ(seen, per_group) << "every record once, under its own key";
  EXPECT_LT(read, 2 * file) << "read " << read << " bytes of a " << file << "-byte data file";
  EXPECT_EQ(iclose_db(db), 1);
}

// A walk in file order reads the data file once, in large pieces. What it
// leaves behind must not make the reads after it, a walk in an order that
// has nothing to do with the file's, load pages for every record (reading
// the file many times over).
TEST_F(DataCache, AWalkInFileOrderLeavesNoRunForTheReadsAfterIt) {
  const int count = 3000;
  // About 3 MB: more than the cache holds.
  for (int i = 0; i < count; ++i) put(i * 7919 % count, std::string(700 + i * 37 % 600, 'a' + i % 26));
  ASSERT_EQ(icommit_db(db_), 1);
  const long long file = I_data_end(db_);
  const long long before = dos_counts().read_bytes;
  expect_model("walks after a walk in file order");
  const long long read = dos_counts().read_bytes - before;
  EXPECT_LT(read, 3 * file) << "read " << read << " bytes of a " << file << "-byte data file";
}

// Every record the walk in file order reads is the record as it is at that
// moment, at its current length, while the walk's own record and records
// ahead of it are changed, shortened in place and deleted through another
// index, over pages with changes held back; and after the group is rolled
// back, as committed.
TEST_F(DataCache, AWalkInterleavedWithWritesReadsEveryRecordAsItIsNow) {
  const int count = 600;
  for (int i = 0; i < count; ++i) put(i, std::string(60 + i % 120, 'a' + i % 26));
  ASSERT_EQ(icommit_db(db_), 1);
  const auto committed = model_;
  // Changes held back all over the file before the walk: the pages the
  // walk then loads from the file in runs hold their old bytes.
  for (int i = 5; i < count; i += 97) put(i, std::string(model_[name(i)].size(), 'P'));
  Index_Obj* phys = ihandle(db_, I_PHYSICAL);
  std::vector<char*> f(3);
  std::vector<char> buf(4096);
  auto expect_current = [&](const std::map<std::string, std::string>& model, const char* why) {
    ASSERT_EQ(igetrec(db_, phys, f.data(), buf.data(), 4096), 1) << why;
    ASSERT_TRUE(model.count(f[0])) << why << ": " << f[0];
    EXPECT_EQ(f[1], model.at(f[0])) << why << ": " << f[0];
    int len = 0;
    ASSERT_EQ(igetreclen(db_, phys, &len), 1) << why;
    int packed = static_cast<int>(std::string(f[0]).size() + model.at(f[0]).size()) + 2;
    EXPECT_GE(len - packed, 0) << why << ": " << f[0];
    EXPECT_LE(len - packed, 2) << why << ": " << f[0] << " read at a length it no longer has";
  };
  int step = 0;
  for (int r = ifindhead(db_, phys); r == 1; r = ifindnext(db_, phys), ++step) {
    expect_current(model_, "before the changes");
    int i = std::stoi(std::string(f[0]).substr(1)) - 10000;
    if (step % 3 == 0) {  // the walk's own record, shorter in place
      put(i, std::string(1 + step % 5, 's'));
      expect_current(model_, "after shortening it");
    }
    if (step % 4 == 1 && model_.count(name(i + 7)))  // a record ahead, the same length
      put(i + 7, std::string(model_[name(i + 7)].size(), 'C'));
    if (step % 11 == 5 && model_.count(name(i + 13))) {  // one ahead deleted
      drop(i + 13);
      if (phys->position_status != 1) break;
      expect_current(model_, "after a deletion ahead");
    }
  }
  expect_model("after the walk");
  ASSERT_EQ(irollback_db(db_), 1);
  model_ = committed;
  for (int r = ifindhead(db_, phys); r == 1; r = ifindnext(db_, phys)) expect_current(model_, "rolled back");
  expect_model("after the roll-back");
}

// A lookup that asks for a record's length and then for the record (as
// the filter does) reads the data file once; a change made in between is
// what the record read then shows.
TEST_F(DataCache, ALengthThenTheRecordIsOneReadAndSeesAChangeBetween) {
  const int count = 3000;  // about 3 MB, more than the cache holds
  for (int i = 0; i < count; ++i) put(i, std::string(700 + i * 37 % 300, 'a' + i % 26));
  ASSERT_EQ(icommit_db(db_), 1);
  std::vector<char*> f(3);
  std::vector<char> buf(4096);
  for (int n = 0; n < 200; ++n) {
    int i = n * 7919 % count;
    std::string k = name(i);
    const char* want[] = {k.c_str(), nullptr};
    ASSERT_EQ(ifindkey(db_, key_, want), 2);
    const long before = dos_counts().reads;
    int len = 0;
    ASSERT_EQ(igetreclen(db_, key_, &len), 1);
    ASSERT_EQ(igetrec(db_, key_, f.data(), buf.data(), 4096), 1);
    EXPECT_EQ(dos_counts().reads - before, 1) << k;
    EXPECT_EQ(f[1], model_[k]) << k;
    EXPECT_EQ(len, static_cast<int>(k.size() + model_[k].size() + 2)) << k;
    if (n % 3) continue;
    ASSERT_EQ(igetreclen(db_, key_, &len), 1);
    put(i, std::string(5 + n % 9, 'z'));  // shorter, in place
    ASSERT_EQ(ifindkey(db_, key_, want), 2);
    ASSERT_EQ(igetreclen(db_, key_, &len), 1);
    ASSERT_EQ(igetrec(db_, key_, f.data(), buf.data(), 4096), 1);
    EXPECT_EQ(f[1], model_[k]) << k << " after the change";
    EXPECT_LE(len - static_cast<int>(k.size() + model_[k].size() + 2), 2) << k << " after the change";
  }
  expect_model("after the lookups");
}

// A slot address before the start of the file (a damaged index can give
// one) loads no page: the page number would be negative, and so would the
// slot of the cache it names. The read that follows reports the address.
TEST_F(DataCache, PagesBeforeTheFileAreNeverLoaded) {
  put(0, "a record");
  for (std::int32_t at : {-1, -11 * 4096, -98, INT32_MIN + 1}) {
    EXPECT_EQ(I_load_pages(db_, at, 2), 1) << at;
    std::vector<char> bytes;
    std::vector<char*> fields;
    EXPECT_EQ(I_load(db_, at, bytes, fields), -1) << at;
  }
  expect_model("after the bad addresses");
}

}  // namespace
