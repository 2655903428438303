// Randomized test: the tree against an in-memory model of its pairs, with
// several handles whose cursors and marks are checked after every change,
// the integrity checker during and after each run, and a reopen at the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <set>

#include "engine/btree/testing.h"

namespace {

// Keys are held as std::string and passed on with their length, so they may be empty or hold NUL
// bytes.
struct P {
  std::string key;
  Item item;
};

// The key order of the running test (the handles' comparison function).
Cmp_Fn model_cmp = cbkeycmp;

// Orders pairs by key under model_cmp, then by item. Keys that compare equal count as one here:
// under cbkeycmp "ab"/1 and "AB"/1 are the same element, and the set keeps the bytes that came
// first. Since model_cmp is read at every comparison, it must not change while a Model holds
// pairs.
struct PairLess {
  bool operator()(const P& a, const P& b) const {
    int r = model_cmp(a.key.data(), static_cast<int>(a.key.size()), b.key.data(),
                      static_cast<int>(b.key.size()));
    if (r != 0) return r < 0;
    return a.item < b.item;
  }
};

using Model = std::set<P, PairLess>;

// Equality under the running order, not of bytes: "ab" matches "AB" under cbkeycmp but not under
// pure_cbkeycmp.
bool same_key(const std::string& a, const std::string& b) {
  return model_cmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) == 0;
}

// What a cursor or mark is expected to be.
struct Exp {
  // -2 is before the first pair and -3 after the last; pair has a meaning only when status is 1.
  int status = -2;  // 1 on pair, -2, -3, -1 (mark never set)
  P pair{};
};

struct Config {
  int blk_size;
  int pool_count;
  int pool_size;
  int max_key;   // longest key generated
  int alphabet;  // distinct letters (few letters: many equal keys)
  int items;     // items are drawn from -3 .. items
  int ops;       // operations of one run (CI)
  Cmp_Fn cmp = nullptr;  // null: cbkeycmp with letters; else any bytes
};

std::string describe(const Config& c) {
  return "B=" + std::to_string(c.blk_size) + " pool=" + std::to_string(c.pool_count) + "x" +
         std::to_string(c.pool_size) + " keys<=" + std::to_string(c.max_key);
}

// Only the presence of the variable counts, so setting it to 0 or to nothing also turns the long
// runs on.
bool long_tests() { return std::getenv("ZOR_LONG_TESTS") != nullptr; }

// Makes each call on the tree and works out from model_ what it must return. cur_[i] and marks_[i]
// are the expected state of handle h_[i], so the three vectors share one index. A failed ASSERT
// leaves only the helper it stands in, which is why the loops also test HasFailure().
class ModelRun {
 public:
  ModelRun(const Config& c, unsigned seed, const std::string& file)
      : c_(c), rng_(seed), file_(file) {}

  void run(int ops) {
    ops_ = ops;
    // Must be set before the first pair enters model_, whose order depends on it. A null c_.cmp
    // goes to the tree unchanged, and the model then uses cbkeycmp.
    model_cmp = c_.cmp ? c_.cmp : cbkeycmp;
    ASSERT_EQ(cbinit(c_.pool_count, c_.pool_size), 1);
    Tree_Obj* first = cbcreate(file_.c_str(), c_.cmp, c_.blk_size);
    ASSERT_NE(first, nullptr) << cberrcode;
    h_.push_back(first);
    for (int i = 1; i < 3; i++) {
      h_.push_back(cbopen(file_.c_str(), c_.cmp));
      ASSERT_NE(h_.back(), nullptr);
    }
    // Fresh handles stand before the first pair (-2), while marks start as never set (-1).
    cur_.assign(h_.size(), {});
    marks_.assign(h_.size(), std::vector<Exp>(3, Exp{-1, {}}));
    for (int op = 0; op < ops && !::testing::Test::HasFailure(); op++) {
      step(op);
      verify_cursors(op);
      peak_ = std::max(peak_, model_.size());
      peak_depth_ = std::max(peak_depth_, static_cast<int>(h_[0]->ctl->depth));
      if (op % 251 == 0) check("during the run");
      if (op % 401 == 200) full_walks();
    }
    if (::testing::Test::HasFailure()) return;
    check("after the run");
    full_walks();
    drain();
    reopen();
  }

  // Deletes every pair left, in random order, back to the empty tree whose
  // blocks are all on the free chain.
  void drain() {
    // A copy, because remove_from_model erases from model_ while this loop is still running.
    std::vector<P> left(model_.begin(), model_.end());
    std::shuffle(left.begin(), left.end(), rng_);
    for (std::size_t i = 0; i < left.size() && !::testing::Test::HasFailure(); i++) {
      Tree_Obj* t = h_[rnd(static_cast<int>(h_.size()))];
      ASSERT_EQ(del(t, left[i].key, left[i].item), 1) << "drain " << i;
      remove_from_model(left[i]);
      // The -1 stands in for the operation number, so a failure message shows it came from
      // draining.
      verify_cursors(-1);
      if (i % 50 == 0) check("while draining");
    }
    check("drained");
    Btree_Report r = cbcheck(h_[0]);
    ASSERT_EQ(h_[0]->ctl->root, 0);
    ASSERT_EQ(h_[0]->ctl->depth, 0);
    // Blocks are numbered from 0 to last_blk, so this count leaves exactly one block off the free
    // chain.
    ASSERT_EQ(r.free_blocks, h_[0]->ctl->last_blk);
    // The freed blocks serve new pairs before the file grows.
    Blk_Nbr last = h_[0]->ctl->last_blk;
    for (int i = 0; i < 30; i++) {
      P p = gen_pair();
      // A pair the model already has is skipped, as the tree would refuse it. An insert that fails
      // is not added either, so the check below still compares equal counts.
      if (!model_.count(p) && ins(h_[0], p.key, p.item, 1) == 1) model_.insert(p);
    }
    ASSERT_EQ(h_[0]->ctl->last_blk, last);
    check("refilled");
  }

 private:
  // Gives 0 to n - 1; n must be above zero, or the remainder is undefined.
  int rnd(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string gen_key() {
    int len;
    // One key in ten is empty, five in ten have 1 to 3 letters at most, and the rest have any
    // length from 0 to max_key. The short ones make equal keys frequent.
    int r = rnd(10);
    if (r < 1) len = 0;
    else if (r < 6) len = 1 + rnd(std::min(3, c_.max_key));
    else len = rnd(c_.max_key + 1);
    std::string k;
    for (int i = 0; i < len; i++) {
      int x = rnd(c_.alphabet);
      // Spreads the few letters over the byte range: x = 0 gives NUL, 4 gives 148 (above 0x7F) and
      // 7 gives 259 % 256 = 3. As 37 is odd, different x below 256 never give the same byte.
      if (c_.cmp) k += static_cast<char>(x * 37 % 256);  // any byte, NUL too
      else k += static_cast<char>(rnd(4) == 0 ? 'a' + x : 'A' + x);
    }
    return k;
  }

  // Mostly random keys; some runs of ascending and descending keys, which
  // fill the blocks at the ends of the tree and make entries shift.
  P gen_pair() {
    int r = rnd(100);
    // 12 in 100 pairs continue the ascending run (Q100000, Q100001, ...) and 6 in 100 the
    // descending one (Q199999, Q199998, ...). The fixed width makes the order of the text follow
    // the numbers.
    if (r < 12 || r >= 94) {
      int n = r < 12 ? up_++ : 99999 - down_++;
      std::string k = "Q" + std::to_string(100000 + n);
      // The min keeps resize from padding a short key with NULs. With max_key 5, Q100000 to
      // Q100099 all become "Q1000", so these runs also yield equal keys.
      k.resize(std::min<std::size_t>(k.size(), static_cast<std::size_t>(c_.max_key)));
      return P{k, rnd(3)};
    }
    return P{gen_key(), rnd(c_.items + 4) - 3};
  }

  // Returns a copy, so the caller may erase the pair from the model and go on using it.
  P existing_or_new() {
    if (model_.empty() || rnd(5) == 0) return gen_pair();
    auto it = model_.begin();
    std::advance(it, rnd(static_cast<int>(model_.size())));
    return *it;
  }

  bool key_present(const std::string& k) const {
    // INT32_MIN sorts before the items generated here, which are -3 or more, so the search lands
    // on the first pair of the key if there is one.
    auto it = model_.lower_bound(P{k, INT32_MIN});
    return it != model_.end() && same_key(it->key, k);
  }

  // The run grows the tree, churns it, then shrinks it to (nearly) empty,
  // so that splits, shifts, merges and root removal all happen.
  void step(int op) {
    int r = rnd(100);
    Tree_Obj* t = h_[rnd(static_cast<int>(h_.size()))];
    // Phase 0, 1 or 2 by thirds: with ops_ = 4000, op 1333 gives 0, 1334 gives 1 and 2667 gives 2.
    int phase = op * 3 / ops_;
    int insert_share = phase == 0 ? 60 : phase == 1 ? 40 : 15;
    int delete_share = phase == 2 ? 55 : 20;
    // One roll of 0 to 99 picks the call. In phase 2, 0-1 is a sorted run, 2-14 an insert, 15-69 a
    // delete, 70-79 a modify and 80-99 a cursor move. In phase 0 inserts and deletes fill
    // everything below 80, so modifies begin with phase 1.
    if (r < 2) do_insert_sorted(t, op);
    else if (r < insert_share) do_insert(t, op);
    else if (r < insert_share + delete_share) do_delete(t, op);
    else if (r < 80) do_modify(t, op);
    else do_move(op);
  }

  void do_insert(Tree_Obj* t, int op) {
    P p = gen_pair();
    int dup_ok = rnd(3) != 0;
    int want = 1, err = 0;
    // The exact pair is tested first: it is refused with 18 whatever dup_ok says, even where 17
    // would apply as well. No cursor expectation changes on an insert, so verify_cursors then
    // demands that each cursor still names its old pair.
    if (model_.count(p)) want = -1, err = 18;
    else if (!dup_ok && key_present(p.key)) want = -1, err = 17;
    int got = ins(t, p.key, p.item, dup_ok);
    ASSERT_EQ(got, want) << "op " << op << " insert " << p.key << "/" << p.item << " dup_ok "
                         << dup_ok << " err " << cberrcode << " con " << cbconcode;
    if (want == 1) {
      model_.insert(p);
    } else {
      ASSERT_EQ(cberrcode, err) << "op " << op;
    }
  }

  // A run of pairs, mostly ascending, through cbinsert_sorted: each pair is
  // expected to be taken or refused as cbinsert would, in turn.
  void do_insert_sorted(Tree_Obj* t, int op) {
    std::vector<P> run;
    int n = 1 + rnd(rnd(4) == 0 ? 200 : 30);
    if (rnd(2)) {
      // Ascending keys after one pair: a run into one gap.
      P base = gen_pair();
      // Two characters keep the suffix ascending beyond 99, since the first simply runs on past
      // '9': i = 105 gives ":5" and i = 199 gives "C9".
      for (int i = 0; i < n; i++) run.push_back(P{base.key + static_cast<char>('0' + i / 10) +
                                                      static_cast<char>('0' + i % 10), rnd(3)});
      // Cutting can make neighbours equal, which puts refusals inside the run.
      for (P& p : run) p.key.resize(std::min<std::size_t>(p.key.size(), static_cast<std::size_t>(c_.max_key)));
    } else {
      for (int i = 0; i < n; i++) run.push_back(rnd(4) ? gen_pair() : existing_or_new());
    }
    std::sort(run.begin(), run.end(), PairLess());
    if (rnd(4) == 0 && run.size() > 2) std::swap(run[0], run[run.size() / 2]);  // out of order
    int dup_ok = rnd(3) != 0;
    int want = 1, err = 0;
    // Points into the strings of run, which therefore must not change from here until the call
    // returns.
    std::vector<Key_Pair> kp;
    for (const P& p : run) {
      kp.push_back({p.key.data(), static_cast<int>(p.key.size()), p.item});
      // The model takes each pair at once, so a repeat within the run is seen as a duplicate. A
      // refusal doesn't stop the run: later pairs still go in, and the error expected at the end
      // is that of the last refusal. If one pair meets 18 and a later one 17, the code must be 17.
      if (model_.count(p)) want = -1, err = 18;
      else if (!dup_ok && key_present(p.key)) want = -1, err = 17;
      else model_.insert(p);
    }
    int got = cbinsert_sorted(t, kp.data(), static_cast<long>(kp.size()), dup_ok);
    ASSERT_EQ(got, want) << "op " << op << " sorted run of " << run.size() << " dup_ok " << dup_ok
                         << " err " << cberrcode << " con " << cbconcode;
    if (want != 1) {
      ASSERT_EQ(cberrcode, err) << "op " << op;
    }
    check("after a sorted run");
  }

  void do_delete(Tree_Obj* t, int op) {
    P p = existing_or_new();
    bool present = model_.count(p) != 0;
    int got = del(t, p.key, p.item);
    ASSERT_EQ(got, present ? 1 : -1)
        << "op " << op << " delete " << p.key << "/" << p.item << " err " << cberrcode;
    if (!present) {
      // A delete that finds nothing reports 19 on an empty tree and 21 otherwise.
      ASSERT_EQ(cberrcode, model_.empty() ? 19 : 21);
      return;
    }
    remove_from_model(*model_.find(p));
  }

  void remove_from_model(const P& gone) {
    // The argument may refer to the very element erased on the next line, so it is copied first.
    P g = gone;
    model_.erase(g);
    // A cursor or mark on the deleted pair moves to the pair that followed it, or to -3 if it was
    // the last. Neither pair being less than the other is the test for "the same pair".
    auto follow = [&](Exp& e) {
      if (e.status != 1 || PairLess()(e.pair, g) || PairLess()(g, e.pair)) return;
      auto it = model_.upper_bound(g);
      if (it == model_.end()) e = Exp{-3, {}};
      else e.pair = *it;
    };
    for (auto& e : cur_) follow(e);
    for (auto& m : marks_)
      for (auto& e : m) follow(e);
  }

  void do_modify(Tree_Obj* t, int op) {
    P o = existing_or_new();
    P n = rnd(2) ? gen_pair() : P{o.key, rnd(c_.items + 4) - 3};
    int dup_ok = rnd(2);
    int want = 1, err = 0;
    // Changing a pair into itself succeeds even when the tree doesn't hold it, so this case comes
    // before the error cases.
    bool noop = same_key(o.key, n.key) && o.item == n.item;
    if (noop) want = 1;
    else if (model_.empty() || model_.count(n)) want = -1, err = 18;
    else if (!dup_ok && key_present(n.key)) want = -1, err = 17;
    else if (!model_.count(o)) want = -1, err = 21;
    int got = cbmodify(t, o.key.data(), static_cast<int>(o.key.size()), o.item, n.key.data(),
                       static_cast<int>(n.key.size()), n.item, dup_ok);
    ASSERT_EQ(got, want) << "op " << op << " modify " << o.key << "/" << o.item << " -> "
                         << n.key << "/" << n.item << " dup_ok " << dup_ok << " err "
                         << cberrcode << " con " << cbconcode;
    if (want != 1) {
      ASSERT_EQ(cberrcode, err) << "op " << op;
      return;
    }
    if (noop) return;
    modified_++;
    // The old pair goes before the new one comes, so a cursor on it follows to its old successor.
    // With A/1 and A/5 stored, changing A/1 to A/3 leaves the cursor on A/5, not on A/3.
    remove_from_model(*model_.find(o));
    model_.insert(n);
  }

  // ---- cursor moves ----

  Exp from_iter(Model::iterator it, int end_status) {
    return it == model_.end() ? Exp{end_status, {}} : Exp{1, *it};
  }

  // A move returns 1 when it lands on a pair and otherwise the end status itself; item is compared
  // only in the first case.
  void expect_move(int hi, int got, Item item, const Exp& want, const char* what, int op) {
    ASSERT_EQ(got, want.status == 1 ? 1 : want.status) << what << " op " << op;
    cur_[hi] = want;
    if (want.status == 1) {
      ASSERT_EQ(item, want.pair.item) << what << " op " << op;
    }
  }

  void do_move(int op) {
    int hi = rnd(static_cast<int>(h_.size()));
    Tree_Obj* t = h_[hi];
    Exp& e = cur_[hi];
    // No generated pair has this item, so a call that fails to set it is noticed.
    Item item = 12345;
    switch (rnd(7)) {
      case 0: {
        Exp want;
        // Moving on from the end stays there, and from -2 goes to the first pair. cbprev below
        // mirrors this at the other end.
        if (e.status == -3) want = e;
        else if (e.status == -2) want = from_iter(model_.begin(), -3);
        else want = from_iter(model_.upper_bound(e.pair), -3);
        { int got = cbnext(t, &item); expect_move(hi, got, item, want, "cbnext", op); }
        break;
      }
      case 1: {
        Exp want;
        if (e.status == -2) want = e;
        else if (e.status == -3) want = model_.empty() ? Exp{-2, {}} : Exp{1, *model_.rbegin()};
        else {
          auto it = model_.lower_bound(e.pair);
          want = it == model_.begin() ? Exp{-2, {}} : Exp{1, *std::prev(it)};
        }
        { int got = cbprev(t, &item); expect_move(hi, got, item, want, "cbprev", op); }
        break;
      }
      case 2: {
        P p = existing_or_new();
        // The search is expected to start at item 0, so pairs with negative items are passed over.
        // With AB/-2 and AC/1 stored, looking for AB lands on AC/1 and returns 3; if AB/4 is there
        // too, it lands on that and returns 2.
        auto it = model_.lower_bound(P{p.key, 0});
        int got = find(t, p.key, &item);
        if (it == model_.end()) {
          ASSERT_EQ(got, -3) << "cbfind op " << op;
          e = Exp{-3, {}};
        } else {
          ASSERT_EQ(got, same_key(it->key, p.key) ? 2 : 3) << "cbfind op " << op;
          ASSERT_EQ(item, it->item);
          e = Exp{1, *it};
        }
        break;
      }
      case 3: {
        P p = existing_or_new();
        auto it = model_.lower_bound(p);
        // Here item goes in as the one looked for and comes back as the one found.
        item = p.item;
        int got = cbfinditem(t, p.key.data(), static_cast<int>(p.key.size()), &item);
        if (it == model_.end()) {
          ASSERT_EQ(got, -3) << "cbfinditem op " << op;
          e = Exp{-3, {}};
        } else {
          bool exact = same_key(it->key, p.key) && it->item == p.item;
          ASSERT_EQ(got, exact ? 2 : 3) << "cbfinditem op " << op;
          ASSERT_EQ(item, it->item);
          e = Exp{1, *it};
        }
        break;
      }
      case 4: {
        // On an empty tree the tail is -2, not -3.
        Exp want = model_.empty() ? Exp{-2, {}} : Exp{1, *model_.rbegin()};
        { int got = cbtail(t, &item); expect_move(hi, got, item, want, "cbtail", op); }
        break;
      }
      case 5: {
        int m = rnd(3);
        int r = m == 0 ? cbmark(t) : m == 1 ? cbmark1(t) : cbmark2(t);
        ASSERT_EQ(r, 1);
        marks_[hi][m] = e;
        break;
      }
      default: {
        int m = rnd(3);
        int r = m == 0 ? cbfindmark(t, &item) : m == 1 ? cbfindmark1(t, &item)
                                                       : cbfindmark2(t, &item);
        const Exp& mk = marks_[hi][m];
        // Going to a mark never set fails with 22 and must leave the cursor where it was, so cur_
        // isn't touched.
        if (mk.status == -1) {
          ASSERT_EQ(r, -1);
          ASSERT_EQ(cberrcode, 22);
          break;
        }
        expect_move(hi, r, item, mk, "cbfindmark", op);
        break;
      }
    }
  }

  // ---- checks ----

  void verify_one(Tree_Obj* t, const Tree_Cursor& k, const Exp& e, const std::string& what,
                  int op) {
    ASSERT_EQ(k.cur_status, e.status) << what << " op " << op;
    if (e.status != 1) return;
    std::string key;
    Item item;
    ASSERT_TRUE(pair_at(t, k, &key, &item)) << what << " not on an entry, op " << op;
    ASSERT_TRUE(same_key(key, e.pair.key) && item == e.pair.item)
        << what << " on " << key << "/" << item << " instead of " << e.pair.key << "/"
        << e.pair.item << ", op " << op;
  }

  void verify_cursors(int op) {
    // Covers every handle, not just the one used, since a change made through one must also carry
    // along the cursors and marks of the others.
    for (std::size_t i = 0; i < h_.size(); i++) {
      verify_one(h_[i], h_[i]->cur, cur_[i], "cursor of handle " + std::to_string(i), op);
      for (int m = 0; m < 3; m++)
        verify_one(h_[i], h_[i]->mark[m], marks_[i][m],
                   "mark " + std::to_string(m) + " of handle " + std::to_string(i), op);
    }
  }

  void check(const char* when) {
    Btree_Report r = cbcheck(h_[0]);
    std::string all;
    for (auto& l : r.lines) all += l + "\n";
    ASSERT_TRUE(r.ok) << when << ":\n" << all;
    ASSERT_EQ(r.pairs, static_cast<long>(model_.size())) << when;
  }

  void full_walks() {
    std::vector<P> fwd;
    Item it;
    Tree_Cursor before{-2, -1, -1};
    cbsetcursor(h_[0], &before);
    while (cbnext(h_[0], &it) == 1) fwd.push_back({key_at(h_[0]), it});
    ASSERT_EQ(fwd.size(), model_.size()) << "forward walk";
    std::size_t i = 0;
    for (const P& p : model_) {
      ASSERT_TRUE(same_key(fwd[i].key, p.key) && fwd[i].item == p.item) << "forward walk at " << i;
      i++;
    }
    std::size_t back = 0;
    auto rit = model_.rbegin();
    // Needs no reset: the forward walk ended past the last pair, which is where this one starts.
    while (cbprev(h_[0], &it) == 1) {
      ASSERT_NE(rit, model_.rend());
      ASSERT_EQ(it, rit->item) << "backward walk at " << back;
      ++rit;
      back++;
    }
    ASSERT_EQ(back, model_.size()) << "backward walk";
    // The walks used the cursor of handle 0 and left it before the first pair, so its expectation
    // must follow.
    cur_[0] = Exp{-2, {}};
  }

  void reopen() {
    for (Tree_Obj* t : h_) ASSERT_EQ(cbclose(t), 1);
    // The closed handles must not be used again; check() works through h_[0], which is the newly
    // opened one from here on.
    h_.clear();
    Tree_Obj* t = cbopen(file_.c_str(), c_.cmp);
    ASSERT_NE(t, nullptr);
    h_.push_back(t);
    Btree_Report r = cbcheck_file(file_.c_str(), c_.cmp);  // a second handle on the same file
    ASSERT_TRUE(r.ok);
    check("after reopening");
    std::vector<std::pair<std::string, Item>> all = walk(t);
    ASSERT_EQ(all.size(), model_.size());
    // Both values are read while the handle is open, because the size test comes after cbclose and
    // cbexit. With last = 10 and blocks of 512 bytes the file must have 11 * 512 = 5632 bytes.
    Blk_Nbr last = t->ctl->last_blk;
    int b = t->ctl->blk_size;
    ASSERT_EQ(cbclose(t), 1);
    ASSERT_EQ(cbexit(), 1);
    ASSERT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file_)),
              static_cast<std::int64_t>(last + 1) * b);
  }

  int ops_ = 1;
  // Count on through the whole run, so each Q key continues from where the last one stopped.
  int up_ = 0, down_ = 0;
  std::size_t peak_ = 0;
  int peak_depth_ = 0;
  int modified_ = 0;

 public:
  std::string stats() const {
    return "peak pairs " + std::to_string(peak_) + ", peak depth " + std::to_string(peak_depth_) +
           ", modified " + std::to_string(modified_);
  }

 private:
  Config c_;
  std::mt19937 rng_;
  std::string file_;
  std::vector<Tree_Obj*> h_;
  std::vector<Exp> cur_;
  std::vector<std::vector<Exp>> marks_;
  Model model_;
};

class BtreeModel : public BtreeTest, public ::testing::WithParamInterface<Config> {};

TEST_P(BtreeModel, AgreesWithModel) {
  const Config& c = GetParam();
  int seeds = long_tests() ? 80 : 3;
  int ops = long_tests() ? c.ops * 6 : c.ops * 2 / 3;
  for (int s = 0; s < seeds && !HasFailure(); s++) {
    SCOPED_TRACE(describe(c) + " seed " + std::to_string(s));
    // The seed depends only on block size and s (512 and 1 give 512001), so a failing run can be
    // repeated.
    ModelRun run(c, 1000u * static_cast<unsigned>(c.blk_size) + static_cast<unsigned>(s),
                 path("model" + std::to_string(s) + ".idx"));
    run.run(ops);
    if (std::getenv("ZOR_BTREE_STATS")) std::printf("%s: %s\n", describe(c).c_str(), run.stats().c_str());
    // A run stopped by a failure doesn't get to the cbexit in reopen(), so the layer is shut down
    // here before the next seed calls cbinit.
    if (cbbufsize() != 0) (void)cbexit();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BtreeModel,
    ::testing::Values(Config{33, 4, 33, 5, 3, 6, 2500}, Config{33, 5, 512, 5, 2, 20, 2500},
                      Config{64, 4, 64, 36, 3, 8, 2500}, Config{64, 16, 64, 20, 4, 30, 2500},
                      Config{512, 4, 512, 60, 5, 20, 6000}, Config{512, 5, 512, 484, 4, 10, 3000},
                      Config{512, 200, 1024, 30, 26, 100, 6000},
                      Config{1024, 4, 1024, 100, 6, 40, 6000},
                      Config{1024, 64, 2048, 996, 3, 10, 3000},
                      Config{64, 6, 64, 20, 9, 12, 2500, pure_cbkeycmp},
                      Config{512, 8, 512, 40, 9, 12, 4000, rev_alpha}),
    [](const ::testing::TestParamInfo<Config>& p) {
      const Config& c = p.param;
      // Test names must be unique and free of punctuation, hence the pool and key sizes in them,
      // as in B33_pool4x33_keys5. Any order other than null and pure_cbkeycmp is labelled
      // descending.
      std::string order = c.cmp == nullptr ? "" : c.cmp == pure_cbkeycmp ? "_bytes" : "_descending";
      return "B" + std::to_string(c.blk_size) + "_pool" + std::to_string(c.pool_count) + "x" +
             std::to_string(c.pool_size) + "_keys" + std::to_string(c.max_key) + order;
    });

}  // namespace
