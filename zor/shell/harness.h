// The test harness: the main program, or one of its modes, on the headless
// screen with scripted keys, and the grid read back.
//
//   zor_harness h;                    // fresh program state, a blank 80x24 screen
//   h.keys("SS");                     // keys, one per wait for a key
//   h.then([&] { EXPECT_EQ(h.row(3), "山田 太郎"); });  // run at the next wait
//   h.keys("Q\r");
//   EXPECT_EQ(h.run({"JUSHO"}), 0);   // zor_main with these arguments
//
// A check given with then() runs when the program waits for a key after
// every key scripted before it was read; the screen then shows what the
// program drew up to that wait. run() returns the exit status, or
// ZH_MORE_KEYS when the program waited for a key after the script ended
// (the usual way to stop inside a mode). To drive a single mode:
//
//   ASSERT_TRUE(h.start({"JUSHO"}));  // start-up, open, form, first drawing
//   h.keys("S");
//   int code = h.call([] { return select_field(); });
//
// Each harness resets every global of the program before it starts and
// closes what the program left open when it goes; the program's pauses
// take no time (sleeps() counts the seconds asked for); what it writes "to
// standard error" is in errors(). Databases are opened relative to the
// current directory, which the test chooses.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int ZH_MORE_KEYS = -1000;

class zor_harness {
 public:
  explicit zor_harness(int cols = 80, int rows = 24);
  ~zor_harness();
  zor_harness(const zor_harness&) = delete;
  zor_harness& operator=(const zor_harness&) = delete;

  // Shift-JIS keys: each byte one key, a double-byte character one key.
  void keys(std::string_view sjis);
  // UTF-8 text typed (converted as the terminal does).
  void utf8(std::string_view text);
  // An extended key (platform/screen/keydef.h ext_key) with modifiers.
  void ext(int code, int mods = 0);
  // One character key with modifiers (platform/screen/kbd.h KM_SHIFT ...),
  // as a terminal that reports them sends it.
  void key(int byte, int mods);
  void then(std::function<void()> check);

  int run(const std::vector<std::string>& args);
  bool start(const std::vector<std::string>& args);
  int call(const std::function<int()>& mode);

  // The screen as UTF-8: one row (trailing blanks removed), or all rows.
  std::string row(int y) const;
  std::string screen() const;
  bool shows(std::string_view utf8) const;
  // What went to "standard error" (Shift-JIS), as UTF-8.
  std::string errors() const;
  int sleeps() const;
  // The message line (row 1, UTF-8) as it was at each pause, in order: what
  // a message shown for some seconds said before it was cleared.
  const std::vector<std::string>& pause_messages() const;
  // The terminal grows or shrinks to `rows` rows (at least 24), as a resize
  // of the host terminal does: the program sees it at its next key wait.
  // Call it from a check (then()).
  static void resize(int rows);
  // Keys left unread in the script.
  int keys_left() const;
  // The exit status of the last run()/start()/call() that ended the program.
  int status() const { return status_; }

 private:
  struct item {
    bool is_check = false;
    bool ext = false;
    bool mod_key = false;
    std::string bytes;
    int code = 0;
    int mods = 0;
    std::function<void()> check;
  };
  static bool source(int timeout_ms);
  int guarded(const std::function<void()>& body);
  std::deque<item> script_;
  int status_ = 0;
  int cols_, rows_;
};

// A small database for tests, made in the current directory: the field
// definitions ("氏名,1,0" ...), the records (one string per field), and the
// indexes ({name, {key field names}}). True when it was made.
struct harness_index {
  std::string name;
  std::vector<std::string> fields;
};
bool harness_make_db(const std::string& name, const std::vector<std::string>& fields,
                     const std::vector<std::vector<std::string>>& records,
                     const std::vector<harness_index>& indexes = {});
// Every record of a database in file order, one string per field (empty
// when it cannot be opened, and *opened then false; the program must have
// closed it).
std::vector<std::vector<std::string>> harness_records(const std::string& name, bool* opened = nullptr);
