// The fixture of zor/transfer's tests: the harness with this module's
// commands installed, a small database, a record of everything sent to the
// console (messages that are shown and cleared again), a stand-in search
// filter and ways to read databases and files back.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/screen/ansi.h"
#include "platform/sjis/sjis.h"
#include "zor/shell/base/hooks.h"
#include "zor/shell/testing.h"
#include "zor/transfer/transfer.h"

namespace transfer_testing {

inline std::string sent;  // Shift-JIS bytes sent to the console since the last clear
inline void keep_sent(std::string_view bytes) { sent.append(bytes); }

// The stand-in filter: on while `on`, passing the records whose field
// `field` (from 0) holds `text`.
struct fake_filter {
  bool on = false;
  int field = 0;
  std::string text;
  int switched_off = 0;
};
inline fake_filter filter;

inline int fake_filter_on() { return filter.on ? 1 : 0; }
inline int fake_filter_test(int) {
  int len = 0;
  if (igetreclen(rec.db, rec.index, &len) != 1) return 0;
  std::vector<char> buf(static_cast<std::size_t>(len) + 1);
  std::vector<char*> f(static_cast<std::size_t>(igetfldcount(rec.db)) + 1, nullptr);
  if (igetrec(rec.db, rec.index, f.data(), buf.data(), len + 1) != 1) return 0;
  const char* v = f[static_cast<std::size_t>(filter.field)];
  return v && std::string(v).find(filter.text) != std::string::npos ? 1 : 0;
}
inline void fake_filter_set(int on) {
  if (!on && filter.on) ++filter.switched_off;
  filter.on = on != 0;
}

// A database's records as stored, in physical order (it must not be open).
inline std::vector<std::vector<std::string>> records_of(const std::string& name) {
  bool opened = false;
  std::vector<std::vector<std::string>> out = harness_records(name, &opened);
  if (!opened) return {{"(cannot open)"}};
  return out;
}

// The index names of a database (but Physical Index) with their key
// fields, as "name:key,key".
inline std::vector<std::string> indexes_of(const std::string& name) {
  std::vector<std::string> out;
  Db_Obj* db = iopen_db(name.c_str(), nullptr);
  if (!db) return {"(cannot open)"};
  std::vector<std::string> names;
  for (char** l = igetindexnames(db); l && *l; ++l) names.emplace_back(*l);
  for (const std::string& n : names) {
    if (n == I_PHYSICAL) continue;
    std::string line = n + ":";
    Index_Obj* ix = ihandle(db, n.c_str());
    for (char** d = ix ? igetdesc(db, ix) : nullptr; d && *d; ++d) line += std::string(*d) + ";";
    out.push_back(line);
  }
  (void)iclose_db(db);
  return out;
}

inline bool sound(const std::string& name) { return icheck_file(name.c_str()).status == Isam_Report::sound; }

struct transfer_test : zor_test {
  void SetUp() override {
    zor_test::SetUp();
    hooks = shell_hooks{};
    transfer_install();
    filter = fake_filter{};
    file("ZOR.DEF", "#START\n#END\n");
    sent.clear();
    ansi_set_tap(keep_sent);
  }
  void TearDown() override {
    // Every scripted key was read, so every check given between them ran.
    if (h && !keys_may_be_left) {
      EXPECT_EQ(h->keys_left(), 0) << "keys the program never read";
    }
    ansi_set_tap(nullptr);
    dos_fail_io_after(-1, false);
    hooks = shell_hooks{};
    zor_test::TearDown();
  }
  void use_filter(int field, const std::string& text) {
    filter.on = true;
    filter.field = field;
    filter.text = text;
    hooks.filter_on = fake_filter_on;
    hooks.filter_test = fake_filter_test;
    hooks.filter_set = fake_filter_set;
  }
  // PEOPLE: NAME, TOWN, MEMO (variable length), added as Sato, Abe, Kato;
  // the index byname gives Abe, Kato, Sato.
  static std::vector<std::vector<std::string>> people_records() {
    return {{"Sato", "Osaka", "s\n"}, {"Abe", "Akita", "a\n"}, {"Kato", "Tokyo", "k\n"}};
  }
  // Opened on byname unless the arguments choose.
  void people(std::vector<std::string> extra_args = {"I=byname"}) {
    ASSERT_TRUE(harness_make_db("PEOPLE", {"NAME,01,0", "TOWN,01,0", "MEMO,03,1"}, people_records(),
                                {{"byname", {"NAME,01,0"}}, {"bytown", {"TOWN,01,0", "NAME,01,0"}}}));
    open("PEOPLE", extra_args);
  }
  void open(const std::string& name, const std::vector<std::string>& extra_args = {}) {
    std::vector<std::string> args = extra_args;
    args.push_back("Y=0");
    args.push_back(name);
    ASSERT_TRUE(h->start(args));
  }
  int call(const std::function<int()>& fn) { return h->call(fn); }
  // Sent to the console, as UTF-8.
  static std::string sent_utf8() { return sjis_to_utf8(sent); }
  static bool was_sent(const std::string& utf8) { return sent_utf8().find(utf8) != std::string::npos; }
  // A file's bytes.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Closes what the program holds open, so that the files can be read.
  void close_program() {
    if (h && !keys_may_be_left) {
      EXPECT_EQ(h->keys_left(), 0) << "keys the program never read";
    }
    h.reset();
  }
  bool keys_may_be_left = false;
};

}  // namespace transfer_testing
