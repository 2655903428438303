// ISAM walks: moving through records by an index, marks, stale handles, damaged keys.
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
using isam_testing::Walks;


// ---------------------------------------------------------------- walking

TEST_F(Walks, EmptyIndexesAndThePhysicalIndex) {
  // With no entries, a walk from the head reports running off the end (-3) and one from the tail
  // reports running off the front (-2). The same two values turn up in position_status further
  // down.
  EXPECT_EQ(ifindhead(db_, name_), -3);
  EXPECT_EQ(ifindtail(db_, name_), -2);
  EXPECT_EQ(ifindhead(db_, phys_), -3);
  const char* f[] = {"Name", nullptr};
  ASSERT_EQ(imkindex(db_, "other", f, nullptr, 0, nullptr), 1);
  ASSERT_EQ(add(db_, nullptr, {"x", "y"}), 1);
  // An index with no fields at all can still be made over existing records, and removed again like
  // the others.
  const char* empty_fields[] = {nullptr};
  ASSERT_EQ(imkindex(db_, "none", empty_fields, nullptr, 0, nullptr), 1);
  ASSERT_EQ(irmindex(db_, "Name", nullptr, 0), 1);
  ASSERT_EQ(irmindex(db_, "other", nullptr, 0), 1);
  ASSERT_EQ(irmindex(db_, "none", nullptr, 0), 1);
  // irmindex has just removed the Name index, so its handle is dropped here and the rest of the
  // test works through Town and the physical index.
  name_ = nullptr;
  Index_Obj* town = ihandle(db_, "Town");
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), -1) << "the physical index is not on a record";
  EXPECT_EQ(isam_errno, 4);
  ASSERT_EQ(ifindhead(db_, town), 1);
  ASSERT_EQ(idelrec(db_, town, nullptr, 0), 1);
  // A record is present again, so the failures that follow come from the kind of index and not
  // from an empty database. The physical index refuses to step back, to go to the tail and to take
  // a mark, each with -1 and isam_errno 6.
  ASSERT_EQ(add(db_, nullptr, {"only", "t"}), 1);
  EXPECT_EQ(ifindprev(db_, phys_), -1);
  EXPECT_EQ(isam_errno, 6);
  EXPECT_EQ(ifindtail(db_, phys_), -1);
  EXPECT_EQ(isam_errno, 6);
  EXPECT_EQ(imarkrec(db_, phys_, 0), -1);
  EXPECT_EQ(isam_errno, 6);
}

TEST_F(Walks, OrderDuplicatesAndMarks) {
  struct Person {
    const char* name;
    const char* town;
  } people[] = {{"kato", "osaka"}, {"abe", "tokyo"}, {"mori", "OSAKA"}, {"ito", "kyoto"}};
  // The insertion order (kato, abe, mori, ito) differs from both the name order and the town
  // order, so a walk that simply followed the records would fail the checks.
  for (const Person& p : people) ASSERT_EQ(add(db_, nullptr, {p.name, p.town}), 1);

  std::vector<std::string> order;
  // Each find returns 1 while it stands on an entry, so any other result ends the loop. Town keys
  // compare without regard to case: kyoto, osaka, OSAKA, tokyo gives ito, kato, mori, abe.
  for (int r = ifindhead(db_, town_); r == 1; r = ifindnext(db_, town_)) order.push_back(name_at(town_));
  EXPECT_EQ(order, (std::vector<std::string>{"ito", "kato", "mori", "abe"}))
      << "equal keys (osaka, OSAKA) in address order";
  // Stepping on from past the end gives -3 again; the cursor does not wrap round to the head.
  EXPECT_EQ(ifindnext(db_, town_), -3);
  order.clear();
  for (int r = ifindtail(db_, name_); r == 1; r = ifindprev(db_, name_)) order.push_back(name_at(name_));
  EXPECT_EQ(order, (std::vector<std::string>{"mori", "kato", "ito", "abe"}));
  // The backward loop ran off the front, which leaves the index at -2. That is a usable position,
  // since the next step forward lands on the first entry.
  EXPECT_EQ(name_->position_status, -2);
  EXPECT_EQ(ifindnext(db_, name_), 1) << "from before the first: the first";
  EXPECT_EQ(name_at(name_), "abe");

  const char* osaka[] = {"Osaka"};
  // ifindkey returns 2 for a match. "Osaka" equals both osaka and OSAKA, and the cursor takes the
  // first of the two, kato; the following step reaches the other, mori.
  ASSERT_EQ(ifindkey(db_, town_, osaka), 2);
  EXPECT_EQ(name_at(town_), "kato");
  ASSERT_EQ(ifindnext(db_, town_), 1);
  EXPECT_EQ(name_at(town_), "mori");
  ASSERT_EQ(imarkrec(db_, town_, 2), 1);
  // Moves the cursor away from mori first, so that the return to the mark is a real move.
  ASSERT_EQ(ifindhead(db_, town_), 1);
  ASSERT_EQ(ifindmark(db_, town_, 2), 1);
  EXPECT_EQ(name_at(town_), "mori");
  // Slot 2 was accepted above and slot 3 is refused, so 2 is the highest mark number in this
  // dialect.
  EXPECT_EQ(imarkrec(db_, town_, 3), -1);
  EXPECT_EQ(isam_errno, 6);
  ASSERT_EQ(ifindhead(db_, town_), 1);
  EXPECT_EQ(ifindmark(db_, town_, 1), 1) << "a mark never set leaves the cursor where it was";
  EXPECT_EQ(name_at(town_), "ito");

  const char* nara[] = {"nara"};
  // A key that is absent gives 3. "nara" sorts between kyoto and osaka, so the cursor comes to
  // rest on the first osaka entry, kato.
  EXPECT_EQ(ifindkey(db_, town_, nara), 3);
  EXPECT_EQ(name_at(town_), "kato") << "not found: on the next key";
  const char* zzz[] = {"zzz"};
  EXPECT_EQ(ifindkey(db_, town_, zzz), 3);
  EXPECT_EQ(town_->position_status, -3) << "the next key belongs to another index";
  // "zzz" sorts after tokyo, so the index stands past its end; one step back must reach its last
  // entry, abe.
  EXPECT_EQ(ifindprev(db_, town_), 1);
  EXPECT_EQ(name_at(town_), "abe");

  // Physical order skips holes.
  ASSERT_EQ(ifindkey(db_, name_, std::vector<const char*>{"kato"}.data()), 2);
  // In name order the entries are abe, ito, kato, mori. Deleting kato therefore leaves the index
  // on mori, already positioned, with no find needed in between.
  ASSERT_EQ(idelrec(db_, name_, nullptr, 0), 1);
  EXPECT_EQ(name_->position_status, 1);
  EXPECT_EQ(name_at(name_), "mori") << "after a delete the index stands on the following entry";
  order.clear();
  // The records were added as kato, abe, mori, ito. With kato gone its space comes first in the
  // file, and the physical walk must pass over it and give the rest in that order.
  for (int r = ifindhead(db_, phys_); r == 1; r = ifindnext(db_, phys_)) order.push_back(name_at(phys_));
  EXPECT_EQ(order, (std::vector<std::string>{"abe", "mori", "ito"}));
}

TEST_F(Walks, OlderFormHasOneMark) {
  ASSERT_EQ(add(db_, nullptr, {"a", "b"}), 1);
  ASSERT_EQ(ifindhead(db_, name_), 1);
  isam_set_dialect(Isam_Dialect::db3);
  EXPECT_EQ(imarkrec(db_, name_, 0), 1);
  // In this dialect slot 0 is the whole range, so slot 1, valid in the other one, fails as a slot
  // out of range.
  EXPECT_EQ(imarkrec(db_, name_, 1), -1);
  EXPECT_EQ(isam_errno, 6);
  // The dialect is set without a database handle, so it has to be put back for the tests that
  // follow. The checks before this are EXPECTs, which lets the reset run even when one of them
  // fails.
  isam_set_dialect(Isam_Dialect::zor);
}

TEST_F(Walks, StaleHandlesAreRefused) {
  ASSERT_EQ(add(db_, nullptr, {"a", "b"}), 1);
  char buf[64];
  char* f[3];
  Db_Obj* other = create("other", {"X"});
  ASSERT_NE(other, nullptr);
  Index_Obj* other_phys = ihandle(other, I_PHYSICAL);
  // The calls run while the array is being filled, each pairing db_ with an index handle that
  // belongs to another open database. The loop below then only looks at the stored results.
  struct Call {
    const char* what;
    int result;
  } calls[] = {
      {"igetrec", igetrec(db_, other_phys, f, buf, sizeof buf)},
      {"igetreclen", igetreclen(db_, other_phys, nullptr)},
      {"ifindnext", ifindnext(db_, other_phys)},
      {"ifindprev", ifindprev(db_, other_phys)},
      {"ifindhead", ifindhead(db_, other_phys)},
      {"idelrec", idelrec(db_, other_phys, buf, sizeof buf)},
  };
  for (const Call& c : calls) EXPECT_EQ(c.result, -1) << c.what;
  // Repeated on its own because isam_errno is read right after it. Code 2 is given while the other
  // database is still open; once that is closed, the same call with its own database handle gives
  // 1.
  EXPECT_EQ(ifindnext(db_, other_phys), -1);
  EXPECT_EQ(isam_errno, 2);
  ASSERT_EQ(iclose_db(other), 1);
  EXPECT_EQ(ifindnext(other, other_phys), -1);
  EXPECT_EQ(isam_errno, 1);
}

// ---------------------------------------------------------------- damage

class Damage : public Walks {};

TEST_F(Damage, AHoleKeyOverALiveRecordIsNotReused) {
  ASSERT_EQ(add(db_, nullptr, {"abcdefgh", "t"}), 1);
  // Commits first so that the copy of the file taken next already holds the record, and any later
  // difference must come from the refused add.
  ASSERT_EQ(icommit_db(db_), 1);
  std::string before = file("walk.db");
  // The two keys describe one false hole from both sides. The size key ends in 0x0b (11) and is
  // stored with the record's offset; the offset key ends in 0x0e (14, checked against first_rec
  // below) and is stored with 11. As the pair agrees with itself, it is the live record that gives
  // the hole away.
  std::string size_key("\xff\x00\x0b", 3), offset_key("\xfe\x00\x00\x00\x0e", 5);
  ASSERT_EQ(db_->first_rec, 14);
  ASSERT_EQ(cbinsert(db_->hole_tree, size_key.data(), 3, db_->first_rec, 1), 1);
  ASSERT_EQ(cbinsert(db_->hole_tree, offset_key.data(), 5, 11, 0), 1);
  EXPECT_EQ(add(db_, nullptr, {"new", "t"}), -1);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(file("walk.db"), before) << "the record under the false hole is untouched";
  // Takes the two false entries out again, so the hole tree ends without them.
  ASSERT_EQ(cbdelete(db_->hole_tree, size_key.data(), 3, db_->first_rec), 1);
  ASSERT_EQ(cbdelete(db_->hole_tree, offset_key.data(), 5, 11), 1);
}

TEST_F(Damage, AnIndexKeyNamingAnotherRecordIsNotFollowedIntoAWrite) {
  ASSERT_EQ(add(db_, nullptr, {"aaa", "t"}), 1);
  ASSERT_EQ(icommit_db(db_), 1);
  // Builds a key as the tree stores it: the index number in one byte, the text, and a closing zero
  // byte that counts towards the length. Inserted with first_rec, it claims that the record named
  // "aaa" is called "zzz".
  std::string key = std::string(1, static_cast<char>(name_->index_nbr)) + "zzz" + '\0';
  ASSERT_EQ(cbinsert(name_->tree, key.data(), static_cast<int>(key.size()), db_->first_rec, 1), 1);
  std::string before = file("walk.db");
  // The lookup still succeeds, so the mismatch has to be caught later, when a delete or a change
  // is about to write to the record.
  ASSERT_EQ(ifindkey(db_, name_, std::vector<const char*>{"zzz"}.data()), 2);
  EXPECT_EQ(idelrec(db_, name_, nullptr, 0), -1);
  EXPECT_EQ(isam_errno, 12);
  Rec r{"aaa", "t"}, changed{"bbb", "t"};
  EXPECT_EQ(imodrec(db_, name_, ptrs(r).data(), ptrs(changed).data(), static_cast<int>(changed.size())), -1);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(file("walk.db"), before);
  EXPECT_NE(isam_testing::check(db_).find("does not match its values"), std::string::npos);
  ASSERT_EQ(cbdelete(name_->tree, key.data(), static_cast<int>(key.size()), db_->first_rec), 1);
}

}  // namespace
