// Several open databases on the headless screen: opening up to four with O,
// Tab through them, closing one of several, and the front record into the
// back file with & and #, each change committed and the files sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"
#include "zor/console/keycodes.h"
#include "zor/record/form.h"
#include "zor/record/layout.h"
#include "zor/shell/base/config.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/multi.h"
#include "zor/shell/select.h"
#include "zor/shell/shell.h"
#include "zor/shell/testing.h"

namespace {

struct multi_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    hooks = shell_hooks{};
    multi_install();
    file("ZOR.DEF", "#START\n#END\n");
    ASSERT_TRUE(harness_make_db("A", {"NAME,1,0", "MEMO,3,1"}, {{"Abe", "x\ny\n"}, {"Kato", "k\n"}},
                                {{"byname", {"NAME,1,0"}}}));
    ASSERT_TRUE(harness_make_db("B", {"NAME,1,0", "MEMO,3,1"}, {{"Sato", "s\n"}},
                                {{"byname", {"NAME,1,0"}}}));
    ASSERT_TRUE(harness_make_db("C", {"TITLE,1,0", "BODY,4,1", "TAG,1,0"}, {{"t", "b\n", "g"}},
                                {{"bytitle", {"TITLE,1,0"}}}));
  }
  void TearDown() override {
    dos_fail_io_after(-1, true);
    hooks = shell_hooks{};
    zor_test::TearDown();
  }
  void start(const std::vector<std::string>& args = {}) {
    std::vector<std::string> all = args;
    all.push_back("Y=0");
    all.push_back("A");
    ASSERT_TRUE(h->start(all));
  }
  // O and the name typed at its prompt.
  void open(const std::string& name) { h->keys("O" + name + "\r"); }
  // The mode loop (the screen drawn already): ZH_MORE_KEYS when the keys
  // ran out, 1 when the program ended.
  int select() {
    return h->call([] {
      mode_loop(true);
      return 1;
    });
  }
  std::string title() const {
    std::string row = h->row(0);
    std::size_t at = row.find("File(");
    return at == std::string::npos ? row : row.substr(at, row.find(' ', at) - at);
  }
  // The open database of that name (its form), or null.
  static s_form* form_of(const char* name) {
    for (auto& f : rec.form_desc_p)
      if (f && f->db && f->db->data_filename.find(std::string("\\") + name + ".DB") != std::string::npos)
        return f.get();
    return nullptr;
  }
  // The records of an open database in physical order, each as its values.
  static std::vector<std::vector<std::string>> records(s_form* f) {
    std::vector<std::vector<std::string>> out;
    if (!f) return out;
    Index_Obj* phys = ihandle(f->db, I_PHYSICAL);
    std::vector<char> buf(40000);
    std::vector<char*> v(static_cast<std::size_t>(f->nfields) + 1);
    for (int r = ifindhead(f->db, phys); r == 1; r = ifindnext(f->db, phys)) {
      if (igetrec(f->db, phys, v.data(), buf.data(), static_cast<int>(buf.size())) != 1) break;
      std::vector<std::string> values;
      for (int k = 0; k < f->nfields; ++k) values.emplace_back(v[static_cast<std::size_t>(k)] ? v[static_cast<std::size_t>(k)] : "?");
      out.push_back(values);
    }
    return out;
  }
  static std::string sound(s_form* f) {
    if (!f) return "not open";
    Isam_Report r = icheck_db(f->db);
    return r.status == Isam_Report::sound ? "" : r.text();
  }
  bool paused_on(const std::string& utf8) const {
    for (const std::string& m : h->pause_messages())
      if (m.find(utf8) != std::string::npos) return true;
    return false;
  }
  bool no_journal(const char* name) const { return ::access(path(std::string(name) + ".JNL").c_str(), F_OK) != 0; }
};

// O opens up to four databases, each current with its number in the title;
// a fifth is refused; Tab goes round them in opening order.
TEST_F(multi_test, UpToFourOpenAndTabGoesRound) {
  ASSERT_TRUE(harness_make_db("D", {"NAME,1,0"}, {{"d1"}}));
  ASSERT_TRUE(harness_make_db("E", {"NAME,1,0"}, {{"e1"}}));
  start();
  h->keys("\t");  // one open: nothing
  h->then([&] { EXPECT_EQ(title(), "File(1):A.DB"); });
  open("B");
  h->then([&] {
    EXPECT_EQ(title(), "File(2):B.DB");
    EXPECT_EQ(h->row(3), "Sato");
  });
  open("C");
  open("D");
  h->then([&] {
    EXPECT_EQ(title(), "File(4):D.DB");
    EXPECT_EQ(form_count(), 4);
  });
  h->keys("O");  // refused before a name is asked for
  h->then([&] {
    EXPECT_TRUE(paused_on(u8"すでにMAX 4 ﾌｧｲﾙ ｵｰﾌﾟﾝしています"));
    EXPECT_EQ(title(), "File(4):D.DB");
  });
  h->keys("\t");
  h->then([&] {
    EXPECT_EQ(title(), "File(1):A.DB");
    EXPECT_EQ(h->row(3), "Abe");
  });
  h->keys("S\t");  // A's position is its own: Kato when A comes back
  h->then([&] { EXPECT_EQ(title(), "File(2):B.DB"); });
  h->keys("\t");
  h->then([&] {
    EXPECT_EQ(title(), "File(3):C.DB");
    EXPECT_EQ(h->row(3), "t");
  });
  h->keys("\t\t");
  h->then([&] {
    EXPECT_EQ(title(), "File(1):A.DB");
    EXPECT_EQ(h->row(3), "Kato");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(form_count(), 4);
}

// A name that does not open, the database already open (a second handle
// on the same files would write past the first one's buffers), and Esc at
// the prompt, leave things as they were.
TEST_F(multi_test, ANameThatDoesNotOpen) {
  start();
  auto refusals = [&] {
    int n = 0;
    for (const std::string& m : h->pause_messages()) n += m.find(u8"ファイルがオープンできません") != std::string::npos;
    return n;
  };
  int tried = 0;
  for (const char* name : {"NOSUCH", "A", "a.db"}) {
    open(name);
    ++tried;
    h->then([&, name, tried] {
      SCOPED_TRACE(name);
      EXPECT_EQ(refusals(), tried);
      EXPECT_EQ(title(), "File(1):A.DB");
      EXPECT_EQ(form_count(), 1);
    });
  }
  h->keys("O\x1b");
  h->then([&] { EXPECT_EQ(h->row(1), ""); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(form_count(), 1);
}

// The quit question with three open: "not all", then "this one": closing
// the last makes the second current; closing the middle one makes the one
// after it current in its place.
TEST_F(multi_test, ClosingOneOfSeveral) {
  start();
  open("B");
  open("C");
  h->keys("q ");  // not all of them
  h->then([&] { EXPECT_EQ(h->row(1), u8"このﾌｧｲﾙをｸﾛｰｽﾞしますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  h->then([&] {
    EXPECT_EQ(title(), "File(2):B.DB");
    EXPECT_EQ(h->row(3), "Sato");
    EXPECT_EQ(form_count(), 2);
  });
  open("C");
  h->keys("\t\t");  // A, then B (the middle one)
  h->keys("q y");
  h->then([&] {
    EXPECT_EQ(title(), "File(2):C.DB");
    EXPECT_EQ(form_count(), 2);
    EXPECT_EQ(form_of("B"), nullptr);
  });
  h->keys("qy");  // all of them: the program ends
  EXPECT_EQ(select(), 1);
  EXPECT_EQ(form_count(), 1);
}

// & with the same fields: the front record is added to the back file and
// committed; the front file stays current and unchanged. "N" does nothing.
TEST_F(multi_test, TransferToABackFileOfTheSameFields) {
  start();
  open("B");
  h->keys("\t");  // A in front again, on Abe
  h->keys("& ");
  h->then([&] { EXPECT_EQ(records(form_of("B")).size(), 1u); });
  h->keys("&");
  h->then([&] { EXPECT_EQ(h->row(1), u8"表ﾚｺ－ﾄﾞを裏ﾌｧｲﾙへ転送をしますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  h->then([&] {
    EXPECT_TRUE(paused_on(u8"裏ﾚｺｰﾄﾞに転送しました"));
    EXPECT_EQ(title(), "File(1):A.DB");
    EXPECT_EQ(h->row(3), "Abe");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  using rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(records(form_of("B")), (rows{{"Sato", "s\n"}, {"Abe", "x\ny\n"}}));
  EXPECT_EQ(records(form_of("A")), (rows{{"Abe", "x\ny\n"}, {"Kato", "k\n"}}));
  EXPECT_TRUE(no_journal("B"));  // committed
  EXPECT_EQ(sound(form_of("B")), "");
  EXPECT_EQ(sound(form_of("A")), "");
}

// & to a back file of other fields: a new record, its variable-length field
// holding the front record's fields one per line; a back file without one
// gets nothing.
TEST_F(multi_test, TransferToABackFileOfOtherFields) {
  ASSERT_TRUE(harness_make_db("F", {"K,1,0", "L,1,0", "M,1,0"}, {{"k", "l", "m"}}));
  start();
  open("C");
  h->keys("\t&y");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  using rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(records(form_of("C")), (rows{{"t", "b\n", "g"}, {"\n", "Abe\nx\ny\n", "\n"}}));
  EXPECT_EQ(sound(form_of("C")), "");
  h->keys("\tq y");  // C closed
  open("F");
  h->keys("\t&y");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(records(form_of("F")), (rows{{"k", "l", "m"}}));
}

// # copies the front record into the back record's current variable-length
// field, after its text; the back file keeps as many records, sound, its
// index on the record.
TEST_F(multi_test, CopyIntoTheBackRecord) {
  start();
  open("B");
  h->keys("\t#");
  h->then([&] { EXPECT_EQ(h->row(1), u8"表ﾚｺ－ﾄﾞから裏ﾚｺｰﾄﾞへの複写をしますか? (Y[ret]/N[space/esc]):"); });
  h->keys("y");
  h->then([&] {
    EXPECT_TRUE(paused_on(u8"裏ﾚｺｰﾄﾞに複写しました"));
    EXPECT_EQ(title(), "File(1):A.DB");
  });
  h->keys("S#y");  // Kato too, after what came first
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  using rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(records(form_of("B")), (rows{{"Sato", "s\nAbe\nx\ny\nKato\nk\n"}}));
  EXPECT_EQ(form_of("B")->index->position_status, 1);
  EXPECT_TRUE(no_journal("B"));
  EXPECT_EQ(sound(form_of("B")), "");
}

// The back file's current field, through the arrangement it had when it was
// current, decides where the copy goes; with a fixed field current and three
// variable-length fields the user must choose first.
TEST_F(multi_test, TheFieldThatTakesTheCopy) {
  ASSERT_TRUE(harness_make_db("G", {"T,1,0", "V1,1,1", "V2,1,1", "V3,1,1"}, {{"g", "1\n", "2\n", "3\n"}}));
  start();
  open("G");
  h->keys("\t#y");
  h->then([&] { EXPECT_TRUE(paused_on(u8"ｶﾚﾝﾄﾌｨｰﾙﾄﾞを指定してください")); });
  h->keys("\t");  // G current: the cursor to its third field, V2
  h->keys("CC\t#y");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  using rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(records(form_of("G")), (rows{{"g", "1\n", "2\nAbe\nx\ny\n", "3\n"}}));
  // The same position in another arrangement is another field.
  h->keys("\t");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  h->call([] {
    rec.arrange[0] = 3;
    rec.arrange[3] = 0;
    rec.current_field = 0;
    return 0;
  });
  h->keys("\t#y");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(records(form_of("G")), (rows{{"g", "1\n", "2\nAbe\nx\ny\n", "3\nAbe\nx\ny\n"}}));
}

// # refused: an empty back file, and a combined record larger than the
// record buffer (-K10); nothing changes.
TEST_F(multi_test, CopyRefused) {
  ASSERT_TRUE(harness_make_db("H", {"NAME,1,0", "MEMO,3,1"}, {}));
  const std::string big(6000, 'b');
  ASSERT_TRUE(harness_make_db("BIG", {"NAME,1,0", "MEMO,3,1"}, {{"big", big + "\n"}}));
  start({"-K10"});
  open("H");
  h->keys("\t#y");
  h->then([&] { EXPECT_TRUE(paused_on(u8"裏ﾌｧｲﾙにﾚｺｰﾄﾞがありません")); });
  h->keys("\tq y");  // H closed
  open("BIG");
  h->keys("\t\t#y");  // BIG in front: its 6000 bytes into Abe fit
  h->keys("#y");  // twice do not
  h->then([&] { EXPECT_TRUE(paused_on(u8"ｻｲｽﾞがｵｰﾊﾞｰします")); });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  using rows = std::vector<std::vector<std::string>>;
  EXPECT_EQ(records(form_of("A")), (rows{{"Kato", "k\n"}, {"Abe", "x\ny\nbig\n" + big + "\n"}}));
  EXPECT_EQ(sound(form_of("A")), "");
}

// A write that fails in the middle of & or #: the engine's message until a
// key, the back file as after its last commit, and the program goes on.
TEST_F(multi_test, AFailedWriteChangesNothing) {
  start();
  open("B");
  h->keys("\t");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  std::string io_error;
  ASSERT_TRUE(sjis_to_utf8_strict(isammsg(I_ERR_IO), io_error));
  for (const char* command : {"&y", "#y"}) {
    dos_fail_io_after(0, true);
    h->keys(command);
    h->then([&] { EXPECT_EQ(h->row(1), io_error); });
    h->keys(" ");
    EXPECT_EQ(select(), ZH_MORE_KEYS) << command;
    dos_fail_io_after(-1, true);
    EXPECT_FALSE(paused_on(u8"裏ﾚｺｰﾄﾞに")) << command;
    using rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(records(form_of("B")), (rows{{"Sato", "s\n"}})) << command;
    EXPECT_EQ(sound(form_of("B")), "") << command;
    EXPECT_EQ(title(), "File(1):A.DB");
    EXPECT_EQ(form_of("B")->index->position_status, 1);  // on a record again, for the next try
  }
}

// A database that had a saved layout in use gets it again when it becomes
// current; without the layout module the defined one is shown.
TEST_F(multi_test, TheSavedLayoutComesBack) {
  static int redsp_calls;
  redsp_calls = 0;
  start();
  open("B");
  h->keys("\t");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  form_of("B")->dsp_status = 1;
  hooks.call_redsp = [](int flag) {
    redsp_calls += flag;
    return 1;
  };
  h->keys("\t");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(redsp_calls, 1);
  EXPECT_EQ(form_of("B")->dsp_status, 1);
  hooks.call_redsp = nullptr;
  h->keys("\t\t");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(form_of("B")->dsp_status, 0);
  EXPECT_EQ(redsp_calls, 1);
}

// With the layout module's own recall: a layout stored in B's index file
// and in use there is B's again after Tab has gone round through A, and A
// keeps the order of its fields.
TEST_F(multi_test, TheLayoutStoredInTheIndexFileComesBackWithTab) {
  hooks.call_redsp = [](int flag) { return call_redsp(flag) == 1 ? 1 : 0; };
  start();
  open("B");
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  auto memo_above_name = [](s_form* f) { return f->ff[1].dsp_line < f->ff[0].dsp_line; };
  h->keys("Y");  // 記憶させますか?
  EXPECT_EQ(h->call([] {
    rec.arrange[0] = 1;
    rec.arrange[1] = 0;
    arrange_set();
    int r = layout_store();
    if (r == 1) rec.form_desc->dsp_status = 1;  // in use, as the panel leaves it
    return r;
  }), 1);
  ASSERT_TRUE(memo_above_name(form_of("B")));
  h->keys("\t");  // to A
  h->then([&] {
    EXPECT_EQ(title(), "File(1):A.DB");
    EXPECT_FALSE(memo_above_name(form_of("A")));
  });
  h->keys("\t");  // B again
  h->then([&] {
    EXPECT_EQ(title(), "File(2):B.DB");
    EXPECT_TRUE(memo_above_name(form_of("B")));
    EXPECT_EQ(form_of("B")->dsp_status, 1);
    EXPECT_EQ(h->row(form_of("B")->ff[1].dsp_line), "s");
  });
  EXPECT_EQ(select(), ZH_MORE_KEYS);
  EXPECT_EQ(sound(form_of("B")), "");
  EXPECT_TRUE(no_journal("B"));
}

}  // namespace
