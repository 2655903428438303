// Randomized test of the ISAM layer against an in-memory model of the
// records: adds, changes that grow and shrink records, deletes, three
// indexes (one with many equal keys that differ in ASCII case), walks in
// every order, marks, searches, and closing and reopening; the integrity
// checker looks at both files every so often and at the end.
// ZOR_LONG_TESTS=1 runs it much longer.

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/isam/isam_fixture.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;
using isam_testing::ptrs;

// Positions in a Rec. The order must be that of the field names given to icreate_db in run(), and
// FIELDS comes out as their number, 4.
enum { ID, GRP, TEXT, OPT, FIELDS };

// The map keeps the IDs in byte order. fresh() pads them with zeros and writes them in one case,
// so this is also the order in which the index "id" must return them.
struct Model {
  std::map<std::string, Rec> recs;  // by ID
};

class IsamModel : public IsamDir {
 protected:
  // Each step draws one operation, which changes the files and the model alike or compares the
  // two. The same seed draws the same sequence, so a failing run can be repeated.
  void run(unsigned seed, int steps, int block_size) {
    // ZOR_MODEL_SEED=N shifts the seeds, for exploring other sequences.
    if (const char* shift = std::getenv("ZOR_MODEL_SEED")) seed += std::atoi(shift);
    rng_.seed(seed);
    const char* fields[] = {"ID", "Grp", "Text", "Opt", nullptr};
    db_ = icreate_db("model", block_size, fields, nullptr);
    ASSERT_NE(db_, nullptr);
    const char* by_id[] = {"id", nullptr};
    const char* by_grp[] = {"grp", "opt", nullptr};
    ASSERT_EQ(imkindex(db_, "id", by_id, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db_, "grp", by_grp, nullptr, 0, nullptr), 1);
    handles();
    for (int step = 0; step < steps; ++step) {
      SCOPED_TRACE(std::string("step ") + std::to_string(step));
      int op = pick(100);
      // With fewer than five records the step adds, whatever was drawn. The other operations call
      // random_id(), and on an empty model that would ask pick() for a number out of none.
      if (op < 35 || model_.recs.size() < 5) add();
      else if (op < 60) modify();
      else if (op < 75) remove();
      else if (op < 85) find();
      else if (op < 90) mark();
      else if (op < 97) walk();
      else if (op < 98) reopen();
      else if (op < 99) rebuild();
      else walk();
      // An ASSERT in a helper returns from that helper only. Without this line the loop would go
      // on with a model that no longer agrees with the files.
      if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure()) return;
      // True at steps 249, 499, 749 and so on, and at every step from check_from_ on.
      if (step % 250 == 249 || step >= check_from_) {
        ASSERT_EQ(isam_testing::check(db_), "");
      }
    }
    // The second round after reopen() shows that what was written to disk, and not just what was
    // held in memory, equals the model.
    walk();
    ASSERT_EQ(isam_testing::check(db_), "");
    reopen();
    walk();
    ASSERT_EQ(isam_testing::check(db_), "");
  }

  static std::string why() {
    return std::string("isam_errno ") + std::to_string(isam_errno) + ", cberrcode " + std::to_string(cberrcode) +
           ", cbconcode " + std::to_string(cbconcode) + ", cbfcncode " + std::to_string(cbfcncode);
  }

  // Gives 0 to n - 1 with equal chance; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // Half of the texts aim at 0 to 11 bytes, four in ten at up to 299 and one in ten at up to 2999,
  // so that changed records both shrink and outgrow their slots.
  std::string text() {
    // Two of the parts are double-byte characters, one with the trail byte 0x5C, the code of a
    // backslash. Parts are appended whole, so a text can end one byte over the length drawn but
    // never in half a character.
    static const char* const parts[] = {"a", "B", "z", " ", "\x82\xa0", "\x95\x5c", "\xb1"};
    int len;
    int kind = pick(10);
    if (kind < 5) len = pick(12);
    else if (kind < 9) len = pick(300);
    else len = pick(3000);
    std::string s;
    while (static_cast<int>(s.size()) < len) s += parts[pick(7)];
    return s;
  }

  // Each call uses up an ID, also when modify() takes just one field of the result. IDs therefore
  // have gaps but are never given twice.
  Rec fresh() {
    static const char* const grps[] = {"a", "A", "b", "B", "cc", "Cc"};
    static const char* const opts[] = {"", "x", "X", "yz", "Yz"};
    char id[16];
    std::snprintf(id, sizeof id, "id%06d", next_id_++);
    return {id, grps[pick(6)], text(), opts[pick(5)]};
  }

  // Steps through the map from its start, so the cost grows with the model; the model must not be
  // empty.
  std::string random_id() {
    auto it = model_.recs.begin();
    std::advance(it, pick(static_cast<int>(model_.recs.size())));
    return it->first;
  }

  // Fetches the index handles anew; needed whenever db_ or its index file has been replaced.
  void handles() {
    phys_ = ihandle(db_, I_PHYSICAL);
    id_ = ihandle(db_, "ID");
    grp_ = ihandle(db_, "Grp");
    ASSERT_NE(phys_, nullptr);
    ASSERT_NE(id_, nullptr);
    ASSERT_NE(grp_, nullptr);
  }

  // The record at the index's position, as strings.
  Rec current(Index_Obj* index) {
    // More than the longest record of 32767 bytes, so no field is cut or left out.
    std::vector<char> buf(40000);
    char* f[FIELDS + 1];
    EXPECT_EQ(igetrec(db_, index, f, buf.data(), static_cast<int>(buf.size())), 1);
    Rec r;
    // A null field pointer becomes a text that no generated record contains: the comparison then
    // fails instead of a string being built from null.
    for (int i = 0; i < FIELDS; ++i) r.push_back(f[i] ? f[i] : "<null>");
    return r;
  }

  // IDs are unique, so the key alone settles the record, and 2 is the result for a key that was
  // found.
  void go_to(const std::string& id) {
    std::vector<const char*> key{id.c_str()};
    ASSERT_EQ(ifindkey(db_, id_, key.data()), 2) << id;
    ASSERT_EQ(current(id_), model_.recs[id]);
  }

  void add() {
    Rec r = fresh();
    Index_Obj* via = pick(2) ? grp_ : nullptr;
    ASSERT_EQ(iaddrec(db_, via, ptrs(r).data(), static_cast<int>(r.size())), 1) << why();
    if (via) {
      ASSERT_EQ(current(via), r) << "adding with an index names the new record";
    }
    // The model changes only after the add has succeeded.
    model_.recs[r[ID]] = r;
  }

  void modify() {
    std::string id = random_id();
    Rec old_rec = model_.recs[id];
    Rec new_rec = old_rec;
    new_rec[TEXT] = text();
    if (pick(2)) new_rec[GRP] = fresh()[GRP];
    if (pick(3) == 0) new_rec[OPT] = fresh()[OPT];
    Index_Obj* via = id_;
    if (pick(2)) {
      go_to(id);
    } else {
      // Many records share a Grp and Opt key, so the old record is looked up by all its values.
      // The 4-byte buffer cannot hold even the ID; the search must find the right record all the
      // same.
      via = grp_;
      char buf[4];
      ASSERT_EQ(ifindrec(db_, grp_, ptrs(old_rec).data(), buf, sizeof buf), 2);
      ASSERT_EQ(current(grp_), old_rec);
    }
    ASSERT_EQ(imodrec(db_, via, ptrs(old_rec).data(), ptrs(new_rec).data(), static_cast<int>(new_rec.size())), 1) << why();
    model_.recs[id] = new_rec;
    ASSERT_EQ(current(phys_), new_rec) << "the physical index stands on the changed record";
  }

  void remove() {
    std::string id = random_id();
    go_to(id);
    std::vector<char> buf(40000);
    ASSERT_EQ(idelrec(db_, id_, buf.data(), static_cast<int>(buf.size())), 1) << why();
    EXPECT_STREQ(buf.data(), id.c_str()) << "the deleted record is handed back";
    model_.recs.erase(id);
    // The ID is already erased, so upper_bound gives the one that followed it. With none left the
    // index must stand past its end, status -3.
    auto after = model_.recs.upper_bound(id);
    if (after == model_.recs.end()) {
      EXPECT_EQ(id_->position_status, -3);
    } else {
      EXPECT_EQ(id_->position_status, 1);
      EXPECT_EQ(current(id_)[ID], after->first) << "the index stands on the following record";
    }
  }

  void find() {
    const Rec& r = model_.recs[random_id()];
    std::vector<const char*> key{r[GRP].c_str(), r[OPT].c_str()};
    ASSERT_EQ(ifindkey(db_, grp_, key.data()), 2);
    Rec got = current(grp_);
    // Only the group is compared, and without regard to ASCII case: the key may belong to several
    // records, and a search for "a" may stop at one with "A".
    EXPECT_TRUE(cbkeycmp(got[GRP].data(), static_cast<int>(got[GRP].size()), r[GRP].data(),
                         static_cast<int>(r[GRP].size())) == 0);
    EXPECT_EQ(imatchkey(db_, grp_, key.data()), 1);
    // The first letter alone and an empty second value must match as beginnings, as "c" does for
    // "cc".
    std::string part = r[GRP].substr(0, 1);
    std::vector<const char*> partial{part.c_str(), ""};
    EXPECT_EQ(ipartialmatch(db_, grp_, partial.data()), 1);
    // A value between keys lands on the next one.
    std::vector<const char*> between{r[GRP].c_str(), "y"};
    // No generated Opt is "y", which sorts between "x" and "yz". Both outcomes of a search are
    // accepted; an error is not.
    int res = ifindkey(db_, grp_, between.data());
    EXPECT_TRUE(res == 2 || res == 3);
  }

  void mark() {
    int m = pick(3);
    const Rec& r = model_.recs[random_id()];
    char buf[4];
    ASSERT_EQ(ifindrec(db_, grp_, ptrs(r).data(), buf, sizeof buf), 2);
    ASSERT_EQ(imarkrec(db_, grp_, m), 1);
    // Moves the cursor off the record, so that ifindmark has to bring it back.
    ASSERT_EQ(ifindtail(db_, grp_), 1);
    ASSERT_EQ(ifindmark(db_, grp_, m), 1);
    EXPECT_EQ(current(grp_), r);
  }

  void walk() {
    // By ID: exactly the model, in order.
    std::vector<std::string> ids;
    for (int r = ifindhead(db_, id_); r == 1; r = ifindnext(db_, id_)) ids.push_back(current(id_)[ID]);
    std::vector<std::string> want;
    for (const auto& [id, rec] : model_.recs) want.push_back(id);
    ASSERT_EQ(ids, want);
    // Backwards.
    std::vector<std::string> back;
    for (int r = ifindtail(db_, id_); r == 1; r = ifindprev(db_, id_)) back.push_back(current(id_)[ID]);
    std::reverse(back.begin(), back.end());
    ASSERT_EQ(back, want);
    // By group: ordered by the key, every record once.
    std::multiset<std::string> seen;
    std::string last_key;
    for (int r = ifindhead(db_, grp_); r == 1; r = ifindnext(db_, grp_)) {
      Rec rec = current(grp_);
      // Built as the index builds its keys, with a NUL after each value, so that cbkeycmp judges
      // the same bytes.
      std::string key = rec[GRP] + '\0' + rec[OPT] + '\0';
      EXPECT_LE(cbkeycmp(last_key.data(), static_cast<int>(last_key.size()), key.data(),
                         static_cast<int>(key.size())),
                0);
      last_key = key;
      EXPECT_EQ(rec, model_.recs[rec[ID]]);
      seen.insert(rec[ID]);
    }
    ASSERT_EQ(seen, std::multiset<std::string>(want.begin(), want.end()));
    // Physically: every record once.
    std::set<std::string> phys;
    for (int r = ifindhead(db_, phys_); r == 1; r = ifindnext(db_, phys_)) phys.insert(current(phys_)[ID]);
    ASSERT_EQ(phys, std::set<std::string>(want.begin(), want.end()));
  }

  void reopen() {
    ASSERT_EQ(iclose_db(db_), 1);
    db_ = iopen_db("model", nullptr);
    ASSERT_NE(db_, nullptr);
    // Opening can succeed and still set error 12, with only the physical index left; the handle
    // alone would not show that.
    ASSERT_EQ(isam_errno, 0);
    handles();
  }

  // A new index file and the indexes made again over the records.
  void rebuild() {
    // The 1 lets the call replace the index file that exists; with 0 it gives error 21. The
    // indexes are then made in the opposite order from run().
    ASSERT_EQ(inew_index_file(db_, 0, 1, nullptr), 1);
    const char* by_id[] = {"id", nullptr};
    const char* by_grp[] = {"grp", "opt", nullptr};
    ASSERT_EQ(imkindex(db_, "grp", by_grp, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db_, "id", by_id, nullptr, 0, nullptr), 1);
    handles();
    ASSERT_EQ(isam_testing::check(db_), "");
  }

  // ZOR_MODEL_CHECK_FROM=N checks the files after every step from step N on
  // (for narrowing down a failure).
  int check_from_ = std::getenv("ZOR_MODEL_CHECK_FROM") ? std::atoi(std::getenv("ZOR_MODEL_CHECK_FROM"))
                                                        : 1 << 30;
  std::mt19937 rng_;
  Model model_;
  int next_id_ = 0;
  Db_Obj* db_ = nullptr;
  Index_Obj *phys_ = nullptr, *id_ = nullptr, *grp_ = nullptr;
};

// ZOR_LONG_TESTS counts as set whatever its value, even "0".
int steps(int ci) { return std::getenv("ZOR_LONG_TESTS") ? ci * 10 : ci; }

TEST_F(IsamModel, SmallPoolAndBlocks) { run(1, steps(1500), 0); }

TEST_F(IsamModel, LargerBlocks) {
  // The pool must be set up before the database is created, with buffers at least as large as the
  // blocks.
  ASSERT_EQ(isaminit(6, 2048), 1);
  run(2, steps(1500), 2048);
}

TEST_F(IsamModel, TinyBlocks) {
  // Blocks may be smaller than the buffers. Blocks of 256 bytes hold few keys, so the tree has to
  // spread over many of them with only five buffers to work in.
  ASSERT_EQ(isaminit(5, 512), 1);
  run(3, steps(800), 256);
}

// A pool of many buffers (its blocks found through its hash index, not by
// a search of a short list), still much smaller than the index file.
TEST_F(IsamModel, APoolOfManyBuffersOverTinyBlocks) {
  ASSERT_EQ(isaminit(48, 512), 1);
  run(4, steps(1500), 256);
}

}  // namespace
