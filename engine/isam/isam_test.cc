/*
 * Exercises the ISAM calls on small databases, mostly by comparing result codes, isam_errno, the
 * bytes of the data file and the keys in the index file with values worked out by hand. The
 * fixtures build on one another: IsamDir gives each test its own drive, Records adds a database
 * with two fields and no index, and Walks one with two indexes, which Indexes and Damage inherit.
 * Records and Walks run the integrity checker after each test, so a test must leave its database
 * sound and take out the damage it plants. Pool, dialect, simulated write failures and progress
 * callback are global state that IsamDir resets; the Messages tests have no fixture and put back
 * what they change themselves.
 */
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
#include "platform/dos/file.h"

namespace {

using isam_testing::IsamDir;
using isam_testing::Rec;
using isam_testing::ptrs;
using namespace std::literals;

// ---------------------------------------------------------------- names

class FileNames : public IsamDir {};

// Each name goes through I_mkdata_filename, which makes it absolute from C:\WORK, upper-cases it
// and puts .DB in place of any extension; a name that breaks a rule gives null.
TEST_F(FileNames, DosRulesAndLimits) {
  struct Case {
    const char* name;
    const char* data;  // expected I_mkdata_filename, null when it fails
  } cases[] = {
      {"addr", "C:\\WORK\\ADDR.DB"},
      {"addr.txt", "C:\\WORK\\ADDR.DB"},
      {"..\\data\\addr.txt", "C:\\DATA\\ADDR.DB"},
      {"../data/addr", "C:\\DATA\\ADDR.DB"},
      {".\\sub\\x", "C:\\WORK\\SUB\\X.DB"},
      {"\\abs\\y.", "C:\\ABS\\Y.DB"},
      {"a:x", "A:\\X.DB"},
      {"a:\\dir\\x", "A:\\DIR\\X.DB"},
      {"..\\..\\..\\x", nullptr},  // above the root
      {"abcdefghi", nullptr},      // 9-character base name
      {"abcdefgh", "C:\\WORK\\ABCDEFGH.DB"},
      {"x.abcd", nullptr},         // extension of 5 with its dot
      {"ab:x", nullptr},           // a drive must be one letter
      {"1:x", nullptr},
      {"q:x", nullptr},            // drive Q is not mapped
      {"\x95\x5c", "C:\\WORK\\\x95\x5c.DB"},  // trail byte 0x5C is no separator
      {"\x83\x61x", "C:\\WORK\\\x83\x61X.DB"},  // the byte after a lead byte is kept
  };
  char buf[I_NAME_BUF];
  for (const Case& c : cases) {
    char* got = I_mkdata_filename(c.name, buf, sizeof buf);
    if (!c.data) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_STREQ(got, c.data) << c.name;
    }
  }
  // abs_filename keeps the extension it is given, where the two I_mk functions replace it.
  EXPECT_STREQ(abs_filename("..\\data\\addr.txt", buf, sizeof buf), "C:\\DATA\\ADDR.TXT");
  EXPECT_STREQ(I_mkindex_filename("addr.db", buf, sizeof buf), "C:\\WORK\\ADDR.IDX");
  EXPECT_EQ(abs_filename("addr", buf, 12), nullptr) << "C:\\WORK\\ADDR and its NUL need 13 bytes";
  EXPECT_STREQ(abs_filename("addr", buf, 13), "C:\\WORK\\ADDR");
}

TEST_F(FileNames, BothFormsKeepTrailBytes) {
  // 顧客 is 8C DA 8B 71: upper-casing the trail byte 0x71 would name the
  // file 顧飢 instead.
  char buf[I_NAME_BUF];
  // The result must be the same in both dialects: the x after the first character is upper-cased,
  // the trail bytes 0x61 and 0x71 are not.
  for (Isam_Dialect d : {Isam_Dialect::zor, Isam_Dialect::db3}) {
    isam_set_dialect(d);
    EXPECT_STREQ(abs_filename("\x83\x61x\x8C\xDA\x8B\x71", buf, sizeof buf),
                 "C:\\WORK\\\x83\x61X\x8C\xDA\x8B\x71");
  }
  isam_set_dialect(Isam_Dialect::zor);
}

// The base name has nine letters, one too many. Creating and opening both give 16, which keeps a
// bad name apart from a database that does not exist, error 10.
TEST_F(FileNames, ABadNameGivesError16) {
  const char* fields[] = {"A", nullptr};
  EXPECT_EQ(icreate_db("abcdefghi", 0, fields, nullptr), nullptr);
  EXPECT_EQ(isam_errno, 16);
  EXPECT_EQ(iopen_db("abcdefghi", nullptr), nullptr);
  EXPECT_EQ(isam_errno, 16);
}

// ---------------------------------------------------------------- files

class Files : public IsamDir {};

TEST_F(Files, CreateWritesTheHeaderAndThePhysicalDescriptor) {
  Db_Obj* db = create("addr", {"A", "B", "C"});
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->data_filename, "C:\\WORK\\ADDR.DB");
  // Four bytes for the two header words and six for "A", "B" and "C" with their NULs: records
  // begin at 10.
  EXPECT_EQ(db->first_rec, 10);
  ASSERT_EQ(iclose_db(db), 1);
  // The first word is the size of the names, 6, the second the number of fields, 3, both with the
  // low byte first. The length is passed because the text contains NULs.
  EXPECT_EQ(file("addr.db"), std::string("\x06\x00\x03\x00" "A\0B\0C\0", 10));
  std::string idx = file("addr.idx");
  ASSERT_GE(idx.size(), 512u);
  EXPECT_EQ(idx.substr(0, 2), std::string("\x00\x02", 2)) << "block size 512";
  auto keys = isam_testing::file_keys("ADDR.IDX");
  ASSERT_EQ(keys.size(), 1u);
  // A descriptor key is a zero byte, the index name and a NUL: 1 + 14 + 1 = 16 bytes.
  EXPECT_EQ(keys[0].first, std::string("\0Physical Index\0", 16));
  EXPECT_EQ(keys[0].second, 0);
}

TEST_F(Files, OpenNamesAndHandles) {
  Db_Obj* db = create("addr", {"Name", "Tel"});
  ASSERT_NE(db, nullptr);
  // The name is compared in its full form, so "ADDR" is the database created as "addr".
  EXPECT_EQ(iopen_db("ADDR", nullptr), nullptr);
  EXPECT_EQ(isam_errno, 3) << "opening an open database twice";
  // Creating over an open database is refused with the same error as opening it again.
  EXPECT_EQ(icreate_db("addr", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(idbhandle("addr.db"), db);
  EXPECT_EQ(igetfldcount(db), 2);
  char** names = igetfldnames(db);
  // Failure is I_BAD_NAMES here and not null, so callers must compare with that value.
  ASSERT_NE(names, I_BAD_NAMES);
  EXPECT_STREQ(names[0], "Name");
  EXPECT_STREQ(names[1], "Tel");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_NE(ihandle(db, "physical INDEX"), nullptr);
  EXPECT_EQ(ihandle(db, "nothing"), nullptr);
  EXPECT_EQ(isam_errno, 8);
  ASSERT_EQ(iclose_db(db), 1);
  // From here on db is a closed handle. The calls must notice that and report error 1 instead of
  // using it.
  EXPECT_EQ(igetfldnames(db), I_BAD_NAMES);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(iclose_db(db), -1);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(idbhandle("addr"), nullptr);
  EXPECT_EQ(iopen_db("nosuch", nullptr), nullptr);
  EXPECT_EQ(isam_errno, 10);
}

TEST_F(Files, ADatabaseLeftOpenIsClosedAtExit) {
  // The exit handlers run only when a process ends, so a child does the writing and the parent
  // looks at the files it left.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Db_Obj* db = create("left", {"A"});
    const char* f[] = {"A", nullptr};
    bool ok = db && imkindex(db, "a", f, nullptr, 0, nullptr) == 1;
    for (int i = 0; ok && i < 200; ++i) ok = add(db, nullptr, {"value " + std::to_string(i)}) == 1;
    // std::exit runs the exit handlers but neither TearDown nor the destructor of the fixture
    // object, so the child does not tidy up the directory that the parent goes on using. Code 3
    // tells the parent that writing failed.
    std::exit(ok ? 0 : 3);  // no iclose_db
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Db_Obj* db = iopen_db("left", nullptr);
  ASSERT_NE(db, nullptr);
  // Error 0 means that the index file was accepted too, not merely the data file.
  EXPECT_EQ(isam_errno, 0);
  EXPECT_EQ(isam_testing::addresses(db).size(), 200u);
  EXPECT_EQ(isam_testing::check(db), "");
}

TEST_F(Files, MissingIndexFileFallsBackToThePhysicalIndex) {
  Db_Obj* db = create("addr", {"A"});
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(add(db, nullptr, {"one"}), 1);
  ASSERT_EQ(iclose_db(db), 1);
  ASSERT_EQ(dos_remove("addr.idx"), 1);
  db = iopen_db("addr", nullptr);
  ASSERT_NE(db, nullptr);
  // The open succeeds and sets error 12 as well: a caller who tests only the handle would not
  // learn that the indexes are gone.
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(db->index_count, 1);
  EXPECT_EQ(ihandle(db, "x"), nullptr);
  EXPECT_EQ(isam_errno, 12) << "no index file: looking up an index gives 12";
  // Set by hand so that the message printed does not depend on the calls before it.
  isam_errno = 12;
  testing::internal::CaptureStdout();
  iprterr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), u8"たぶんIsamｲﾝﾃﾞｯｸｽの故障\n");

  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(ifindhead(db, phys), 1);
  EXPECT_EQ(add(db, phys, {"two"}), 1) << "records can still be added, at the end";
  Rec two{"two"}, longer{"two and more"};
  EXPECT_EQ(imodrec(db, phys, ptrs(two).data(), ptrs(longer).data(), static_cast<int>(longer.size())), 1) << "and changed";
  EXPECT_EQ(isam_testing::addresses(db).size(), 2u) << "the old slot of the moved record is a hole";
  ASSERT_EQ(ifindhead(db, phys), 1);
  EXPECT_EQ(idelrec(db, phys, nullptr, 0), -1);
  EXPECT_EQ(isam_errno, 9) << "deleting needs the free-space keys";
  const char* f[] = {"A", nullptr};
  EXPECT_EQ(imkindex(db, "ix", f, nullptr, 0, nullptr), -1);

  // A new index file brings the indexes back, and the hole's room.
  EXPECT_EQ(inew_index_file(db, 0, 0, nullptr), 1);
  // "one" with its NUL and length word fills 6 bytes, so "two" began at first_rec + 6 with 4
  // stored bytes. It grew to 13 bytes and moved to the end, and the new index file lists its old
  // slot as a hole.
  EXPECT_EQ(isam_testing::hole_keys(db), (isam_testing::HoleKeys{{db->first_rec + 6, 4}}));
  EXPECT_EQ(imkindex(db, "ix", f, nullptr, 0, nullptr), 1);
  EXPECT_EQ(isam_testing::check(db), "");
  ASSERT_EQ(iclose_db(db), 1);
}

TEST_F(Files, DescriptorNamingAnUnknownFieldFallsBack) {
  Db_Obj* db = create("addr", {"A", "B"});
  ASSERT_NE(db, nullptr);
  const char* f[] = {"b", nullptr};
  ASSERT_EQ(imkindex(db, "byb", f, nullptr, 0, nullptr), 1);
  ASSERT_EQ(iclose_db(db), 1);
  std::string data = file("addr.db");
  // The header words take bytes 0 to 3 and "A" with its NUL bytes 4 and 5, so byte 6 is the name
  // of the second field. The index file still describes an index over "b".
  data[6] = 'C';  // field B is now named C
  put_file("addr.db", data);
  db = iopen_db("addr", nullptr);
  ASSERT_NE(db, nullptr);
  // One descriptor that cannot be resolved costs all the indexes read from the file; only the
  // physical one remains.
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(db->index_count, 1);
  ASSERT_NE(igetindexnames(db), nullptr);
  EXPECT_STREQ(igetindexnames(db)[0], I_PHYSICAL);
  ASSERT_EQ(iclose_db(db), 1);
}

TEST_F(Files, DamagedDataFilesAreRefusedWithoutReadingOutOfBounds) {
  struct Case {
    const char* what;
    std::string bytes;
    int open_errno;  // 0: opens, then a walk fails with 7
  } cases[] = {
      {"names size beyond the file", std::string("\x40\x00\x01\x00" "A\0", 6), 7},
      {"fewer names than fields", std::string("\x02\x00\x02\x00" "A\0", 6), 7},
      {"header cut short", std::string("\x02", 1), 7},
      {"slot runs past the end", std::string("\x02\x00\x01\x00" "A\0" "\x02\x00x\0" "\x50\x00x", 11), 0},
      {"zero length in the middle", std::string("\x02\x00\x01\x00" "A\0" "\x00\x00" "\x02\x00x\0", 10), 0},
      {"lone byte at the end", std::string("\x02\x00\x01\x00" "A\0" "\x02\x00x\0" "\x01", 11), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A proper pair of files is made first and then only the data file is overwritten, so the
    // index file cannot be the cause of the errors.
    Db_Obj* db = create("bad", {"A"});
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(iclose_db(db), 1);
    put_file("bad.db", c.bytes);
    db = iopen_db("bad", nullptr);
    // The first three cases have a bad header and fail at the open. The others have a good header
    // and fail only when a walk reaches the bad slot.
    if (c.open_errno) {
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(isam_errno, c.open_errno);
      continue;
    }
    ASSERT_NE(db, nullptr);
    Index_Obj* phys = ihandle(db, I_PHYSICAL);
    int r = ifindhead(db, phys);
    while (r == 1) r = ifindnext(db, phys);
    // A walk over good slots ends with -3; damage must give -1, so that it is not taken for the
    // end of the data.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(isam_errno, 7);
    testing::internal::CaptureStdout();
    iprterr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), u8"読込み,書込みｴﾗｰ\n");
    const char* by_a[] = {"A", nullptr};
    EXPECT_EQ(imkindex(db, "byA", by_a, nullptr, 0, nullptr), -1) << "building walks the same slots";
    EXPECT_EQ(isam_errno, 7);
    const char* big = "0123456789";
    EXPECT_EQ(add(db, nullptr, {big}), 1) << "adding goes to the end all the same";
    Isam_Report rep = icheck_db(db);
    EXPECT_EQ(rep.status, Isam_Report::damaged);
    ASSERT_EQ(iclose_db(db), 1);
  }
}

// ---------------------------------------------------------------- records

class Records : public IsamDir {
 protected:
  void SetUp() override {
    IsamDir::SetUp();
    fresh();
  }
  // A new, empty database (closing the one before).
  void fresh() {
    // Creating a database that is open gives error 3, so the old one has to be closed before the
    // name is used again.
    if (db_) {
      ASSERT_EQ(iclose_db(db_), 1);
    }
    db_ = create("rec", {"A", "B"});
    ASSERT_NE(db_, nullptr);
    phys_ = ihandle(db_, I_PHYSICAL);
    first_ = db_->first_rec;
  }
  void TearDown() override {
    // Checks only a database that is still open.
    if (I_valid(db_)) {
      EXPECT_EQ(isam_testing::check(db_), "");
    }
    IsamDir::TearDown();
  }
  // igetfldcount serves as the test: a count of zero or more means that the handle is accepted.
  static bool I_valid(Db_Obj* db) { return igetfldcount(db) >= 0; }
  // A record of exactly n stored bytes (two fields).
  int add_len(int n, Index_Obj* index = nullptr) {
    // The second field is empty and each field ends in a NUL, so n - 2 letters make n bytes. n
    // must be at least 2.
    return add(db_, index, {std::string(n - 2, 'r'), ""});
  }
  // Puts the physical index on the record at addr.
  void go(std::int32_t addr) {
    // The physical index can only be walked forward, so the search starts at the head each time.
    // If no record begins at addr, the walk ends and the assertion fails. That leaves only go(),
    // and the caller runs on.
    ASSERT_EQ(ifindhead(db_, phys_), 1);
    while (phys_->phys_ptr != addr) ASSERT_EQ(ifindnext(db_, phys_), 1);
  }
  std::string data() { return file("rec.db"); }
  int word(std::int32_t at) {
    std::string d = data();
    // Length words are signed, low byte first, and negative for a hole: -20 is stored as EC FF.
    // The data file is read anew at each call.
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
  // 8 bytes of header and names, then two slots of 2 + 5 bytes. The literals are split because a
  // hex escape would take the letters a, b and c that follow it as further digits.
  EXPECT_EQ(data(), std::string("\x04\x00\x02\x00" "A\0B\0" "\x05\x00" "ab\0c\0" "\x05\x00" "\0xyz\0", 22));
  char buf[64];
  char* fields[3];
  ASSERT_EQ(igetrec(db_, phys_, fields, buf, sizeof buf), 1);
  EXPECT_STREQ(fields[0], "ab");
  EXPECT_STREQ(fields[1], "c");
  EXPECT_EQ(fields[2], nullptr);
  int len = 0;
  EXPECT_EQ(igetreclen(db_, phys_, &len), 1);
  // The length counts the NULs, "ab" and "c" giving 3 + 2, but not the length word.
  EXPECT_EQ(len, 5);
}

TEST_F(Records, AddressesAndHoleKeys) {
  ASSERT_EQ(add_len(10), 1);
  ASSERT_EQ(add_len(20), 1);
  ASSERT_EQ(add_len(30), 1);
  // Each slot is its length word and its data: the second starts at 10 + 2 = 12, the third at 12 +
  // 20 + 2 = 34.
  EXPECT_EQ(isam_testing::addresses(db_), (std::vector<std::int32_t>{first_, first_ + 12, first_ + 34}));
  go(first_ + 12);
  char buf[64];
  ASSERT_EQ(idelrec(db_, phys_, buf, sizeof buf), 1);
  EXPECT_EQ(std::string(buf), std::string(18, 'r')) << "the deleted record is handed back";
  EXPECT_EQ(phys_->phys_ptr, first_ + 34) << "the physical position moves on";
  // The length stays and only its sign changes, so a walk can still step over the hole.
  EXPECT_EQ(word(first_ + 12), -20);
  EXPECT_EQ(isam_testing::hole_keys(db_),
            (isam_testing::HoleKeys{{first_ + 12, 20}}));
}

TEST_F(Records, ReuseOfTheLargestHole) {
  // The hole at 12 has 20 bytes. A record of 19 leaves one byte, too few for a length word, and
  // the slot keeps length 20. One of 17 leaves three: a length word and a hole of 1 byte at 12 + 2
  // + 17 = 31. One of 21 does not fit and goes to the end, at 12 + 22 + 32 = 66.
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
    // Only the 19-byte record leaves a spare byte: its data starts at 14, so the byte at 14 + 19
    // still belongs to the slot but not to the record.
    if (c.length_word == 20 && c.n == 19) {
      EXPECT_EQ(data().substr(first_ + 12 + 2 + 19, 1), before.substr(first_ + 12 + 2 + 19, 1))
          << "the unused byte keeps its old contents";
    }
  }
}

TEST_F(Records, NeighbouringHolesMerge) {
  for (int n : {10, 20, 30, 40}) ASSERT_EQ(add_len(n), 1);
  go(first_);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 10
  go(first_ + 12);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 20, merges with the one before
  // The length word of the second hole becomes part of the first: 10 + 2 + 20 = 32.
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 32}}));
  EXPECT_EQ(word(first_), -32);
  // The record of 30 bytes starts at 34 and its slot takes 32, so the one of 40 starts at 66.
  // Deleting that one first leaves the 30 between two holes.
  go(first_ + 34 + 32);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 40
  go(first_ + 34);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);  // 30, between two holes
  // Both length words in between are taken in as well: 32 + 2 + 30 + 2 + 40 = 106.
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 32 + 30 + 40 + 4}}));
  EXPECT_EQ(ifindhead(db_, phys_), -3);
}

TEST_F(Records, HolesStayApartWhenTheMergeWouldPassTheLimit) {
  ASSERT_EQ(add_len(20000), 1);
  ASSERT_EQ(add_len(20000), 1);
  ASSERT_EQ(add_len(10), 1);
  go(first_);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  go(first_ + 20002);
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
  // One hole would have 20000 + 2 + 20000 = 40002 bytes, more than the 32767 a length word can
  // express, so the two neighbours stay separate.
  EXPECT_EQ(isam_testing::hole_keys(db_),
            (isam_testing::HoleKeys{{first_, 20000}, {first_ + 20002, 20000}}));
}

TEST_F(Records, ModifyInPlaceOrElsewhere) {
  // A record of 30 bytes is changed. At 29 or 28 bytes the rest is too small for a length word and
  // at least one byte, so the slot stays 30 long. At 20 the rest of 10 becomes a hole of 8 at 2 +
  // 20 = 22. At 40 the record moves and its slot becomes a hole.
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
    // The physical index must follow the record. One that moved goes behind the old slot, at 30 +
    // 2 = 32.
    EXPECT_EQ(phys_->phys_ptr, c.moves ? first_ + c.from + 2 : first_);
    isam_testing::HoleKeys want;
    for (auto [off, size] : c.holes) want.push_back({first_ + off, size});
    EXPECT_EQ(isam_testing::hole_keys(db_), want);
    std::vector<const char*> v{new_rec[0].c_str()};
    // Finding the new value shows that the key was changed along with the data.
    EXPECT_EQ(ifindkey(db_, ix, v.data()), 2);
  }
}

TEST_F(Records, ReadingIntoASmallBuffer) {
  ASSERT_EQ(add(db_, phys_, {std::string(9, 'a'), std::string(29, 'b')}), 1);  // 40 bytes
  char buf[16];
  // The pointers start out non-null, so a null found later was written by igetrec.
  char* fields[3] = {buf, buf, buf};
  ASSERT_EQ(igetrec(db_, phys_, fields, buf, sizeof buf), 1);
  // A buffer of 16 takes 15 bytes and a NUL: nine a's, their NUL and five b's.
  EXPECT_EQ(std::string(buf, 15), std::string(9, 'a') + '\0' + std::string(5, 'b'));
  EXPECT_STREQ(fields[0], "aaaaaaaaa");
  EXPECT_STREQ(fields[1], "bbbbb") << "the field that starts in the bytes read, cut there";
  EXPECT_EQ(fields[2], nullptr);
  char tiny[10];
  ASSERT_EQ(igetrec(db_, phys_, fields, tiny, sizeof tiny), 1);
  EXPECT_STREQ(fields[0], "aaaaaaaaa");
  // Only nine bytes are read here. The second field starts at byte 10, beyond them, and its
  // pointer is null rather than pointing at bytes never filled in.
  EXPECT_EQ(fields[1], nullptr);
}

TEST_F(Records, RecordsLongerThanTheLimitAreRefusedWhole) {
  std::string before = data();
  // 32766 letters and two NULs are 32768 bytes, one more than a length word can hold.
  EXPECT_EQ(add(db_, nullptr, {std::string(32766, 'x'), ""}), -1);
  EXPECT_EQ(isam_errno, I_ERR_RECORD_TOO_LONG);
  EXPECT_EQ(data(), before) << "nothing written";
  EXPECT_EQ(add(db_, phys_, {std::string(32765, 'x'), ""}), 1) << "exactly 32767 bytes";
  // The added "y" brings the record from 32767 to 32768 bytes, so the change is refused under the
  // same limit.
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
  // Brings the files up to date before writes begin to fail, so the two adds alone are what the
  // test measures.
  ASSERT_EQ(icommit_db(db_), 1);
  std::string before = data();
  dos_fail_after(-1, 0);
  // 30 bytes do not fit the hole of 10 and would go to the end, while the 8 below would go into
  // the hole; both ways of writing have to fail cleanly.
  EXPECT_EQ(add_len(30), -1) << "append";
  EXPECT_EQ(isam_errno, 7);
  EXPECT_EQ(add_len(8), -1) << "into the hole";
  EXPECT_EQ(isam_errno, 7);
  dos_fail_after(-1, -1);
  EXPECT_EQ(data(), before);
  // The add that was to use the hole failed, so the hole must still be listed with its full size.
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{first_, 10}}));
}

// ---------------------------------------------------------------- walking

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
    // Field and index names are matched without regard to case. The tests rely on Town being made
    // before Name, which decides whose keys come first in the shared tree.
    const char* by_town[] = {"town", nullptr};
    const char* by_name[] = {"NAME", nullptr};
    ASSERT_EQ(imkindex(db_, "Town", by_town, nullptr, 0, nullptr), 1);
    ASSERT_EQ(imkindex(db_, "Name", by_name, nullptr, 0, nullptr), 1);
    town_ = ihandle(db_, "town");
    name_ = ihandle(db_, "name");
  }
  void TearDown() override {
    // Runs on whatever db_ holds at the end, so a test that closes the database must open it again
    // and assign it here.
    EXPECT_EQ(isam_testing::check(db_), "");
    IsamDir::TearDown();
  }
  std::string name_at(Index_Obj* index) {
    char buf[256];
    char* f[3];
    // "?" stands for a record that could not be read and matches no name used in the tests.
    return igetrec(db_, index, f, buf, sizeof buf) == 1 ? std::string(f[0]) : "?";
  }
  Db_Obj* db_ = nullptr;
  Index_Obj *phys_ = nullptr, *town_ = nullptr, *name_ = nullptr;
};

TEST_F(Walks, EmptyIndexesAndThePhysicalIndex) {
  // An empty index has no first record: ifindhead ends past the end, -3, and ifindtail before the
  // beginning, -2.
  EXPECT_EQ(ifindhead(db_, name_), -3);
  EXPECT_EQ(ifindtail(db_, name_), -2);
  EXPECT_EQ(ifindhead(db_, phys_), -3);
  const char* f[] = {"Name", nullptr};
  ASSERT_EQ(imkindex(db_, "other", f, nullptr, 0, nullptr), 1);
  ASSERT_EQ(add(db_, nullptr, {"x", "y"}), 1);
  const char* empty_fields[] = {nullptr};
  // An index over no fields at all is accepted.
  ASSERT_EQ(imkindex(db_, "none", empty_fields, nullptr, 0, nullptr), 1);
  ASSERT_EQ(irmindex(db_, "Name", nullptr, 0), 1);
  ASSERT_EQ(irmindex(db_, "other", nullptr, 0), 1);
  ASSERT_EQ(irmindex(db_, "none", nullptr, 0), 1);
  // The index is gone, so the handle must not be used again.
  name_ = nullptr;
  Index_Obj* town = ihandle(db_, "Town");
  ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), -1) << "the physical index is not on a record";
  EXPECT_EQ(isam_errno, 4);
  ASSERT_EQ(ifindhead(db_, town), 1);
  ASSERT_EQ(idelrec(db_, town, nullptr, 0), 1);
  ASSERT_EQ(add(db_, nullptr, {"only", "t"}), 1);
  // The physical index goes forward only and takes no marks; these calls give error 6 even though
  // a record exists.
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
  for (const Person& p : people) ASSERT_EQ(add(db_, nullptr, {p.name, p.town}), 1);

  std::vector<std::string> order;
  for (int r = ifindhead(db_, town_); r == 1; r = ifindnext(db_, town_)) order.push_back(name_at(town_));
  EXPECT_EQ(order, (std::vector<std::string>{"ito", "kato", "mori", "abe"}))
      << "equal keys (osaka, OSAKA) in address order";
  // Going on from the end stays at the end and is no error.
  EXPECT_EQ(ifindnext(db_, town_), -3);
  order.clear();
  for (int r = ifindtail(db_, name_); r == 1; r = ifindprev(db_, name_)) order.push_back(name_at(name_));
  EXPECT_EQ(order, (std::vector<std::string>{"mori", "kato", "ito", "abe"}));
  EXPECT_EQ(name_->position_status, -2);
  EXPECT_EQ(ifindnext(db_, name_), 1) << "from before the first: the first";
  EXPECT_EQ(name_at(name_), "abe");

  const char* osaka[] = {"Osaka"};
  // With equal keys the search stops at the first one, the record with the lowest address.
  ASSERT_EQ(ifindkey(db_, town_, osaka), 2);
  EXPECT_EQ(name_at(town_), "kato");
  ASSERT_EQ(ifindnext(db_, town_), 1);
  EXPECT_EQ(name_at(town_), "mori");
  ASSERT_EQ(imarkrec(db_, town_, 2), 1);
  ASSERT_EQ(ifindhead(db_, town_), 1);
  ASSERT_EQ(ifindmark(db_, town_, 2), 1);
  EXPECT_EQ(name_at(town_), "mori");
  // Marks are numbered 0 to 2, so 3 is out of range.
  EXPECT_EQ(imarkrec(db_, town_, 3), -1);
  EXPECT_EQ(isam_errno, 6);
  ASSERT_EQ(ifindhead(db_, town_), 1);
  EXPECT_EQ(ifindmark(db_, town_, 1), 1) << "a mark never set leaves the cursor where it was";
  EXPECT_EQ(name_at(town_), "ito");

  const char* nara[] = {"nara"};
  // "nara" sorts between "kyoto" and "osaka", so the cursor comes to rest on the first osaka.
  EXPECT_EQ(ifindkey(db_, town_, nara), 3);
  EXPECT_EQ(name_at(town_), "kato") << "not found: on the next key";
  const char* zzz[] = {"zzz"};
  EXPECT_EQ(ifindkey(db_, town_, zzz), 3);
  // The keys of Town and Name lie in one tree, Town's first. Past the last town the cursor would
  // meet a key of Name, which must count as the end of this index.
  EXPECT_EQ(town_->position_status, -3) << "the next key belongs to another index";
  EXPECT_EQ(ifindprev(db_, town_), 1);
  EXPECT_EQ(name_at(town_), "abe");

  // Physical order skips holes.
  ASSERT_EQ(ifindkey(db_, name_, std::vector<const char*>{"kato"}.data()), 2);
  ASSERT_EQ(idelrec(db_, name_, nullptr, 0), 1);
  EXPECT_EQ(name_->position_status, 1);
  EXPECT_EQ(name_at(name_), "mori") << "after a delete the index stands on the following entry";
  order.clear();
  for (int r = ifindhead(db_, phys_); r == 1; r = ifindnext(db_, phys_)) order.push_back(name_at(phys_));
  // "kato" was added first and its slot is now a hole, so the walk starts with the second record.
  EXPECT_EQ(order, (std::vector<std::string>{"abe", "mori", "ito"}));
}

TEST_F(Walks, OlderFormHasOneMark) {
  ASSERT_EQ(add(db_, nullptr, {"a", "b"}), 1);
  ASSERT_EQ(ifindhead(db_, name_), 1);
  isam_set_dialect(Isam_Dialect::db3);
  EXPECT_EQ(imarkrec(db_, name_, 0), 1);
  EXPECT_EQ(imarkrec(db_, name_, 1), -1);
  EXPECT_EQ(isam_errno, 6);
  // Set back at once, because TearDown runs the checker before the base fixture resets the
  // dialect.
  isam_set_dialect(Isam_Dialect::zor);
}

TEST_F(Walks, StaleHandlesAreRefused) {
  ASSERT_EQ(add(db_, nullptr, {"a", "b"}), 1);
  char buf[64];
  char* f[3];
  Db_Obj* other = create("other", {"X"});
  ASSERT_NE(other, nullptr);
  Index_Obj* other_phys = ihandle(other, I_PHYSICAL);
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
  // The calls were already made, in order, while the array was filled, so isam_errno now belongs
  // to the last of them. The call after the loop is made again to have its own error to look at.
  for (const Call& c : calls) EXPECT_EQ(c.result, -1) << c.what;
  EXPECT_EQ(ifindnext(db_, other_phys), -1);
  EXPECT_EQ(isam_errno, 2);
  ASSERT_EQ(iclose_db(other), 1);
  // With the database closed too, the database handle is judged first: error 1, not 2.
  EXPECT_EQ(ifindnext(other, other_phys), -1);
  EXPECT_EQ(isam_errno, 1);
}

// ---------------------------------------------------------------- indexes

class Indexes : public Walks {};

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
  // The first byte is the index number, then come the values in the order of the index's fields,
  // each with a NUL: the town "y" before the name "x".
  EXPECT_EQ(std::string(key, len), std::string(1, static_cast<char>(both->index_nbr)) + "y\0x\0"s);
  Item item = 0;
  ASSERT_EQ(cbcurr(both->tree, &item), 1);
  // The item stored with a key is the address of the record's slot in the data file.
  EXPECT_EQ(item, db_->first_rec);
  char** desc = igetdesc(db_, both);
  ASSERT_NE(desc, nullptr);
  EXPECT_STREQ(desc[0], "Town");
  EXPECT_STREQ(desc[1], "Name");
  EXPECT_EQ(desc[2], nullptr);
}

TEST_F(Indexes, MakingAndRemoving) {
  const char* f[] = {"name", nullptr};
  // "TOWN" counts as the existing "Town", since index names ignore case.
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
  // Static, because the lambda given to iprogress captures nothing and can reach only variables of
  // static storage. It is therefore cleared by hand.
  static std::vector<std::int32_t> counts;
  counts.clear();
  iprogress([](std::int32_t n) { counts.push_back(n); });
  char buf[64];
  ASSERT_EQ(imkindex(db_, "again", f, buf, sizeof buf, nullptr), 1);
  // The callback gets a running count, once per record while building and once per entry while
  // removing.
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
  // Closing ends the life of every handle the fixture holds, so db_ and the three index handles
  // are fetched again before TearDown uses them.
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
  // Making the index put it past the end of an empty database, so there is no key to compare until
  // ifindhead.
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
  // A full match needs every value equal apart from case. A partial one needs each value to be the
  // beginning of its field, and an empty value fits anything: "xyz" with "" matches only in part,
  // "xyzz" is longer than the field and fails both ways.
  for (const Case& c : cases) {
    std::vector<const char*> v{c.a, c.b};
    EXPECT_EQ(imatchkey(db_, both, v.data()), c.match) << c.a << "," << c.b;
    EXPECT_EQ(ipartialmatch(db_, both, v.data()), c.partial) << c.a << "," << c.b;
  }
  // The physical index has no keys, so there is nothing to match: error 9.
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
  // I_NOKEY leaves the name out of the comparison. The town alone decides, and the first of the
  // three Nagoya records is found.
  r[0] = I_NOKEY;
  EXPECT_EQ(ifindrec(db_, town_, r.data(), buf, sizeof buf), 2);
  EXPECT_EQ(name_at(town_), "sato");
  Rec exact{"KUDO", "nagoya"};
  // All three towns are equal, so the name has to pick the record; here too case is ignored.
  EXPECT_EQ(ifindrec(db_, town_, ptrs(exact).data(), buf, sizeof buf), 2);
  EXPECT_EQ(name_at(town_), "kudo");
  // The buffer receives the record found as it is stored, with "kudo" in lower case.
  EXPECT_EQ(std::string(buf, 11), std::string("kudo\0nagoya", 11));
  Rec missing{"mita", "nagoya"};
  EXPECT_EQ(ifindrec(db_, town_, ptrs(missing).data(), buf, sizeof buf), 3);
  EXPECT_EQ(ifindrec(db_, phys_, ptrs(missing).data(), buf, sizeof buf), -1);
  EXPECT_EQ(isam_errno, 6);
  Rec flagged{"x", "y"};
  std::vector<const char*> fl = ptrs(flagged);
  // Here the field that the index is built on is left out, so no key can be formed: error 23.
  fl[1] = I_NOKEY;
  EXPECT_EQ(add(db_, nullptr, {"k", "l"}), 1);
  EXPECT_EQ(ifindrec(db_, town_, fl.data(), buf, sizeof buf), -1);
  EXPECT_EQ(isam_errno, 23);
}

TEST_F(Indexes, KeysThatCannotBeBuiltRefuseTheRecordWhole) {
  std::string before = file("walk.db");
  EXPECT_EQ(add(db_, nullptr, {std::string(600, 'k'), "t"}), -1);
  EXPECT_EQ(isam_errno, 11);
  // With the index number and the NUL the key would have 492 bytes. Both lengths must be refused
  // before the data file or the Town index is touched; the check in TearDown would find a leftover
  // key.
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
  // The refusal comes after the indexes have been given up, so a failed call still costs the
  // caller every handle but the physical one, which is fetched again.
  EXPECT_EQ(db_->index_count, 1) << "left with the physical index only";
  phys_ = ihandle(db_, I_PHYSICAL);
  ASSERT_NE(phys_, nullptr);
  ASSERT_EQ(inew_index_file(db_, 1024, 1, nullptr), -1);
  EXPECT_EQ(isam_errno, 20) << "blocks larger than the pool's buffers";
  ASSERT_EQ(inew_index_file(db_, 0, 1, nullptr), 1);
  phys_ = ihandle(db_, I_PHYSICAL);
  EXPECT_EQ(db_->index_count, 1);
  // "a" and "b" with their NULs made the deleted record 4 bytes long. The new file learns of the
  // hole from the data file, as the old one is gone.
  EXPECT_EQ(isam_testing::hole_keys(db_), (isam_testing::HoleKeys{{db_->first_rec, 4}}))
      << "the holes of the data file are known again";
  // Renews town_ and name_, which named indexes of the replaced file.
  make_indexes();
}

// An index built over a data file of over a megabyte, with holes and records
// both short and long, holds the keys that adding the records gave the index
// made before them, and every record reads back whole through it.
TEST_F(Indexes, ABuiltIndexMatchesOneKeptWhileAdding) {
  ASSERT_EQ(irmindex(db_, "Town", nullptr, 0), 1);  // Town holds long values, unindexed
  std::map<std::string, std::size_t> town_len;
  auto put = [&](const std::string& name, int i) {
    // Every seventh record gets over 20000 bytes, the others from 10 to 3009.
    std::size_t n = i % 7 == 0 ? 20000 + i : 10 + (i * 131) % 3000;
    town_len[name] = n;
    return add(db_, nullptr, {name, std::string(n, static_cast<char>('a' + i % 26))});
  };
  char name[16];
  for (int i = 0; i < 300; ++i) {
    // 37 and 300 have no common factor, so the 300 names are all different but come in scattered
    // order: n000, n037, n074.
    std::snprintf(name, sizeof name, "n%03d", i * 37 % 300);
    ASSERT_EQ(put(name, i), 1);
  }
  // Every fifth record goes, then new ones take the holes (whole or in part).
  int k = 0;
  // The loop header does not advance the walk; each branch sets r itself.
  for (int r = ifindhead(db_, phys_); r == 1; ++k) {
    if (k % 5) {
      r = ifindnext(db_, phys_);
      continue;
    }
    // Room enough for the four-letter name; the long town is simply cut off.
    char buf[32];
    char* f[3];
    ASSERT_EQ(igetrec(db_, phys_, f, buf, sizeof buf), 1);
    town_len.erase(f[0]);
    ASSERT_EQ(idelrec(db_, phys_, nullptr, 0), 1);
    // The delete has already moved the index to the following record. Calling ifindnext here would
    // skip one.
    r = phys_->position_status;
  }
  for (int i = 0; i < 40; ++i) {
    std::snprintf(name, sizeof name, "m%03d", i);
    // i * 3 + 1 runs from 1 to 118 and is at times a multiple of 7, so the new records are both
    // long and short.
    ASSERT_EQ(put(name, i * 3 + 1), 1);
  }
  ASSERT_GT(file("walk.db").size(), 1024u * 1024);
  ASSERT_FALSE(isam_testing::hole_keys(db_).empty());

  const char* by_name[] = {"Name", nullptr};
  ASSERT_EQ(imkindex(db_, "again", by_name, nullptr, 0, nullptr), 1);
  EXPECT_EQ(phys_->position_status, -3) << "the build walked the physical index to its end";
  Index_Obj* again = ihandle(db_, "again");
  // Picks the keys of one index out of the shared tree and drops the leading number byte, the one
  // part in which two indexes over the same field differ.
  auto entries = [&](const Index_Obj* index) {
    std::vector<std::pair<std::string, Item>> out;
    for (const auto& [key, item] : isam_testing::keys_of(db_->desc_tree))
      if (static_cast<unsigned char>(key[0]) == index->index_nbr) out.emplace_back(key.substr(1), item);
    std::sort(out.begin(), out.end());
    return out;
  };
  auto built = entries(again);
  // Sizes first: one entry for each record still alive.
  EXPECT_EQ(built.size(), town_len.size());
  EXPECT_EQ(built, entries(name_));

  std::vector<char> buf(I_MAX_RECLEN + 1);
  char* f[3];
  std::size_t seen = 0;
  for (int r = ifindhead(db_, again); r == 1; r = ifindnext(db_, again), ++seen) {
    ASSERT_EQ(igetrec(db_, again, f, buf.data(), static_cast<int>(buf.size())), 1);
    ASSERT_TRUE(town_len.count(f[0])) << f[0];
    // A town cut short or mixed with another record's data would show in its length.
    EXPECT_EQ(std::strlen(f[1]), town_len[f[0]]) << f[0];
  }
  EXPECT_EQ(seen, town_len.size());
  EXPECT_EQ(isam_testing::check(db_), "");
}

TEST_F(Indexes, NumbersSkipTheFoldedLettersAndStopBeforeTheFreeSpacePrefixes) {
  const char* f[] = {"Name", nullptr};
  std::set<int> numbers;
  // Makes indexes until one is refused, and the refusal must be error 13, no number left.
  for (int i = 0;; ++i) {
    std::string name = "i" + std::to_string(i);
    if (imkindex(db_, name.c_str(), f, nullptr, 0, nullptr) != 1) break;
    numbers.insert(ihandle(db_, name.c_str())->index_nbr);
  }
  EXPECT_EQ(isam_errno, 13);
  numbers.insert(town_->index_nbr);
  numbers.insert(name_->index_nbr);
  EXPECT_EQ(*numbers.begin(), 1);
  // 253 is 0xFD; 0xFE and 0xFF begin the keys of the holes by offset and by size.
  EXPECT_EQ(*numbers.rbegin(), 253);
  EXPECT_EQ(numbers.size(), 253u - 27u);
  // The number is the first byte of a key, and key comparison ignores ASCII case: index 0x61 would
  // be confused with index 0x41. Leaving out 0x60 to 0x7A costs 27 numbers, which leaves 226.
  for (int n = 0x60; n <= 0x7A; ++n) EXPECT_EQ(numbers.count(n), 0u) << n;
  // Gives each of the 226 indexes a key, which the check in TearDown then goes through.
  ASSERT_EQ(add(db_, nullptr, {"x", "y"}), 1);
}

// ---------------------------------------------------------------- damage

class Damage : public Walks {};

TEST_F(Damage, AHoleKeyOverALiveRecordIsNotReused) {
  ASSERT_EQ(add(db_, nullptr, {"abcdefgh", "t"}), 1);
  std::string before = file("walk.db");
  // The planted pair claims a hole of 11 bytes at address 14, numbers with the high byte first.
  // That is exactly the live record: "abcdefgh" and "t" with two NULs make 11 bytes.
  std::string size_key("\xff\x00\x0b", 3), offset_key("\xfe\x00\x00\x00\x0e", 5);
  // The names "Name" and "Town" with their NULs take 10 bytes after the 4 of the header, so the
  // first record is at 14, the 0x0e in the key.
  ASSERT_EQ(db_->first_rec, 14);
  ASSERT_EQ(cbinsert(db_->hole_tree, size_key.data(), 3, db_->first_rec, 1), 1);
  ASSERT_EQ(cbinsert(db_->hole_tree, offset_key.data(), 5, 11, 0), 1);
  // The new record needs only 6 bytes and would fit the false hole. The add must find the slot in
  // use and stop with error 12.
  EXPECT_EQ(add(db_, nullptr, {"new", "t"}), -1);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(file("walk.db"), before) << "the record under the false hole is untouched";
  // Both planted keys go again, since TearDown expects a sound database.
  ASSERT_EQ(cbdelete(db_->hole_tree, size_key.data(), 3, db_->first_rec), 1);
  ASSERT_EQ(cbdelete(db_->hole_tree, offset_key.data(), 5, 11), 1);
}

TEST_F(Damage, AnIndexKeyNamingAnotherRecordIsNotFollowedIntoAWrite) {
  ASSERT_EQ(add(db_, nullptr, {"aaa", "t"}), 1);
  std::string key = std::string(1, static_cast<char>(name_->index_nbr)) + "zzz" + '\0';
  // Adds a second key, "zzz", for the record whose name is "aaa".
  ASSERT_EQ(cbinsert(name_->tree, key.data(), static_cast<int>(key.size()), db_->first_rec, 1), 1);
  std::string before = file("walk.db");
  // The search itself succeeds, as the key is in the tree. The mismatch must come to light when
  // the record is about to be changed.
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

// ---------------------------------------------------------------- errors

TEST(Messages, TextsAndTheirShiftJisBytes) {
  EXPECT_STREQ(isammsg(0), "正常(No error)");
  // Spelled as bytes, which hold whatever character set the compiler uses for plain literals.
  EXPECT_EQ(std::string(isammsg(12)),
            "\x82\xbd\x82\xd4\x82\xf1" "Isam" "\xb2\xdd\xc3\xde\xaf\xb8\xbd\x82\xcc\x8c\xcc\x8f\xe1");
  EXPECT_EQ(std::string(isammsg(9)), "cbt\xda\xcd\xde\xd9\xb4\xd7\xb0");
  EXPECT_EQ(std::string(isammsg(24)), "\x96\xa2\x92\xe8\x8b\x60\xb4\xd7\xb0\xba\xb0\xc4\xde");
  EXPECT_STREQ(isammsg(-1), "未定義ｴﾗｰｺｰﾄﾞ");
  EXPECT_STREQ(isammsg(23), "ｷｰになりえないﾌｨｰﾙﾄﾞが出現");
  // The older form has its own texts and does not know number 23.
  isam_set_dialect(Isam_Dialect::db3);
  EXPECT_STREQ(isammsg(0), "No Isam error");
  EXPECT_STREQ(isammsg(22), "isaminit already called");
  EXPECT_STREQ(isammsg(23), "Unknown isam error number");
  EXPECT_STREQ(isammsg(-1), "Unknown isam error number");
  // There is no fixture here to reset the dialect, and later tests would inherit it.
  isam_set_dialect(Isam_Dialect::zor);
}

TEST(Messages, InitTwiceAndExit) {
  ASSERT_EQ(isaminit(8, 1024), 1);
  // A second call is refused and leaves the pool of the first as it was, with buffers of 1024
  // bytes.
  EXPECT_EQ(isaminit(8, 1024), -1);
  EXPECT_EQ(isam_errno, 22);
  EXPECT_EQ(cbbufsize(), 1024);
  EXPECT_EQ(isamexit(), 1);
  // After isamexit there is no pool, so the buffer size reads 0 and a later test can call isaminit
  // again.
  EXPECT_EQ(cbbufsize(), 0);
}

}  // namespace
