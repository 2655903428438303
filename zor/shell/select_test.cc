// The record-selection mode on the headless screen: every spelling of every
// command against the command it reaches, the moves at both ends of a user
// index and of the physical index, the empty database, keys no command
// takes, the delete with its question and commit, restricted mode, Shift,
// the command shell, counting, the menu, a resize.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"
#include "platform/screen/screen.h"
#include "zor/console/console.h"
#include "zor/console/getkey.h"
#include "zor/record/display.h"
#include "zor/record/form.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/base/keytool.h"
#include "zor/menu/repaint.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

// What the stub commands were called with, in order.
std::string calls;

void note(const std::string& what) { calls += (calls.empty() ? "" : " ") + what; }

struct select_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    hooks = shell_hooks{};
    calls.clear();
    file("ZOR.DEF", "#START\n#END\n");  // no pause for a missing file
  }
  void TearDown() override {
    hooks = shell_hooks{};
    zor_test::TearDown();
  }
  // Three people added as Sato, Abe, Kato (the physical order); the user
  // index "byname" gives Abe, Kato, Sato.
  void people(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0", "TOWN,1,0", "MEMO,3,1"},
                                {{"Sato", "Osaka", "s\n"}, {"Abe", "Akita", "a\n"}, {"Kato", "Tokyo", "k\n"}},
                                {{"byname", {"NAME,1,0"}}}));
    std::vector<std::string> all = args;
    all.push_back("Y=0");
    all.push_back("PEOPLE");
    ASSERT_TRUE(h->start(all));
  }
  std::string shown() const { return h->row(3); }  // the NAME field's text row
  int select() { return h->call([] { return select_field(); }); }
  // The records of PEOPLE as stored, in physical order (the program closed).
  static std::vector<std::string> stored_names() {
    std::vector<std::string> names;
    Db_Obj* db = iopen_db("PEOPLE", nullptr);
    if (!db) return {"(cannot open)"};
    Index_Obj* phys = ihandle(db, I_PHYSICAL);
    char buf[512];
    char* fields[8] = {};
    for (int r = ifindhead(db, phys); r == 1; r = ifindnext(db, phys))
      if (igetrec(db, phys, fields, buf, sizeof buf) == 1) names.emplace_back(fields[0]);
    iclose_db(db);
    return names;
  }
};

// ---- the key table

struct spelling_case {
  sel_command command;
  std::vector<std::string> keys;
};

const std::vector<spelling_case>& spellings() {
  static const std::vector<spelling_case> table = {
      {SC_NEXT, {"\x13", "S", "s", "ﾄ", "<"}},       {SC_PREV, {"\x04", "D", "d", "ｼ", ">"}},
      {SC_UP, {"\x05", "E", "e", "ｲ"}},              {SC_DOWN, {"\x18", "X", "x", "ｻ"}},
      {SC_FIELD_PREV, {",", "R", "r", "ｽ"}},         {SC_FIELD_NEXT, {".", "C", "c", "ｿ"}},
      {SC_TOP, {"\x14", "T", "t", "ｶ"}},             {SC_BOTTOM, {"\x02", "B", "b", "ｺ"}},
      {SC_PAGE_NEXT, {"\x03"}},                      {SC_PAGE_PREV, {"\x12"}},
      {SC_EDIT, {"\r"}},                             {SC_SPACE, {" "}},
      {SC_EDITOR, {"\x1c"}},                         {SC_APPEND, {"\x01", "A", "a", "ﾁ"}},
      {SC_DELETE, {"\x19", "Y", "y", "ﾝ"}},          {SC_LIST, {"\x08", "H", "h", "ｸ"}},
      {SC_HELP, {"\n", "J", "j", "ﾏ"}},              {SC_USAGE, {"?"}},
      {SC_SEARCH, {"\x0b", "K", "k", "ﾉ"}},          {SC_FILTER, {"\x16", "V", "v", "ﾋ"}},
      {SC_TAB, {"\t"}},                              {SC_FIND, {"\x06", "F", "f", "ﾊ"}},
      {SC_FIND_ADD, {"@"}},                          {SC_GO_MARK0, {"\x07", "G", "g", "ｷ", "1"}},
      {SC_GO_MARK1, {"2"}},                          {SC_GO_MARK2, {"3"}},
      {SC_SET_MARK0, {"M", "m", "ﾓ", "4"}},          {SC_SET_MARK1, {"5"}},
      {SC_SET_MARK2, {"6"}},                         {SC_BROWSE, {"\x0c", "L", "l", "ﾘ"}},
      {SC_IMPORT, {"\x0e", "N", "n", "ﾐ"}},          {SC_WRITE, {"\x17", "W", "w", "ﾃ"}},
      {SC_DUP, {"\x15", "U", "u", "ﾅ"}},             {SC_INDEX, {"I", "i", "ﾆ"}},
      {SC_CHOOSE_INDEX, {"*", "ｹ"}},                 {SC_OPEN, {"O", "o", "ﾗ"}},
      {SC_NEW_DB, {"\""}},                           {SC_TRANSFER, {"&"}},
      {SC_COPY, {"#"}},                              {SC_QUIT, {"\x11", "Q", "q", "ﾀ", "\x1b"}},
      {SC_SHELL, {"\x1a", "Z", "z", "ﾂ"}},           {SC_PANEL, {"\x1d", "/", "ﾒ"}},
      {SC_SINGLE, {"!", "ﾇ"}},                       {SC_PROVERB, {"\x10", "P", "p", "ｾ"}},
      {SC_HEADER, {"\\"}},                           {SC_COUNT, {"-"}},
      {SC_MEMORY, {"="}},                            {SC_MACRO_KEY, {"\x0f"}},
      {SC_MACRO_FILE, {"%"}},                        {SC_MACRO_CHOOSE, {"$"}},
      {SC_KEY_MACRO_SET, {"\x1e"}},                  {SC_KEY_MACRO_RUN, {"\x1f", "`"}},
      {SC_REDRAW, {"|"}},
  };
  return table;
}

int key_of(const std::string& sjis) { return static_cast<unsigned char>(sjis[0]); }

TEST_F(select_test, EverySpellingOfEveryCommandAndNothingElse) {
  std::set<int> bound;
  std::set<sel_command> reached;
  for (const spelling_case& c : spellings()) {
    for (const std::string& k : c.keys) {
      EXPECT_EQ(select_command(key_of(k)), c.command) << "key " << k;
      bound.insert(key_of(k));
    }
    reached.insert(c.command);
  }
  for (int cmd = SC_NONE + 1; cmd <= SC_REDRAW; ++cmd)
    EXPECT_TRUE(reached.count(static_cast<sel_command>(cmd))) << "command " << cmd << " has no key";
  // Every other byte reaches nothing: the unbound kana, signs, DEL, the
  // lead bytes of double-byte characters, Ctrl-@.
  for (int b = 0; b < 256; ++b) {
    if (!bound.count(b)) {
      EXPECT_EQ(select_command(b), SC_NONE) << "byte " << b;
    }
  }
}

// The commands whose modules come later reach their dispatch point with
// the argument the mode gives, from each spelling, through the loop.
TEST_F(select_test, EachSpellingReachesItsDispatchPoint) {
  people({"Q=proverbs.txt"});
  hooks.append = [](int f) { note("append " + std::to_string(f)); return 1; };
  hooks.editor_input = [](int f) { note("editor " + std::to_string(f)); return 1; };
  hooks.ichiran = [](int) { return 16; };
  hooks.kensaku_command = [] { note("kensaku"); return 0; };
  hooks.kensaku_switch = [] { note("switch"); };
  hooks.find = [](int add) { note("find " + std::to_string(add)); return 0; };
  hooks.browse = [] { note("browse"); return 1; };
  hooks.get_outdata = [](int m) { note("import " + std::to_string(m)); return -8; };
  hooks.cur_rec_copy = [](int f) { note("write " + std::to_string(f)); return 0; };
  hooks.dup_db = [] { note("dup"); return 1; };
  hooks.iii = [] { note("iii"); return 1; };
  hooks.select_index = [](int) { note("index"); return 1; };
  hooks.multi_open = [](int f) { note("open " + std::to_string(f)); return 0; };
  hooks.mk_new_db = [] { note("newdb"); return 0; };
  hooks.transfer_record = [] { note("transfer"); return 0; };
  hooks.copy_record = [] { note("copy"); return 0; };
  hooks.open_count = [] { return 2; };
  hooks.re_init = [] { note("panel"); return 1; };
  hooks.single_field = [] { note("single"); return 0; };
  hooks.display_quote = [](int* lines) { note("proverb"); *lines = 1; return 1; };
  hooks.header_out = [] { note("header"); return 0; };
  hooks.field_page = [](int d) { note("page " + std::to_string(d)); return 0; };
  hooks.field_scroll = [](int d) { note("scroll " + std::to_string(d)); return 0; };
  hooks.transform_next = [] { note("next-db"); return 6; };
  hooks.zor_macro_prompt = [] { note("macro-file"); return 0; };
  hooks.sel_macro = [] { note("macro-choose"); return 0; };
  hooks.keyboard_macro_set = [] { note("record"); return 0; };
  hooks.keyboard_macro_replay = [] { note("replay"); return 0; };
  hooks.macro_start_set = [](int k, int mode) { note("start " + std::string(1, char(k)) + char(mode)); return 0; };
  struct c {
    std::vector<std::string> keys;
    const char* call;
    int code;  // what select_field gives back (ZH_MORE_KEYS: it waits for the next key)
  };
  const c cases[] = {
      {{"\x01", "A", "a", "ﾁ"}, "append -11", ZH_MORE_KEYS},
      {{"\x1c", " "}, "editor -11", 5},
      {{"\x0b", "K", "k", "ﾉ"}, "kensaku", ZH_MORE_KEYS},
      {{"\x16", "V", "v", "ﾋ"}, "switch", ZH_MORE_KEYS},
      {{"\x06", "F", "f", "ﾊ"}, "find 0", ZH_MORE_KEYS},
      {{"@"}, "find 1", ZH_MORE_KEYS},  // drawn again whatever it found, in the mode
      {{"\x0c", "L", "l", "ﾘ"}, "browse", ZH_MORE_KEYS},
      {{"\x0e", "N", "n", "ﾐ"}, "import -7", ZH_MORE_KEYS},
      {{"\x17", "W", "w", "ﾃ"}, "write 1", ZH_MORE_KEYS},
      {{"\x15", "U", "u", "ﾅ"}, "dup", 5},
      {{"I", "i", "ﾆ"}, "iii", ZH_MORE_KEYS},
      {{"*", "ｹ"}, "index", ZH_MORE_KEYS},
      {{"O", "o", "ﾗ"}, "open 0", ZH_MORE_KEYS},
      {{"\""}, "newdb", ZH_MORE_KEYS},
      {{"&"}, "transfer", ZH_MORE_KEYS},
      {{"#"}, "copy", ZH_MORE_KEYS},
      {{"\x1d", "/", "ﾒ"}, "panel", 5},
      {{"!", "ﾇ"}, "single", 5},
      {{"\x10", "P", "p", "ｾ"}, "proverb", ZH_MORE_KEYS},
      {{"\\"}, "header", ZH_MORE_KEYS},
      {{"\x03"}, "page 1", ZH_MORE_KEYS},
      {{"\x12"}, "page -1", ZH_MORE_KEYS},
      {{"\t"}, "next-db", ZH_MORE_KEYS},
      {{"%"}, "macro-file", ZH_MORE_KEYS},
      {{"$"}, "macro-choose", ZH_MORE_KEYS},
      {{"\x1e"}, "record", ZH_MORE_KEYS},
      {{"\x1f", "`"}, "replay", ZH_MORE_KEYS},
  };
  for (const c& k : cases) {
    for (const std::string& key : k.keys) {
      calls.clear();
      h->keys(key);
      EXPECT_EQ(select(), k.code) << key;
      EXPECT_EQ(calls, k.call) << key;
    }
  }
  // E and X scroll the text of a variable-length field (MEMO, the third).
  rec.current_field = 2;
  ff_fresh();
  for (const char* key : {"\x05", "E", "e", "ｲ"}) {
    calls.clear();
    h->keys(key);
    select();
    EXPECT_EQ(calls, "scroll -1") << key;
  }
  for (const char* key : {"\x18", "X", "x", "ｻ"}) {
    calls.clear();
    h->keys(key);
    select();
    EXPECT_EQ(calls, "scroll 1") << key;
  }
  // Ctrl-O shows "^O", reads the macro's key and starts it for this mode.
  calls.clear();
  h->keys("\x0fq");
  h->then([&] { EXPECT_EQ(h->row(1).substr(0, 4), "^O q"); });
  select();
  EXPECT_EQ(calls, "start qS");
  // H, CR and Q leave the mode's loop with their codes.
  for (const char* key : {"\x08", "H", "h", "ｸ"}) {
    h->keys(key);
    EXPECT_EQ(select(), 15) << key;
  }
}

// The mode's own commands by each of their spellings, seen on the screen.
TEST_F(select_test, OwnCommandsByEverySpelling) {
  people();
  for (const char* key : {"\x13", "S", "s", "ﾄ", "<"}) {
    h->call(top_move);
    h->keys(key);
    select();
    EXPECT_EQ(shown(), "Kato") << key;
  }
  for (const char* key : {"\x04", "D", "d", "ｼ", ">"}) {
    h->call(bottom_move);
    h->keys(key);
    select();
    EXPECT_EQ(shown(), "Kato") << key;
  }
  for (const char* key : {"\x14", "T", "t", "ｶ"}) {
    h->call(bottom_move);
    h->keys(key);
    select();
    EXPECT_EQ(shown(), "Abe") << key;
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです") << key;
  }
  for (const char* key : {"\x02", "B", "b", "ｺ"}) {
    h->call(top_move);
    h->keys(key);
    select();
    EXPECT_EQ(shown(), "Sato") << key;
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです") << key;
  }
  // Fields: , R ｽ back, . C ｿ on, and E X outside a variable field.
  struct f {
    const char* key;
    int from, to;
  };
  const f fields[] = {{",", 1, 0}, {"R", 1, 0}, {"r", 1, 0}, {"ｽ", 0, 2}, {".", 0, 1}, {"C", 1, 2},
                      {"c", 2, 0}, {"ｿ", 0, 1}, {"E", 1, 0}, {"\x18", 0, 1}, {"x", 1, 2}};
  for (const f& k : fields) {
    rec.current_field = k.from;
    ff_fresh();
    h->keys(k.key);
    select();
    EXPECT_EQ(rec.current_field, k.to) << k.key;
  }
  // Marks: each setting spelling on Kato, then each going spelling from Abe.
  for (const char* key : {"M", "m", "ﾓ", "4"}) {
    h->call(top_move);
    h->keys("S");
    h->keys(key);
    h->then([&] { EXPECT_EQ(h->row(1), u8"このﾚｺｰﾄﾞをﾏｰｸしました") << key; });
    select();
  }
  for (const char* key : {"\x07", "G", "g", "ｷ", "1"}) {
    h->call(top_move);
    h->keys(key);
    select();
    EXPECT_EQ(shown(), "Kato") << key;
  }
  h->keys("B5T6S3");  // mark 1 on Sato, mark 2 on Abe
  select();
  EXPECT_EQ(shown(), "Abe");
  h->keys("2");
  select();
  EXPECT_EQ(shown(), "Sato");
}

TEST_F(select_test, MovesAtBothEndsOfAUserIndex) {
  people();
  h->keys("D");
  h->then([&] {
    EXPECT_EQ(shown(), "Abe");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
    EXPECT_EQ(sh.macro_status, -2);
  });
  h->keys("SS");
  h->then([&] {
    EXPECT_EQ(shown(), "Sato");
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(sh.macro_status, 1);
  });
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(shown(), "Sato");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
    EXPECT_EQ(sh.macro_status, -3);
  });
  h->keys("B");
  h->then([&] {
    EXPECT_EQ(shown(), "Sato");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");
  });
  h->keys("T");
  h->then([&] {
    EXPECT_EQ(shown(), "Abe");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
    EXPECT_EQ(sh.macro_status, -2);
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  // -A exchanges the two moves at the ends too.
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"-A", "Y=0", "PEOPLE"}));
  h->keys("S");
  h->then([&] { EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです"); });
  h->keys("D");
  h->then([&] { EXPECT_EQ(shown(), "Kato"); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
}

TEST_F(select_test, MovesAtBothEndsOfThePhysicalIndex) {
  hooks.ichiran = [](int) { return 16; };
  hooks.edit = [](int) { note("edit"); return 1; };
  hooks.find = [](int) { note("find"); return 1; };
  people({"-P"});
  EXPECT_EQ(shown(), "Sato");  // the data file's order: Sato, Abe, Kato
  h->keys("SS");
  h->then([&] { EXPECT_EQ(shown(), "Kato"); });
  h->keys("S");  // past the last: round to the first, with a 2-second message
  h->then([&] {
    EXPECT_EQ(shown(), "Sato");
    EXPECT_EQ(sh.macro_status, -2);
    ASSERT_FALSE(h->pause_messages().empty());
    EXPECT_EQ(h->pause_messages().back(), u8"先頭ﾚｺｰﾄﾞに移動します");
  });
  struct refused {
    const char* key;
    const char* message;
  };
  const refused refusals[] = {
      {"D", u8"フィジカルインデックスでは→移動はできません。^T のみ可能"},
      {"B", u8"ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは終端へのジャンプはできません"},
      {"H", u8"ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、一覧モ－ドは使用できません"},
      {"\r", u8"ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは編集できません。"},
      {"M", u8"ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは、ﾏｰｸはできません"},
      {"F", u8"ﾌｨｼﾞｶﾙｲﾝﾃﾞｯｸｽでは検索できません"},
  };
  for (const refused& r : refusals) {
    h->keys(r.key);
    h->then([&] {
      EXPECT_EQ(h->pause_messages().back(), r.message) << r.key;
      EXPECT_EQ(h->row(1), "") << r.key;  // cleared after its second
      EXPECT_EQ(shown(), "Sato") << r.key;
    });
  }
  h->keys("ST");
  h->then([&] {
    EXPECT_EQ(shown(), "Sato");
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(calls, "");  // neither edit nor find ran
}

TEST_F(select_test, TheEmptyDatabaseTakesOnlyItsKeys) {
  hooks.append = [](int) { note("append"); return 1; };
  ASSERT_TRUE(harness_make_db("NONE", {"NAME,1,0"}, {}, {{"byname", {"NAME,1,0"}}}));
  ASSERT_TRUE(h->start({"NONE"}));
  EXPECT_TRUE(rec.form_desc->no_data_flag);
  h->then([&] { EXPECT_EQ(h->pause_messages().back(), u8"新規ﾃﾞｰﾀです**ﾃﾞｰﾀがまだ作成されていません"); });
  for (const char* key : {"T", "S", "Y", "\r", "M", "-", "="}) {
    h->keys(key);
    h->then([&] {
      EXPECT_EQ(h->pause_messages().back(), u8"ﾃﾞｰﾀがありません[Jｺﾏﾝﾄﾞ参照]") << key;
      EXPECT_EQ(h->row(1), "");
    });
  }
  h->keys("a");
  h->then([&] { EXPECT_EQ(calls, "append"); });
  h->keys("ﾁ");
  h->then([&] { EXPECT_EQ(calls, "append append"); });
  h->keys("ﾀ");
  h->then([&] { EXPECT_EQ(h->row(1), u8"Zorを終了しますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  EXPECT_EQ(select(), 1);
}

// Keys that no command takes change nothing on the screen; a double-byte
// character is one such key (its second byte, here 'A' of ア and '\' of 表,
// runs nothing), also when type-ahead is kept (-B), and so is a function key
// that has no definition.
TEST_F(select_test, AKeyNoCommandTakesLeavesTheScreenAlone) {
  hooks.append = [](int) { note("append"); return 1; };
  hooks.header_out = [] { note("header"); return 0; };
  people({"-B"});
  h->keys("S");
  select();
  std::string before = h->screen();
  h->keys("~^}\x7f" "\x80");
  h->utf8(u8"ｱﾎアa表");  // "a" (append) after the double-byte character is a key of its own
  h->then([&] {
    EXPECT_EQ(h->screen(), before);
    EXPECT_EQ(calls, "append");
  });
  h->utf8(u8"表");
  // Function keys without a definition send 0 and their code (F7: 65, "A";
  // F3: 61, "="): nothing runs.
  for (int f = EXT_F1 + 1; f <= EXT_F10; ++f) h->ext(f);
  h->ext(EXT_F11);
  select();
  EXPECT_EQ(h->screen(), before);
  EXPECT_EQ(calls, "append");
  EXPECT_EQ(h->sleeps(), 0);
}

TEST_F(select_test, DeleteAsksAndTheAnswerCounts) {
  people();
  h->keys("SY");
  h->then([&] { EXPECT_EQ(h->row(1), u8"このﾚｺｰﾄﾞを消去します。いいですか？(Y[ret]/N[space/esc]):"); });
  h->keys(" ");
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(shown(), "Kato");
  });
  h->keys("y");
  h->keys("y");
  h->then([&] {
    EXPECT_EQ(h->pause_messages().back(), u8"データが消滅しました");
    EXPECT_EQ(shown(), "Sato");  // the record that followed
  });
  h->keys("y\r");  // Return is yes: the last record goes, the one before shows
  h->then([&] { EXPECT_EQ(shown(), "Abe"); });
  h->keys("T");
  h->then([&] { EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです"); });
  h->keys("S");  // the ends were refreshed: Abe is also the last now
  h->then([&] { EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです"); });
  h->keys("yy");  // the only record: the empty form
  h->then([&] {
    EXPECT_EQ(shown(), "");
    EXPECT_TRUE(rec.form_desc->no_data_flag);
    EXPECT_NE(std::find(h->pause_messages().begin(), h->pause_messages().end(),
                        u8"登録ﾚｺｰﾄﾞ数が 0 になりました"),
              h->pause_messages().end());
  });
  h->keys("T");
  h->then([&] { EXPECT_EQ(h->pause_messages().back(), u8"ﾃﾞｰﾀがありません[Jｺﾏﾝﾄﾞ参照]"); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  h.reset();
  EXPECT_TRUE(stored_names().empty());
}

TEST_F(select_test, ADeletionIsOnDiskWhenItIsShownAsDone) {
  people();
  h->keys("yy");
  h->then([&] {
    // Committed while the program still runs: no journal of an open group,
    // and the files as they are now (what a crash would leave) hold it.
    struct stat st{};
    EXPECT_NE(::stat(path("PEOPLE.JNL").c_str(), &st), 0);
    for (const char* ext : {".DB", ".IDX"}) {
      std::ifstream from(path(std::string("PEOPLE") + ext), std::ios::binary);
      std::ofstream(path(std::string("CRASH") + ext), std::ios::binary) << from.rdbuf();
    }
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  Db_Obj* db = iopen_db("CRASH", nullptr, I_OPEN_READ);
  ASSERT_NE(db, nullptr);
  Index_Obj* byname = ihandle(db, "byname");
  ASSERT_NE(byname, nullptr);
  std::vector<std::string> names;
  char buf[256];
  char* fields[8] = {};
  for (int r = ifindhead(db, byname); r == 1; r = ifindnext(db, byname))
    if (igetrec(db, byname, fields, buf, sizeof buf) == 1) names.emplace_back(fields[0]);
  iclose_db(db);
  EXPECT_EQ(names, (std::vector<std::string>{"Kato", "Sato"}));
}

TEST_F(select_test, AFailedDeletionEndsWithTheEnginesMessageAndKeepsTheRecord) {
  ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0"}, {{"Abe"}, {"Kato"}}, {{"byname", {"NAME,1,0"}}}));
  h->keys("y");
  h->then([] { dos_fail_io_after(0, false); });  // the disk refuses every write from now
  h->keys("y");
  EXPECT_EQ(h->run({"PEOPLE"}), 1);
  dos_fail_io_after(-1, false);
  EXPECT_NE(h->errors().find(u8"削除できませんでした"), std::string::npos) << h->errors();
  EXPECT_NE(h->errors().find(u8"error code = [7]"), std::string::npos) << h->errors();
  EXPECT_NE(std::find(h->pause_messages().begin(), h->pause_messages().end(), u8"削除できませんでした"),
            h->pause_messages().end());
  h.reset();
  EXPECT_EQ(stored_names(), (std::vector<std::string>{"Abe", "Kato"}));
}

TEST_F(select_test, AMacroWithoutPermissionDeletesNothing) {
  people();
  h->keys("y");
  h->then([] { kq.interpret = 1; });  // a macro runs, without permit
  h->keys("y");
  h->then([&] { EXPECT_NE(h->row(1).find(u8"許可がないので書き換え、削除は実行しないモードです"), std::string::npos); });
  h->keys("x");
  h->then([&] {
    kq.interpret = 0;
    EXPECT_EQ(shown(), "Abe");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  h.reset();
  EXPECT_EQ(stored_names().size(), 3u);
}

// With the filter on, a deletion that leaves a record that does not pass
// current goes on to the next one that does (through the filter's move).
TEST_F(select_test, DeleteWithTheFilterOnMovesToTheNextMatch) {
  people();
  hooks.filter_on = [] { return 1; };
  hooks.filter_test = [](int) -> int {  // reads the current record itself, as the search module does
    note("test");
    char buf[256];
    char* fields[8] = {};
    return igetrec(rec.db, rec.index, fields, buf, sizeof buf) == 1 && std::string(fields[0]) == "Sato";
  };
  hooks.filter_move = [](int d) {
    note("move " + std::to_string(d));
    return ifindnext(rec.db, rec.index) == 1 && dsp_current_record() == 1 ? 1 : -1;
  };
  h->keys("yy");  // Abe goes: Kato is current and does not pass
  h->then([&] {
    EXPECT_EQ(calls, "test move 1");
    EXPECT_EQ(shown(), "Sato");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
}

TEST_F(select_test, RestrictedModeIgnoresWhatChangesData) {
  hooks.append = [](int) { note("append"); return 1; };
  hooks.editor_input = [](int) { note("editor"); return 1; };
  hooks.dup_db = [] { note("dup"); return 1; };
  hooks.get_outdata = [](int) { note("import"); return 1; };
  hooks.mk_new_db = [] { note("newdb"); return 0; };
  hooks.transfer_record = [] { note("transfer"); return 0; };
  hooks.copy_record = [] { note("copy"); return 0; };
  hooks.open_count = [] { return 2; };
  hooks.find = [](int add) { note("find " + std::to_string(add)); return 0; };
  hooks.ichiran = [](int) { return 16; };
  hooks.edit = [](int) { note("edit"); return 1; };
  people({"-Z"});
  h->keys("AY U\x1cN\"&#");
  h->then([&] {
    EXPECT_EQ(calls, "");
    EXPECT_EQ(h->row(1), "");  // no question was asked
    EXPECT_EQ(shown(), "Abe");
  });
  h->keys("@");
  h->then([&] { EXPECT_EQ(calls, "find 0"); });  // a search that cannot add
  h->keys("\r");  // the list view
  EXPECT_EQ(select(), 15);
  h.reset();
  EXPECT_EQ(stored_names().size(), 3u);
}

TEST_F(select_test, ShiftChangesReturnSpaceAndTheScrollKeys) {
  hooks.edit = [](int) { note("edit"); return 1; };
  hooks.editor_input = [](int) { note("editor"); return 1; };
  hooks.field_scroll = [](int d) { note("scroll " + std::to_string(d)); return 0; };
  people({"-S"});
  h->keys(" ");  // -S: Space alone does nothing
  h->then([&] { EXPECT_EQ(calls, ""); });
  h->key(' ', KM_SHIFT);
  EXPECT_EQ(select(), 5);
  EXPECT_EQ(calls, "editor");
  calls.clear();
  h->key('\r', KM_SHIFT);  // Shift+Return: the external editor too
  EXPECT_EQ(select(), 5);
  EXPECT_EQ(calls, "editor");
  calls.clear();
  h->keys("\r");
  select();
  EXPECT_EQ(calls, "edit");
  calls.clear();
  struct c {
    bool ext;
    int key, mods;
    const char* call;
    int field;  // current afterwards
  };
  const c cases[] = {
      {false, 'E', 0, "scroll -1", 2},       {false, 'E', KM_SHIFT, "", 1},
      {false, 'X', 0, "scroll 1", 2},        {false, 'x', KM_SHIFT, "", 0},
      {true, EXT_UP, 0, "scroll -1", 2},     {true, EXT_UP, KM_SHIFT, "", 1},
      {true, EXT_DOWN, KM_CTRL, "scroll 1", 2},  // Ctrl is not Shift here
  };
  for (const c& k : cases) {
    rec.current_field = 2;  // MEMO, variable length
    ff_fresh();
    calls.clear();
    if (k.ext) h->ext(k.key, k.mods);
    else h->key(k.key, k.mods);
    select();
    EXPECT_EQ(calls, k.call) << k.key << " " << k.mods;
    EXPECT_EQ(rec.current_field, k.field) << k.key << " " << k.mods;
  }
}

TEST_F(select_test, CountAndMemoryKeepThePosition) {
  people();
  h->keys("S-");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ﾚｺｰﾄﾞをかぞえています・・      3 ﾚｺｰﾄﾞ ﾃｷｽﾄ領域25Kﾊﾞｲﾄ"); });
  h->keys("x");
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(shown(), "Kato");
  });
  h->keys("S");  // the position was kept: the next record follows Kato
  h->then([&] { EXPECT_EQ(shown(), "Sato"); });
  h->keys("=");
  h->then([&] {
    long used = static_cast<long>(rec.last_text - rec.buffer);
    char head[128];
    std::snprintf(head, sizeof head, u8"ｶﾚﾝﾄﾚｺｰﾄﾞは[%5ld]ﾊﾞｲﾄ使用中 残り[%ld]ﾊﾞｲﾄ", used, 25600 - used);
    EXPECT_EQ(h->row(1).rfind(head, 0), 0u) << h->row(1);
  });
  h->keys("x");
  h->then([&] { EXPECT_EQ(h->row(1), ""); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  // -K32: 32767 bytes give 32 in the count's text.
  h = std::make_unique<zor_harness>(80, 24);
  ASSERT_TRUE(h->start({"-K32", "PEOPLE"}));
  h->keys("-");
  h->then([&] { EXPECT_NE(h->row(1).find(u8"ﾃｷｽﾄ領域32Kﾊﾞｲﾄ"), std::string::npos) << h->row(1); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
}

// The command shell: one command asked for on the message line, or the
// interpreter itself; the whole screen comes back afterwards.
TEST_F(select_test, TheCommandShellRunsAndTheScreenComesBack) {
  ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0"}, {{"Abe"}, {"Kato"}}, {{"byname", {"NAME,1,0"}}}));
  std::string script = path("fake-shell");
  std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> shell-args.txt\n"
                            "[ \"$1\" = -c ] && exec /bin/sh -c \"$2\"\n";
  ::chmod(script.c_str(), 0700);
  ::setenv("SHELL", script.c_str(), 1);
  h->keys("Z");
  h->then([&] { EXPECT_EQ(h->row(1), u8"ＤＯＳコマンド:"); });
  h->keys("\x1b");  // nothing runs
  h->then([&] {
    EXPECT_EQ(h->row(1), "");
    EXPECT_EQ(h->row(3), "Abe");
  });
  h->keys("z");
  h->utf8(u8"echo 済み > out.txt\r");
  h->then([&] {
    EXPECT_EQ(h->row(3), "Abe");  // drawn again after the command
    EXPECT_EQ(h->row(1), "");
  });
  h->keys("\x1a");  // the interpreter itself ($SHELL)
  h->then([&] { EXPECT_EQ(h->row(3), "Abe"); });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
  ::unsetenv("SHELL");
  std::ifstream out(path("out.txt"));
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line, u8"済み");
  std::ifstream args(path("shell-args.txt"));
  std::getline(args, line);
  EXPECT_EQ(line, u8"-c echo 済み > out.txt");  // the command went to $SHELL -c
  std::getline(args, line);
  EXPECT_EQ(line, "");  // and Ctrl-Z ran $SHELL itself, without arguments
  EXPECT_FALSE(std::getline(args, line));
}

TEST_F(select_test, NoCommandRunsWhenTheMacroStoreCannotBeKept) {
  people();
  hooks.before_child = [] { note("save"); return 0; };
  hooks.after_child = [] { note("load"); return 1; };
  h->keys("Z");
  h->utf8("touch ran.txt\r");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(calls, "save");
  struct stat st{};
  EXPECT_NE(::stat(path("ran.txt").c_str(), &st), 0);
  EXPECT_EQ(shown(), "Abe");
  hooks.before_child = [] { note("save"); return 1; };
  calls.clear();
  h->keys("Z");
  h->utf8("touch ran.txt\r");
  EXPECT_EQ(select(), 5);
  EXPECT_EQ(calls, "save load");
  EXPECT_EQ(::stat(path("ran.txt").c_str(), &st), 0);
}

// With -M, Esc opens the menu; its command runs and the rows it covered
// are drawn again; Q keeps the menu drawn until the question is answered.
TEST_F(select_test, TheMenusRowsComeBackAfterItsCommand) {
  file("ZOR.DEF",
       "#START\n#END\n#SMENU\nline=10\nmenu=[0+8+0]*2*1\nT:first Q:quit\n#END\n"
       "#IMENU\nline=10\nmenu=[0+8+0]*2*1\nT:first Q:quit\n#END\n");
  hooks.menu = [](int) {
    locate(0, 10);
    jprint("MENU ROW");
    return getkey();
  };
  people({"-M"});
  std::string before = h->screen();
  h->keys("\x1bt");  // the menu, then its T: the first record, the rows back
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"先頭ﾚｺｰﾄﾞです");
    EXPECT_EQ(h->row(10).find("MENU ROW"), std::string::npos);
  });
  h->keys("\x1bq");
  h->then([&] {
    EXPECT_EQ(h->row(1), u8"Zorを終了しますか? (Y[ret]/N[space/esc]):");
    EXPECT_EQ(h->row(10).rfind("MENU ROW", 0), 0u);  // still there while asking
  });
  h->keys(" ");
  h->then([&] { EXPECT_EQ(h->screen(), before); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
}

// A resize of the terminal ends the mode's pass at once; the mode loop lays
// the form out for the new rows and draws it all.
TEST_F(select_test, AResizeRedrawsTheWholeFormAtItsNewSize) {
  ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,1,0", "MEMO,3,1"}, {{"Abe", "a\n"}, {"Kato", "k\n"}},
                              {{"byname", {"NAME,1,0"}}}));
  auto bar_row = [&] {
    for (int r = scr_rows() - 1; r >= 2; --r)
      if (h->row(r).rfind(u8"‥‥‥", 0) == 0) return r;
    return -1;
  };
  h->then([&] { EXPECT_EQ(bar_row(), 22); });
  h->keys("S");
  h->then([] { zor_harness::resize(30); });
  h->keys("S");  // kept for after the repaint
  h->then([&] {
    EXPECT_EQ(scr_rows(), 30);
    EXPECT_EQ(bar_row(), 28);
    EXPECT_EQ(h->row(3), "Kato");
    EXPECT_EQ(h->row(1), u8"最終ﾚｺｰﾄﾞです");  // the kept S ran at Kato, the last
  });
  EXPECT_EQ(h->run({"PEOPLE"}), ZH_MORE_KEYS);
}

TEST_F(select_test, QuitWithSeveralDatabasesOpen) {
  hooks.open_count = [] { return 3; };
  hooks.close_all = [] { note("close all"); return 1; };
  hooks.close_current = [] { note("close this"); return 1; };
  people();
  h->keys("q");
  h->then([&] { EXPECT_EQ(h->row(1), u8"全てのﾌｧｲﾙをｸﾛｰｽﾞしますか? (Y[ret]/N[space/esc]):"); });
  h->keys("n");
  h->then([&] { EXPECT_EQ(h->row(1), u8"このﾌｧｲﾙをｸﾛｰｽﾞしますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  EXPECT_EQ(select(), 5);  // another database is current: drawn anew
  EXPECT_EQ(calls, "close this");
  calls.clear();
  h->keys("qnn");
  h->then([&] { EXPECT_EQ(h->row(1), ""); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(calls, "");
  h->keys("qy");
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(calls, "close all");
}

}  // namespace

namespace {

// ---- the function-key label row of each mode

std::string label_row() { return scr_row_utf8(scr_rows() - 1); }
bool reverse_at(int x) { return (scr_attr_at(x, scr_rows() - 1).flags & SA_REVERSE) != 0; }

TEST_F(select_test, EachModeShowsItsLabelRowOnTheLastRow) {
  file("ZOR.HLP", "#SENTAKU\nhelp page\n\\end\n");
  people();
  EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");  // F1 is help; F2..F10 send their own codes
  EXPECT_TRUE(reverse_at(4));
  EXPECT_FALSE(reverse_at(10));
  EXPECT_TRUE(reverse_at(11));  // F2's empty label
  EXPECT_TRUE(reverse_at(42));  // F6, after the three columns before it
  EXPECT_FALSE(reverse_at(76));
  key_tool('E');  // edit mode marks the gap before F6
  EXPECT_EQ(scr_at(40, 23).kind, SCR_LEAD);
  EXPECT_NE(label_row().find(u8"編"), std::string::npos);
  key_tool('R');  // not a mode: the row stays
  EXPECT_NE(label_row().find(u8"編"), std::string::npos);
  key_tool('S');
  EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");
  // The row stays through a whole repaint, the help page, a command and a
  // resize, which moves it to the new last row.
  EXPECT_EQ(h->call([] { return recover_dsp(); }), 1);
  EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");
  h->keys("J");
  h->then([&] {
    EXPECT_EQ(h->row(0), "help page");
    EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");
  });
  h->keys("x");
  h->then([&] { EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ"); });
  h->keys("Z");
  h->utf8("true\r");
  h->then([&] {
    EXPECT_EQ(shown(), "Abe");
    EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");
    zor_harness::resize(30);
  });
  h->keys("S");
  h->then([&] {
    EXPECT_EQ(scr_rows(), 30);
    EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");
    EXPECT_EQ(h->row(23).find(u8"ﾍﾙﾌﾟ"), std::string::npos);  // a row of the form now
  });
  EXPECT_EQ(h->call([] {
              mode_loop(true);
              return 0;
            }),
            ZH_MORE_KEYS);
}

// With -L the tool's labels show, as the console's state shared with it;
// a tool that gives no row (here: it fails) leaves the program's own.
TEST_F(select_test, WithTheKeyToolItsLabelsShowAndStay) {
  std::string zorkey = std::string(ZOR_BINARY_DIR_PATH) + "/bin/zorkey";
  if (::access(zorkey.c_str(), X_OK) != 0) GTEST_SKIP() << "zorkey is not built";
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::mkdir(path("bin").c_str(), 0700);
  std::ofstream(path("bin/zorkey")) << "#!/bin/sh\nexit 1\n";
  ::chmod(path("bin/zorkey").c_str(), 0700);
  ::setenv("PATH", path("bin").c_str(), 1);
  ::setenv("TMPDIR", path("").c_str(), 1);
  ::unsetenv("ZOR_CONSOLE");
  console_attach();
  people({"-L"});
  EXPECT_EQ(label_row(), u8"     ﾍﾙﾌﾟ");  // the failing tool gave none
  ::unlink(path("bin/zorkey").c_str());
  ::symlink(zorkey.c_str(), path("bin/zorkey").c_str());
  std::ifstream table(std::string(ZOR_SOURCE_DIR_PATH) + "/share/ZORKEY.TBL", std::ios::binary);
  std::ofstream(path("ZORKEY.TBL"), std::ios::binary) << table.rdbuf();
  EXPECT_EQ(key_tool('S'), 1);
  EXPECT_NE(label_row().find(u8"追加"), std::string::npos) << label_row();
  EXPECT_EQ(h->call([] { return recover_dsp(); }), 1);
  EXPECT_NE(label_row().find(u8"追加"), std::string::npos) << label_row();
  EXPECT_EQ(key_tool('E'), 1);
  EXPECT_NE(label_row().find(u8"登録"), std::string::npos) << label_row();
  console_detach();
  ::setenv("PATH", old_path.c_str(), 1);
  ::unsetenv("TMPDIR");
}

}  // namespace
