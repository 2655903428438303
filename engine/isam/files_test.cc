// ISAM database files: full file names, creating, opening, closing, damaged files.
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


// ---------------------------------------------------------------- names

class FileNames : public IsamDir {};

// Relative names resolve against C:\WORK, as the expected results show. The name is upper-cased,
// any extension given is replaced by .DB, and a name that breaks a rule gives null instead of
// being cut to fit.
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
  // abs_filename keeps the extension it is given, while the two I_mk functions put their own in
  // its place.
  EXPECT_STREQ(abs_filename("..\\data\\addr.txt", buf, sizeof buf), "C:\\DATA\\ADDR.TXT");
  EXPECT_STREQ(I_mkindex_filename("addr.db", buf, sizeof buf), "C:\\WORK\\ADDR.IDX");
  EXPECT_EQ(abs_filename("addr", buf, 12), nullptr) << "C:\\WORK\\ADDR and its NUL need 13 bytes";
  // An exact fit is accepted: 12 characters and the NUL.
  EXPECT_STREQ(abs_filename("addr", buf, 13), "C:\\WORK\\ADDR");
}

TEST_F(FileNames, BothFormsKeepTrailBytes) {
  // 顧客 is 8C DA 8B 71: upper-casing the trail byte 0x71 would name the
  // file 顧飢 instead.
  char buf[I_NAME_BUF];
  for (Isam_Dialect d : {Isam_Dialect::zor, Isam_Dialect::db3}) {
    isam_set_dialect(d);
    // 0x61 and 0x71 are 'a' and 'q' when they stand alone, but here each follows a lead byte and
    // must stay. Only the single-byte x becomes X.
    EXPECT_STREQ(abs_filename("\x83\x61x\x8C\xDA\x8B\x71", buf, sizeof buf),
                 "C:\\WORK\\\x83\x61X\x8C\xDA\x8B\x71");
  }
  isam_set_dialect(Isam_Dialect::zor);
}

TEST_F(FileNames, ABadNameGivesError16) {
  const char* fields[] = {"A", nullptr};
  // The name is turned down before any file is opened or made.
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
  // Four bytes of header words plus six bytes of names, "A", "B" and "C" each with its NUL, put
  // the first slot at 10.
  EXPECT_EQ(db->first_rec, 10);
  ASSERT_EQ(iclose_db(db), 1);
  // The little-endian words are the size of the names area, 6, and the field count, 3. The length
  // is passed because the text contains NULs.
  EXPECT_EQ(file("addr.db"), std::string("\x06\x00\x03\x00" "A\0B\0C\0", 10));
  std::string idx = file("addr.idx");
  ASSERT_GE(idx.size(), 512u);
  EXPECT_EQ(idx.substr(0, 2), std::string("\x00\x02", 2)) << "block size 512";
  auto keys = isam_testing::file_keys("ADDR.IDX");
  ASSERT_EQ(keys.size(), 1u);
  // The prefix byte 00, the 14 characters of the name and a closing NUL make 16 bytes.
  EXPECT_EQ(keys[0].first, std::string("\0Physical Index\0", 16));
  // The item stored with a descriptor key is the index number, and the physical index is number 0.
  EXPECT_EQ(keys[0].second, 0);
}

TEST_F(Files, OpenNamesAndHandles) {
  Db_Obj* db = create("addr", {"Name", "Tel"});
  ASSERT_NE(db, nullptr);
  // Both spellings give the same full data file name, and that name is what the list of open
  // databases is searched for.
  EXPECT_EQ(iopen_db("ADDR", nullptr), nullptr);
  EXPECT_EQ(isam_errno, 3) << "opening an open database twice";
  // Creating is refused before the file is opened, so the open database is not emptied and the
  // null field list is never looked at.
  EXPECT_EQ(icreate_db("addr", 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(isam_errno, 3);
  EXPECT_EQ(idbhandle("addr.db"), db);
  EXPECT_EQ(igetfldcount(db), 2);
  char** names = igetfldnames(db);
  ASSERT_NE(names, I_BAD_NAMES);
  EXPECT_STREQ(names[0], "Name");
  EXPECT_STREQ(names[1], "Tel");
  EXPECT_EQ(names[2], nullptr);
  // Index names are compared without regard to ASCII case.
  EXPECT_NE(ihandle(db, "physical INDEX"), nullptr);
  EXPECT_EQ(ihandle(db, "nothing"), nullptr);
  EXPECT_EQ(isam_errno, 8);
  ASSERT_EQ(iclose_db(db), 1);
  // db now points to a released object. The check only compares the address with those in the list
  // of open databases and does not read through it, so the call can answer with error 1.
  EXPECT_EQ(igetfldnames(db), I_BAD_NAMES);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(iclose_db(db), -1);
  EXPECT_EQ(isam_errno, 1);
  EXPECT_EQ(idbhandle("addr"), nullptr);
  EXPECT_EQ(iopen_db("nosuch", nullptr), nullptr);
  EXPECT_EQ(isam_errno, 10);
}

TEST_F(Files, ADatabaseLeftOpenIsClosedAtExit) {
  // The exit handler runs only when a process ends, so a child does the writing and the parent
  // looks at what it left on disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Db_Obj* db = create("left", {"A"});
    const char* f[] = {"A", nullptr};
    bool ok = db && imkindex(db, "a", f, nullptr, 0, nullptr) == 1;
    for (int i = 0; ok && i < 200; ++i) ok = add(db, nullptr, {"value " + std::to_string(i)}) == 1;
    // std::exit runs the handler registered by icreate_db, which closes the database and so
    // commits the 200 records; _exit would skip it.
    std::exit(ok ? 0 : 3);  // no iclose_db
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  Db_Obj* db = iopen_db("left", nullptr);
  ASSERT_NE(db, nullptr);
  // 0 also shows that the index file was loaded: a fall back to the physical index would have left
  // 12.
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
  // A missing index file does not make the open fail. The handle comes back with isam_errno set,
  // so a caller must look at both.
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 12);
  EXPECT_EQ(db->index_count, 1);
  EXPECT_EQ(ihandle(db, "x"), nullptr);
  EXPECT_EQ(isam_errno, 12) << "no index file: looking up an index gives 12";
  isam_errno = 12;
  testing::internal::CaptureStdout();
  iprterr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), u8"たぶんIsamｲﾝﾃﾞｯｸｽの故障\n");

  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  ASSERT_NE(phys, nullptr);
  EXPECT_EQ(ifindhead(db, phys), 1);
  EXPECT_EQ(add(db, phys, {"two"}), 1) << "records can still be added, at the end";
  Rec two{"two"}, longer{"two and more"};
  // The slot of "two" holds 4 bytes and the new record needs 13 with its NUL, so the record moves
  // to the end and its old slot becomes a hole.
  EXPECT_EQ(imodrec(db, phys, ptrs(two).data(), ptrs(longer).data(), static_cast<int>(longer.size())), 1) << "and changed";
  EXPECT_EQ(isam_testing::addresses(db).size(), 2u) << "the old slot of the moved record is a hole";
  ASSERT_EQ(ifindhead(db, phys), 1);
  EXPECT_EQ(idelrec(db, phys, nullptr, 0), -1);
  EXPECT_EQ(isam_errno, 9) << "deleting needs the free-space keys";
  const char* f[] = {"A", nullptr};
  // There is no index file to hold the new descriptor and keys.
  EXPECT_EQ(imkindex(db, "ix", f, nullptr, 0, nullptr), -1);

  // A new index file brings the indexes back, and the hole's room.
  EXPECT_EQ(inew_index_file(db, 0, 0, nullptr), 1);
  // The slot of "one" takes 2 + 4 = 6 bytes, so "two" stood at first_rec + 6, and its 4 record
  // bytes are the hole's length.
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
  // Bytes 0 to 3 are the header words, 4 and 5 are "A" with its NUL, so 6 is the letter of the
  // second name. The sizes stay right and the header itself still reads as valid.
  data[6] = 'C';  // field B is now named C
  put_file("addr.db", data);
  db = iopen_db("addr", nullptr);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(isam_errno, 12);
  // One descriptor that can't be resolved sets the whole index side aside, leaving just the
  // physical index.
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
    // Creating the database first gives it a matching index file; only the data file is then
    // replaced by the damaged bytes.
    Db_Obj* db = create("bad", {"A"});
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(iclose_db(db), 1);
    put_file("bad.db", c.bytes);
    db = iopen_db("bad", nullptr);
    // Damage in the header is found at open, by read_header. For example, a names size of 0x40
    // needs 4 + 64 bytes and the file has 6.
    if (c.open_errno) {
      EXPECT_EQ(db, nullptr);
      EXPECT_EQ(isam_errno, c.open_errno);
      continue;
    }
    ASSERT_NE(db, nullptr);
    Index_Obj* phys = ihandle(db, I_PHYSICAL);
    // Opening reads the header but no slots, so slot damage shows up only when a walk reaches it.
    // With the lone byte, the walk passes the slot at 6 and comes to 10 in an 11-byte file, where
    // a length word no longer fits.
    int r = ifindhead(db, phys);
    while (r == 1) r = ifindnext(db, phys);
    // The walk must end with -1; a 0 would pass the damage off as the normal end of the file.
    EXPECT_EQ(r, -1);
    EXPECT_EQ(isam_errno, 7);
    testing::internal::CaptureStdout();
    iprterr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), u8"読込み,書込みｴﾗｰ\n");
    const char* by_a[] = {"A", nullptr};
    EXPECT_EQ(imkindex(db, "byA", by_a, nullptr, 0, nullptr), -1) << "building walks the same slots";
    EXPECT_EQ(isam_errno, 7);
    const char* big = "0123456789";
    // A new record is placed from the file's size, without walking the slots before it.
    EXPECT_EQ(add(db, nullptr, {big}), 1) << "adding goes to the end all the same";
    Isam_Report rep = icheck_db(db);
    EXPECT_EQ(rep.status, Isam_Report::damaged);
    // Damaged slots do not mark the database as broken, so the close still commits and succeeds.
    ASSERT_EQ(iclose_db(db), 1);
  }
}

}  // namespace
