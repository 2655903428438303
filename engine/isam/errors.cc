// Error numbers and their texts, and the engine form (dialect) setting.

#include <cstdio>
#include <string>

#include "engine/isam/internal.h"
#include "platform/sjis/sjis.h"

// Holds the one error number the whole layer shares and turns such numbers into text. A function
// that fails returns through I_fail, which stores the number and gives back -1. isammsg looks a
// number up among the texts of the current dialect, and iprterr prints the text for whatever
// isam_errno holds. Entry points such as iopen_db set isam_errno to 0 first, so a caller must read
// it before making another such call.
std::int16_t isam_errno = 0;

namespace {

Isam_Dialect dialect = Isam_Dialect::zor;

// Indexed by error number, so the order is the numbering: a new text goes at the end, never in
// between. isammsg hands out these bytes as Shift-JIS, so the build must encode narrow literals
// that way.
const char* const zor_texts[] = {
    "正常(No error)",
    "db 不適",
    "index 不適",
    "ﾃﾞｰﾀﾍﾞｰｽの動作不良",
    "ｶﾚﾝﾄﾚｺｰﾄﾞがない",
    "ﾒﾓﾘｰ不足",
    "このｲﾝﾃﾞｯｸｽの使用不許可",
    "読込み,書込みｴﾗｰ",
    "未登録ｲﾝﾃﾞｯｸｽ名",
    "cbtﾚﾍﾞﾙｴﾗｰ",
    "ﾌｧｲﾙが見つからない",
    "ｷｰｻｲｽﾞの超過",
    "たぶんIsamｲﾝﾃﾞｯｸｽの故障",
    "ｲﾝﾃﾞｯｸｽの登録数超過",
    "ﾏｰｸのﾚｺｰﾄﾞなし",
    "ﾃﾞｰﾀﾍﾞｰｽ名変更失敗",
    "該当ﾌｧｲﾙ名不可",
    "同ｲﾝﾃﾞｯｸｽ名がすでに存在",
    "指定ﾌｨｰﾙﾄﾞ名が存在しない",
    "同名ﾃﾞｰﾀﾍﾞｰｽのｺﾋﾟｰは不可",
    "ﾊﾞｯﾌｧｰﾌﾟｰﾙ用のﾌﾞﾛｯｸｻｲｽﾞが超過",
    "ｲﾝﾃﾞｯｸｽ･ﾌｧｲﾙに上書き失敗",
    "isaminitがすでに呼ばれている",
    "ｷｰになりえないﾌｨｰﾙﾄﾞが出現",
};
const char* const zor_too_long = "ﾚｺｰﾄﾞ長の超過(32767ﾊﾞｲﾄまで)";
const char* const zor_field_count = "ﾌｨｰﾙﾄﾞ数が一致しない";
const char* const zor_read_only = "読込み専用で開いたﾃﾞｰﾀﾍﾞｰｽ";
const char* const zor_unknown = "未定義ｴﾗｰｺｰﾄﾞ";

// Same numbering as zor_texts, but it ends at 22; number 23 gets the unknown text here.
const char* const db3_texts[] = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
};
const char* const db3_too_long = "Record longer than 32767 bytes";
const char* const db3_field_count = "Number of values differs from the field count";
const char* const db3_read_only = "Database opened read-only";
const char* const db3_unknown = "Unknown isam error number";

}  // namespace

void isam_set_dialect(Isam_Dialect d) { dialect = d; }
Isam_Dialect isam_dialect() { return dialect; }

const char* isammsg(int n) {
  if (dialect == Isam_Dialect::db3) {
    // These three have strings of their own instead of table entries, so they are tested before
    // the range check.
    if (n == I_ERR_RECORD_TOO_LONG) return db3_too_long;
    if (n == I_ERR_FIELD_COUNT) return db3_field_count;
    if (n == I_ERR_READ_ONLY) return db3_read_only;
    if (n < 0 || n > 22) return db3_unknown;
    return db3_texts[n];
  }
  if (n == I_ERR_RECORD_TOO_LONG) return zor_too_long;
  if (n == I_ERR_FIELD_COUNT) return zor_field_count;
  if (n == I_ERR_READ_ONLY) return zor_read_only;
  // The limit is the last index of zor_texts written out by hand; it must change together with the
  // table.
  if (n < 0 || n > 23) return zor_unknown;
  return zor_texts[n];
}

void iprterr() {
  // The texts are Shift-JIS and must be converted for the host's output.
  std::string line = sjis_to_host(isammsg(isam_errno));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Returning -1 lets a caller set the number and leave in one statement: return I_fail(n).
int I_fail(int n) {
  isam_errno = static_cast<std::int16_t>(n);
  return -1;
}
