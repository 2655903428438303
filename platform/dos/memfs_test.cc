/*
 * Checks the dos_* file calls while they are served from memory, and that handles from the host
 * still work beside them. A test makes its files with dos_memfs_write or dos_create, works on them
 * through handles and then looks at the result by name. The crash tests share one pattern: write,
 * sync a part, restart with a seed, and compare what is left with what the syncs promised. The
 * disk limit, the planned power cut and the injected faults are set by calls that take no handle,
 * so they are state shared by the files of a test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <unistd.h>

#include "platform/dos/file.h"
#include "platform/dos/scratch.h"

namespace {

// Turning the layer on and off switches the dos_* calls for the whole program, so TearDown has to
// undo it: the DosLock test below works on real files and would otherwise find its names in
// memory.
class MemFs : public ::testing::Test {
 protected:
  void SetUp() override { dos_memfs(true); }
  void TearDown() override {
    // A test may end with faults still armed, as InjectedFaultAtTheKthWriteOrSync does. -1 disarms
    // them; without it the writes of a later test would fail.
    dos_fail_io_after(-1, false);
    dos_memfs(false);
  }
  // Reads by name and needs no open handle, so it also works once the power is cut. A name that
  // cannot be read fails the test but lets it run on.
  static std::string contents(const char* name) {
    std::string s;
    EXPECT_TRUE(dos_memfs_read(name, s)) << name;
    return s;
  }
};

TEST_F(MemFs, FilesLiveInMemoryUnderFoldedNames) {
  int fd = dos_create("C:\\work\\a.db");
  ASSERT_GE(fd, 1000000);
  EXPECT_EQ(dos_write(fd, "hello", 5), 5);
  // "hello" ends at offset 5, so two bytes at 8 leave a gap and bring the size to 8 + 2 = 10.
  EXPECT_EQ(dos_pwrite(fd, 8, "xy", 2), 1);
  EXPECT_EQ(dos_filesize(fd), 10);
  char b[4] = {};
  EXPECT_EQ(dos_pread(fd, 1, b, 3), 1);
  EXPECT_EQ(std::string(b, 3), "ell");
  // Three bytes from offset 8 would reach 11 in a file of 10. The call fails as a whole; it does
  // not hand back the two bytes that exist.
  EXPECT_EQ(dos_pread(fd, 8, b, 3), -1) << "a read past the end fails";
  EXPECT_EQ(dos_chsize(fd, 4), 1);
  EXPECT_EQ(dos_close(fd), 1);
  EXPECT_TRUE(dos_exists("c:/WORK/A.DB"));
  EXPECT_EQ(contents("C:\\WORK\\A.DB"), "hell");
  EXPECT_FALSE(dos_exists("/tmp/A.DB")) << "nothing reaches the disk";
  EXPECT_EQ(dos_rename("C:\\WORK\\A.DB", "C:\\WORK\\B.DB"), 1);
  EXPECT_EQ(dos_open("C:\\WORK\\A.DB", DOS_READ), -1);
  int rd = dos_open("C:\\WORK\\B.DB", DOS_READ);
  ASSERT_GE(rd, 0);
  EXPECT_EQ(dos_pwrite(rd, 0, "z", 1), -1) << "a read-only handle cannot write";
  EXPECT_EQ(dos_close(rd), 1);
  EXPECT_EQ(dos_remove("C:\\WORK\\B.DB"), 1);
  EXPECT_FALSE(dos_exists("C:\\WORK\\B.DB"));
  EXPECT_GE(dos_create_new("C:\\N"), 1000000);
  EXPECT_EQ(dos_create_new("C:\\N"), -1);
}

TEST_F(MemFs, PowerCutKeepsWhatWasSynced) {
  // A file put in place this way counts as durable, name and bytes: the restart below brings it
  // back although nothing synced its folder entry.
  dos_memfs_write("C:\\D\\OLD", "old bytes");
  int fd = dos_open("C:\\D\\OLD", DOS_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dos_pwrite(fd, 0, "NEW", 3), 1);
  ASSERT_EQ(dos_sync(fd), 1);
  int nf = dos_create("C:\\D\\NEW");
  ASSERT_GE(nf, 0);
  ASSERT_EQ(dos_pwrite(nf, 0, "abc", 3), 1);
  // This makes the bytes of the new file durable but not its name; that would take dos_sync_dir,
  // so the restart drops the file.
  ASSERT_EQ(dos_sync(nf), 1);
  // Changes after the last sync, a file whose entry is not durable, and a
  // removal that is not durable: in every seed all of them are undone or kept
  // only as far as the model allows.
  ASSERT_EQ(dos_pwrite(fd, 4, "LOST", 4), 1);
  ASSERT_EQ(dos_remove("C:\\D\\OLD"), 1);
  dos_memfs_cut();
  EXPECT_EQ(dos_pwrite(fd, 0, "x", 1), -1) << "no write once the power is off";
  EXPECT_EQ(dos_create("C:\\D\\LATE"), -1);
  dos_memfs_restart(0, false);
  EXPECT_FALSE(dos_exists("C:\\D\\NEW")) << "its folder entry was never synced";
  ASSERT_TRUE(dos_exists("C:\\D\\OLD")) << "the removal was never synced";
  std::string s = contents("C:\\D\\OLD");
  // "NEW" was synced and must be there. "LOST" at offset 4 came later and may be kept or lost, but
  // with false as the second argument of the restart it is not torn, which leaves just these two
  // results.
  EXPECT_TRUE(s == "NEW bytes" || s == "NEW LOSTs") << s;
  EXPECT_EQ(dos_pread(fd, 0, &s[0], 1), -1) << "handles do not survive a restart";
}

TEST_F(MemFs, DirectorySyncMakesEntriesDurable) {
  int fd = dos_create("C:\\D\\J");
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dos_pwrite(fd, 0, "journal", 7), 1);
  ASSERT_EQ(dos_sync(fd), 1);
  // The call takes the name of the file, not of the folder, and it also works below for a name
  // that was just removed, where it makes the removal durable.
  ASSERT_EQ(dos_sync_dir("C:\\D\\J"), 1);
  dos_memfs_restart(1, true);
  EXPECT_EQ(contents("C:\\D\\J"), "journal");
  ASSERT_EQ(dos_remove("C:\\D\\J"), 1);
  ASSERT_EQ(dos_sync_dir("C:\\D\\J"), 1);
  dos_memfs_restart(2, true);
  EXPECT_FALSE(dos_exists("C:\\D\\J"));
}

TEST_F(MemFs, TornWritesLandInPartOrNotAtAll) {
  dos_memfs_write("C:\\T", std::string(8, '.'));
  bool torn = false, lost = false, whole = false;
  // The seed decides how much of the unsynced write survives. The file is written afresh in each
  // round, so no round sees what an earlier one left.
  for (unsigned seed = 0; seed < 64; ++seed) {
    dos_memfs_write("C:\\T", std::string(8, '.'));
    int fd = dos_open("C:\\T", DOS_RDWR);
    ASSERT_EQ(dos_pwrite(fd, 0, "ABCDEFGH", 8), 1);
    dos_memfs_restart(seed, true);
    std::string s = contents("C:\\T");
    ASSERT_EQ(s.size(), 8u);
    // n is the length of the part that landed. No letter of the write equals the filler '.', so
    // the count stops exactly where the old bytes begin: "ABC....." gives 3.
    std::size_t n = 0;
    while (n < 8 && s[n] == "ABCDEFGH"[n]) ++n;
    ASSERT_EQ(s.substr(n), std::string(8 - n, '.')) << "a write lands as a prefix: " << s;
    whole |= n == 8;
    lost |= n == 0;
    torn |= n > 0 && n < 8;
  }
  EXPECT_TRUE(torn && lost && whole);
}

// Writes since the last sync, kept or lost each on its own by a restart:
// every one that is kept lands with its own bytes at its own offset.
TEST_F(MemFs, EachWriteKeptByARestartHasItsOwnBytes) {
  // Three writes, each kept or lost, give 2 * 2 * 2 = 8 possible files. The set collects the
  // different ones, and all 8 must turn up within the 64 seeds.
  std::set<std::string> seen;
  for (unsigned seed = 0; seed < 64; ++seed) {
    dos_memfs_write("C:\\W", std::string(12, '.'));
    int fd = dos_open("C:\\W", DOS_RDWR);
    ASSERT_EQ(dos_pwrite(fd, 0, "ABCD", 4), 1);
    ASSERT_EQ(dos_pwrite(fd, 8, "efgh", 4), 1);
    // The last write lies between the first two, so the offsets are not in rising order. Bytes 4
    // and 7 belong to no write and must stay '.', which shows up a write that lands one byte off.
    ASSERT_EQ(dos_pwrite(fd, 5, "XY", 2), 1);
    dos_memfs_restart(seed, false);
    std::string s = contents("C:\\W");
    ASSERT_EQ(s.size(), 12u);
    EXPECT_TRUE(s.substr(0, 4) == "ABCD" || s.substr(0, 4) == "....") << s;
    EXPECT_TRUE(s.substr(5, 2) == "XY" || s.substr(5, 2) == "..") << s;
    EXPECT_TRUE(s.substr(8) == "efgh" || s.substr(8) == "....") << s;
    EXPECT_EQ(s[4], '.') << s;
    EXPECT_EQ(s[7], '.') << s;
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 8u) << "each write is kept or lost on its own";
}

TEST_F(MemFs, CutAfterCountsWritesAndSyncs) {
  int fd = dos_create("C:\\C");
  ASSERT_GE(fd, 0);
  // Two calls may succeed, and the write and the sync use them up. The power goes off only when a
  // third one is tried, hence the check for "still on" between them.
  dos_memfs_cut_after(2);
  EXPECT_EQ(dos_pwrite(fd, 0, "a", 1), 1);
  EXPECT_EQ(dos_sync(fd), 1);
  EXPECT_FALSE(dos_memfs_powered_off());
  EXPECT_EQ(dos_pwrite(fd, 1, "b", 1), -1);
  EXPECT_TRUE(dos_memfs_powered_off());
  EXPECT_EQ(contents("C:\\C"), "a");
}

TEST_F(MemFs, LocksConflictBetweenHandles) {
  dos_memfs_write("C:\\L", "x");
  int a = dos_open("C:\\L", DOS_READ), b = dos_open("C:\\L", DOS_READ);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(dos_flock(a, DOS_LOCK_SHARED), 1);
  EXPECT_EQ(dos_flock(b, DOS_LOCK_SHARED), 1);
  // 0 means that another handle is in the way, as opposed to -1 for an error. Handle b holds a
  // shared lock itself; only the one of a blocks it, and closing a releases that.
  EXPECT_EQ(dos_flock(b, DOS_LOCK_EXCLUSIVE), 0) << "a shared holder is left";
  EXPECT_EQ(dos_close(a), 1);
  EXPECT_EQ(dos_flock(b, DOS_LOCK_EXCLUSIVE), 1);
  int c = dos_open("C:\\L", DOS_READ);
  EXPECT_EQ(dos_flock(c, DOS_LOCK_SHARED), 0);
  EXPECT_EQ(dos_flock(b, DOS_UNLOCK), 1);
  EXPECT_EQ(dos_flock(c, DOS_LOCK_SHARED), 1);
}

TEST_F(MemFs, InjectedFaultAtTheKthWriteOrSync) {
  int fd = dos_create("C:\\F");
  ASSERT_GE(fd, 0);
  // The counters run on from whatever was counted before, so the test compares differences. The
  // failed sync is counted as well: two successes, one failure and one more success make 4.
  long before = dos_counts().writes + dos_counts().syncs;
  dos_fail_io_after(2, true);
  EXPECT_EQ(dos_pwrite(fd, 0, "a", 1), 1);
  EXPECT_EQ(dos_sync(fd), 1);
  EXPECT_EQ(dos_sync(fd), -1) << "the third write or sync fails";
  EXPECT_EQ(dos_pwrite(fd, 1, "b", 1), 1) << "once: the next one goes through";
  EXPECT_EQ(dos_counts().writes + dos_counts().syncs - before, 4);
  // With false the fault stays: this write fails and so does the size change after it, where true
  // let the next call through.
  dos_fail_io_after(0, false);
  EXPECT_EQ(dos_pwrite(fd, 2, "c", 1), -1);
  EXPECT_EQ(dos_chsize(fd, 0), -1) << "size changes count as writes";
  EXPECT_EQ(contents("C:\\F"), "ab");
}

TEST_F(MemFs, AFullDiskRefusesGrowthAndChangesNothing) {
  // The limit is for all files together. The sums of a and b run 6, then 6 + 4 = 10, then 3 + 4 =
  // 7 after the cut, then 3 + 7 = 10.
  dos_memfs_limit(10);
  int a = dos_create("C:\\A"), b = dos_create("C:\\B");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(dos_pwrite(a, 0, "123456", 6), 1);
  EXPECT_EQ(dos_pwrite(b, 0, "abcde", 5), -1) << "11 bytes on a disk of 10";
  EXPECT_EQ(dos_errno, ENOSPC);
  EXPECT_EQ(dos_filesize(b), 0) << "a refused write writes nothing";
  EXPECT_EQ(dos_write(b, "abcd", 4), 4) << "exactly full";
  EXPECT_EQ(dos_pwrite(a, 2, "xy", 2), 1) << "overwriting needs no room";
  EXPECT_EQ(dos_chsize(a, 7), -1) << "a size change counts too";
  EXPECT_EQ(dos_chsize(a, 3), 1);
  EXPECT_EQ(dos_pwrite(b, 4, "efg", 3), 1) << "room given back by a cut is free again";
  // A removed file keeps its room while a handle is open on it.
  ASSERT_EQ(dos_remove("C:\\B"), 1);
  // The removed file still holds its 7 bytes through handle b, so growing a from 3 to 7 would need
  // 14. After the close only a is counted and the same write fits.
  EXPECT_EQ(dos_pwrite(a, 3, "zzzz", 4), -1);
  ASSERT_EQ(dos_close(b), 1);
  EXPECT_EQ(dos_pwrite(a, 3, "zzzz", 4), 1);
  EXPECT_EQ(contents("C:\\A"), "12xzzzz");
  dos_memfs_limit(-1);
  EXPECT_EQ(dos_pwrite(a, 0, std::string(100, 'q').data(), 100), 1);
}

// Handles the host gave (standard output, pipes, files opened before the
// layer was turned on) still reach the host while the layer is on.
TEST_F(MemFs, HostHandlesGoOnToTheHost) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_EQ(dos_write(p[1], "out", 3), 3);
  char b[4] = {};
  EXPECT_EQ(dos_read(p[0], b, 3), 3);
  EXPECT_EQ(std::string(b, 3), "out");
  EXPECT_EQ(dos_close(p[0]), 1);
  EXPECT_EQ(dos_close(p[1]), 1);
  scratch_dir dir("memhost");
  ASSERT_FALSE(dir.path().empty());
  // The file must be made while the layer is off to get a host handle. Turning the layer on again
  // then shows that the handle, not the current setting, decides where a call goes.
  dos_memfs(false);
  std::string name = dir.path() + "/H.DB";
  int h = dos_create(name.c_str());
  ASSERT_GE(h, 0);
  ASSERT_LT(h, 1000000);
  dos_memfs(true);
  EXPECT_EQ(dos_pwrite(h, 0, "host", 4), 1);
  EXPECT_EQ(dos_filesize(h), 4);
  EXPECT_EQ(dos_sync(h), 1);
  EXPECT_EQ(dos_flock(h, DOS_LOCK_EXCLUSIVE), 1);
  EXPECT_EQ(dos_close(h), 1);
  EXPECT_FALSE(dos_exists(name.c_str())) << "names still go to memory";
  dos_memfs(false);
  EXPECT_TRUE(dos_exists(name.c_str()));
  // Puts back the state SetUp made, which TearDown expects to end.
  dos_memfs(true);
}

// The same lock rules hold for the host's files.
TEST(DosLock, HostFlockConflictsAcrossHandles) {
  scratch_dir dir("lock");
  ASSERT_FALSE(dir.path().empty());
  std::string name = dir.path() + "/L.DB";
  int a = dos_create(name.c_str());
  ASSERT_GE(a, 0);
  int b = dos_open(name.c_str(), DOS_READ);
  ASSERT_GE(b, 0);
  EXPECT_EQ(dos_flock(a, DOS_LOCK_EXCLUSIVE), 1);
  EXPECT_EQ(dos_flock(b, DOS_LOCK_SHARED), 0);
  // Opening and closing a third handle would drop a POSIX record lock (fcntl), which goes with any
  // close of the file by the process. The lock here has to belong to the handle that took it.
  int c = dos_open(name.c_str(), DOS_READ);
  ASSERT_GE(c, 0);
  EXPECT_EQ(dos_close(c), 1) << "closing another handle keeps the lock";
  EXPECT_EQ(dos_flock(b, DOS_LOCK_SHARED), 0);
  EXPECT_EQ(dos_sync(a), 1);
  EXPECT_EQ(dos_sync_dir(name.c_str()), 1);
  EXPECT_EQ(dos_close(a), 1);
  EXPECT_EQ(dos_flock(b, DOS_LOCK_SHARED), 1);
  EXPECT_EQ(dos_close(b), 1);
}

}  // namespace
