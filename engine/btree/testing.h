// Helpers shared by the B-tree tests: scratch files, the layer's start and
// stop, raw file bytes, and reading the pair under a cursor.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/btree/btree.h"
#include "engine/btree/check.h"
#include "engine/btree/tree_impl.h"

// Runs every test in its own directory with the layer started.
class BtreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZOR_DRIVE_C");
    auto base = std::filesystem::temp_directory_path() /
                ("zor-btree-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    dir_ = base.string();
  }
  void TearDown() override {
    if (cbbufsize() != 0) (void)cbexit();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::vector<unsigned char> bytes(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  void poke(const std::string& name, long off, std::vector<unsigned char> b) const {
    std::fstream f(path(name), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(off);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static void expect_ok(Tree_Obj* t) {
    Btree_Report r = cbcheck(t);
    std::string all;
    for (auto& l : r.lines) all += l + "\n";
    EXPECT_TRUE(r.ok) << all;
  }
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string dir_;
};

inline int ins(Tree_Obj* t, const std::string& k, Item item, int dup_ok = 1) {
  return cbinsert(t, k.data(), static_cast<int>(k.size()), item, dup_ok);
}
inline int del(Tree_Obj* t, const std::string& k, Item item) {
  return cbdelete(t, k.data(), static_cast<int>(k.size()), item);
}
inline int find(Tree_Obj* t, const std::string& k, Item* item) {
  return cbfind(t, k.data(), static_cast<int>(k.size()), item);
}
inline std::string key_at(Tree_Obj* t) {
  int len = 0;
  if (cbkeylen(t, &len) != 1) return "<none>";
  std::string s(static_cast<std::size_t>(len), '\0');
  if (len > 0 && cbkey(t, s.data(), len) != 1) return "<none>";
  return s;
}
// All pairs from the first to the last by cbnext on a fresh cursor.
inline std::vector<std::pair<std::string, Item>> walk(Tree_Obj* t) {
  std::vector<std::pair<std::string, Item>> out;
  Tree_Cursor before{-2, -1, -1};
  cbsetcursor(t, &before);
  Item it;
  while (cbnext(t, &it) == 1) out.push_back({key_at(t), it});
  return out;
}
// The pair a cursor or mark stands on, read from its leaf; false when the
// cursor is not on an entry.
inline bool pair_at(Tree_Obj* t, const Tree_Cursor& k, std::string* key, Item* item) {
  if (k.cur_status != 1) return false;
  Node n;
  if (B_read(t, k.cur_blk, n, 0) != 1 || !n.leaf) return false;
  if (k.cur_index < 0 || k.cur_index >= static_cast<int>(n.e.size())) return false;
  const Ent& e = n.e[k.cur_index];
  key->assign(reinterpret_cast<const char*>(e.key), static_cast<std::size_t>(e.len));
  *item = e.item;
  return true;
}
