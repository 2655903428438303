// Fuzzes zorbat's reader of batch definition files and, for a quarter of the
// inputs, the loader itself on the input as a batch file against scratch
// databases.
//
// Input: byte 0 chooses the loader run (both top bits set) and its options
// (-m, -t, key order); byte 1 the reader's settings (field count of the
// record cut, #CR and #DQ texts, \f in decorations); the rest is the file.
//
// The reader is checked for more than not crashing: every record it cuts
// lies inside the text between quotes, has exactly the field count of
// values and moves the cut forward; and the values written as a list read
// back as the same records.
//
// Before the loader runs, the name line after every "#CREATE", "#OPEN" and
// "#LIST" is replaced by a name in the scratch folder (the database made
// anew, a fixed sample database, the list file), so that no input can make
// it write anywhere else. Confirmations read from standard input get its end
// (/dev/null); its messages go to /dev/null and the list to standard output,
// also /dev/null. A new database that a run filled is then listed by the
// loader in the form of batch records, which must read back as its records.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "tools/zorbat/batfile.h"
#include "tools/zorbat/load/batload.h"

namespace {

std::string scratch;      // the scratch folder, absolute
std::string sample_db;    // the data and index file bytes of the sample database
std::string sample_idx;
FILE* null_err = nullptr;  // stands in for stderr while the loader runs
// BATFILE_FUZZ_READER_ONLY=1 leaves out the loader.
bool reader_only = false;

[[noreturn]] void fault() { __builtin_trap(); }

std::string path(const char* name) { return scratch + "/" + name; }

// Whole files by plain system calls (a file stream per call cost several
// per cent of the fuzzer's time).
std::string read_file(const std::string& name) {
  std::string out;
  int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) return out;
  char buf[8192];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

void write_file(const std::string& name, std::string_view bytes) {
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fault();
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) fault();
    at += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Runs the loader on the batch text with the options; its messages are
// dropped. The storage engine is set up by each run and taken down after.
int run_loader(std::string_view text, bool big, bool test, int order) {
  write_file(path("IN.BAT"), text);
  bat_options opt;
  opt.big = big;
  opt.test = test;
  opt.order = order;
  opt.file = path("IN.BAT");
  opt.pool_buffers = 64;
  FILE* saved = stderr;
  stderr = null_err;
  int code = bat_run(opt);
  stderr = saved;
  (void)isamexit();
  return code;
}

// ---- the reader ----

// Cuts every record from pos with field_count values and checks each one;
// *result gets the last result of the cut.
std::vector<std::vector<std::string>> cut_records(std::string_view text, std::size_t pos,
                                                  int field_count, int* result) {
  std::vector<std::vector<std::string>> recs;
  bat_records rs = bat_records_at(text, pos, field_count);
  bat_record rec;
  bat_err err;
  int r;
  std::size_t last_end = 0;
  bool first = true;
  while ((r = bat_next_record(rs, rec, err)) == 1) {
    if (static_cast<int>(rec.values.size()) != field_count) fault();
    if (rec.start >= rec.end || rec.end >= text.size()) fault();
    if (text[rec.start] != '"' || text[rec.end] != '"') fault();
    if (!first && rec.start <= last_end) fault();  // the cut must move on
    for (std::string_view v : rec.values)
      if (v.data() < text.data() + rec.start + 1 || v.data() + v.size() > text.data() + rec.end)
        fault();
    first = false;
    last_end = rec.end;
    recs.emplace_back(rec.values.begin(), rec.values.end());
  }
  if (r == -1 && err.code != 20 && err.code != 46 && err.code != 51) fault();
  if (r == -1 && bat_message(err.code, err.arg).empty()) fault();
  *result = r;
  return recs;
}

// The records as a list with the default quote handling, read back.
void check_round_trip(const std::vector<std::vector<std::string>>& recs, int field_count) {
  if (recs.empty()) return;
  std::string list = "\"";
  std::vector<std::vector<std::string>> want;
  for (std::size_t r = 0; r < recs.size(); ++r) {
    if (r > 0) list += "\n#\n\"";
    want.emplace_back();
    for (std::size_t f = 0; f < recs[r].size(); ++f) {
      if (f > 0) list += "\",\n\"";
      std::string w;
      bat_put_value(w, recs[r][f], nullptr, nullptr);
      list += w;
      want.back().push_back(w);
    }
    list += "\"";
  }
  list += "\n#END\n";
  int result = 0;
  std::vector<std::vector<std::string>> got = cut_records(list, 0, field_count, &result);
  if (result != 0 || got != want) fault();
}

// Values of any bytes, as a database may hold them: the pieces of the text
// between '|', four to a record, checked through the list form; and the
// quoted lines of the text likewise.
void check_any_values(std::string_view text, const std::vector<std::string>& lines) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (pieces.size() < 64) {
    std::size_t bar = text.find('|', from);
    pieces.emplace_back(text.substr(from, bar == std::string_view::npos ? bar : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  auto check = [](const std::vector<std::string>& v) {
    std::vector<std::vector<std::string>> recs;
    for (std::size_t i = 0; i + 4 <= v.size() && recs.size() < 16; i += 4)
      recs.push_back({v[i], v[i + 1], v[i + 2], v[i + 3]});
    check_round_trip(recs, 4);
  };
  check(pieces);
  check(lines);
}

// The line's words as a command line: at most five after the program's
// name, split at blanks as a shell would (no quoting). They are kept in one
// buffer reused from line to line (a string stream, and then vectors, per
// line took a sixth of the fuzzer's time).
void check_args(std::string_view line) {
  static std::string store;  // the words, each ended by a NUL
  constexpr int max_args = 6;
  std::size_t starts[max_args];
  int argc = 0;
  store.assign("zorbat", 7);
  starts[argc++] = 0;
  auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (argc < max_args) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t from = i;
    while (i < line.size() && !blank(line[i])) ++i;
    starts[argc++] = store.size();
    store.append(line.substr(from, i - from));
    store.push_back('\0');
  }
  const char* argv[max_args + 1];
  for (int k = 0; k < argc; ++k) argv[k] = store.c_str() + starts[k];
  argv[argc] = nullptr;
  bat_options opt;
  bat_action a = bat_parse_args(argc, argv, opt);
  if (a == bat_action::run && opt.file.empty()) fault();
  if (opt.order < -1 || opt.order > 2) fault();
}

// Everything the reader offers on one line of the file.
void check_line(std::string_view line, const bat_reader& after, std::uint8_t settings,
                bat_def_check& defs, std::vector<std::string>& values, int& lists) {
  bat_err err;
  bool field_names = settings & 0x80;
  std::string cr = "<CR\\c>", dq = "";
  std::string out;
  if (sjis_starts_nocase(line, "#APPEND")) {
    int date = -1;
    bool ok = bat_parse_append(line, 1 + (settings & 31), date, err);
    if (ok && (date < 0 || date > 1 + (settings & 31))) fault();
    if (!ok && err.code != 38) fault();
  }
  if (sjis_equal_nocase(line, "#LIST") && ++lists <= 8) {  // each reads on to its #END
    bat_reader r = after;
    std::vector<std::string> names = {"A", "B", "C", "\x95\x5C"};
    bat_list l;
    if (bat_read_list(r, 4, names, l, err)) {
      if (l.fldname.size() != 4) fault();
      for (int f : l.fields)
        if (f < 1 || f > 4) fault();
    }
  }
  check_args(line);
  std::string_view value;
  if (!bat_quoted(line, value)) return;
  if (values.size() < 64) values.emplace_back(value);
  (void)bat_check_db_name(value, err);
  int count = 0;
  if (bat_parse_field_count(value, count, err) && (count < 1 || count > BAT_MAX_FIELDS)) fault();
  field_def def;
  std::string stored;
  if (bat_check_field_def(value, defs, def, stored, err)) {
    if (defs.total_lines > BAT_MAX_TOTAL_LINES || def.lines < 1) fault();
  } else {
    defs = {};
  }
  std::vector<int> numbers;
  if (bat_parse_numbers(value, 1 + (settings & 31), BAT_MAX_KEYS, numbers)) {
    if (numbers.empty() || numbers.size() > BAT_MAX_KEYS) fault();
    for (int n : numbers)
      if (n < 1 || n > 1 + (settings & 31)) fault();
  }
  bat_list_ctx ctx{value, line};
  bat_put_deco(out, bat_compile(value, field_names), 42, ctx, value);
  bat_put_value(out, value, (settings & 0x20) ? &cr : nullptr, (settings & 0x40) ? &dq : nullptr);
  out += bat_message(static_cast<int>(value.size() % 64), value);
}

void fuzz_reader(std::string_view text, std::uint8_t settings) {
  long bad_line = 0;
  (void)bat_text_valid(text, &bad_line);
  int field_count = 1 + (settings & 31);
  bat_reader r{text, 0, 0};
  std::string_view line;
  bat_def_check defs;
  std::vector<std::string> values;
  std::vector<std::size_t> record_starts = {0};
  std::size_t last_pos = 0;
  int lists = 0;
  while (bat_next_line(r, line)) {
    if (r.pos <= last_pos && r.pos != text.size()) fault();
    last_pos = r.pos;
    check_line(line, r, settings, defs, values, lists);
    if (sjis_starts_nocase(line, "#APPEND") && record_starts.size() < 4)
      record_starts.push_back(r.pos);
  }
  for (std::size_t start : record_starts) {
    int result = 0;
    auto recs = cut_records(text, start, field_count, &result);
    if (recs.size() > 64) recs.resize(64);
    check_round_trip(recs, field_count);
  }
  check_any_values(text, values);
  std::tm t{};
  t.tm_year = 100 + settings;
  t.tm_mon = settings % 12;
  t.tm_mday = 1 + settings % 31;
  t.tm_hour = settings % 24;
  if (bat_date_text(t).size() != BAT_DATE_FIELD_LEN) fault();
}

// ---- the loader ----

// The text with the name line after every opening and #LIST command
// replaced by a scratch name (empty names stay, for the errors).
std::string scratch_names(std::string_view text) {
  std::string out;
  bat_reader r{text, 0, 0};
  std::string_view line;
  const char* replace = nullptr;
  while (bat_next_line(r, line)) {
    std::string_view value;
    bool quoted = replace && bat_quoted(line, value);
    bool keep = value.empty() || (replace == std::string_view("LIST.TXT") &&
                                  sjis_equal_nocase(value, "STDOUT"));
    if (quoted && !keep) {
      out += "\"" + path(replace) + "\"";
    } else {
      out += line;
    }
    if (r.pos <= text.size() && r.pos > 0 && text[r.pos - 1] == '\n') out += '\n';
    replace = nullptr;
    if (sjis_equal_nocase(line, "#CREATE")) replace = "NEW";
    if (sjis_equal_nocase(line, "#OPEN")) replace = "SAMPLE";
    if (sjis_equal_nocase(line, "#LIST")) replace = "LIST.TXT";
  }
  return out;
}

// The file bytes to give the loader: after the loader's own decoding no
// name line is left unreplaced. False when that does not settle.
bool loader_text(std::string_view raw, std::string& file) {
  file.assign(raw);
  for (int round = 0; round < 8; ++round) {
    std::string decoded;
    if (!text_decode(file, decoded)) return true;  // refused before any name is read
    std::string named = scratch_names(decoded);
    if (named == decoded) return true;
    file = named;
  }
  return false;
}

// The records of the new database in file order, read with the engine.
std::vector<std::vector<std::string>> new_records() {
  std::vector<std::vector<std::string>> recs;
  if (isaminit(8, 512) != 1) fault();
  Db_Obj* db = iopen_db(path("NEW").c_str(), nullptr);
  if (!db) fault();
  Index_Obj* ix = ihandle(db, "Physical Index");
  int count = igetfldcount(db);
  std::vector<char*> fields(static_cast<std::size_t>(count) + 1);
  std::vector<char> buf;
  for (int r = ifindhead(db, ix); r == 1; r = ifindnext(db, ix)) {
    int len = 0;
    if (igetreclen(db, ix, &len) != 1) fault();
    buf.resize(static_cast<std::size_t>(len) + 1);
    if (igetrec(db, ix, fields.data(), buf.data(), len + 1) != 1) fault();
    recs.emplace_back();
    for (int f = 0; f < count; ++f) recs.back().emplace_back(fields[f] ? fields[f] : "");
  }
  (void)iclose_db(db);
  (void)isamexit();
  return recs;
}

// The new database listed by the loader in the batch-file form of records
// reads back as its records, each value quoted as the list writes it.
void check_listing(int order) {
  std::vector<std::vector<std::string>> recs = new_records();
  if (recs.empty()) return;
  std::string bat = "#START\n#OPEN\n\"" + path("NEW") +
                    "\"\n#INDEX\n\"Physical Index\"\n#LIST\n\"" + path("LIST.TXT") +
                    "\"\n\"ALL\"\n#TOP\n\"#APPEND\\n\"\"\n#MID\n\"\",\\n\"\"\n#RIGHT\n\"\"\"\n"
                    "#SEPA\n\"\\n#\\n\"\"\n#LAST\n\"\\n#END\\n\"\n#END\n";
  if (run_loader(bat, false, false, order) != 0) fault();
  std::string list = read_file(path("LIST.TXT"));
  if (!sjis_starts_nocase(list, "#APPEND\n")) fault();
  std::vector<std::vector<std::string>> want;
  for (const auto& rec : recs) {
    want.emplace_back();
    for (const std::string& v : rec) {
      std::string w;
      bat_put_value(w, v, nullptr, nullptr);
      want.back().push_back(w);
    }
  }
  int result = 0;
  auto got = cut_records(list, 8, static_cast<int>(recs[0].size()), &result);
  if (result != 0 || got != want) fault();
}

void fuzz_loader(std::string_view raw, std::uint8_t flags) {
  std::string file;
  if (!loader_text(raw, file)) return;
  for (const char* ext : {".DB", ".IDX"}) std::remove(path((std::string("NEW") + ext).c_str()).c_str());
  std::remove(path("LIST.TXT").c_str());
  write_file(path("SAMPLE.DB"), sample_db);
  write_file(path("SAMPLE.IDX"), sample_idx);
  int order = (flags >> 2) & 3;
  bool test = flags & 2;
  int code = run_loader(file, flags & 1, test, order == 3 ? -1 : order);
  if (code != 0 && code != 1) fault();
  // No record is added by a run that fails or only tests: pass 1 must find
  // every fault that would stop pass 2 (the disk here never fails).
  std::string made = read_file(path("NEW.DB"));
  bool added = false;
  if (made.size() >= 2) {
    std::size_t names = static_cast<unsigned char>(made[0]) |
                        static_cast<std::size_t>(static_cast<unsigned char>(made[1])) << 8;
    added = made.size() > 4 + names;
  }
  if ((code == 1 || test) && (added || read_file(path("SAMPLE.DB")) != sample_db)) fault();
  if (code == 0 && added) check_listing(order == 3 ? -1 : order);
}

// The sample database for #OPEN: three fields, two indexes, four records.
const char sample_bat[] =
    "#START\n#CREATE\n\"SAMPLE\"\n\"3\"\n\"NAME,1,0\"\n\"NOTE,3,5\"\n\"NO,1,2\"\n"
    "#MKINDEX\n\"K\"\n\"1\"\n#MKINDEX\n\"K2\"\n\"2,1\"\n#APPEND\n"
    "\"b\",\n\"x\ny\",\n\"1\"\n#\n\"a\",\n\"q\"\"\",\n\"2\"\n#\n"
    "\"c\",\n\"\",\n\"3\"\n#\n\"a\",\n\"z\",\n\"4\"\n#END\n";

// Removes the scratch folder at exit.
void remove_scratch() {
  for (const char* name : {"IN.BAT", "NEW.DB", "NEW.IDX", "SAMPLE.DB", "SAMPLE.IDX", "LIST.TXT"})
    std::remove(path(name).c_str());
  ::rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* only = std::getenv("BATFILE_FUZZ_READER_ONLY");
  reader_only = only && *only == '1';
  ::setenv("ZOR_CHARSET", "SJIS", 1);  // the list file holds the bytes of the database
  if (!std::freopen("/dev/null", "r", stdin)) std::abort();
  int null_fd = ::open("/dev/null", O_WRONLY);
  if (null_fd < 0 || ::dup2(null_fd, STDOUT_FILENO) < 0) std::abort();
  ::close(null_fd);
  null_err = std::fopen("/dev/null", "w");
  // In memory where the host has a tmpfs: the loader syncs what it writes.
  char shm[] = "/dev/shm/batfile_fuzz.XXXXXX";
  char tmp[] = "/tmp/batfile_fuzz.XXXXXX";
  char* dir = ::mkdtemp(shm);
  if (!dir) dir = ::mkdtemp(tmp);
  if (!null_err || !dir) std::abort();
  scratch = dir;
  std::atexit(remove_scratch);
  std::string text = sample_bat;
  std::string bat = text.replace(text.find("\"SAMPLE\""), 8, "\"" + path("SAMPLE") + "\"");
  if (run_loader(bat, false, false, -1) != 0) std::abort();
  sample_db = read_file(path("SAMPLE.DB"));
  sample_idx = read_file(path("SAMPLE.IDX"));
  if (sample_db.empty() || sample_idx.empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view raw(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string decoded;
  if (text_decode(raw, decoded)) fuzz_reader(decoded, data[1]);
  fuzz_reader(raw, data[1]);
  if ((data[0] & 0xC0) == 0xC0 && !reader_only) fuzz_loader(raw, data[0]);
  return 0;
}
