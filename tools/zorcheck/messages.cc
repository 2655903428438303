/*
 * Turns the integrity checker's English findings, and the result structures of a check or a
 * rebuild, into Japanese lines. A finding goes through zc_line, which tries the tables of forms in
 * turn: match takes the values out of the English text and fill sets them into the Japanese one.
 * Findings about the index file lose their prefix on the way and go to btree_line, which has one
 * table for the tree and one for single blocks. The remaining functions build their lines straight
 * from the counts, flags and lists in the results. Nothing is printed here and no state is kept
 * between calls; main.cc decides where the lines go.
 */
#include "tools/zorcheck/messages.h"

#include <string_view>

#include "platform/dos/path.h"
#include "platform/sjis/sjis.h"
#include "zor/record/fielddef.h"

namespace {

// A finding's form: the checker's text with {} for each value, and the
// Japanese text with {1}, {2} ... where the values go.
struct form {
  // Must agree byte for byte with the checker's wording outside the {} marks. If the checker's
  // text changes and this does not, the finding is shown in English.
  const char* en;
  // The numbers count the {} marks of the English text from the left, starting at 1, so the
  // Japanese may name the values in another order or leave one out.
  const char* ja;
};

// Findings about the database as a whole and its data file.
const form isam_forms[] = {
    {"data file: shorter than its 4-byte header", "ﾃﾞｰﾀﾌｧｲﾙ: 4ﾊﾞｲﾄのﾍｯﾀﾞｰより短い"},
    {"data file: names size {} runs past the end of the file",
     "ﾃﾞｰﾀﾌｧｲﾙ: ﾌｨｰﾙﾄﾞ名の長さ{1}がﾌｧｲﾙの終わりを越えている"},
    {"data file: {} fields announced, names area holds {}",
     "ﾃﾞｰﾀﾌｧｲﾙ: ﾌｨｰﾙﾄﾞ数{1}に対しﾌｨｰﾙﾄﾞ名が{2}個"},
    {"slot {}: length word cut off by the end of the file",
     "ﾃﾞｰﾀﾌｧｲﾙの位置{1}: 長さの途中でﾌｧｲﾙが終わっている"},
    {"slot {}: zero length", "ﾃﾞｰﾀﾌｧｲﾙの位置{1}: 長さが0"},
    {"slot {}: length {} runs past the end of the file",
     "ﾃﾞｰﾀﾌｧｲﾙの位置{1}: 長さ{2}がﾌｧｲﾙの終わりを越えている"},
    {"holes {} and {} touch and were not merged", "空き領域{1}と{2}が隣り合ったまま併合されていない"},
    {"index file: the walk through its keys failed after {} keys",
     "ｲﾝﾃﾞｯｸｽﾌｧｲﾙ: ｷｰ{1}個の後が読めない"},
    {"descriptor \"{}\": index number used twice", "ｲﾝﾃﾞｯｸｽ定義[{1}]: ｲﾝﾃﾞｯｸｽ番号が重複している"},
    {"descriptor \"{}\": index number {} out of range", "ｲﾝﾃﾞｯｸｽ定義[{1}]: ｲﾝﾃﾞｯｸｽ番号{2}が範囲外"},
    {"descriptor \"{}\": not ended by NUL", "ｲﾝﾃﾞｯｸｽ定義[{1}]: NULで終わっていない"},
    {"descriptor \"{}\": no field named \"{}\"", "ｲﾝﾃﾞｯｸｽ定義[{1}]: ﾌｨｰﾙﾄﾞ[{2}]が存在しない"},
    {"descriptor of index 0 is named \"{}\"", "ｲﾝﾃﾞｯｸｽ0の定義の名前が[{1}]"},
    {"index file: no descriptor of \"Physical Index\"",
     "ｲﾝﾃﾞｯｸｽﾌｧｲﾙ: \"Physical Index\"の定義がない"},
    {"free space: size key of {} bytes", "空き領域: {1}ﾊﾞｲﾄの大きさｷｰ"},
    {"free space: offset key of {} bytes", "空き領域: {1}ﾊﾞｲﾄの位置ｷｰ"},
    {"hole {} ({} bytes): {} size keys", "空き領域{1}({2}ﾊﾞｲﾄ): 大きさｷｰが{3}個"},
    {"hole {} ({} bytes): {} offset keys", "空き領域{1}({2}ﾊﾞｲﾄ): 位置ｷｰが{3}個"},
    {"size key of a hole {} ({} bytes) that the data file does not have",
     "ﾃﾞｰﾀﾌｧｲﾙにない空き領域{1}({2}ﾊﾞｲﾄ)の大きさｷｰがある"},
    {"offset key of a hole {} ({} bytes) that the data file does not have",
     "ﾃﾞｰﾀﾌｧｲﾙにない空き領域{1}({2}ﾊﾞｲﾄ)の位置ｷｰがある"},
    {"keys with prefix {} but no index", "ｲﾝﾃﾞｯｸｽのない接頭ﾊﾞｲﾄ{1}のｷｰがある"},
    {"index \"{}\": key points at {}, which is no record",
     "ｲﾝﾃﾞｯｸｽ[{1}]: ｷｰの指す{2}はﾚｺｰﾄﾞではない"},
    {"index \"{}\": the key of record {} does not match its values",
     "ｲﾝﾃﾞｯｸｽ[{1}]: ﾚｺｰﾄﾞ{2}のｷｰがﾚｺｰﾄﾞの値と合わない"},
    {"index \"{}\": record {} has {} keys", "ｲﾝﾃﾞｯｸｽ[{1}]: ﾚｺｰﾄﾞ{2}のｷｰが{3}個"},
    {"index file not open: the database has \"Physical Index\" only",
     "ｲﾝﾃﾞｯｸｽﾌｧｲﾙが開けないため\"Physical Index\"だけで開いた"},
    {"opening gave isam_errno {} (index file missing or damaged)",
     "開くときisam_errno {1}(ｲﾝﾃﾞｯｸｽﾌｧｲﾙがないか故障)"},
    {"cannot open the database: isam_errno {}", "ﾃﾞｰﾀﾍﾞｰｽを開けない: isam_errno {1}"},
    {"not an open database", "開いているﾃﾞｰﾀﾍﾞｰｽではない"},
    {"data file cannot be read", "ﾃﾞｰﾀﾌｧｲﾙが読めない"},
};

// Findings of the B-tree checker (after "index file: ").
const form btree_forms[] = {
    {"... more problems", "…ほかにも異常あり"},
    {"first_leaf is not the leftmost leaf", "first_leafが最も左のﾘｰﾌではない"},
    {"last_leaf is not the rightmost leaf", "last_leafが最も右のﾘｰﾌではない"},
    {"free chain leaves the file at {}", "空きﾌﾞﾛｯｸの連鎖が{1}でﾌｧｲﾙの外へ出る"},
    {"last_blk is negative", "last_blkが負"},
    {"depth out of range", "深さが範囲外"},
    {"root and depth disagree", "rootと深さが合わない"},
    {"empty tree with first_leaf or last_leaf set", "空の木なのにfirst_leafかlast_leafがある"},
    {"last_blk {} is beyond the end of the file ({} blocks)",
     "last_blk {1}がﾌｧｲﾙの終わり({2}ﾌﾞﾛｯｸ)を越えている"},
    {"handle {} cursor on block {}, not a leaf of the tree", "ﾊﾝﾄﾞﾙ{1}のｶｰｿﾙがﾘｰﾌでないﾌﾞﾛｯｸ{2}にある"},
    {"handle {} cursor at index {} past the end of leaf {}", "ﾊﾝﾄﾞﾙ{1}のｶｰｿﾙ{2}がﾘｰﾌ{3}の終わりを越えている"},
    {"handle {} cursor with status {}", "ﾊﾝﾄﾞﾙ{1}のｶｰｿﾙの状態が{2}"},
    {"handle {} mark {} on block {}, not a leaf of the tree", "ﾊﾝﾄﾞﾙ{1}のﾏｰｸ{2}がﾘｰﾌでないﾌﾞﾛｯｸ{3}にある"},
    {"handle {} mark {} at index {} past the end of leaf {}",
     "ﾊﾝﾄﾞﾙ{1}のﾏｰｸ{2}の{3}がﾘｰﾌ{4}の終わりを越えている"},
    {"handle {} mark {} with status {}", "ﾊﾝﾄﾞﾙ{1}のﾏｰｸ{2}の状態が{3}"},
    {"not an open B-tree handle", "開いているB-treeのﾊﾝﾄﾞﾙではない"},
    {"cannot open: {} ({})", "開けない: {1}({2})"},
    {"cannot close: {}", "閉じられない: {1}"},
};

// Findings about one block (after "block N: ").
const form block_forms[] = {
    {"cannot be read", "読めない"},
    {"entry {} key outside the block", "ｴﾝﾄﾘ{1}のｷｰがﾌﾞﾛｯｸの外にある"},
    {"entry {} key not packed", "ｴﾝﾄﾘ{1}のｷｰが詰まっていない"},
    {"key heap does not end the block", "ｷｰ領域がﾌﾞﾛｯｸの終わりまで届いていない"},
    {"empty block with a key heap", "ｴﾝﾄﾘがないのにｷｰ領域がある"},
    {"entry count {} out of range", "ｴﾝﾄﾘ数{1}が範囲外"},
    {"heap start {} out of range", "ｷｰ領域の先頭{1}が範囲外"},
    {"sibling number out of range", "隣のﾌﾞﾛｯｸ番号が範囲外"},
    {"entries {} and {} out of order", "ｴﾝﾄﾘ{1}と{2}の順序が逆"},
    {"entry {} below its separator", "ｴﾝﾄﾘ{1}が区切りｷｰより小さい"},
    {"entry {} not below the next separator", "ｴﾝﾄﾘ{1}が次の区切りｷｰより小さくない"},
    {"child beyond the end of the file", "子ﾌﾞﾛｯｸがﾌｧｲﾙの終わりを越えている"},
    {"child number out of range", "子ﾌﾞﾛｯｸの番号が範囲外"},
    {"reached twice in the tree", "木の中で二度たどられる"},
    {"leaf above the bottom level", "最下段より上にﾘｰﾌがある"},
    {"node at the leaf level", "ﾘｰﾌの段にﾉｰﾄﾞがある"},
    {"leaf without entries in the tree", "ｴﾝﾄﾘのないﾘｰﾌが木の中にある"},
    {"left sibling {}, expected {}", "左隣が{1}(正しくは{2})"},
    {"right sibling {}, expected {}", "右隣が{1}(正しくは{2})"},
    {"on the free chain and in the tree", "空きﾌﾞﾛｯｸの連鎖にも木の中にもある"},
    {"free chain runs in a loop", "空きﾌﾞﾛｯｸの連鎖が輪になっている"},
    {"on the free chain but not released", "空きﾌﾞﾛｯｸの連鎖にあるのに解放されていない"},
    {"neither in the tree nor on the free chain", "木の中にも空きﾌﾞﾛｯｸの連鎖にもない"},
};

// Matches text against a form's English text; the values in order.
bool match(std::string_view pat, std::string_view s, std::vector<std::string>& vals) {
  // A form fits only when pattern and text end together; text left over after the last literal is
  // a mismatch.
  if (pat.empty()) return s.empty();
  // A value takes at least one byte and as few as will do, growing by one byte whenever the rest
  // of the pattern fails. With descriptor "a: b" the value is tried as "a", "a:", "a: " and then
  // "a: b", the first one followed by the closing quote and the text after it. A {} at the very
  // end grows until it holds all that remains.
  if (pat.substr(0, 2) == "{}") {
    for (std::size_t n = 1; n <= s.size(); ++n) {
      vals.emplace_back(s.substr(0, n));
      if (match(pat.substr(2), s.substr(n), vals)) return true;
      // Takes back the failed try, so that on a false return vals is as the caller passed it.
      vals.pop_back();
    }
    return false;
  }
  // Literal text is compared byte by byte, upper and lower case being different.
  return !s.empty() && pat[0] == s[0] && match(pat.substr(1), s.substr(1), vals);
}

std::string fill(const char* ja, const std::vector<std::string>& vals) {
  std::string out;
  for (const char* p = ja; *p; ++p) {
    // Only a single digit from 1 to 9 between braces is a mark, which limits a form to nine
    // values. The tests run from left to right and stop at the first that fails, so the closing
    // NUL is never read past.
    if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
      std::size_t k = static_cast<std::size_t>(p[1] - '1');
      // The value is added to the output and not scanned again, so a field name that itself
      // contains "{1}" comes out unchanged. A mark with no value behind it adds nothing.
      if (k < vals.size()) out += vals[k];
      // Skips the digit and the closing brace; the loop's own step passes the opening one.
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

template <std::size_t N>
bool translate(const form (&forms)[N], std::string_view line, std::string& out) {
  // The first form that fits wins, so a form that could also match another's text has to stand
  // after it. Each form starts with an empty list of values, and out is written only on success.
  for (const form& f : forms) {
    std::vector<std::string> vals;
    if (match(f.en, line, vals)) {
      out = fill(f.ja, vals);
      return true;
    }
  }
  return false;
}

// A finding of the B-tree checker, with or without its block.
bool btree_line(std::string_view line, std::string& out) {
  std::vector<std::string> vals;
  std::string_view block = "block ";
  // For "block 5: entry 2 key outside the block" the first ": " is at 7; the text from 9 on is
  // looked up in block_forms and the "5" between is copied as it stands.
  if (line.substr(0, block.size()) == block) {
    std::size_t colon = line.find(": ");
    std::string rest;
    // A block line with an unknown finding fails as a whole and is not tried against btree_forms,
    // so no half-translated line results.
    if (colon == std::string_view::npos || !translate(block_forms, line.substr(colon + 2), rest))
      return false;
    out = "ﾌﾞﾛｯｸ" + std::string(line.substr(block.size(), colon - block.size())) + ": " + rest;
    return true;
  }
  return translate(btree_forms, line, out);
}

// Only whether the definition parses matters here; the parsed parts are dropped.
bool stored_def_ok(const std::string& name) {
  field_def def;
  return field_def_parse(name, def);
}

std::string num(long n) { return std::to_string(n); }

// Gives the index name and its key fields in key order, as [x](名前,読み). A field whose stored
// definition does not parse is shown with its full stored text, so it can still be recognised.
std::string desc_text(const Irepair_Desc& d) {
  std::string out = "[" + d.name + "](";
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    field_def def;
    out += (i ? "," : "") + (field_def_parse(d.fields[i], def) ? def.name : d.fields[i]);
  }
  return out + ")";
}

// The order of the tests matters. A given list comes first, since the old file's definitions were
// then not the source, whatever its state. The count of salvaged definitions is told only when an
// old file was found but could not be opened.
std::string source_line(const Irepair_Result& r) {
  if (r.from_given) return "ｲﾝﾃﾞｯｸｽ定義はﾊﾞｯﾁﾌｧｲﾙの#MKINDEXから読みました。";
  if (!r.salvage.found) return "古いｲﾝﾃﾞｯｸｽﾌｧｲﾙはありません。";
  if (r.opened_old) return "古いｲﾝﾃﾞｯｸｽﾌｧｲﾙは開けました。その定義で作り直します。";
  std::string how = r.salvage.control_ok ? "" : "管理ﾚｺｰﾄﾞが壊れています。";
  return "古いｲﾝﾃﾞｯｸｽﾌｧｲﾙは開けません。" + how + "ｲﾝﾃﾞｯｸｽ定義を" +
         (r.salvage.by_chain ? "ﾘｰﾌの連鎖" : "読めるﾌﾞﾛｯｸ") + "から" + num(r.salvage.descs.size()) +
         "個取り出しました。";
}

// The field name is used only for unknown_field and the engine's error number only for engine. A
// new kind of refusal needs a case here, or its line ends without a reason.
std::string refused_line(const Irepair_Refused& x) {
  std::string why;
  switch (x.why) {
    case Irepair_Refusal::unknown_field: why = "ﾌｨｰﾙﾄﾞ[" + x.field + "]がﾃﾞｰﾀﾍﾞｰｽにありません"; break;
    case Irepair_Refusal::duplicate_name: why = "同じ名前のｲﾝﾃﾞｯｸｽがすでにあります"; break;
    case Irepair_Refusal::engine: why = isammsg(x.isam_err); break;
  }
  return "ｲﾝﾃﾞｯｸｽ" + desc_text(x.desc) + "は作れません: " + why;
}

// Looks at the bytes from "from" up to but not including "to", cut off at the end of s, so an area
// that is short or empty counts as all zero.
bool any_byte(const std::string& s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < s.size(); ++i)
    if (s[i] != '\0') return true;
  return false;
}

// What became of zor's records in block 0 (the saved position at 240 and the
// stored layout at 256; the area starts at offset 26).
std::vector<std::string> area_lines(const Irepair_Salvage& s) {
  // Offsets in app_area are block offsets less 26: the saved position is at 214 to 223 and the
  // layout begins at 230.
  const std::size_t position = 240 - 26, position_end = position + 10;
  std::vector<std::string> out;
  if (!s.found) return out;
  // An area of no bytes means that block 0 could not be read, which is different from an area that
  // was read and holds only zeros; the latter gives no line at all.
  if (s.app_area.empty()) {
    out.push_back("ﾌﾞﾛｯｸ0が読めないため、画面配置などは引き継げませんでした。");
    return out;
  }
  // The ten position bytes are left out of this test. Otherwise a file with nothing but a saved
  // position would be reported as having its layout carried over, when that position is in fact
  // cleared.
  if (any_byte(s.app_area, 0, position) || any_byte(s.app_area, position_end, s.app_area.size()))
    out.push_back("ﾌﾞﾛｯｸ0の画面配置などを引き継ぎました。");
  if (any_byte(s.app_area, position, position_end))
    out.push_back("最後の位置の記録は古いﾌｧｲﾙのﾌﾞﾛｯｸを指すので消しました。");
  return out;
}

void add_data_lines(const Irepair_Result& r, std::vector<std::string>& out) {
  out.push_back("ﾃﾞｰﾀﾌｧｲﾙ: ﾚｺｰﾄﾞ" + num(r.records) + "件, 空き領域" + num(r.holes) + "か所");
  // The slot number and byte count are told only with slot_damage set. Records left out of an
  // index follow, one line for each entry of the list, so one record may appear under several
  // indexes.
  if (r.slot_damage)
    out.push_back("ﾃﾞｰﾀﾌｧｲﾙの位置" + num(r.bad_slot) + "のｽﾛｯﾄが読めません。そこからﾌｧｲﾙの終わりまでの" +
                  num(r.bad_bytes) + "ﾊﾞｲﾄはどのｲﾝﾃﾞｯｸｽにも入っていません(ﾃﾞｰﾀﾌｧｲﾙはそのまま)。");
  for (const Irepair_Unindexed& u : r.unindexed)
    out.push_back("位置" + num(u.offset) + "のﾚｺｰﾄﾞはｲﾝﾃﾞｯｸｽ[" + u.index + "]に入れられません(" +
                  isammsg(u.isam_err) + ")。ﾚｺｰﾄﾞはﾃﾞｰﾀﾌｧｲﾙにあります。");
}

}  // namespace

// The whole line is tried against isam_forms first, because that table has two forms of its own
// beginning with "index file: ". Only then is the prefix taken off and the rest given to the
// B-tree forms.
std::string zc_line(const std::string& line, bool* known) {
  std::string out;
  std::string_view s = line, index_file = "index file: ";
  bool ok = translate(isam_forms, s, out);
  if (!ok && s.substr(0, index_file.size()) == index_file) {
    std::string rest;
    ok = btree_line(s.substr(index_file.size()), rest);
    if (ok) out = "ｲﾝﾃﾞｯｸｽﾌｧｲﾙ: " + rest;
  }
  // The flag is optional; main.cc calls without it and just shows whatever line comes back.
  if (known) *known = ok;
  return ok ? out : line;
}

std::string zc_host_name(const std::string& dos_name) {
  std::string host = dos_host_path(dos_name.c_str());
  return host.empty() ? dos_name : host_to_sjis(host);
}

// Holds the counts alone; verdict in main.cc prints the sound or damaged line after it.
std::string zc_summary(const Isam_Report& r) {
  return "ﾚｺｰﾄﾞ" + num(r.records) + "件, 空き領域" + num(r.holes) + "か所, ｲﾝﾃﾞｯｸｽ" + num(r.indexes) +
         "個, ｷｰ" + num(r.index_keys) + "個";
}

// An empty list is itself one problem. main.cc also passes an empty list when the engine could not
// supply the names. Fields are numbered from 1, as in batch files.
std::vector<std::string> zc_field_problems(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  if (names.empty()) out.push_back("ﾃﾞｰﾀﾌｧｲﾙ: ﾌｨｰﾙﾄﾞがひとつもない");
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!stored_def_ok(names[i]))
      out.push_back("ﾌｨｰﾙﾄﾞ" + num(static_cast<long>(i) + 1) + "[" + names[i] +
                    "]: 定義が\"名前,行数,属性\"の形でない(ﾌｧｲﾙ構造が異常です)");
  return out;
}

// The lines follow the course of the work: source of the definitions, indexes made and refused,
// block 0, the data file, the old file kept, and the warnings last.
std::vector<std::string> zc_repair_lines(const Irepair_Result& r) {
  std::vector<std::string> out;
  out.push_back(source_line(r));
  for (const Irepair_Desc& d : r.made) out.push_back("ｲﾝﾃﾞｯｸｽ" + desc_text(d) + "を作りました。");
  for (const std::string& l : zc_refused_lines(r)) out.push_back(l);
  // Tests the indexes made, not those refused, so it also appears after a list of refusals when
  // none of the definitions could be used.
  if (r.made.empty()) out.push_back("ｲﾝﾃﾞｯｸｽは\"Physical Index\"だけです。");
  for (const std::string& l : area_lines(r.salvage)) out.push_back(l);
  add_data_lines(r, out);
  if (!r.kept_as.empty()) out.push_back("古いｲﾝﾃﾞｯｸｽﾌｧｲﾙは " + zc_host_name(r.kept_as) + " として残しました。");
  if (r.folder_unsynced)
    out.push_back("【注意】ﾌｫﾙﾀﾞｰの同期に失敗しました。電源が切れるとﾌｧｲﾙ名の変更が失われることがあります。");
  if (r.merge_failed) out.push_back("【注意】隣り合った空き領域を併合できませんでした。");
  return out;
}

// Separate from zc_repair_lines because run_repair also needs these lines when the rebuild fails,
// where they go to stderr without the rest of the report.
std::vector<std::string> zc_refused_lines(const Irepair_Result& r) {
  std::vector<std::string> out;
  for (const Irepair_Refused& x : r.refused) out.push_back(refused_line(x));
  return out;
}
