// ISAM records: slots, holes and their keys, changing, reading, failures.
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


// ---------------------------------------------------------------- records

class Records : public IsamDir {
 protected:
  void SetUp() override {
    IsamDir::SetUp();
    fresh();
  }
  // A new, empty database (closing the one before).
  void fresh() {
    if (db_) {
      ASSERT_EQ(iclose_db(db_), 1);
    }
    db_ = create("rec", {"A", "B"});
    ASSERT_NE(db_, nullptr);
    phys_ = ihandle(db_, I_PHYSICAL);
    first_ = db_->first_rec;
  }
  void TearDown() override {
    if (I_valid(db_)) {
      EXPECT_EQ(isam_testing::check(db_), "");
    }
    IsamDir::TearDown();
  }
  static bool I_valid(Db_Obj* db) { return igetfldcount(db) >= 0; }
  // A record of exactly n stored bytes (two fields).
  int add_len(int n, Index_Obj* index = nullptr) {
    return add(db_, index, {std::string(n - 2, 'r'), ""});
  }
  // Puts the physical index on the record at addr.
  void go(std::int32_t addr) {
    ASSERT_EQ(ifindhead(db_, phys_), 1);
    while (phys_->phys_ptr != addr) ASSERT_EQ(ifindnext(db_, phys_), 1);
  }
  // The data file's bytes, with the appends the layer gathers written out.
  std::string data() {
    if (db_) {
      EXPECT_EQ(I_flush_appends(db_), 1);
    }
    return file("rec.db");
  }
  int word(std::int32_t at) {
    std::string d = data();
    return static_cast<std::int16_t>(static_cast<unsigned char>(d[at]) |
                                     (static_cast<unsigned char>(d[at + 1]) << 8));
  }
  Db_Obj* db_ = nullptr;
  Index_Obj* phys_ = nullptr;
  std::int32_t first_ = 0;
};

TEST_F(Records, SlotsAndTheByteImageOfTheDataFile) {
  ASSERT_EQ(add(db_, phys_, {"ab", "c"}), 1);
  EXPECT_EQ(phys_->phys_ptr, first_);
  ASSERT_EQ(add(db_, nullptr, {"", "xyz"}), 1);
  EXPECT_EQ(data(), std::string("\x04\x00\x02\x00" "A\0B\0" "\x05\x00" "ab\0c\0" "\x05\x00" "\0xyz\0", 22));
  char buf[64];
  char* fields[3];
  ASSERT_EQ(igetrec(db_, phys_, fields, buf, sizeof buf), 1);
  EXPECT_STREQ(fields[0], "ab");
  EXPECT_STREQ(fields[1], "c");
  EXPECT_EQ(fields[2], nullptr);
  int len = 0;
  EXPECT_EQ(igetreclen(db_, phys_, &len), 1);
  EXPECT_EQ(len, 5);
}

TEST_F(Records, AddressesAndHoleKeys) {
  ASSERT_EQ(add_len(10), 1);
  ASSERT_EQ(add_len(20), 1);
  ASSERT_EQ(add_len(30), 1);
  EXPECT_EQ(isam_testing::addresses(db_), (std::vector<std::int32_t>{first_, first_ + 12, first_ + 34}));
  go(first_ + 12);
  char buf[64];
  ASSERT_EQ(idelrec(db_, phys_, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), std::string(18, 'r')) << "the deleted record is handed back";
  EXPECT_EQ(phys_->phys_ptr, first_ + 34) << "the physical position moves on";
  EXPECT_EQ(word(first_ + 12), -20);
  EXPECT_EQ(isam_testing::hole_keys(db_),
            (isam_testing::HoleKeys{{first_ + 12, 20}}));
}

TEST_F(Records, ReuseOfTheLargestHole) {
  struct Case {
    int n;
    std::int32_t at;   // where the record goes (relative to first_)
    int length_word;   // its stored length
    isam_testing::HoleKeys holes;  // relative offsets
  } cases[] = {
      {19, 12, 20, {}},
      {20, 12, 20, {}},
      {17, 12, 17, {{12 + 19, 1}}},
      {21, 66, 21, {{12, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    fresh();
    ASSERT_EQ(add_len(10), 1);
    ASSERT_EQ(add_len(20), 1);
    ASSERT_EQ(add_len(30), 1);
    go(first_ + 12);
    ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
    std::string before = data();
    ASSERT_EQ(add_len(c.n, phys_), 1);
    EXPECT_EQ(phys_->phys_ptr, first_ + c.at);
    EXPECT_EQ(word(first_ + c.at), c.length_word);
    isam_testing::HoleKeys want;
    for (auto [off, size] : c.holes) want.push_back({first_ + off, size});
    EXPECT_EQ(isam_testing::hole_keys(db_), want);
    if (c.length_word == 20 && c.n == 19) {
      EXPECT_EQ(data().substr(first_ + 12 + 2 + 19, 1), before.substr(first_ + 12 + 2 + 19, 1))
          << "the unused byte keeps its old contents";
    }
  }
}

// Holes of 20, 40, 20 and 30 bytes apart from each other: a record that
// fits takes the front of the largest one (found as the last key of the
// index file in one lookup), and among holes of equal size the one with the
// highest offset. Files written here are shared with programs that choose
// room the same way, so the choice is kept as it is.
TEST_F(Records, RoomIsTheLargestHoleAmongSeveral) {
  const int lens[] = {20, 10, 40, 10, 20, 10, 30, 10};
  struct Case {
    int n;
    std::vector<int> deleted;  // which records' slots become holes
    int taken;                 // which of them the record goes into
  } cases[] = {
      {5, {0, 2, 4, 6}, 2},   // the 40, not the best-fitting 20
      {25, {0, 2, 4, 6}, 2},
      {5, {0, 4, 6}, 6},      // the 30
      {5, {0, 4}, 4},         // two of 20: the one further on
      {39, {0, 2, 4, 6}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    fresh();
    std::vector<std::int32_t> at;
    std::int32_t a = first_;
    for (int len : lens) {
      at.push_back(a);
      a += len + 2;
      ASSERT_EQ(add_len(len), 1);
    }
    for (int i : c.deleted) {
      go(at[static_cast<std::size_t>(i)]);
      ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
    }
    ASSERT_EQ(add_len(c.n, phys_), 1);
    EXPECT_EQ(phys_->phys_ptr, at[static_cast<std::size_t>(c.taken)]);
    isam_testing::HoleKeys want;
    for (int i : c.deleted) {
      const std::int32_t off = at[static_cast<std::size_t>(i)];
      const int len = lens[i];
      if (i != c.taken) want.push_back({off, len});
      else if (len > c.n + 2) want.push_back({off + c.n + 2, len - c.n - 2});
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(isam_testing::hole_keys(db_), want);
  }
}

TEST_F(Records, NeighbouringHolesMerge) {
  for (int n : {10, 20, 30, 40}) ASSERT_EQ(add_len(n), 1);
  go(first_);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 10
  go(first_ + 12);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 20, merges with the one before
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 32}}));
  EXPECT_EQ(word(first_), -32);
  go(first_ + 34 + 32);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 40
  go(first_ + 34);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 30, between two holes
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 32 + 30 + 40 + 4}}));
  EXPECT_EQ(ifindhead(db_, phys_), -3);
}

// A slot that is about to change is read through its page, which the
// write then finds in the cache: deleting a record, and adding one into a
// hole, each read the data file once for the slot, besides the journal's
// copy of the bytes replaced. (Reading the slot on its own and then its
// page for the write made it three reads.) The first change of a group
// also begins the journal and is not counted.
TEST_F(IsamDir, AChangedSlotIsReadOnceForItsChange) {
  ASSERT_EQ(isaminit(4096, 512), 1);  // the index file stays in the pool
  Db_Obj* db = create("pages", {"A", "B"});
  ASSERT_NE(db, nullptr);
  const char* by_a[] = {"A", nullptr};
  ASSERT_EQ(imkindex(db, "a", by_a, nullptr, 0, nullptr), 1);
  Index_Obj* a = ihandle(db, "a");
  auto key = [](int i) {
    char b[16];
    std::snprintf(b, sizeof b, "k%05d", i);
    return std::string(b);
  };
  const int count = 3000;  // slots of 128 bytes: 375 KiB, more than the read cache
  for (int i = 0; i < count; ++i) ASSERT_EQ(add(db, nullptr, {key(i) + std::string(118, 'a' + i % 26), ""}), 1);
  ASSERT_EQ(icommit_db(db), 1);
  const std::vector<std::int32_t> at = isam_testing::addresses(db);
  ASSERT_EQ(at.size(), static_cast<std::size_t>(count));
  std::vector<char> buf(256);
  int deleted = 0;
  for (int i = 5; i < count; i += 10) {
    if (at[i] % 4096 + 128 > 4096) continue;  // a slot on two pages
    std::string k = key(i) + std::string(118, 'a' + i % 26);
    const char* want[] = {k.c_str(), nullptr};
    ASSERT_EQ(ifindkey(db, a, want), 2);
    const long before = dos_counts().reads;
    ASSERT_EQ(idelrec(db, a, buf.data(), static_cast<int>(buf.size())), 1);
    if (deleted > 0) {
      EXPECT_LE(dos_counts().reads - before, 2) << "deleting " << key(i);
    }
    EXPECT_EQ(std::string(buf.data()), k);
    ++deleted;
  }
  ASSERT_EQ(icommit_db(db), 1);
  for (int i = 0; i < deleted; ++i) {
    const long before = dos_counts().reads;
    ASSERT_EQ(add(db, nullptr, {"n" + std::to_string(i) + std::string(90, 'z'), ""}), 1);
    if (i > 0) {
      EXPECT_LE(dos_counts().reads - before, 2) << "adding " << i << " into a hole";
    }
  }
  EXPECT_EQ(isam_testing::addresses(db).size(), static_cast<std::size_t>(count)) << "every new record took a hole";
  EXPECT_EQ(isam_testing::check(db), "");
  ASSERT_EQ(iclose_db(db), 1);
}

TEST_F(Records, HolesStayApartWhenTheMergeWouldPassTheLimit) {
  ASSERT_EQ(add_len(20000), 1);
  ASSERT_EQ(add_len(20000), 1);
  ASSERT_EQ(add_len(10), 1);
  go(first_);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  go(first_ + 20002);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  EXPECT_EQ(isam_testing::hole_keys(db_),
            (isam_testing::HoleKeys{{first_, 20000}, {first_ + 20002, 20000}}));
}

TEST_F(Records, ModifyInPlaceOrElsewhere) {
  struct Case {
    int from, to;
    int length_word;          // at the old address, when it stays
    bool moves;
    isam_testing::HoleKeys holes;  // relative to first_
  } cases[] = {
      {30, 29, 30, false, {}},
      {30, 28, 30, false, {}},
      {30, 20, 20, false, {{22, 8}}},
      {30, 40, -30, true, {{0, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    fresh();
    const char* f[] = {"A", nullptr};
    ASSERT_EQ(imkindex(db_, "a", f, nullptr, 0, nullptr), 1);
    Index_Obj* ix = ihandle(db_, "A");
    ASSERT_EQ(add(db_, ix, {std::string(c.from - 2, 'o'), ""}), 1);
    Rec old_rec{std::string(c.from - 2, 'o'), ""}, new_rec{std::string(c.to - 2, 'n'), ""};
    ASSERT_EQ(imodrec(db_, ix, ptrs(old_rec).data(), ptrs(new_rec).data(), static_cast<int>(new_rec.size())), 1);
    EXPECT_EQ(word(first_), c.length_word);
    EXPECT_EQ(phys_->phys_ptr, c.moves ? first_ + c.from + 2 : first_);
    isam_testing::HoleKeys want;
    for (auto [off, size] : c.holes) want.push_back({first_ + off, size});
    EXPECT_EQ(isam_testing::hole_keys(db_), want);
    std::vector<const char*> v{new_rec[0].c_str()};
    EXPECT_EQ(ifindkey(db_, ix, v.data()), 2);
  }
}

TEST_F(Records, ReadingIntoASmallBuffer) {
  ASSERT_EQ(add(db_, phys_, {std::string(9, 'a'), std::string(29, 'b')}), 1);  // 40 bytes
  char buf[16];
  char* fields[3] = {buf, buf, buf};
  ASSERT_EQ(igetrec(db_, phys_, fields, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf, 15), std::string(9, 'a') + '\0' + std::string(5, 'b'));
  EXPECT_STREQ(fields[0], "aaaaaaaaa");
  EXPECT_STREQ(fields[1], "bbbbb") << "the field that starts in the bytes read, cut there";
  EXPECT_EQ(fields[2], nullptr);
  char tiny[10];
  ASSERT_EQ(igetrec(db_, phys_, fields, tiny, sizeof tiny), 1);
  EXPECT_STREQ(fields[0], "aaaaaaaaa");
  EXPECT_EQ(fields[1], nullptr);
}

TEST_F(Records, RecordsLongerThanTheLimitAreRefusedWhole) {
  std::string before = data();
  EXPECT_EQ(add(db_, nullptr, {std::string(32766, 'x'), ""}), -1);
  EXPECT_EQ(isam_errno, I_ERR_RECORD_TOO_LONG);
  EXPECT_EQ(data(), before) << "nothing written";
  EXPECT_EQ(add(db_, phys_, {std::string(32765, 'x'), ""}), 1) << "exactly 32767 bytes";
  Rec old_rec{std::string(32765, 'x'), ""}, new_rec{std::string(32765, 'x'), "y"};
  EXPECT_EQ(imodrec(db_, phys_, ptrs(old_rec).data(), ptrs(new_rec).data(), static_cast<int>(new_rec.size())), -1);
  EXPECT_EQ(isam_errno, I_ERR_RECORD_TOO_LONG);
  EXPECT_STREQ(isammsg(I_ERR_RECORD_TOO_LONG), "ﾚｺｰﾄﾞ長の超過(32767ﾊﾞｲﾄまで)");
}

TEST_F(Records, AFailedWriteIsReportedAndLeavesTheFilesSound) {
  ASSERT_EQ(add_len(10), 1);
  ASSERT_EQ(add_len(20), 1);
  go(first_);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  ASSERT_EQ(icommit_db(db_), 1);
  std::string before = data();
  dos_fail_after(-1, 0);
  // Each change is held in memory or fails at once; whatever reaches for
  // the disk (at the latest the commit) fails and takes the group back.
  for (int n : {30, 8}) {  // an append, then a record into the hole
    int r = add_len(n);
    EXPECT_TRUE(r == 1 || (r == -1 && isam_errno == 7)) << n;
  }
  EXPECT_EQ(icommit_db(db_), -1);
  EXPECT_EQ(isam_errno, 7);
  dos_fail_after(-1, -1);
  EXPECT_EQ(data(), before);
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 10}}));
}

}  // namespace
