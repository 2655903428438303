// Records looked at in place: ipeekrec and the read-only walk ivisitrecs,
// against what the steps and igetrec give on the same database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/isam/isam_fixture.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;
using namespace std::literals;

// Keeps the bytes of every record shown; stops on the one whose first
// value is stop_at.
struct Seen {
  std::vector<std::string> records;
  std::string stop_at;
};
bool keep(void* ctx, const char* bytes, int len) {
  auto* seen = static_cast<Seen*>(ctx);
  seen->records.emplace_back(bytes, static_cast<std::size_t>(len));
  return seen->records.back().c_str() == seen->stop_at;
}

class Visit : public IsamDir {
 protected:
  void SetUp() override {
    IsamDir::SetUp();
    isam_sync(false);  // what is on stable storage is not the question here
    ASSERT_EQ(isaminit(16, 512), 1);
    db_ = create("visit", {"Name", "Memo"});
    ASSERT_NE(db_, nullptr);
    const char* by_name[] = {"Name", nullptr};
    ASSERT_EQ(imkindex(db_, "name", by_name, nullptr, 0, nullptr), 1);
    phys_ = ihandle(db_, I_PHYSICAL);
    name_ = ihandle(db_, "name");
  }
  void TearDown() override {
    EXPECT_EQ(isam_testing::check(db_), "");
    IsamDir::TearDown();
    isam_sync(true);
  }
  static std::string name(int i) { return "r" + std::to_string(1000 + i); }
  // Memos from a few bytes to longer than the read cache's pages, the front
  // read and the walk's 64 KiB pieces put together, so that records lie
  // across every kind of boundary.
  static std::string memo(int i) {
    static const int sizes[] = {3, 700, 1100, 4200, 9000, 30000, 15, 2047};
    return std::string(static_cast<std::size_t>(sizes[i % 8]), static_cast<char>('a' + i % 26)) + "\n";
  }
  // Puts index "name" on record i.
  int find(int i) {
    std::string key = name(i);
    const char* values[] = {key.c_str(), nullptr};
    return ifindkey(db_, name_, values);
  }
  void fill(int n) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(add(db_, nullptr, {name(i), memo(i)}), 1);
  }
  // The records from the current one on, as the steps and igetrec read
  // them: each record's stored bytes (its length from igetreclen).
  std::vector<std::string> stepped(Index_Obj* index, int direction) {
    std::vector<std::string> out;
    std::vector<char> buf(40000);
    char* f[3];
    for (;;) {
      int r = direction > 0 ? ifindnext(db_, index) : ifindprev(db_, index);
      if (r != 1) break;
      int len = 0;
      EXPECT_EQ(igetreclen(db_, index, &len), 1);
      EXPECT_EQ(igetrec(db_, index, f, buf.data(), static_cast<int>(buf.size())), 1);
      out.emplace_back(buf.data(), static_cast<std::size_t>(len));
    }
    return out;
  }
  // The same through ivisitrecs, which must end where the steps end.
  std::vector<std::string> visited(Index_Obj* index, int direction) {
    Seen seen;
    EXPECT_EQ(ivisitrecs(db_, index, direction, keep, &seen), direction > 0 ? -3 : -2);
    EXPECT_EQ(index->position_status, direction > 0 ? -3 : -2);
    return seen.records;
  }
  // Both walks from the index's first record (it included), forward.
  void expect_same_from_head(Index_Obj* index, const char* why) {
    SCOPED_TRACE(why);
    ASSERT_EQ(ifindhead(db_, index), 1);
    const char* first = nullptr;
    int len = 0;
    ASSERT_EQ(ipeekrec(db_, index, &first, &len), 1);
    std::vector<std::string> by_visit = {std::string(first, static_cast<std::size_t>(len))};
    for (std::string& r : visited(index, 1)) by_visit.push_back(std::move(r));
    ASSERT_EQ(ifindhead(db_, index), 1);
    int l = 0;
    ASSERT_EQ(igetreclen(db_, index, &l), 1);
    std::vector<char> buf(40000);
    char* f[3];
    ASSERT_EQ(igetrec(db_, index, f, buf.data(), static_cast<int>(buf.size())), 1);
    std::vector<std::string> by_steps = {std::string(buf.data(), static_cast<std::size_t>(l))};
    for (std::string& r : stepped(index, 1)) by_steps.push_back(std::move(r));
    EXPECT_EQ(by_visit, by_steps);
  }
  Db_Obj* db_ = nullptr;
  Index_Obj *phys_ = nullptr, *name_ = nullptr;
};

TEST_F(Visit, ShowsEveryRecordAsTheStepsReadIt) {
  fill(60);
  // Holes in the file: deleted records, and records moved by a longer value.
  for (int i : {3, 4, 17, 40}) {
    ASSERT_EQ(find(i), 2);
    ASSERT_EQ(idelrec(db_, name_, nullptr, 0), 1);
  }
  ASSERT_EQ(find(8), 2);
  Rec now = {name(8), memo(8)}, longer = {name(8), memo(8) + std::string(5000, 'L')};
  ASSERT_EQ(imodrec(db_, name_, isam_testing::ptrs(now).data(), isam_testing::ptrs(longer).data(), 2), 1);
  ASSERT_EQ(icommit_db(db_), 1);
  expect_same_from_head(phys_, "the data file front to back");
  expect_same_from_head(name_, "an index forward");
  ASSERT_EQ(ifindtail(db_, name_), 1);
  std::vector<std::string> back_steps = stepped(name_, -1);
  ASSERT_EQ(ifindtail(db_, name_), 1);
  EXPECT_EQ(visited(name_, -1), back_steps);
  EXPECT_EQ(back_steps.size(), 55u);  // 56 records, the last one the start
  // Past the end the walk stays there, as a step does.
  Seen seen;
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  ASSERT_EQ(ivisitrecs(db_, phys_, 1, keep, &seen), -3);
  EXPECT_EQ(seen.records.size(), 55u);
  EXPECT_EQ(ifindnext(db_, phys_), -3);
  EXPECT_EQ(ivisitrecs(db_, phys_, 1, keep, &seen), -3);
  EXPECT_EQ(seen.records.size(), 55u);
}

TEST_F(Visit, StopsOnTheRecordItsVisitorChose) {
  fill(30);
  ASSERT_EQ(icommit_db(db_), 1);
  for (Index_Obj* index : {phys_, name_}) {
    SCOPED_TRACE(index->index_name);
    ASSERT_EQ(ifindhead(db_, index), 1);
    Seen seen;
    seen.stop_at = name(17);
    ASSERT_EQ(ivisitrecs(db_, index, 1, keep, &seen), 1);
    ASSERT_EQ(seen.records.size(), 17u);  // r1001 .. r1017
    char buf[40000];
    char* f[3];
    ASSERT_EQ(igetrec(db_, index, f, buf, sizeof buf), 1);
    EXPECT_STREQ(f[0], name(17).c_str());
    // The next walk goes on after it, as a step does.
    seen = Seen{{}, name(19)};
    ASSERT_EQ(ivisitrecs(db_, index, 1, keep, &seen), 1);
    ASSERT_EQ(seen.records.size(), 2u);
    EXPECT_EQ(seen.records[0].c_str(), name(18));
    ASSERT_EQ(ifindnext(db_, index), 1);
    ASSERT_EQ(igetrec(db_, index, f, buf, sizeof buf), 1);
    EXPECT_STREQ(f[0], name(20).c_str());
  }
}

// Changes made between two walks: in an open group (held back in memory)
// and after its commit (in the file), each walk shows the records as they
// are now.
TEST_F(Visit, SeesTheRecordsAsTheyAreNow) {
  fill(40);
  ASSERT_EQ(icommit_db(db_), 1);
  expect_same_from_head(phys_, "committed");
  ASSERT_EQ(find(5), 2);
  Rec was = {name(5), memo(5)}, shorter = {name(5), "short\n"};
  ASSERT_EQ(imodrec(db_, name_, isam_testing::ptrs(was).data(), isam_testing::ptrs(shorter).data(), 2), 1);
  ASSERT_EQ(find(9), 2);
  ASSERT_EQ(idelrec(db_, name_, nullptr, 0), 1);
  ASSERT_EQ(add(db_, nullptr, {"new", std::string(6000, 'n') + "\n"}), 1);
  ASSERT_EQ(add(db_, nullptr, {"tiny", "t\n"}), 1);
  // A read writes nothing: the changes stay held back until the commit.
  const std::string file_before = file("VISIT.DB");
  expect_same_from_head(phys_, "changes held back");
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  Seen seen;
  ASSERT_EQ(ivisitrecs(db_, phys_, 1, keep, &seen), -3);
  EXPECT_EQ(file("VISIT.DB"), file_before) << "the walk wrote changes held back";
  bool shortened = false, added = false;
  for (const std::string& r : seen.records) {
    if (r.starts_with(name(5) + '\0')) shortened = r.find("short\n") != std::string::npos;
    if (r.starts_with("new\0"s)) added = true;
    EXPECT_FALSE(r.starts_with(name(9) + '\0')) << "a deleted record is shown";
  }
  EXPECT_TRUE(shortened);
  EXPECT_TRUE(added);
  ASSERT_EQ(icommit_db(db_), 1);
  EXPECT_NE(file("VISIT.DB"), file_before) << "nothing was held back";
  expect_same_from_head(phys_, "the same changes committed");
  expect_same_from_head(name_, "the same changes by the index");
}

TEST_F(Visit, ADamagedSlotFailsTheWalk) {
  fill(12);
  std::vector<std::int32_t> at = isam_testing::addresses(db_);
  ASSERT_EQ(at.size(), 12u);
  ASSERT_EQ(iclose_db(db_), 1);
  const std::string sound = file("VISIT.DB");
  std::string bytes = sound;
  // The seventh record's length word says 0: no slot can be 0 bytes long.
  bytes[static_cast<std::size_t>(at[6])] = 0;
  bytes[static_cast<std::size_t>(at[6]) + 1] = 0;
  put_file("VISIT.DB", bytes);
  db_ = iopen_db("visit", nullptr);
  ASSERT_NE(db_, nullptr);
  phys_ = ihandle(db_, I_PHYSICAL);
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  Seen seen;
  EXPECT_EQ(ivisitrecs(db_, phys_, 1, keep, &seen), -1);
  EXPECT_EQ(isam_errno, I_ERR_IO);
  EXPECT_EQ(seen.records.size(), 5u);  // the second to the sixth
  // The same file with the slot's length running past the end.
  bytes[static_cast<std::size_t>(at[6])] = '\xff';
  bytes[static_cast<std::size_t>(at[6]) + 1] = '\x7f';
  ASSERT_EQ(iclose_db(db_), 1);
  put_file("VISIT.DB", bytes);
  db_ = iopen_db("visit", nullptr);
  ASSERT_NE(db_, nullptr);
  phys_ = ihandle(db_, I_PHYSICAL);
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  seen = Seen{};
  EXPECT_EQ(ivisitrecs(db_, phys_, 1, keep, &seen), -1);
  EXPECT_EQ(isam_errno, I_ERR_IO);
  // Put it back for the checker of TearDown.
  ASSERT_EQ(iclose_db(db_), 1);
  put_file("VISIT.DB", sound);
  db_ = iopen_db("visit", nullptr);
  ASSERT_NE(db_, nullptr);
}

TEST_F(Visit, RefusesWhatTheStepsRefuse) {
  fill(3);
  Seen seen;
  ASSERT_EQ(ifindhead(db_, phys_), 1);
  EXPECT_EQ(ivisitrecs(db_, phys_, -1, keep, &seen), -1);  // no step back on the file
  EXPECT_EQ(isam_errno, I_ERR_NOT_ALLOWED);
  EXPECT_EQ(ivisitrecs(db_, phys_, 1, nullptr, nullptr), -1);
  EXPECT_EQ(ivisitrecs(db_, phys_, 2, keep, &seen), -1);
  EXPECT_EQ(ivisitrecs(reinterpret_cast<Db_Obj*>(&seen), phys_, 1, keep, &seen), -1);
  EXPECT_EQ(isam_errno, I_ERR_BAD_DB);
  EXPECT_TRUE(seen.records.empty());
  const char* b = nullptr;
  int n = 0;
  ASSERT_EQ(ifindtail(db_, name_), 1);
  ASSERT_EQ(ifindnext(db_, name_), -3);
  EXPECT_EQ(ipeekrec(db_, name_, &b, &n), -3);
  EXPECT_EQ(ipeekrec(db_, name_, nullptr, &n), -1);
}

}  // namespace
