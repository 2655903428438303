// Fuzzes the journal: a group of changes cut short by a power cut at a
// point the input chooses, the machine restarted with writes that were not
// synced lost or torn, then the database opened again, which rolls the
// journal back. Everything runs in the in-memory file layer.
//
// What must hold, checked against a model of the records:
//   - a clean cut: the database opens, no journal is left, the checker finds
//     it sound, and it holds exactly the records and indexes of its last
//     commit (or of the commit that was under way when the power went);
//   - the same when the roll-back itself is cut short and run again;
//   - a damaged journal (bytes changed or cut off after the restart, as a
//     bad sector or a truncating tool would): no crash, no read out of
//     bounds, no endless loop; the open either fails or gives a database
//     that the checker can walk, and a second open agrees with the first.
//
// Input:
//   0      flags: bit 0 torn writes, bit 1 damage the journal, bit 2 cut the
//          roll-back too, bit 3 cut the journal short, bits 4-7 pool size
//   1-2    the power cut after this many writes and syncs (65535: none)
//   3      restart seed
//   4      the roll-back's cut point (with bit 2)
//   5      number of operations n (modulo 25)
//   6 ..   n operations of 2 bytes (kind, argument)
//   then   the damage: triples (offset low, offset high, xor value)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"

namespace {

const char* const kName = "C:\\JF\\J";
const char* const kData = "C:\\JF\\J.DB";
const char* const kIndex = "C:\\JF\\J.IDX";
const char* const kJournal = "C:\\JF\\J.JNL";
constexpr int kBlock = 128;
constexpr int kFields = 3;
constexpr int kBaseRecords = 12;
constexpr std::size_t kMaxOps = 24;  // enough to fill and split blocks, cheap enough to run fast

// A record's fields, each ended by a NUL byte (a field never holds one):
// the three fields are C strings in place.
using Record = std::string;

// Texts of records, each kept in place for as long as views name it, and
// reused input after input: their buffers are allocated once, not for
// every record of every state.
class Texts {
 public:
  std::string_view keep(std::string_view text) {
    if (used_ == all_.size()) all_.emplace_back();
    std::string& t = all_[used_++];
    t.assign(text);
    return t;
  }
  void clear() { used_ = 0; }

 private:
  std::deque<std::string> all_;  // never moves a text
  std::size_t used_ = 0;
};

// The database as the program sees it: its records (views of texts kept
// elsewhere, so that copying a state copies no record) and its index
// names, both sorted.
struct State {
  std::vector<std::string_view> records;
  std::vector<std::string> indexes;
  int walk_end = -3;  // how the walk of the physical index ended
  bool operator==(const State&) const = default;

  void insert(std::string_view rec) {
    records.insert(std::upper_bound(records.begin(), records.end(), rec), rec);
  }
  // Drops one record of this text; false when there is none.
  bool erase(std::string_view rec) {
    auto it = std::lower_bound(records.begin(), records.end(), rec);
    if (it == records.end() || *it != rec) return false;
    records.erase(it);
    return true;
  }
  bool has_index(std::string_view name) const {
    return std::binary_search(indexes.begin(), indexes.end(), name);
  }
  void add_index(const std::string& name) {
    indexes.insert(std::upper_bound(indexes.begin(), indexes.end(), name), name);
  }
  void drop_index(std::string_view name) {
    auto it = std::lower_bound(indexes.begin(), indexes.end(), name);
    if (it != indexes.end() && *it == name) indexes.erase(it);
  }
};

// One record buffer for every read (allocating 32 KB per call would cost
// more than the calls themselves).
std::vector<char>& record_buf() {
  static std::vector<char> buf(I_MAX_RECLEN + 2);
  return buf;
}

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "journal_fuzz: %s\n", what);
  __builtin_trap();
}

// Record number `n` with a spread of lengths: short keys, a text of up to
// about 600 bytes so that records move, leave holes and fill them.
// Made in a buffer reused for every record.
std::string_view make_record(unsigned n, unsigned len) {
  static Record r;
  char key[16];
  int k = std::snprintf(key, sizeof key, "k%03u", n % 1000);
  const std::size_t b = 1 + n % 5, c = len * 3 % 600;
  r.assign(static_cast<std::size_t>(k) + 1 + b + 1 + c + 1, '\0');
  std::memcpy(r.data(), key, static_cast<std::size_t>(k));
  std::fill_n(r.data() + k + 1, b, static_cast<char>('a' + n % 26));
  char* text = r.data() + k + 1 + b + 1;
  for (unsigned i = 0; i < c; ++i) text[i] = static_cast<char>('A' + (n + i) % 26);
  return r;
}

// The fields of a record, as the layer takes them.
void fields_of(std::string_view r, const char* (&v)[kFields]) {
  const char* p = r.data();
  for (int k = 0; k < kFields; ++k, p += std::strlen(p) + 1) v[k] = p;
}

bool add(Db_Obj* db, std::string_view r) {
  const char* v[kFields];
  fields_of(r, v);
  return iaddrec(db, nullptr, v, kFields) == 1;
}

// The record read into f, joined as a Record into out.
void join(char** f, Record& out) {
  out.clear();
  for (int k = 0; k < kFields; ++k) {
    if (f[k]) out += f[k];
    out += '\0';
  }
}

// The records in file order (their texts kept in store) and the index
// names. With strict, a record that cannot be read or a walk that fails
// stops the fuzzer; without, it ends the walk (a damaged file may well give
// errors).
State read_state(Db_Obj* db, bool strict, Texts& store) {
  State s;
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  if (!phys) {
    // Only a damaged index file can lose the name of index 0.
    if (strict) fault("no physical index");
    s.walk_end = -4;
    return s;
  }
  std::vector<char>& buf = record_buf();
  char* f[kFields + 1];
  static Record rec;
  int r;
  for (r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys)) {
    if (igetrec(db, phys, f, buf.data(), static_cast<int>(buf.size())) != 1) {
      if (strict) fault("igetrec failed");
      r = -1;
      break;
    }
    join(f, rec);
    s.records.push_back(store.keep(rec));
  }
  std::sort(s.records.begin(), s.records.end());
  s.walk_end = r;
  if (strict && r != -3) fault("a walk of the physical index failed");
  char** names = igetindexnames(db);
  for (int i = 0; names && names[i]; ++i) s.indexes.emplace_back(names[i]);
  std::sort(s.indexes.begin(), s.indexes.end());
  return s;
}

// The committed database every input starts from: three fields, two
// indexes, kBaseRecords records.
struct Base {
  std::string data, index;
  Texts texts;
  State state;
};

void make_base(Base& out) {
  dos_memfs(true);
  if (isaminit(8, kBlock) != 1) std::abort();
  const char* fields[] = {"A", "B", "C", nullptr};
  Db_Obj* db = icreate_db(kName, kBlock, fields, nullptr);
  if (!db) std::abort();
  const char* by_a[] = {"A", nullptr};
  const char* by_ba[] = {"B", "A", nullptr};
  if (imkindex(db, "ka", by_a, nullptr, 0, nullptr) != 1 ||
      imkindex(db, "kba", by_ba, nullptr, 0, nullptr) != 1)
    std::abort();
  for (unsigned i = 0; i < kBaseRecords; ++i)
    if (!add(db, make_record(i, i * 37))) std::abort();
  out.state = read_state(db, true, out.texts);
  if (iclose_db(db) != 1 || isamexit() != 1) std::abort();
  if (!dos_memfs_read(kData, out.data) || !dos_memfs_read(kIndex, out.index)) std::abort();
}

const Base& base() {
  static Base b;  // in place: its state's records are views of its texts
  static const bool made = (make_base(b), true);
  (void)made;
  return b;
}

// Puts the cursor of the physical index on the record `steps` records on
// from the first (wrapping); false when there is none.
bool position(Db_Obj* db, Index_Obj* phys, unsigned steps, std::size_t count) {
  if (count == 0 || ifindhead(db, phys) != 1) return false;
  for (unsigned i = 0; i < steps % count; ++i)
    if (ifindnext(db, phys) != 1) return false;
  return true;
}

// The record at the cursor into rec; false when it cannot be read.
bool current(Db_Obj* db, Index_Obj* phys, std::vector<char>& buf, char** f, Record& rec) {
  if (igetrec(db, phys, f, buf.data(), static_cast<int>(buf.size())) != 1) return false;
  join(f, rec);
  return true;
}

// The workload: the model follows every call that reports success; a
// failure with isam_errno 7 has rolled the group back.
struct Workload {
  Texts& texts;  // of the records the workload adds
  State committed, now;
  std::vector<State> in_flight;  // groups whose commit failed: one of them may be on the disk

  void changed(bool ok) {
    if (!ok && isam_errno == I_ERR_IO) now = committed;
  }

  // One operation; false when the machine is off.
  bool step(Db_Obj* db, unsigned char kind, unsigned char arg) {
    Index_Obj* phys = ihandle(db, I_PHYSICAL);
    if (!phys) fault("no physical index");
    std::vector<char>& buf = record_buf();
    char* f[kFields + 1];
    static Record old;
    switch (kind % 6) {
      case 0: {
        std::string_view r = texts.keep(make_record(100 + arg, arg * 7u + kind));
        bool ok = add(db, r);
        if (ok) now.insert(r);
        changed(ok);
        break;
      }
      case 1:
        if (position(db, phys, arg, now.records.size())) {
          bool ok = current(db, phys, buf, f, old) && idelrec(db, phys, buf.data(), static_cast<int>(buf.size())) == 1;
          if (ok && !now.erase(old)) fault("a record deleted that the model does not hold");
          changed(ok);
        }
        break;
      case 2:
        if (position(db, phys, arg, now.records.size())) {
          std::string_view neu = texts.keep(make_record(200 + arg, arg * 11u + kind));
          const char* v[kFields];
          fields_of(neu, v);
          bool ok = current(db, phys, buf, f, old) && imodrec(db, phys, f, v, kFields) == 1;
          if (ok) {
            if (!now.erase(old)) fault("a record changed that the model does not hold");
            now.insert(neu);
          }
          changed(ok);
        }
        break;
      case 3:
        if (icommit_db(db) == 1) {
          committed = now;
        } else {
          in_flight.push_back(now);
          now = committed;
        }
        break;
      case 4: {
        if (arg >= 64) break;  // a whole pass over the records: a quarter as often as the others
        // An index on the short fields only: a key too long for the tree
        // would leave a part-built index, as the layer documents.
        bool has = now.has_index("kc");
        const char* by_c[] = {"B", nullptr};
        bool ok = has ? irmindex(db, "kc", nullptr, 0) == 1
                      : imkindex(db, "kc", by_c, nullptr, 0, nullptr) == 1;
        if (ok) {
          if (has) now.drop_index("kc");
          else now.add_index("kc");
        }
        changed(ok);
        break;
      }
      default:
        if (Index_Obj* x = ihandle(db, "kba"))
          for (int r = ifindtail(db, x), n = 0; r == 1 && n < arg % 8; r = ifindprev(db, x), ++n) {
          }
        break;
    }
    return !dos_memfs_powered_off();
  }
};

// After a clean cut: the state of the last commit or of a commit under way.
void expect_committed(const Workload& w) {
  Db_Obj* db = iopen_db(kName, nullptr);
  if (!db) fault("the database does not open after a power cut");
  if (isam_errno != 0) fault("the database opens without its index file after a power cut");
  if (dos_exists(kJournal)) fault("the journal is still there after the open");
  Isam_Report rep = icheck_db(db);
  if (rep.status != Isam_Report::sound) {
    std::fprintf(stderr, "%s\n", rep.text().c_str());
    fault("the database is not sound after the roll-back");
  }
  static Texts store;
  store.clear();
  State got = read_state(db, true, store);
  bool known = got == w.committed;
  for (const State& s : w.in_flight) known = known || got == s;
  if (!known) fault("the database holds neither its last commit nor a commit under way");
  if (iclose_db(db) != 1) fault("close failed");
}

// After damage to the journal: whatever the open gives, a checker walk
// and a second open that agrees with the first.
void expect_survived() {
  Db_Obj* db = iopen_db(kName, nullptr);
  if (!db) return;
  (void)icheck_db(db);
  static Texts store_first, store_second;
  store_first.clear();
  store_second.clear();
  State first = read_state(db, false, store_first);
  (void)iclose_db(db);
  db = iopen_db(kName, nullptr);
  if (!db) fault("a database that opened once does not open again");
  if (!(read_state(db, false, store_second) == first)) fault("two opens after a roll-back disagree");
  (void)iclose_db(db);
}

void damage_journal(const std::uint8_t* d, std::size_t n, bool cut_short) {
  std::string j;
  if (!dos_memfs_read(kJournal, j) || j.empty()) return;
  if (cut_short && n >= 2) {
    j.resize((d[0] | d[1] << 8) % j.size());
    d += 2, n -= 2;
  }
  for (std::size_t i = 0; i + 3 <= n && !j.empty(); i += 3)
    j[(d[i] | d[i + 1] << 8) % j.size()] ^= static_cast<char>(d[i + 2] ? d[i + 2] : 1);
  dos_memfs_write(kJournal, j);
}

void start(int buffers) {
  if (isaminit(buffers, kBlock) != 1) fault("isaminit failed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const Base& b = base();
  const unsigned flags = data[0];
  const long cut = data[1] | data[2] << 8;
  const unsigned seed = data[3];
  const int buffers = 4 + static_cast<int>(flags >> 4);
  std::size_t ops = data[5] % (kMaxOps + 1);
  if (6 + 2 * ops > size) ops = (size - 6) / 2;
  const std::uint8_t* op = data + 6;
  const std::uint8_t* dmg = op + 2 * ops;
  const std::size_t dmg_len = size - 6 - 2 * ops;

  dos_memfs(true);
  dos_memfs_write(kData, b.data);
  dos_memfs_write(kIndex, b.index);
  start(buffers);
  Db_Obj* db = iopen_db(kName, nullptr);
  if (!db) fault("the base database does not open");
  static Texts texts;
  texts.clear();
  Workload w{texts, b.state, b.state, {}};
  if (cut != 65535) dos_memfs_cut_after(cut);
  for (std::size_t i = 0; i < ops; ++i)
    if (!w.step(db, op[2 * i], op[2 * i + 1])) break;
  dos_memfs_cut();  // the group still open is lost with the power
  (void)isamexit();
  dos_memfs_restart(seed, flags & 1);

  const bool damaged = (flags & 2) && dos_exists(kJournal);
  if (damaged) damage_journal(dmg, dmg_len, flags & 8);
  if ((flags & 4) && dos_exists(kJournal)) {  // the roll-back itself is cut short
    start(buffers);
    dos_memfs_cut_after(data[4]);
    if (Db_Obj* half = iopen_db(kName, nullptr)) (void)half;
    dos_memfs_cut();
    (void)isamexit();
    dos_memfs_restart(seed + 1, flags & 1);
  }
  start(buffers);
  if (damaged) expect_survived();
  else expect_committed(w);
  (void)isamexit();
  dos_memfs(false);  // the files go with the input, so that it frees what it allocated
  return 0;
}
