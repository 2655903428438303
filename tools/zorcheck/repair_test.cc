// Rebuilding index files: a table of damaged index files, each repaired and
// compared with the file it was made from; records the data file cannot
// give keys for; the old file kept; a failed repair leaving everything as
// it was.
#include "engine/isam/repair.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/isam/isam_fixture.h"

namespace {

using namespace isam_testing;
using Keys = std::vector<std::pair<std::string, Item>>;

const std::vector<std::string> FIELDS = {"名前,01,0", "読み,01,0", "電話,01,0", "メモ,05,1"};
constexpr int BLOCK = 512;

// Offsets of zor's records in block 0.
constexpr int POSITION_AT = 240;
constexpr int LAYOUT_AT = 256;

std::string reading(int i) {
  static const char* kana[] = {"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ"};
  return std::string(kana[i % 10]) + kana[(i / 10) % 10] + "-" + std::to_string(i);
}

std::int32_t le32(const std::string& f, int at) {
  std::int32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(f[at + i]);
  return v;
}
void put_le32(std::string& f, int at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void fix_parity(std::string& f) {
  unsigned p = 0;
  for (int i = 0; i < 12; ++i)
    p ^= static_cast<unsigned char>(f[2 * i]) | (static_cast<unsigned char>(f[2 * i + 1]) << 8);
  f[24] = static_cast<char>(p & 0xFF);
  f[25] = static_cast<char>(p >> 8);
}

class Repair : public IsamDir {
 protected:
  // A database of some hundred records with holes, two indexes (one over
  // two fields), zor's saved position and stored layout in block 0.
  void make_database(int records = 300) {
    ASSERT_EQ(isaminit(8, BLOCK), 1);
    Db_Obj* db = create("addr", FIELDS);
    ASSERT_NE(db, nullptr);
    for (int i = 0; i < records; ++i)
      ASSERT_EQ(add(db, nullptr, {"名" + std::to_string(i), reading(i), "03-" + std::to_string(i * 7 % 1000),
                                  std::string(static_cast<std::size_t>(i % 40), 'm')}),
                1);
    ASSERT_EQ(imkindex(db, "読み順", ptrs({"読み,01,0"}).data(), nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db, "電話順", ptrs({"電話,01,0", "名前,01,0"}).data(), nullptr, 0, nullptr), 1);
    Index_Obj* phys = ihandle(db, I_PHYSICAL);
    std::vector<char> buf(I_MAX_RECLEN + 1);
    // Some records go, leaving holes, some of them merged with their
    // neighbours.
    std::vector<std::int32_t> at = addresses(db);
    for (std::size_t i = 0; i < at.size(); ++i) {
      if (i % 7 != 3 && i % 11 != 4) continue;
      phys->phys_ptr = at[i];
      phys->position_status = 1;
      ASSERT_EQ(idelrec(db, phys, buf.data(), static_cast<int>(buf.size())), 1);
    }
    ASSERT_EQ(iclose_db(db), 1);
    std::string idx = file("ADDR.IDX");
    idx.replace(POSITION_AT, 10, "\x01\x00\x01\x00\x07\x00\x00\x00\x03\x00", 10);
    idx.replace(LAYOUT_AT, 14, "mel'coru\x02\x00\x05\x00\x03\x00", 14);
    put_file("ADDR.IDX", idx);
    original_idx_ = idx;
    original_db_ = file("ADDR.DB");
    original_keys_ = file_keys("ADDR.IDX");
  }

  int repair(Irepair_Result& r, const Irepair_Options& opt = {}) { return irepair_db("addr", opt, r); }

  // The addresses of the records of the closed database, in file order.
  static std::vector<std::int32_t> record_addresses() {
    Db_Obj* db = iopen_db("addr", nullptr);
    if (!db) return {};
    std::vector<std::int32_t> at = addresses(db);
    (void)iclose_db(db);
    return at;
  }

  // Block 0 from 26 on as the original had it, the saved position cleared.
  std::string expected_area() const {
    std::string a = original_idx_.substr(26, BLOCK - 26);
    std::fill(a.begin() + (POSITION_AT - 26), a.begin() + (POSITION_AT - 26 + 10), '\0');
    return a;
  }

  std::string original_idx_, original_db_;
  Keys original_keys_;
};

struct Damage {
  const char* what;
  std::function<void(std::string&)> damage;  // changes the index file's bytes
  bool remove = false;                       // the file is deleted instead
  bool area_kept = true;                     // block 0's bytes from 26 on survive
  bool descs_survive = true;                 // the definitions can be salvaged
};

std::vector<Damage> damages() {
  return {
      {"truncated after three blocks", [](std::string& f) { f.resize(3 * BLOCK); }},
      {"truncated in the middle of a block", [](std::string& f) { f.resize(f.size() / 2 + 100); }},
      {"truncated inside block 0", [](std::string& f) { f.resize(300); }, false, true, false},
      {"emptied", [](std::string& f) { f.clear(); }, false, false, false},
      {"root block zeroed",
       [](std::string& f) {
         std::int32_t root = le32(f, 2);
         std::fill(f.begin() + root * BLOCK, f.begin() + (root + 1) * BLOCK, '\0');
       }},
      {"highest block far beyond the end",
       [](std::string& f) {
         put_le32(f, 6, 100000);
         fix_parity(f);
       }},
      {"control record failing its parity", [](std::string& f) { f[3] ^= 0x40; }},
      {"garbage block 0",
       [](std::string& f) {
         std::mt19937 rng(7);
         for (int i = 0; i < BLOCK; ++i) f[i] = static_cast<char>(rng());
       },
       false, false, true},
      {"deleted", nullptr, true, false, false},
  };
}

TEST_F(Repair, DamagedIndexFilesAreRebuiltAsTheyWere) {
  for (const Damage& d : damages()) {
    SCOPED_TRACE(d.what);
    make_database();
    ASSERT_GT(original_idx_.size(), 8u * BLOCK);
    ASSERT_GE(le32(original_idx_, 2), 2) << "the root should not be the first leaf";
    std::string damaged = original_idx_;
    if (d.remove) {
      ASSERT_EQ(dos_remove("ADDR.IDX"), 1);
    } else {
      d.damage(damaged);
      put_file("ADDR.IDX", damaged);
    }
    EXPECT_NE(icheck_file("addr").status, Isam_Report::sound) << "the damage is real";
    Irepair_Options opt;
    if (!d.descs_survive) {
      opt.use_given = true;
      opt.given = {{"読み順", {"読み,01,0"}, 0}, {"電話順", {"電話,01,0", "名前,01,0"}, 0}};
    }
    Irepair_Result r;
    ASSERT_EQ(repair(r, opt), 1) << isammsg(isam_errno);
    EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
    EXPECT_FALSE(r.slot_damage);
    EXPECT_TRUE(r.unindexed.empty());
    if (d.descs_survive) {
      ASSERT_EQ(r.salvage.descs.size(), 2u);
      EXPECT_EQ(r.salvage.descs[0].name, "読み順");
      EXPECT_EQ(r.salvage.descs[1].fields, (std::vector<std::string>{"電話,01,0", "名前,01,0"}));
    }
    ASSERT_EQ(r.made.size(), 2u);
    EXPECT_EQ(file("ADDR.DB"), original_db_);
    EXPECT_TRUE(file_keys("ADDR.IDX") == original_keys_) << "keys differ from the original's";
    std::string now = file("ADDR.IDX");
    ASSERT_GE(now.size(), static_cast<std::size_t>(BLOCK));
    std::string area = now.substr(26, BLOCK - 26);
    if (d.area_kept) EXPECT_EQ(area, expected_area());
    else EXPECT_EQ(area, std::string(BLOCK - 26, '\0'));
    if (d.remove) {
      EXPECT_EQ(r.kept_as, "");
    } else {
      EXPECT_EQ(r.kept_as, "C:\\WORK\\ADDR.I00");
      EXPECT_EQ(file("ADDR.I00"), damaged);
    }
    EXPECT_FALSE(dos_exists("ADDR.$IX"));
    isamexit();
    for (const char* f : {"ADDR.DB", "ADDR.IDX", "ADDR.I00"}) (void)dos_remove(f);
  }
}

// Index files damaged at random (bytes changed anywhere, the file cut): the
// salvage never reads out of bounds, and what is rebuilt is sound; where
// the definitions survive, the keys are the original's.
TEST_F(Repair, RandomlyDamagedIndexFiles) {
  const int runs = std::getenv("ZOR_LONG_TESTS") ? 2000 : 150;
  std::mt19937 rng(20240611);
  make_database(120);
  isamexit();
  const std::vector<Irepair_Desc> defs = {{"読み順", {"読み,01,0"}, 0}, {"電話順", {"電話,01,0", "名前,01,0"}, 0}};
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string damaged = original_idx_;
    int changes = 1 + static_cast<int>(rng() % 40);
    for (int c = 0; c < changes; ++c) damaged[rng() % damaged.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) damaged.resize(rng() % damaged.size());
    put_file("ADDR.IDX", damaged);
    put_file("ADDR.DB", original_db_);
    (void)dos_remove("ADDR.I00");
    ASSERT_EQ(isaminit(8, BLOCK), 1);
    Irepair_Result r;
    int res = repair(r);
    if (res != 1) {
      ASSERT_EQ(isam_errno, I_ERR_INDEX_DAMAGED);
      EXPECT_EQ(file("ADDR.IDX"), damaged);
      isamexit();
      continue;
    }
    EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
    EXPECT_EQ(file("ADDR.I00"), damaged);
    bool same = r.made.size() == defs.size();
    for (std::size_t i = 0; same && i < defs.size(); ++i)
      same = r.made[i].name == defs[i].name && r.made[i].fields == defs[i].fields;
    if (same) {
      EXPECT_TRUE(file_keys("ADDR.IDX") == original_keys_);
    }
    isamexit();
  }
}

TEST_F(Repair, ASoundFileIsRebuiltFromItsOwnDefinitions) {
  make_database(40);
  Irepair_Result r;
  ASSERT_EQ(repair(r), 1);
  EXPECT_TRUE(r.opened_old);
  EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
  EXPECT_TRUE(file_keys("ADDR.IDX") == original_keys_);
  EXPECT_EQ(file("ADDR.I00"), original_idx_);
}

TEST_F(Repair, KeptFilesAreNeverOverwritten) {
  make_database(20);
  put_file("ADDR.I00", "an earlier kept file");
  put_file("ADDR.$IX", "left by a repair that did not finish");
  Irepair_Result r;
  ASSERT_EQ(repair(r), 1);
  EXPECT_EQ(r.kept_as, "C:\\WORK\\ADDR.I01");
  EXPECT_EQ(file("ADDR.I00"), "an earlier kept file");
  EXPECT_EQ(file("ADDR.I01"), original_idx_);
  EXPECT_FALSE(dos_exists("ADDR.$IX"));
  EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
}

TEST_F(Repair, DefinitionsTheDatabaseCannotTakeAreRefused) {
  make_database(20);
  Irepair_Options opt;
  opt.use_given = true;
  opt.given = {{"読み順", {"読み,01,0"}, 0}, {"よみ", {"住所,03,1"}, 0}, {"読み順", {"名前,01,0"}, 0}};
  Irepair_Result r;
  ASSERT_EQ(repair(r, opt), 1);
  ASSERT_EQ(r.made.size(), 1u);
  ASSERT_EQ(r.refused.size(), 2u);
  EXPECT_EQ(r.refused[0].why, Irepair_Refusal::unknown_field);
  EXPECT_EQ(r.refused[0].field, "住所,03,1");
  EXPECT_EQ(r.refused[1].why, Irepair_Refusal::duplicate_name);
  EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
}

// Records whose key an index cannot hold stay in the data file and in the
// other indexes, and are named by their offsets.
TEST_F(Repair, RecordsWithoutAKeyAreReportedByOffset) {
  ASSERT_EQ(isaminit(8, BLOCK), 1);
  Db_Obj* db = create("addr", FIELDS);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(add(db, nullptr, {"a", "short", "", ""}), 1);
  ASSERT_EQ(add(db, nullptr, {"b", std::string(600, 'x'), "", ""}), 1);  // longer than the key buffer
  ASSERT_EQ(add(db, nullptr, {"c", std::string(490, 'y'), "", ""}), 1);  // longer than a B-tree key
  ASSERT_EQ(add(db, nullptr, {"d", "last", "", ""}), 1);
  // Made over the records, the index cannot take two of them.
  EXPECT_EQ(imkindex(db, "読み順", ptrs({"読み,01,0"}).data(), nullptr, 0, nullptr), -1);
  ASSERT_EQ(imkindex(db, "名前順", ptrs({"名前,01,0"}).data(), nullptr, 0, nullptr), 1);
  std::vector<std::int32_t> at = addresses(db);
  ASSERT_EQ(at.size(), 4u);
  std::int32_t too_long = at[1], too_long_for_tree = at[2];
  ASSERT_EQ(iclose_db(db), 1);
  ASSERT_EQ(dos_remove("ADDR.IDX"), 1);

  Irepair_Options opt;
  opt.use_given = true;
  opt.given = {{"読み順", {"読み,01,0"}, 0}, {"名前順", {"名前,01,0"}, 0}};
  Irepair_Result r;
  ASSERT_EQ(repair(r, opt), 1);
  EXPECT_EQ(r.records, 4);
  ASSERT_EQ(r.unindexed.size(), 2u);
  EXPECT_EQ(r.unindexed[0].offset, too_long);
  EXPECT_EQ(r.unindexed[0].index, "読み順");
  EXPECT_EQ(r.unindexed[0].isam_err, I_ERR_KEY_TOO_LONG);
  EXPECT_EQ(r.unindexed[1].offset, too_long_for_tree);
  EXPECT_EQ(r.unindexed[1].isam_err, I_ERR_KEY_TOO_LONG);
  // The checker names the same two records, and nothing else.
  EXPECT_EQ(r.check.status, Isam_Report::damaged);
  EXPECT_EQ(r.check.lines.size(), 2u) << r.check.text();
  db = iopen_db("addr", nullptr);
  ASSERT_NE(db, nullptr);
  Index_Obj* names = ihandle(db, "名前順");
  std::vector<std::string> seen;
  std::vector<char*> f(FIELDS.size() + 1);
  std::vector<char> buf(I_MAX_RECLEN + 1);
  for (int res = ifindhead(db, names); res == 1; res = ifindnext(db, names)) {
    ASSERT_EQ(igetrec(db, names, f.data(), buf.data(), static_cast<int>(buf.size())), 1);
    seen.emplace_back(f[0]);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "d"}));
  ASSERT_EQ(iclose_db(db), 1);
}

// A slot the data file cannot be walked past: its offset and the bytes from
// there on are reported, the data file is left as it is.
TEST_F(Repair, ADamagedDataSlotIsReportedByOffset) {
  make_database(60);
  std::vector<std::int32_t> at = record_addresses();
  ASSERT_GT(at.size(), 20u);  // 60 records less the deleted ones
  std::int32_t broken = at[at.size() / 2];
  std::string data = original_db_;
  data[broken] = data[broken + 1] = '\0';
  put_file("ADDR.DB", data);

  Irepair_Result r;
  ASSERT_EQ(repair(r), 1);
  EXPECT_TRUE(r.slot_damage);
  EXPECT_EQ(r.bad_slot, broken);
  EXPECT_EQ(r.bad_bytes, static_cast<std::int32_t>(data.size()) - broken);
  EXPECT_EQ(file("ADDR.DB"), data);
  EXPECT_EQ(r.check.status, Isam_Report::damaged);
  // The records before the damage are all in both indexes.
  Keys keys = file_keys("ADDR.IDX");
  for (std::size_t i = 0; i < at.size() / 2; ++i) {
    int found = 0;
    for (const auto& [k, item] : keys) found += item == at[i] && !k.empty() && (k[0] == 1 || k[0] == 2);
    EXPECT_EQ(found, 2) << "record " << at[i];
  }
}

// Holes that touch (two records turned into holes behind the engine's back)
// are merged once the new file is in place, as the engine merges its own.
TEST_F(Repair, TouchingHolesAreMerged) {
  make_database(30);
  std::vector<std::int32_t> at = record_addresses();
  ASSERT_GT(at.size(), 13u);
  std::string data = original_db_;
  auto make_hole = [&](std::int32_t a) {
    auto len = static_cast<std::int16_t>(static_cast<unsigned char>(data[a]) | (static_cast<unsigned char>(data[a + 1]) << 8));
    std::int16_t neg = static_cast<std::int16_t>(-len);
    data[a] = static_cast<char>(neg & 0xFF);
    data[a + 1] = static_cast<char>((neg >> 8) & 0xFF);
    return static_cast<int>(len);
  };
  int first = make_hole(at[10]);
  int second = make_hole(at[11]);
  ASSERT_EQ(at[10] + 2 + first, at[11]);
  put_file("ADDR.DB", data);

  Irepair_Result r;
  ASSERT_EQ(repair(r), 1);
  EXPECT_FALSE(r.merge_failed);
  EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
  std::string now = file("ADDR.DB");
  std::int16_t merged = static_cast<std::int16_t>(static_cast<unsigned char>(now[at[10]]) |
                                                  (static_cast<unsigned char>(now[at[10] + 1]) << 8));
  // One hole runs from the first to the next record (a hole the engine
  // left behind the second one is merged too).
  EXPECT_EQ(merged, -(at[12] - at[10] - 2));
  EXPECT_LT(merged, -(first + second));
  EXPECT_EQ(now.size(), data.size());
}

// A repair that fails at any write or sync leaves the database as it was:
// the old index file in place and unchanged, no temporary file, no kept
// copy (a failure after the new file took its place is only noted).
TEST_F(Repair, AFailedRepairChangesNothing) {
  make_database(30);
  std::string damaged = original_idx_;
  std::fill(damaged.begin() + le32(damaged, 2) * BLOCK, damaged.begin() + (le32(damaged, 2) + 1) * BLOCK, '\0');
  put_file("ADDR.IDX", damaged);
  isamexit();
  int k = 0;
  for (;; ++k) {
    ASSERT_LT(k, 5000);
    ASSERT_EQ(isaminit(8, BLOCK), 1);
    dos_fail_io_after(k, false);
    Irepair_Result r;
    int res = repair(r);
    dos_fail_io_after(-1, false);
    isamexit();
    if (res == 1) break;
    SCOPED_TRACE("write or sync " + std::to_string(k));
    ASSERT_EQ(file("ADDR.IDX"), damaged);
    ASSERT_EQ(file("ADDR.DB"), original_db_);
    ASSERT_FALSE(dos_exists("ADDR.$IX"));
    ASSERT_FALSE(dos_exists("ADDR.I00"));
  }
  EXPECT_GT(k, 10);
  RecordProperty("failure_points", k);
  ASSERT_EQ(isaminit(8, BLOCK), 1);
  EXPECT_TRUE(file_keys("ADDR.IDX") == original_keys_);
}

// While another open holds the database, nothing is touched.
TEST_F(Repair, ADatabaseInUseIsLeftAlone) {
  make_database(20);
  Db_Obj* db = iopen_db("addr", nullptr);
  ASSERT_NE(db, nullptr);
  Irepair_Result r;
  EXPECT_EQ(repair(r), -1);
  EXPECT_EQ(isam_errno, I_ERR_DB_IN_USE);
  ASSERT_EQ(iclose_db(db), 1);
  EXPECT_EQ(file("ADDR.IDX"), original_idx_);
  EXPECT_FALSE(dos_exists("ADDR.I00"));
}

// Where the definitions are lost, a rebuild without them is made only on
// request: the indexes would be gone.
TEST_F(Repair, NothingToRebuildFromIsRefused) {
  make_database(20);
  std::string idx = original_idx_;
  std::fill(idx.begin() + BLOCK, idx.end(), '\0');
  put_file("ADDR.IDX", idx);
  Irepair_Result r;
  EXPECT_EQ(repair(r), -1);
  EXPECT_EQ(isam_errno, I_ERR_INDEX_DAMAGED);
  EXPECT_TRUE(r.salvage.found);
  EXPECT_TRUE(r.salvage.descs.empty());
  EXPECT_EQ(file("ADDR.IDX"), idx);
  EXPECT_FALSE(dos_exists("ADDR.I00"));
  Irepair_Options none;
  none.allow_none = true;
  ASSERT_EQ(repair(r, none), 1);
  EXPECT_TRUE(r.made.empty());
  EXPECT_EQ(r.check.status, Isam_Report::sound) << r.check.text();
  EXPECT_EQ(file("ADDR.I00"), idx);
}

TEST_F(Repair, NoDatabaseNoRepair) {
  ASSERT_EQ(isaminit(8, BLOCK), 1);
  Irepair_Result r;
  EXPECT_EQ(repair(r), -1);
  EXPECT_EQ(isam_errno, I_ERR_NOT_FOUND);
  EXPECT_FALSE(dos_exists("ADDR.IDX"));
}

}  // namespace
