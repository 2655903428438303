// Texts of the B-tree layer's error, function and context codes.
#include <string>

#include "engine/btree/btree.h"
#include "platform/sjis/sjis.h"

namespace {

// Indexed by cberrcode, so a text's position is its code: new texts go at the end, and removing or
// reordering one would relabel the codes after it. B_fail(17, 21), for instance, selects
// "duplicate key not allowed" here and "inserting key into node" in con_text.
const char* const err_text[] = {
    "no error", "cannot create a btree file", "cannot open a btree file", "no buffer pool",
    "buffer pool error", "out of memory", "error getting disk block", "error getting empty block",
    "error putting disk block", "error releasing disk block", "error flushing blocks to disk",
    "error closing LRU buffered file", "control record parity error", "btree block size error",
    "invalid control record pointer", "invalid tree pointer", "invalid block or index cursor",
    "duplicate key not allowed", "duplicate key/item pair", "tree has no index entries",
    "node in tree is corrupted", "key not found", "no mark in index"};

// Indexed by cbfcncode, which public calls set on entry: cbinsert stores 14, cbdelete 15 and
// cbmodify 16, matching their places here.
const char* const fcn_text[] = {
    "no function set", "cbinit", "cbexit", "cbclose", "cbcreate", "cbflush", "cbopen",
    "cbhead", "cbtail", "cbnext", "cbprev", "cbcurr", "cbkey", "cbkeylen", "cbinsert",
    "cbdelete", "cbmodify", "cbfind", "cbfinditem", "cbmark", "cbfindmark", "cbbufcnt",
    "cbbufsize", "cbaddbufs", "cbrmbufs", "cbdepth", "cbblksize"};

// Indexed by cbconcode, the step that was under way when the error arose; one error code can occur
// with many contexts.
const char* const con_text[] = {
    "no context set", "creating new btree file", "opening btree file for read/write",
    "releasing all resources", "allocating buffer pool", "releasing buffer pool",
    "allocating control record", "reading control record", "writing control record",
    "making new control record", "validating arguments", "allocating a new tree",
    "releasing tree structure space", "getting item from leaf", "positioning to last leaf",
    "positioning to current leaf", "positioning to next key", "positioning to previous key",
    "physically closing file", "getting current key", "finding leaf containing key",
    "inserting key into node", "making first node in a tree", "getting unused or new empty block",
    "getting low path value", "deleting from empty tree", "deleting from unused block",
    "deleting key from node", "shifting keys to right sibling", "shifting keys to left sibling",
    "locating sub-tree containing key", "locating leaf at end of low path",
    "fixing right sibling pointer", "fixing left sibling pointer", "moving keys to right sibling",
    "moving keys to left sibling", "moving low path key to the right",
    "moving low path key to the left", "making new root node",
    "getting block number of right sibling", "getting block number of left sibling",
    "get key count from node", "re-syncronizing parent and child nodes",
    "swapping key in parent for new key", "checking for same parent", "checking node space",
    "removing unused keys in parent", "joining two nodes", "removing root node",
    "flushing btree to disk", "positioning to mark in index"};

// N is deduced from the array argument, so the range check follows the table's length when a text
// is added. Passing a plain pointer would not compile.
template <std::size_t N>
const char* pick(const char* const (&table)[N], int code, const char* unknown) {
  // Codes run from 0 to N - 1. With the 23 error texts, 22 gives "no mark in index", while 23 and
  // -1 both give the fallback.
  return code >= 0 && code < static_cast<int>(N) ? table[code] : unknown;
}

}  // namespace

const char* cberrmsg(int code) { return pick(err_text, code, "Unknown cbt error number"); }
// This fallback is Japanese, unlike the other two, so callers that print the result themselves
// must mind its encoding.
const char* cbfcnmsg(int code) { return pick(fcn_text, code, "未定義 cbt ｴﾗｰｺｰﾄﾞ"); }
const char* cbconmsg(int code) { return pick(con_text, code, "Unknown cbt context number"); }

// Reads the three global codes without resetting them, so call it before another B-tree call
// overwrites them.
void cbprterr(std::FILE* out) {
  if (!out) out = stdout;
  // The leading std::string makes each + a string concatenation; two char pointers cannot be
  // added.
  std::string text = std::string("context: ") + cbconmsg(cbconcode) + ", function: " +
                     cbfcnmsg(cbfcncode) + "\n" + cberrmsg(cberrcode) + "\n";
  // Converted as a whole, after the texts are joined, since the function text may hold Japanese.
  std::string host = sjis_to_host(text);
  std::fwrite(host.data(), 1, host.size(), out);
}
