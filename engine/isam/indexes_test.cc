// ISAM indexes: key layout, making and removing, matching, finding, replacing the index file.
#include "engine/isam/isam.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam_fixture.h"
#include "engine/isam/internal.h"
#include "platform/dos/file.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;
using isam_testing::ptrs;
using namespace std::literals;
using isam_testing::Walks;


// ---------------------------------------------------------------- indexes

class Indexes : public Walks {};

// The keys of one index (without its number byte) with their items, sorted.
std::vector<std::pair<std::string, Item>> entries(Db_Obj* db, const Index_Obj* index) {
  std::vector<std::pair<std::string, Item>> out;
  for (const auto& [key, item] : isam_testing::keys_of(db->desc_tree))
    if (static_cast<unsigned char>(key[0]) == index->index_nbr) out.emplace_back(key.substr(1), item);
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(Indexes, KeyLayoutOfTwoFields) {
  const char* f[] = {"Town", "Name", nullptr};
  ASSERT_EQ(imkindex(db_, "both", f, nullptr, 0, nullptr), 1);
  ASSERT_EQ(add(db_, nullptr, {"x", "y"}), 1);
  Index_Obj* both = ihandle(db_, "BOTH");
  ASSERT_EQ(ifindhead(db_, both), 1);
  char key[16] = {};
  ASSERT_EQ(cbkey(both->tree, key, sizeof key), 1);
  int len = 0;
  ASSERT_EQ(cbkeylen(both->tree, &len), 1);
  EXPECT_EQ(std::string(key, len), std::string(1, static_cast<char>(both->index_nbr)) + "y\0x\0"s);
  Item item = 0;
  ASSERT_EQ(cbcurr(both->tree, &item), 1);
  EXPECT_EQ(item, db_->first_rec);
  char** desc = igetdesc(db_, both);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc[0], "Town");
  EXPECT_STREQ(desc[1], "Name");
  EXPECT_EQ(desc[2], nullptr);
}

TEST_F(Indexes, MakingAndRemoving) {
  const char* f[] = {"name", nullptr};
  EXPECT_EQ(imkindex(db_, "TOWN", f, nullptr, 0, nullptr), -1);
  EXPECT_EQ(isam_errno, 17);
  const char* bad[] = {"Street", nullptr};
  EXPECT_EQ(imkindex(db_, "street", bad, nullptr, 0, nullptr), -1);
  EXPECT_EQ(isam_errno, 18);
  EXPECT_EQ(irmindex(db_, "nothing", nullptr, 0), -1);
  EXPECT_EQ(isam_errno, 8);
  EXPECT_EQ(irmindex(db_, I_PHYSICAL, nullptr, 0), -1);
  EXPECT_EQ(isam_errno, 6);

  for (const char* n : {"c", "a", "b"}) ASSERT_EQ(add(db_, nullptr, {n, "t"}), 1);
  static std::vector<std::int32_t> counts;
  counts.clear();
  iprogress([](std::int32_t n) { counts.push_back(n); });
  char buf[64];
  ASSERT_EQ(imkindex(db_, "again", f, buf, sizeof buf, nullptr), 1);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 3}));
  Index_Obj* again = ihandle(db_, "again");
  EXPECT_EQ(again->position_status, 1) << "a new index stands on its first record";
  EXPECT_EQ(name_at(again), "a");
  counts.clear();
  ASSERT_EQ(irmindex(db_, "AGAIN", buf, sizeof buf), 1);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{1, 2, 3}));
  iprogress(nullptr);
  EXPECT_EQ(ihandle(db_, "again"), nullptr);

  // Indexes come back after closing and opening, with their numbers.
  int town_nbr = town_->index_nbr, name_nbr = name_->index_nbr;
  ASSERT_EQ(iclose_db(db_), 1);
  db_ = iopen_db("walk", nullptr);
  ASSERT_NE(db_, nullptr);
  EXPECT_EQ(isam_errno, 0);
  char** names = igetindexnames(db_);
  ASSERT_NE(names, nullptr);
  // In the reverse order of the descriptor keys ("Name" < "Physical Index" < "Town").
  EXPECT_STREQ(names[0], "Town");
  EXPECT_STREQ(names[1], I_PHYSICAL);
  EXPECT_STREQ(names[2], "Name");
  EXPECT_EQ(names[3], nullptr);
  EXPECT_EQ(ihandle(db_, "town")->index_nbr, town_nbr);
  EXPECT_EQ(ihandle(db_, "name")->index_nbr, name_nbr);
  town_ = ihandle(db_, "town");
  name_ = ihandle(db_, "name");
  phys_ = ihandle(db_, I_PHYSICAL);
}

TEST_F(Indexes, MatchingTheKeyAtTheCursor) {
  const char* f[] = {"Name", "Town", nullptr};
  ASSERT_EQ(imkindex(db_, "both", f, nullptr, 0, nullptr), 1);
  ASSERT_EQ(add(db_, nullptr, {"xyz", "ABC"}), 1);
  Index_Obj* both = ihandle(db_, "both");
  EXPECT_EQ(imatchkey(db_, both, std::vector<const char*>{"XYZ", "abc"}.data()), -1);
  EXPECT_EQ(isam_errno, 4) << "no key at the cursor yet";
  ASSERT_EQ(ifindhead(db_, both), 1);
  struct Case {
    const char* a;
    const char* b;
    int match, partial;
  } cases[] = {
      {"XYZ", "abc", 1, 1}, {"", "ab", 0, 1}, {"xy", "b", 0, 0}, {"xyz", "", 0, 1}, {"xyzz", "abc", 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<const char*> v{c.a, c.b};
    EXPECT_EQ(imatchkey(db_, both, v.data()), c.match) << c.a << "," << c.b;
    EXPECT_EQ(ipartialmatch(db_, both, v.data()), c.partial) << c.a << "," << c.b;
  }
  EXPECT_EQ(imatchkey(db_, phys_, std::vector<const char*>{"xyz", "abc"}.data()), -1);
  EXPECT_EQ(isam_errno, 9);
}

TEST_F(Indexes, FindingByRecord) {
  ASSERT_EQ(add(db_, nullptr, {"sato", "nagoya"}), 1);
  ASSERT_EQ(add(db_, nullptr, {"ueda", "nagoya"}), 1);
  ASSERT_EQ(add(db_, nullptr, {"kudo", "nagoya"}), 1);
  char buf[64];
  Rec by_key{"", "Nagoya"};
  std::vector<const char*> r = ptrs(by_key);
  r[0] = I_NOKEY;
  EXPECT_EQ(ifindrec(db_, town_, r.data(), buf, sizeof buf), 2);
  EXPECT_EQ(name_at(town_), "sato");
  Rec exact{"KUDO", "nagoya"};
  EXPECT_EQ(ifindrec(db_, town_, ptrs(exact).data(), buf, sizeof buf), 2);
  EXPECT_EQ(name_at(town_), "kudo");
  EXPECT_EQ(std::string(buf, 11), std::string("kudo\0nagoya", 11));
  Rec missing{"mita", "nagoya"};
  EXPECT_EQ(ifindrec(db_, town_, ptrs(missing).data(), buf, sizeof buf), 3);
  EXPECT_EQ(ifindrec(db_, phys_, ptrs(missing).data(), buf, sizeof buf), -1);
  EXPECT_EQ(isam_errno, 6);
  Rec flagged{"x", "y"};
  std::vector<const char*> fl = ptrs(flagged);
  fl[1] = I_NOKEY;
  EXPECT_EQ(add(db_, nullptr, {"k", "l"}), 1);
  EXPECT_EQ(ifindrec(db_, town_, fl.data(), buf, sizeof buf), -1);
  EXPECT_EQ(isam_errno, 23);
}

TEST_F(Indexes, KeysThatCannotBeBuiltRefuseTheRecordWhole) {
  std::string before = file("walk.db");
  EXPECT_EQ(add(db_, nullptr, {std::string(600, 'k'), "t"}), -1);
  EXPECT_EQ(isam_errno, 11);
  EXPECT_EQ(add(db_, nullptr, {std::string(490, 'k'), "t"}), -1) << "above what the B-tree takes";
  EXPECT_EQ(isam_errno, 11);
  EXPECT_EQ(file("walk.db"), before);
}

TEST_F(Indexes, ReplacingTheIndexFile) {
  ASSERT_EQ(add(db_, nullptr, {"a", "b"}), 1);
  ASSERT_EQ(add(db_, nullptr, {"c", "d"}), 1);
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  EXPECT_EQ(inew_index_file(db_, 0, 0, nullptr), -1);
  EXPECT_EQ(isam_errno, 21);
  EXPECT_EQ(db_->index_count, 1) << "left with the physical index only";
  phys_ = ihandle(db_, I_PHYSICAL);
  ASSERT_NE(phys_, nullptr);
  ASSERT_EQ(inew_index_file(db_, 1024, 1, nullptr), -1);
  EXPECT_EQ(isam_errno, 20) << "blocks larger than the pool's buffers";
  ASSERT_EQ(inew_index_file(db_, 0, 1, nullptr), 1);
  phys_ = ihandle(db_, I_PHYSICAL);
  EXPECT_EQ(db_->index_count, 1);
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{db_->first_rec, 4}}))
      << "the holes of the data file are known again";
  make_indexes();
}

// An index built over a data file of over a megabyte, with holes and records
// both short and long, holds the keys that adding the records gave the index
// made before them, and every record reads back whole through it.
TEST_F(Indexes, ABuiltIndexMatchesOneKeptWhileAdding) {
  ASSERT_EQ(irmindex(db_, "Town", nullptr, 0), 1);  // Town holds long values, unindexed
  std::map<std::string, std::size_t> town_len;
  auto put = [&](const std::string& name, int i) {
    std::size_t n = i % 7 == 0 ? 20000 + i : 10 + (i * 131) % 3000;
    town_len[name] = n;
    return add(db_, nullptr, {name, std::string(n, static_cast<char>('a' + i % 26))});
  };
  char name[16];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(name, sizeof name, "n%03d", i * 37 % 300);
    ASSERT_EQ(put(name, i), 1);
  }
  // Every fifth record goes, then new ones take the holes (whole or in part).
  int k = 0;
  for (int r = ifindhead(db_, phys_); r == 1; ++k) {
    if (k % 5) {
      r = ifindnext(db_, phys_);
      continue;
    }
    char buf[32];
    char* f[3];
    ASSERT_EQ(igetrec(db_, phys_, f, buf, sizeof buf), 1);
    town_len.erase(f[0]);
    ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
    r = phys_->position_status;
  }
  for (int i = 0; i < 40; ++i) {
    std::snprintf(name, sizeof name, "m%03d", i);
    ASSERT_EQ(put(name, i * 3 + 1), 1);
  }
  ASSERT_GT(file("walk.db").size(), 1024u * 1024);
  ASSERT_FALSE(isam_testing::hole_keys(db_).empty());

  const char* by_name[] = {"Name", nullptr};
  ASSERT_EQ(imkindex(db_, "again", by_name, nullptr, 0, nullptr), 1);
  EXPECT_EQ(phys_->position_status, -3) << "the build walked the physical index to its end";
  Index_Obj* again = ihandle(db_, "again");
  // The same in batches of about 20 keys: each batch goes in among the
  // keys of the ones before.
  std::size_t batch = I_build_batch_bytes;
  I_build_batch_bytes = 20 * (sizeof(Key_Pair) + I_SORT_BYTES_PER_PAIR + 6);  // keys of 6 bytes
  int in_batches = imkindex(db_, "batches", by_name, nullptr, 0, nullptr);
  I_build_batch_bytes = batch;
  ASSERT_EQ(in_batches, 1);
  auto built = entries(db_, again);
  EXPECT_EQ(built.size(), town_len.size());
  EXPECT_EQ(built, entries(db_, name_));
  EXPECT_EQ(entries(db_, ihandle(db_, "batches")), built);

  std::vector<char> buf(I_MAX_RECLEN + 1);
  char* f[3];
  std::size_t seen = 0;
  for (int r = ifindhead(db_, again); r == 1; r = ifindnext(db_, again), ++seen) {
    ASSERT_EQ(igetrec(db_, again, f, buf.data(), static_cast<int>(buf.size())), 1);
    ASSERT_TRUE(town_len.count(f[0])) << f[0];
    EXPECT_EQ(std::strlen(f[1]), town_len[f[0]]) << f[0];
  }
  EXPECT_EQ(seen, town_len.size());
  EXPECT_EQ(isam_testing::check(db_), "");
}

// A build gathers its keys in chunks that grow from a page to a megabyte:
// keys of many chunks (about 100 KB of them, in one batch and in batches
// of about 20 KB that each start a chunk of the size reached), every key's
// bytes as the index kept while adding has them.
TEST_F(Indexes, AnIndexOverKeysOfManyChunksMatchesOneKeptWhileAdding) {
  for (int i = 0; i < 3000; ++i) {
    std::string name = std::to_string(i * 7919 % 3000) + std::string(1 + i * 37 % 60, static_cast<char>('a' + i % 26));
    ASSERT_EQ(add(db_, nullptr, {name, "t"}), 1);
  }
  const char* by_name[] = {"Name", nullptr};
  ASSERT_EQ(imkindex(db_, "whole", by_name, nullptr, 0, nullptr), 1);
  std::size_t batch = I_build_batch_bytes;
  I_build_batch_bytes = 20000;
  int in_batches = imkindex(db_, "batches", by_name, nullptr, 0, nullptr);
  I_build_batch_bytes = batch;
  ASSERT_EQ(in_batches, 1);
  auto kept = entries(db_, name_);
  EXPECT_EQ(kept.size(), 3000u);
  EXPECT_EQ(entries(db_, ihandle(db_, "whole")), kept);
  EXPECT_EQ(entries(db_, ihandle(db_, "batches")), kept);
}

// The build's sort against a plain sort by the order, on keys that share
// their first 16 bytes or differ only there, in length around 17 bytes, in
// the case of letters, and in bytes next to the letters ('[' and '`').
TEST(IndexSort, AgreesWithSortingByTheOrder) {
  std::mt19937 rng(11);
  const std::string alphabet = std::string("aAzZ[`0", 7) + std::string(1, '\0') + "\x82\xA0";
  std::vector<std::string> keys;
  for (int i = 0; i < 3000; ++i) {
    std::string k = "\x05";
    if (rng() % 2) k += "SharedPrefix0123";  // 16 bytes after the prefix byte
    int len = static_cast<int>(rng() % 20);
    for (int j = 0; j < len; ++j) k += alphabet[rng() % alphabet.size()];
    keys.push_back(k);
  }
  for (Cmp_Fn cmp : {cbkeycmp, pure_cbkeycmp, rev_alpha}) {
    std::vector<Key_Pair> got, want;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // Each Item once, so that the order of the pairs is unique.
      Item item = static_cast<Item>((i * 7919) % keys.size()) - 100;
      got.push_back({keys[i].data(), static_cast<int>(keys[i].size()), item});
    }
    want = got;
    std::sort(want.begin(), want.end(), [cmp](const Key_Pair& a, const Key_Pair& b) {
      int r = cmp(a.key, a.len, b.key, b.len);
      return r != 0 ? r < 0 : a.item < b.item;
    });
    I_sort_pairs(cmp, got);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(std::string(got[i].key, got[i].len), std::string(want[i].key, want[i].len)) << i;
      ASSERT_EQ(got[i].item, want[i].item) << i;
    }
  }
}

TEST_F(Indexes, NumbersSkipTheFoldedLettersAndStopBeforeTheFreeSpacePrefixes) {
  const char* f[] = {"Name", nullptr};
  std::set<int> numbers;
  for (int i = 0;; ++i) {
    std::string name = "i" + std::to_string(i);
    if (imkindex(db_, name.c_str(), f, nullptr, 0, nullptr) != 1) break;
    numbers.insert(ihandle(db_, name.c_str())->index_nbr);
  }
  EXPECT_EQ(isam_errno, 13);
  numbers.insert(town_->index_nbr);
  numbers.insert(name_->index_nbr);
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 253);
  EXPECT_EQ(numbers.size(), 253u - 27u);
  for (int n = 0x60; n <= 0x7A; ++n) EXPECT_EQ(numbers.count(n), 0u) << n;
  ASSERT_EQ(add(db_, nullptr, {"x", "y"}), 1);
}

}  // namespace
