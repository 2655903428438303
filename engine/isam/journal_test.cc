// Groups of changes: commits, roll-back on open after a crash or power cut at
// any write or sync, roll-back of a group whose write or sync failed, the
// journal's damaged and torn forms, and the lock between programs.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "engine/isam/isam_fixture.h"
#include "engine/isam/journal.h"
#include "platform/dos/file.h"

namespace {

using isam_testing::ptrs;
using isam_testing::Rec;
using Model = std::multiset<std::string>;  // records as "A|B"

constexpr const char* DB = "C:\\J\\T";
constexpr const char* DATA = "C:\\J\\T.DB";
constexpr const char* INDEX = "C:\\J\\T.IDX";
constexpr const char* JOURNAL = "C:\\J\\T.JNL";

// "k" and the number (a char buffer: GCC 12 warns wrongly about "k" + string).
std::string key_of(int n) {
  char b[24];
  std::snprintf(b, sizeof b, "k%d", n);
  return b;
}

bool long_tests() { return std::getenv("ZOR_LONG_TESTS") != nullptr; }

std::string payload(int i, int version) {
  return std::string(static_cast<std::size_t>(5 + (i * 7 + version * 13) % 60), static_cast<char>('a' + (i + version) % 26));
}

// Everything in the database as the model holds it, and its index names.
Model contents(Db_Obj* db) {
  Model m;
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  std::vector<char*> f(3);
  std::vector<char> buf(1000);
  for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys))
    if (igetrec(db, phys, f.data(), buf.data(), 1000) == 1) m.insert(std::string(f[0]) + "|" + (f[1] ? f[1] : ""));
  return m;
}

std::set<std::string> index_names(Db_Obj* db) {
  std::set<std::string> out;
  char** n = igetindexnames(db);
  for (int i = 0; n && n[i]; ++i) out.insert(n[i]);
  return out;
}

// A small workload of three groups on a database with one index: adds,
// changes (longer and shorter), deletes and a new index, with a commit after
// each group. Models: what each commit that returned 1 made durable.
struct Workload {
  Model current, committed;
  std::map<int, int> version, committed_version;  // the payload version of each record
  std::set<std::string> indexes{I_PHYSICAL, "key"}, committed_indexes{I_PHYSICAL, "key"};
  int commits = 0;
  // What the commits that failed since the last one that worked tried to
  // make durable: a power cut or failure at the end of one may leave it.
  std::vector<std::pair<Model, std::set<std::string>>> tried;

  static std::string text(int i, int v) { return key_of(1000 + i) + "|" + payload(i, v); }
  bool add(Db_Obj* db, int i, int v) {
    Rec r{key_of(1000 + i), payload(i, v)};
    if (iaddrec(db, nullptr, ptrs(r).data(), 2) != 1) return failed();
    current.insert(text(i, v));
    version[i] = v;
    return true;
  }
  // Changes record i to version to, or deletes it (to < 0).
  bool change(Db_Obj* db, int i, int to) {
    Index_Obj* key = ihandle(db, "key");
    std::string k = key_of(1000 + i);
    const char* v[] = {k.c_str(), nullptr};
    if (!key || !version.count(i) || ifindkey(db, key, v) != 2) return failed();
    int from = version[i];
    Rec old_r{k, payload(i, from)}, new_r{k, to >= 0 ? payload(i, to) : ""};
    if (to < 0) {
      std::vector<char> buf(200);
      if (idelrec(db, key, buf.data(), 200) != 1) return failed();
    } else if (imodrec(db, key, ptrs(old_r).data(), ptrs(new_r).data(), 2) != 1) {
      return failed();
    }
    current.erase(current.find(text(i, from)));
    version.erase(i);
    if (to >= 0) {
      current.insert(text(i, to));
      version[i] = to;
    }
    return true;
  }
  bool commit(Db_Obj* db) {
    tried.push_back({current, indexes});
    if (icommit_db(db) != 1) return failed();
    tried.clear();
    committed = current;
    committed_version = version;
    committed_indexes = indexes;
    ++commits;
    return true;
  }
  // A failed call: a failed write or sync (7) took the group back.
  bool failed() {
    if (isam_errno == I_ERR_IO) {
      current = committed;
      version = committed_version;
      indexes = committed_indexes;
    }
    return false;
  }
  // Runs the groups; stops at the first failure when stop is set.
  void run(Db_Obj* db, bool stop) {
    auto go = [&](bool ok) { return ok || !stop; };
    for (int i = 0; i < 40; ++i)
      if (!go(add(db, i, 0))) return;
    if (!go(commit(db))) return;
    for (int i = 0; i < 40; i += 3)
      if (!go(change(db, i, i % 2 ? 1 : 2))) return;
    for (int i = 1; i < 40; i += 5)
      if (!go(change(db, i, -1))) return;
    for (int i = 40; i < 70; ++i)
      if (!go(add(db, i, 0))) return;
    if (!go(commit(db))) return;
    const char* by_b[] = {"B", nullptr};
    if (imkindex(db, "pay", by_b, nullptr, 0, nullptr) == 1) indexes.insert("pay");
    else if (!go(failed())) return;
    for (int i = 70; i < 90; ++i)
      if (!go(add(db, i, 0))) return;
    (void)go(commit(db));
  }
};

class Journal : public ::testing::Test {
 protected:
  void SetUp() override { dos_memfs(true); }
  void TearDown() override {
    isamexit();
    dos_fail_io_after(-1, false);
    dos_fail_after(-1, -1);
    dos_memfs(false);
  }
  // A new database with the index "key" on field A, committed, over a pool
  // of a few small buffers (so that blocks are written back inside groups).
  Db_Obj* fresh() {
    isamexit();
    EXPECT_EQ(isaminit(6, 128), 1);
    const char* fields[] = {"A", "B", nullptr};
    Db_Obj* db = icreate_db(DB, 128, fields, nullptr);
    EXPECT_NE(db, nullptr);
    if (!db) return nullptr;
    const char* by_a[] = {"A", nullptr};
    EXPECT_EQ(imkindex(db, "key", by_a, nullptr, 0, nullptr), 1);
    EXPECT_EQ(icommit_db(db), 1);
    return db;
  }
  // Opens the database again as a new program would and checks it against
  // the model: sound, exactly these records, exactly these indexes.
  void expect_reopened(const Model& want, const std::set<std::string>& indexes, const std::string& why) {
    isamexit();
    ASSERT_EQ(isaminit(6, 128), 1);
    Db_Obj* db = iopen_db(DB, nullptr);
    ASSERT_NE(db, nullptr) << why << " errno " << isam_errno;
    EXPECT_EQ(isam_errno, 0) << why;
    EXPECT_FALSE(dos_exists(JOURNAL)) << why << ": rolled back and removed";
    EXPECT_EQ(isam_testing::check(db), "") << why;
    EXPECT_EQ(contents(db), want) << why;
    EXPECT_EQ(index_names(db), indexes) << why;
  }
  // As expect_reopened with the last commit that returned 1, or with the
  // one after it when that commit failed at its very end (past its commit
  // point the files hold the new group, though the call could not say so).
  void expect_last_commit(const Workload& w, const std::string& why) {
    isamexit();
    ASSERT_EQ(isaminit(6, 128), 1);
    Db_Obj* db = iopen_db(DB, nullptr);
    ASSERT_NE(db, nullptr) << why;
    Model now = contents(db);
    for (const auto& [m, indexes] : w.tried)
      if (m != w.committed && now == m) return expect_reopened(m, indexes, why + " (at a commit's end)");
    expect_reopened(w.committed, w.committed_indexes, why);
  }
  static std::string file(const char* name) {
    std::string s;
    dos_memfs_read(name, s);
    return s;
  }
};

TEST_F(Journal, CommitsAreDurableAndANewGroupIsJournaled) {
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(dos_exists(JOURNAL)) << "no journal between groups";
  Dos_Counts before = dos_counts();
  EXPECT_EQ(icommit_db(db), 1);
  EXPECT_EQ(dos_counts().writes, before.writes) << "a commit with nothing changed writes nothing";
  EXPECT_EQ(dos_counts().syncs, before.syncs);
  Workload w;
  ASSERT_EQ(w.add(db, 1, 0), true);
  ASSERT_TRUE(w.commit(db));
  EXPECT_FALSE(dos_exists(JOURNAL));
  // Power goes right after the commit: the record stays.
  dos_memfs_restart(7, true);
  expect_reopened(w.committed, w.committed_indexes, "after a commit");
}

// Groups that fit in memory, on a database with two indexes: a zor
// registration (one record, then icommit_db), changes in place in both
// files, more records, and bytes an application keeps in block 0. Each
// costs five syncs at most (the journal and its folder, both files, the
// folder again), one more when the tree writes a block at once inside the
// group (a new block when the file grows, block 0 for cbputkey): the
// journal is made durable then, and synced again at the commit for the
// blocks changed since. The commit stands.
class JournalGroups : public Journal {
 protected:
  void SetUp() override {
    Journal::SetUp();
    isamexit();
    w_ = Workload();
    ASSERT_EQ(isaminit(64, 512), 1);
    const char* fields[] = {"A", "B", nullptr};
    db_ = icreate_db(DB, 512, fields, nullptr);
    ASSERT_NE(db_, nullptr);
    const char* by_a[] = {"A", nullptr};
    const char* by_b[] = {"B", nullptr};
    ASSERT_EQ(imkindex(db_, "key", by_a, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db_, "pay", by_b, nullptr, 0, nullptr), 1);
    w_.indexes = w_.committed_indexes = {I_PHYSICAL, "key", "pay"};
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(w_.add(db_, i, 0));
    ASSERT_TRUE(w_.commit(db_));
  }
  void reopen() {
    isamexit();
    ASSERT_EQ(isaminit(64, 512), 1);
    db_ = iopen_db(DB, nullptr);
    ASSERT_NE(db_, nullptr);
  }
  // The groups, each ending with a commit.
  static constexpr int kind_count = 4;
  static constexpr const char* kinds[] = {"one registration", "changes in place", "twenty records",
                                          "bytes of block 0 written at once, then a record"};
  static constexpr bool at_once[] = {false, false, true, true};  // the tree writes a block at once
  bool group(int kind) {
    switch (kind) {
      case 0: return w_.add(db_, 100, 0) && w_.commit(db_);
      case 1: return w_.change(db_, 3, 2) && w_.change(db_, 8, -1) && w_.change(db_, 20, 5) && w_.commit(db_);
      case 2:
        for (int i = 200; i < 220; ++i)
          if (!w_.add(db_, i, 0)) return false;
        return w_.commit(db_);
      default: {
        // As zor stores a form's layout: the B-tree writes the block at once.
        const char bytes[] = "layout";
        if (cbputkey(db_->desc_tree, bytes, 6, 0, 300) != 1) {
          isam_errno = I_ERR_IO;
          (void)icommit_db(db_);  // the group failed: the commit rolls it back
          return w_.failed();
        }
        return w_.add(db_, 300, 0) && w_.commit(db_);
      }
    }
  }
  // A new database with the groups before this kind done, and the writes
  // and syncs the group of this kind makes from there.
  long prepare(int kind) {
    isamexit();
    dos_memfs(true);
    SetUp();
    for (int before = 0; before < kind; ++before)
      if (!group(before)) return -1;
    return 0;
  }
  long ops_of(int kind) {
    if (prepare(kind) != 0) return -1;
    Dos_Counts c0 = dos_counts();
    if (!group(kind)) return -1;
    Dos_Counts c1 = dos_counts();
    return (c1.writes - c0.writes) + (c1.syncs - c0.syncs);
  }
  void expect_now(const Model& want, const std::string& why) {
    EXPECT_EQ(isam_testing::check(db_), "") << why;
    EXPECT_EQ(contents(db_), want) << why;
    EXPECT_EQ(index_names(db_), w_.committed_indexes) << why;
  }
  Db_Obj* db_ = nullptr;
  Workload w_;
};

TEST_F(JournalGroups, AGroupTouchingBothFilesCostsFiveSyncsAtMost) {
  for (int kind = 0; kind < kind_count; ++kind) {
    const std::string data0 = file(DATA), index0 = file(INDEX);
    Dos_Counts before = dos_counts();
    ASSERT_TRUE(group(kind)) << kinds[kind];
    EXPECT_LE(dos_counts().syncs - before.syncs, at_once[kind] ? 6 : 5) << kinds[kind];
    EXPECT_NE(file(DATA), data0) << kinds[kind] << " wrote the data file";
    EXPECT_NE(file(INDEX), index0) << kinds[kind] << " wrote the index file";
    EXPECT_FALSE(dos_exists(JOURNAL)) << kinds[kind];
    dos_memfs_restart(static_cast<unsigned>(kind), true);
    reopen();
    expect_now(w_.committed, kinds[kind]);
  }
}

// A power cut at each write and sync of a group: up to the commit's last
// sync (the journal's folder, after its removal) the group is gone,
// whatever was written of it (the journal synced with its folder and no
// file written yet, the files written, both synced, the journal removed);
// after it the group stands.
TEST_F(JournalGroups, APowerCutBeforeTheFolderSyncOfTheRemovalKeepsTheOldGroup) {
  for (int kind = 0; kind < kind_count; ++kind) {
    const long ops = ops_of(kind);
    ASSERT_GT(ops, 4) << kinds[kind];
    const Model new_records = w_.committed;
    for (long k = 0; k <= ops; ++k) {
      for (bool tear : {false, true}) {
        const std::string why = std::string(kinds[kind]) + ": cut at " + std::to_string(k) + " of " +
                                std::to_string(ops) + (tear ? " torn" : "");
        ASSERT_EQ(prepare(kind), 0) << why;
        const Model old_records = w_.committed;
        dos_memfs_cut_after(k);
        (void)group(kind);
        isamexit();
        dos_memfs_restart(static_cast<unsigned>(k * 2 + tear), tear);
        reopen();
        expect_now(k < ops ? old_records : new_records, why);
        if (HasFailure()) return;
      }
    }
  }
}

// A failed write or sync at each step of a group, the folder sync after
// the journal's removal among them: the group is rolled back at once (the
// journal put back first when it had been removed), the program goes on,
// and a power cut after it changes nothing.
TEST_F(JournalGroups, AFailureAtAnyStepOfAGroupTakesItBack) {
  for (int kind = 0; kind < kind_count; ++kind) {
    const long ops = ops_of(kind);
    ASSERT_GT(ops, 4) << kinds[kind];
    for (long k = 0; k < ops; ++k) {
      const std::string why = std::string(kinds[kind]) + ": fault at " + std::to_string(k);
      ASSERT_EQ(prepare(kind), 0) << why;
      const Model old_records = w_.committed;
      const std::string data0 = file(DATA), index0 = file(INDEX);
      dos_fail_io_after(k, true);
      EXPECT_FALSE(group(kind)) << why;
      dos_fail_io_after(-1, false);
      EXPECT_EQ(isam_errno, I_ERR_IO) << why;
      EXPECT_FALSE(dos_exists(JOURNAL)) << why;
      EXPECT_TRUE(file(DATA) == data0) << why << ": the data file as committed";
      EXPECT_TRUE(file(INDEX) == index0) << why << ": the index file as committed";
      expect_now(old_records, why + ", in the program");
      ASSERT_TRUE(group(kind)) << why << ": the program goes on";
      dos_memfs_restart(static_cast<unsigned>(k), true);
      reopen();
      expect_now(w_.committed, why + ", after a power cut");
      if (HasFailure()) return;
    }
  }
}

TEST_F(Journal, RollBackDropsTheOpenGroup) {
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  Workload w;
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(w.add(db, i, 0));
  ASSERT_TRUE(w.commit(db));
  const std::string data0 = file(DATA), index0 = file(INDEX);
  Dos_Counts before = dos_counts();
  ASSERT_EQ(irollback_db(db), 1);
  EXPECT_EQ(dos_counts().writes, before.writes) << "nothing to drop, nothing written";
  // Every kind of change, with index blocks written back inside the group
  // (the pool is small) and data pages held back.
  for (int i = 0; i < 20; i += 3) ASSERT_TRUE(w.change(db, i, i % 2 ? 1 : -1));
  for (int i = 20; i < 60; ++i) ASSERT_TRUE(w.add(db, i, 0));
  const char* by_b[] = {"B", nullptr};
  ASSERT_EQ(imkindex(db, "pay", by_b, nullptr, 0, nullptr), 1);
  ASSERT_TRUE(dos_exists(JOURNAL));
  ASSERT_EQ(irollback_db(db), 1);
  EXPECT_FALSE(dos_exists(JOURNAL));
  EXPECT_EQ(file(DATA), data0) << "the data file as committed";
  EXPECT_EQ(file(INDEX), index0) << "the index file as committed";
  EXPECT_EQ(isam_testing::check(db), "");
  EXPECT_EQ(contents(db), w.committed);
  EXPECT_EQ(index_names(db), w.committed_indexes);
  Index_Obj* key = ihandle(db, "key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(ifindnext(db, key), 1) << "positions start again before the first record";
  w.current = w.committed;
  w.version = w.committed_version;
  // The database goes on as usual.
  ASSERT_TRUE(w.add(db, 100, 0));
  ASSERT_TRUE(w.commit(db));
  expect_reopened(w.committed, w.committed_indexes, "after a roll-back and a commit");
  isamexit();
  ASSERT_EQ(isaminit(6, 128), 1);
  Db_Obj* ro = iopen_db(DB, nullptr, I_OPEN_READ);
  ASSERT_NE(ro, nullptr);
  EXPECT_EQ(irollback_db(ro), 1);
  EXPECT_EQ(contents(ro), w.committed);
}

TEST_F(Journal, PowerCutAtEveryWriteAndSyncKeepsTheLastCommit) {
  // Count the writes and syncs of the workload once.
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  Dos_Counts c0 = dos_counts();
  Workload all;
  all.run(db, true);
  ASSERT_EQ(all.commits, 3);
  Dos_Counts c1 = dos_counts();
  const long ops = (c1.writes - c0.writes) + (c1.syncs - c0.syncs);
  ASSERT_GT(ops, 50);
  const long step = long_tests() ? 1 : std::max(1L, ops / 150);
  for (long k = 0; k <= ops; k += step) {
    for (bool tear : {false, true}) {
      dos_memfs(true);
      db = fresh();
      ASSERT_NE(db, nullptr);
      Workload w;
      dos_memfs_cut_after(k);
      w.run(db, true);
      isamexit();  // the program's last calls fail: the machine is off
      dos_memfs_restart(static_cast<unsigned>(k * 2 + tear), tear);
      expect_last_commit(w, "cut at " + std::to_string(k) + " of " + std::to_string(ops) + (tear ? " torn" : ""));
      if (HasFailure()) return;
    }
  }
}

TEST_F(Journal, AFailedWriteOrSyncRollsTheGroupBack) {
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  Dos_Counts c0 = dos_counts();
  Workload all;
  all.run(db, true);
  Dos_Counts c1 = dos_counts();
  const long ops = (c1.writes - c0.writes) + (c1.syncs - c0.syncs);
  const long step = long_tests() ? 1 : std::max(1L, ops / 200);
  for (long k = 0; k <= ops; k += step) {
    for (bool once : {true, false}) {
      std::string why = "fault at " + std::to_string(k) + (once ? " once" : " from then on");
      dos_memfs(true);
      db = fresh();
      ASSERT_NE(db, nullptr);
      Workload w;
      dos_fail_io_after(k, once);
      w.run(db, false);
      dos_fail_io_after(-1, false);
      if (once) {
        // The program goes on after the failure: the database is what the
        // model says, also before it is closed.
        EXPECT_EQ(isam_testing::check(db), "") << why;
        EXPECT_EQ(contents(db), w.current) << why;
        ASSERT_EQ(icommit_db(db), 1) << why;
        w.committed = w.current;
        w.committed_version = w.version;
        w.committed_indexes = w.indexes;
      }
      expect_last_commit(w, why);
      if (HasFailure()) return;
    }
  }
}

// Whatever write or sync fails while a database is made or closed, the
// program can make the same database again: no B-tree handle is left
// holding its index file.
TEST_F(Journal, AFailedCreateOrCloseLeavesNothingOpen) {
  const char* fields[] = {"A", "B", nullptr};
  const char* by_a[] = {"A", nullptr};
  for (long k = 0; k < 40; ++k) {
    for (bool once : {true, false}) {
      std::string why = "fault at " + std::to_string(k) + (once ? " once" : " from then on");
      dos_memfs(true);
      isamexit();
      ASSERT_EQ(isaminit(6, 128), 1);
      dos_fail_io_after(k, once);
      Db_Obj* db = icreate_db(DB, 128, fields, nullptr);
      if (db) {
        Workload w;
        (void)imkindex(db, "key", by_a, nullptr, 0, nullptr);
        for (int i = 0; i < 20; ++i) (void)w.add(db, i, 0);
        (void)iclose_db(db);
      }
      dos_fail_io_after(-1, false);
      db = icreate_db(DB, 128, fields, nullptr);
      ASSERT_NE(db, nullptr) << why << ": errno " << isam_errno;
      EXPECT_EQ(isam_testing::check(db), "") << why;
      ASSERT_EQ(iclose_db(db), 1) << why;
    }
  }
}

// Leaves the files as a kill would in the middle of a group: every write
// made so far is there (the host's cache survives), nothing is committed.
class JournalCrash : public Journal {
 protected:
  void SetUp() override {
    Journal::SetUp();
    db_ = fresh();
    ASSERT_NE(db_, nullptr);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(w_.add(db_, i, 0));
    ASSERT_TRUE(w_.commit(db_));
    for (int i = 0; i < 60; i += 4) ASSERT_TRUE(w_.change(db_, i, i % 8 ? 3 : -1));
    for (int i = 60; i < 90; ++i) ASSERT_TRUE(w_.add(db_, i, 1));
    ASSERT_TRUE(dos_exists(JOURNAL));
    // Kill: the open group's files as they are, the program gone.
    data_ = file(DATA);
    index_ = file(INDEX);
    journal_ = file(JOURNAL);
    isamexit();
    dos_memfs(true);
  }
  void lay(const std::string& data, const std::string& index, const std::string& journal) {
    dos_memfs_write(DATA, data);
    dos_memfs_write(INDEX, index);
    dos_memfs_write(JOURNAL, journal);
  }
  Db_Obj* db_ = nullptr;
  Workload w_;
  std::string data_, index_, journal_;
};

// The files a roll-back must give: the kill's files with the journal's
// first `use` entries written back, cut to the sizes in its header.
std::pair<std::string, std::string> rolled(std::string data, std::string index, const std::string& j,
                                           std::size_t use) {
  std::string* files[2] = {&data, &index};
  std::size_t at = 32;
  for (std::size_t e = 0; e < use && at + 16 <= j.size(); ++e) {
    std::uint32_t off = get32(j.data() + at + 4), n = get32(j.data() + at + 8);
    std::string& f = *files[static_cast<unsigned char>(j[at])];
    if (f.size() < off + n) f.resize(off + n);
    f.replace(off, n, j.substr(at + 12, n));
    at += 16 + n;
  }
  data.resize(get32(j.data() + 12));
  index.resize(get32(j.data() + 16));
  return {data, index};
}

std::size_t entry_count(const std::string& j) {
  std::size_t n = 0;
  for (std::size_t at = 32; at + 16 <= j.size() && at + 16 + get32(j.data() + at + 8) <= j.size(); ++n)
    at += 16 + get32(j.data() + at + 8);
  return n;
}

std::size_t entry_end(const std::string& j, std::size_t e) {
  std::size_t at = 32;
  for (std::size_t i = 0; i <= e; ++i) at += 16 + get32(j.data() + at + 8);
  return at;
}

// CRC-32 a bit at a time, as the journal's checks are defined.
std::uint32_t plain_crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST_F(JournalCrash, ChecksAreCrc32AsJournalsOfEarlierProgramsHaveThem) {
  ASSERT_EQ(plain_crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(get32(journal_.data() + 28), plain_crc32(journal_.substr(0, 28)));
  const std::string salt = journal_.substr(8, 4);
  ASSERT_GT(entry_count(journal_), 1u);
  for (std::size_t at = 32, e = 0; e < entry_count(journal_); ++e) {
    std::uint32_t n = get32(journal_.data() + at + 8);
    EXPECT_EQ(get32(journal_.data() + at + 12 + n), plain_crc32(salt + journal_.substr(at, 12 + n)))
        << "entry " << e;
    at += 16 + n;
  }
}

TEST_F(JournalCrash, TableOfDamagedJournals) {
  ASSERT_GT(journal_.size(), entry_end(journal_, 1)) << "at least three entries";
  std::string bad_header = journal_;
  bad_header[13] ^= 1;
  std::string bad_second = journal_;
  bad_second[entry_end(journal_, 0) + 20] ^= 1;
  std::string bad_first_crc = journal_;
  bad_first_crc[entry_end(journal_, 0) - 1] ^= 1;
  const std::size_t all = entry_count(journal_);
  struct Case {
    const char* what;
    std::string journal;
    bool header_ok;    // else nothing was written after it: the files stay
    std::size_t use;   // entries written back
  } cases[] = {
      {"whole journal", journal_, true, all},
      {"header damaged", bad_header, false, 0},
      {"header torn", journal_.substr(0, 20), false, 0},
      {"header alone", journal_.substr(0, 32), true, 0},
      {"first entry torn", journal_.substr(0, entry_end(journal_, 0) - 3), true, 0},
      {"first entry's check damaged", bad_first_crc, true, 0},
      {"second entry damaged: the first is used", bad_second, true, 1},
      {"last entry torn", journal_.substr(0, journal_.size() - 1), true, all - 1},
  };
  for (const Case& c : cases) {
    lay(data_, index_, c.journal);
    isamexit();
    ASSERT_EQ(isaminit(6, 128), 1);
    Db_Obj* db = iopen_db(DB, nullptr);
    ASSERT_NE(db, nullptr) << c.what;
    EXPECT_FALSE(dos_exists(JOURNAL)) << c.what;
    ASSERT_EQ(iclose_db(db), 1);
    auto [data, index] = c.header_ok ? rolled(data_, index_, c.journal, c.use)
                                     : std::pair<std::string, std::string>{data_, index_};
    EXPECT_TRUE(file(DATA) == data) << c.what;
    EXPECT_TRUE(file(INDEX) == index) << c.what;
  }
  // Whatever the entries, the whole journal gives the last commit.
  lay(data_, index_, journal_);
  expect_reopened(w_.committed, w_.committed_indexes, "whole journal");
}

TEST_F(JournalCrash, ACrashDuringRollBackRollsBackAgain) {
  // Count the roll-back's writes and syncs, then cut the power at each.
  lay(data_, index_, journal_);
  Dos_Counts c0 = dos_counts();
  ASSERT_EQ(J_recover(DATA, INDEX), 1);
  Dos_Counts c1 = dos_counts();
  const long ops = (c1.writes - c0.writes) + (c1.syncs - c0.syncs);
  ASSERT_GT(ops, 3);
  for (long k = 0; k < ops; ++k) {
    for (bool tear : {false, true}) {
      dos_memfs(true);
      lay(data_, index_, journal_);
      dos_memfs_cut_after(k);
      EXPECT_EQ(J_recover(DATA, INDEX), -1);
      dos_memfs_restart(static_cast<unsigned>(k), tear);
      expect_reopened(w_.committed, w_.committed_indexes, "roll-back cut at " + std::to_string(k));
      if (HasFailure()) return;
    }
  }
}

TEST_F(JournalCrash, AReadOnlyOpenRollsBackFirst) {
  lay(data_, index_, journal_);
  isamexit();
  Db_Obj* db = iopen_db(DB, nullptr, I_OPEN_READ);
  ASSERT_NE(db, nullptr);
  EXPECT_FALSE(dos_exists(JOURNAL));
  EXPECT_EQ(contents(db), w_.committed);
  Rec r{"x", "y"};
  EXPECT_EQ(iaddrec(db, nullptr, ptrs(r).data(), 2), -1);
  EXPECT_EQ(isam_errno, I_ERR_READ_ONLY);
  Index_Obj* key = ihandle(db, "key");
  ASSERT_EQ(ifindhead(db, key), 1);
  EXPECT_EQ(idelrec(db, key, nullptr, 0), -1);
  EXPECT_EQ(isam_errno, I_ERR_READ_ONLY);
  const char* by_b[] = {"B", nullptr};
  EXPECT_EQ(imkindex(db, "pay", by_b, nullptr, 0, nullptr), -1);
  EXPECT_EQ(isam_errno, I_ERR_READ_ONLY);
  std::string data = file(DATA), index = file(INDEX);
  EXPECT_EQ(iclose_db(db), 1);
  EXPECT_EQ(file(DATA), data) << "a read-only database is never written";
  EXPECT_EQ(file(INDEX), index);
}

TEST_F(Journal, LocksRefuseASecondWriterAndLetReadersShare) {
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  // A second open of the data file by "another program": a plain handle
  // holding the lock the way another process's open would.
  int other = dos_open(DATA, DOS_READ);
  ASSERT_GE(other, 0);
  EXPECT_EQ(dos_flock(other, DOS_LOCK_SHARED), 0) << "the writer holds it exclusively";
  ASSERT_EQ(iclose_db(db), 1);
  ASSERT_EQ(dos_flock(other, DOS_LOCK_SHARED), 1);
  EXPECT_EQ(iopen_db(DB, nullptr), nullptr) << "no writer while another program reads";
  EXPECT_EQ(isam_errno, I_ERR_DB_IN_USE);
  const char* fields[] = {"A", "B", nullptr};
  EXPECT_EQ(icreate_db(DB, 0, fields, nullptr), nullptr) << "nor is it made anew";
  EXPECT_EQ(isam_errno, I_ERR_DB_IN_USE);
  Db_Obj* reader = iopen_db(DB, nullptr, I_OPEN_READ);
  ASSERT_NE(reader, nullptr) << "readers share";
  EXPECT_EQ(index_names(reader), (std::set<std::string>{I_PHYSICAL, "key"})) << "nothing was emptied";
  EXPECT_EQ(iclose_db(reader), 1);
  EXPECT_EQ(dos_close(other), 1);
  EXPECT_NE(iopen_db(DB, nullptr), nullptr);
}

TEST_F(Journal, ValueCountsOtherThanTheFieldCountAreRefused) {
  Db_Obj* db = fresh();
  ASSERT_NE(db, nullptr);
  std::string before = file(DATA);
  Rec one{"only"}, three{"a", "b", "c"};
  EXPECT_EQ(iaddrec(db, nullptr, ptrs(one).data(), 1), -1);
  EXPECT_EQ(isam_errno, I_ERR_FIELD_COUNT);
  EXPECT_EQ(iaddrec(db, nullptr, ptrs(three).data(), 3), -1);
  EXPECT_EQ(isam_errno, I_ERR_FIELD_COUNT);
  EXPECT_EQ(file(DATA), before);
  Rec two{"a", "b"};
  ASSERT_EQ(iaddrec(db, ihandle(db, I_PHYSICAL), ptrs(two).data(), 2), 1);
  EXPECT_EQ(imodrec(db, ihandle(db, I_PHYSICAL), ptrs(two).data(), ptrs(one).data(), 1), -1);
  EXPECT_EQ(isam_errno, I_ERR_FIELD_COUNT);
  EXPECT_STREQ(isammsg(I_ERR_FIELD_COUNT), "ﾌｨｰﾙﾄﾞ数が一致しない");
}

// ---- real processes on the disk ----

class JournalDisk : public isam_testing::IsamDir {};

// A loader that commits every 25 records and reports each commit on a pipe.
[[noreturn]] void loader(int report, int count) {
  if (isaminit(8, 512) != 1) _exit(2);
  Db_Obj* db = iopen_db("LOAD", nullptr);
  if (!db) _exit(3);
  for (int i = 0; i < count; ++i) {
    Rec r{key_of(100000 + i), payload(i, 0)};
    if (iaddrec(db, nullptr, ptrs(r).data(), 2) != 1) _exit(4);
    if ((i + 1) % 25 == 0) {
      if (icommit_db(db) != 1) _exit(5);
      int done = i + 1;
      if (write(report, &done, sizeof done) != sizeof done) _exit(6);
    }
  }
  _exit(0);
}

TEST_F(JournalDisk, KilledLoaderLeavesExactlyTheCommittedRecords) {
  const char* fields[] = {"A", "B", nullptr};
  {
    Db_Obj* db = icreate_db("LOAD", 0, fields, nullptr);
    ASSERT_NE(db, nullptr);
    const char* by_a[] = {"A", nullptr};
    const char* by_b[] = {"B", nullptr};
    ASSERT_EQ(imkindex(db, "a", by_a, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db, "b", by_b, nullptr, 0, nullptr), 1);
    ASSERT_EQ(iclose_db(db), 1);
    isamexit();
  }
  std::mt19937 rng(11);
  const int rounds = long_tests() ? 60 : 6;
  int committed = 0;
  for (int round = 0; round < rounds; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      loader(fds[1], 100000);
    }
    close(fds[1]);
    usleep(2000 + rng() % 60000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    int done = 0, last = 0;
    while (read(fds[0], &done, sizeof done) == sizeof done) last = done;
    close(fds[0]);
    Db_Obj* db = iopen_db("LOAD", nullptr);
    ASSERT_NE(db, nullptr) << "round " << round;
    EXPECT_EQ(isam_errno, 0);
    EXPECT_EQ(isam_testing::check(db), "") << "round " << round;
    EXPECT_EQ(index_names(db), (std::set<std::string>{I_PHYSICAL, "a", "b"}));
    Model m = contents(db);
    // The kill may come after a commit is durable and before it is reported.
    std::size_t added = m.size() - static_cast<std::size_t>(committed);
    EXPECT_TRUE(added == static_cast<std::size_t>(last) || added == static_cast<std::size_t>(last) + 25)
        << "round " << round << ": " << added << " records after " << last << " reported";
    committed = static_cast<int>(m.size());
    ASSERT_EQ(iclose_db(db), 1);
    isamexit();
    if (HasFailure()) return;
  }
}

TEST_F(JournalDisk, ASecondWriterIsRefusedAndTheFirstGoesOn) {
  const char* fields[] = {"A", "B", nullptr};
  Db_Obj* db = icreate_db("TWO", 0, fields, nullptr);
  ASSERT_NE(db, nullptr);
  const char* by_a[] = {"A", nullptr};
  ASSERT_EQ(imkindex(db, "a", by_a, nullptr, 0, nullptr), 1);
  ASSERT_EQ(icommit_db(db), 1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another program: every open is refused while the first has it.
    close(fds[0]);
    isam_set_dialect(Isam_Dialect::zor);
    char r[3] = {0, 0, 0};
    Db_Obj* w = iopen_db("TWO", nullptr);
    r[0] = w == nullptr && isam_errno == I_ERR_DB_IN_USE;
    Db_Obj* ro = iopen_db("TWO", nullptr, I_OPEN_READ);
    r[1] = ro == nullptr && isam_errno == I_ERR_DB_IN_USE;
    r[2] = icreate_db("TWO", 0, fields, nullptr) == nullptr && isam_errno == I_ERR_DB_IN_USE;
    if (write(fds[1], r, 3) != 3) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  char r[3] = {0, 0, 0};
  ASSERT_EQ(read(fds[0], r, 3), 3);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(r[0]) << "a second writer";
  EXPECT_TRUE(r[1]) << "a reader while a writer has it";
  EXPECT_TRUE(r[2]) << "a create over it";
  for (int i = 0; i < 50; ++i) {
    Rec rec{key_of(i), "v"};
    ASSERT_EQ(iaddrec(db, nullptr, ptrs(rec).data(), 2), 1);
  }
  ASSERT_EQ(iclose_db(db), 1);
  db = iopen_db("TWO", nullptr, I_OPEN_READ);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_testing::check(db), "");
  EXPECT_EQ(contents(db).size(), 50u);
}

}  // namespace
