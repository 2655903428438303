// Texts of the condition language: error messages, the names of the kinds,
// the help for complex conditions; and the key orders of the O= setting.
#include <cstring>

#include "zor/search/condition.h"

const char* kensaku_error_text(int code) {
  switch (code) {
    case KENSAKU_NO_PAREN: return "...\")\"がありません";
    case KENSAKU_BAD_DATA: return "...検索データエラー";
    case KENSAKU_BAD_FIELD: return "...ﾌｨｰﾙﾄﾞ指定エラー";
  }
  return nullptr;
}

const char* const ken[9] = {"部分一致", "前方一致", "後方一致", "大ﾅﾘ検索", "小ﾅﾘ検索",
                            "否定検索", "NULL検索", "複合検索", "ＤＢ検索"};

namespace {

// Position of a kind code in kenc, or -1.
int kind_index(int code) {
  if (code == 0) return -1;
  const char* p = std::strchr(kenc, code);
  return p ? static_cast<int>(p - kenc) : -1;
}

const char* const indicator_names[8] = {"部分一致", "前方一致", "後方一致", "＜検索",
                                        "＞検索",   "NOT検索",  "NULL検索", "複合検索"};

}  // namespace

const char* conv_op(int code) {
  int k = kind_index(code);
  return k < 0 ? "" : ken[k];
}

const char* str_kensaku(int code) {
  int k = kind_index(code);
  return k < 0 || k >= 8 ? nullptr : indicator_names[k];
}

const char* const kensaku_complex_help[10] = {
    "【複合検索の書式】",
    "(1)検索条件は {ﾌｨｰﾙﾄﾞ指定}{検索指示子}{検索文字列} の順に記述します。",
    "(2){ﾌｨｰﾙﾄﾞ指定}は､ [ﾌｨｰﾙﾄﾞ番号] と記述します。先頭ﾌｨｰﾙﾄﾞは 1 とします。",
    "   この指定を省略すればｶﾚﾝﾄ･ﾌｨｰﾙﾄﾞの指定とみなします。",
    "(3){検索指示子}はつぎのどれかを選択し､その該当2文字を使用します",
    "   この指定を省略すれば「部分一致」とみなします。",
    "   %= 前方一致  %# 後方一致  %$ 部分一致  %< 大ﾅﾘ  %> 小ﾅﾘ  %! 否定  %* NULL",
    "(4)検索条件間の関係は、&&（かつ） か ||（または） で記述します。",
    "   この優先順位を明示するばあい、( ) を使用します。",
    "   例: (([1]%=東京||[1]%=大阪)&&[3]資料)||[1]%=名古屋",
};

Cmp_Fn keycmp_setting(std::string_view value, Cmp_Fn current) {
  if (value.empty()) return current;
  switch (value[0]) {
    case '0': return nullptr;
    case '1': return pure_cbkeycmp;
    case '2': return rev_alpha;
  }
  return current;
}
