/*
 * Runs the program in-process against a queue of scripted keys and checks. Each blocking key wait
 * calls source, which runs the checks at the head of the queue and then pushes one key. The
 * program leaves by exception, either zor_ended or kbd_script_end, and guarded turns both into
 * return codes. The script belongs to the harness, but the active harness, the pause log and the
 * program's own globals are shared, so only the newest harness drives the program. The two
 * database helpers at the end call the engine directly and need no harness.
 */
#include "zor/shell/harness.h"

#include <vector>

#include "engine/isam/isam.h"
#include "platform/screen/headless.h"
#include "platform/screen/kbd.h"
#include "platform/screen/screen.h"
#include "platform/sjis/sjis.h"
#include "zor/console/getkey.h"
#include "zor/console/quit.h"
#include "zor/record/form.h"
#include "zor/shell/multi.h"
#include "zor/shell/shell.h"

namespace {

// The harness whose script the static source function reads; null makes source deliver nothing.
zor_harness* current = nullptr;
int slept = 0;
std::vector<std::string> paused_on;

void count_sleep(int seconds) {
  slept += seconds;
  paused_on.push_back(scr_row_utf8(1));
}

}  // namespace

zor_harness::zor_harness(int cols, int rows) : cols_(cols), rows_(rows) {
  // What an earlier harness (or program run) left open is closed first.
  close_others();
  // Databases are closed before shell_reset, and the pointer is cleared so that a later harness
  // does not close the same one again.
  if (rec.db) iclose_db(rec.db);
  rec.db = nullptr;
  shell_reset();
  headless_start(cols, rows);
  kbd_set_source(source);
  current = this;
  slept = 0;
  paused_on.clear();
  sh.headless = true;
  set_quit_handler(shell_quit);
  set_sleep(count_sleep);
  stderr_capture(true);
}

zor_harness::~zor_harness() {
  if (current != this) return;  // a newer harness owns the program now
  current = nullptr;
  close_others();
  if (rec.db) iclose_db(rec.db);
  rec.db = nullptr;
  shell_reset();
  kbd_set_source(nullptr);
  set_sleep(nullptr);
  stderr_capture(false);
  set_quit_handler(nullptr);
}

void zor_harness::keys(std::string_view sjis) {
  for (std::size_t i = 0; i < sjis.size();) {
    std::size_t n = sjis_char_len(sjis, i);
    item k;
    k.bytes = std::string(sjis.substr(i, n));
    script_.push_back(std::move(k));
    i += n;
  }
}

// Text that cannot be converted adds no keys at all, not even the part before the bad character.
void zor_harness::utf8(std::string_view text) {
  std::string sjis;
  if (utf8_to_sjis(text, sjis)) keys(sjis);
}

void zor_harness::ext(int code, int mods) {
  item k;
  k.ext = true;
  k.code = code;
  k.mods = mods;
  script_.push_back(std::move(k));
}

void zor_harness::key(int byte, int mods) {
  item k;
  k.mod_key = true;
  k.code = byte;
  k.mods = mods;
  script_.push_back(std::move(k));
}

void zor_harness::then(std::function<void()> check) {
  item c;
  c.is_check = true;
  c.check = std::move(check);
  script_.push_back(std::move(c));
}

// One key per wait; the checks due before it run first.
bool zor_harness::source(int timeout_ms) {
  // A zero timeout is only a poll: it takes no key and runs no check, so checks wait for a real
  // key wait.
  if (timeout_ms == 0 || !current) return false;
  std::deque<item>& s = current->script_;
  while (!s.empty() && s.front().is_check) {
    // The check is moved out and popped before it runs, so it may add to the script and is not
    // repeated if it throws.
    std::function<void()> c = std::move(s.front().check);
    s.pop_front();
    c();
  }
  // Unwinds out of the waiting program to guarded, which returns ZH_MORE_KEYS.
  if (s.empty()) throw kbd_script_end();
  item k = std::move(s.front());
  s.pop_front();
  if (k.ext) kbd_push_ext(k.code, static_cast<std::uint8_t>(k.mods));
  else if (k.mod_key) kbd_push_byte(static_cast<std::uint8_t>(k.code), static_cast<std::uint8_t>(k.mods));
  else kbd_push_text(k.bytes);
  return true;
}

// Returns 0 when the body comes back normally, the exit status when the program ended, or
// ZH_MORE_KEYS when the script ran out. Only a program end updates status_.
int zor_harness::guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const zor_ended& e) {
    status_ = e.status;
    // Checks written for the end run now.
    while (!script_.empty() && script_.front().is_check) {
      // The loop stops at the first key item, so unread keys and the checks behind them stay in
      // the script.
      std::function<void()> c = std::move(script_.front().check);
      script_.pop_front();
      c();
    }
    return e.status;
  } catch (const kbd_script_end&) {
    return ZH_MORE_KEYS;
  }
  return 0;
}

int zor_harness::run(const std::vector<std::string>& args) {
  std::vector<std::string> argv_store{"zor"};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_store, so they are taken only once it is complete; growing it
  // later could leave them dangling. For run({"JUSHO"}) argc is 2, and the closing null is not
  // counted.
  for (std::string& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  return guarded([&] { zor_main(static_cast<int>(argv_store.size()), argv.data()); });
}

bool zor_harness::start(const std::vector<std::string>& args) {
  int r = guarded([&] {
    // Any start-up result but 3 ends the program with status 1, which makes start return false.
    if (init_set(args) != 3) zor_quit(1);
    choose_database();
    build_form();
    draw_first();
  });
  return r == 0 && rec.db != nullptr;
}

int zor_harness::call(const std::function<int()>& mode) {
  int result = 0;
  int r = guarded([&] { result = mode(); });
  // The mode's own result counts only if it returned normally; otherwise the caller gets the exit
  // status or ZH_MORE_KEYS.
  return r == 0 ? result : r;
}

std::string zor_harness::row(int y) const { return scr_row_utf8(y); }
std::string zor_harness::screen() const { return scr_dump_utf8(); }
bool zor_harness::shows(std::string_view utf8) const {
  return scr_dump_utf8().find(utf8) != std::string::npos;
}
std::string zor_harness::errors() const { return sjis_to_utf8(stderr_captured()); }
int zor_harness::sleeps() const { return slept; }
const std::vector<std::string>& zor_harness::pause_messages() const { return paused_on; }
void zor_harness::resize(int rows) { fit_screen_rows(rows); }
int zor_harness::keys_left() const {
  int n = 0;
  // Checks are not counted: keys("SS") followed by one then() gives 2.
  for (const item& i : script_) n += i.is_check ? 0 : 1;
  return n;
}

bool harness_make_db(const std::string& name, const std::vector<std::string>& fields,
                     const std::vector<std::vector<std::string>>& records,
                     const std::vector<harness_index>& indexes) {
  std::vector<const char*> names;
  for (const std::string& f : fields) names.push_back(f.c_str());
  names.push_back(nullptr);
  Db_Obj* db = icreate_db(name.c_str(), 0, names.data(), nullptr);
  if (!db) return false;
  bool ok = true;
  for (const harness_index& ix : indexes) {
    std::vector<const char*> keys;
    for (const std::string& k : ix.fields) keys.push_back(k.c_str());
    keys.push_back(nullptr);
    // After the first failure ok stays false and the remaining engine calls are skipped, here and
    // for the records below.
    ok = ok && imkindex(db, ix.name.c_str(), keys.data(), nullptr, 0, nullptr) == 1;
  }
  Index_Obj* phys = ihandle(db, I_PHYSICAL);
  for (const std::vector<std::string>& r : records) {
    std::vector<const char*> values;
    for (const std::string& v : r) values.push_back(v.c_str());
    while (values.size() < fields.size()) values.push_back("");
    // Short records were padded with empty strings first: one value for three fields is stored
    // with two empty ones.
    ok = ok && iaddrec(db, phys, values.data(), static_cast<int>(values.size())) == 1;
  }
  // The close stands on the left so that it runs even after a failure.
  return iclose_db(db) == 1 && ok;
}

std::vector<std::vector<std::string>> harness_records(const std::string& name, bool* opened) {
  std::vector<std::vector<std::string>> out;
  Db_Obj* db = iopen_db(name.c_str(), nullptr);
  if (opened) *opened = db != nullptr;
  if (!db) return out;
  Index_Obj* ix = ihandle(db, I_PHYSICAL);
  int count = igetfldcount(db);
  for (int r = ifindhead(db, ix); r == 1; r = ifindnext(db, ix)) {
    int len = 0;
    // A read failure ends the walk, and the records gathered so far are still returned with
    // *opened true.
    if (igetreclen(db, ix, &len) != 1) break;
    std::vector<char> buf(static_cast<std::size_t>(len) + 1);
    std::vector<char*> f(static_cast<std::size_t>(count) + 1, nullptr);
    if (igetrec(db, ix, f.data(), buf.data(), len + 1) != 1) break;
    std::vector<std::string> v;
    // The values are copied into strings because buf lasts for one pass only; a null field pointer
    // becomes an empty string.
    for (int k = 0; k < count; ++k) v.push_back(f[static_cast<std::size_t>(k)] ? f[static_cast<std::size_t>(k)] : "");
    out.push_back(v);
  }
  iclose_db(db);
  return out;
}
