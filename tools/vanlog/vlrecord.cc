/*
 * Turns a parsed message into database records or into the text shown to the user. For records the
 * whole message is built and measured first; one that is too long is then cut into parts, each
 * starting where the last one ended. Records and display choose between header, text or both by
 * the same test on raw, lines and raw_is_mail.
 */
#include "tools/vanlog/vlrecord.h"

#include <algorithm>

#include "platform/sjis/sjis.h"

const char VL_REGNO_FIELD[] = "登録番号,1,0";
const char VL_DATE_FIELD[] = "日　付,1,0";
// The order has to match vl_record::fields(), which hands over its values by position.
const char* const VL_FIELD_DEFS[VL_FIELDS + 1] = {
    VL_DATE_FIELD, "タイトル,1,0", "内　容,10,1", VL_REGNO_FIELD, "ハンドル名,1,0", "メ　モ,1,0", nullptr,
};

std::vector<const char*> vl_record::fields() const {
  // The pointers lead into this record's strings and last until the record is changed or
  // destroyed.
  return {date.c_str(), title.c_str(), text.c_str(), regno.c_str(), handle.c_str(), memo.c_str()};
}

std::size_t vl_record::length() const {
  return date.size() + title.size() + text.size() + regno.size() + handle.size() + memo.size() + VL_FIELDS;
}

namespace {

// The last character start at or before p, walking from its line start.
std::size_t char_floor(std::string_view s, std::size_t p) {
  std::size_t lf = p == 0 ? std::string_view::npos : s.rfind('\n', p - 1);
  std::size_t q = lf == std::string_view::npos ? 0 : lf + 1;
  return sjis_byte_kind(s.substr(q), p - q) == 2 ? p - 1 : p;
}

// The end of the next part of text from pos: VL_PART_LINES lines, ended at
// a line end, and at most `room` bytes (cut at a character start).
std::size_t part_end(std::string_view text, std::size_t pos, bool rb, std::size_t room) {
  std::size_t end = pos;
  vl_count_lines(text, end, VL_PART_LINES, rb);
  if (end > pos && end < text.size() && text[end - 1] != '\n') {
    std::size_t lf = text.find('\n', end);
    end = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  // pos + 1 makes each part take at least one byte; without it the loop in vl_records_of could go
  // on forever.
  if (end - pos > room) end = std::max(pos + 1, char_floor(text, pos + room));
  return end;
}

std::string stored_text(const vl_message& m) {
  if (m.raw.empty()) return m.text;
  if (m.lines == 0 && !m.raw_is_mail) return m.raw;
  return m.raw + m.text;
}

}  // namespace

std::vector<vl_record> vl_records_of(const vl_message& m, std::string_view regno) {
  vl_record whole{m.date, m.title, stored_text(m), std::string(regno), m.handle, ""};
  bool split = (m.text.size() > VL_SPLIT_BYTES && m.lines > VL_PART_LINES) || whole.length() > VL_MAX_RECORD;
  if (!split || m.text.empty()) return {whole};
  std::vector<vl_record> parts;
  bool rb = m.kind == vl_kind::rb;
  for (std::size_t pos = 0; pos < m.text.size();) {
    std::string tag = std::string("{").append(std::to_string(parts.size() + 1)).append("}");
    vl_record r{m.date + tag, m.title + tag, "", std::string(regno), m.handle, ""};
    std::string head = parts.empty() ? m.raw : std::string();
    std::size_t fixed = r.length() + head.size();
    // Tags and header count against the limit: 55 bytes of fields and terminators and a 12-byte
    // header leave 32767 - 67 = 32700 bytes for text.
    std::size_t room = fixed < VL_MAX_RECORD ? VL_MAX_RECORD - fixed : 1;
    std::size_t end = part_end(m.text, pos, rb, room);
    // Line feeds at the end of a part are dropped from the record, but pos still moves past them.
    r.text = head + m.text.substr(pos, end - pos);
    while (!r.text.empty() && r.text.back() == '\n') r.text.pop_back();
    parts.push_back(std::move(r));
    pos = end;
  }
  return parts;
}

std::string vl_display(const vl_message& m) {
  std::string s;
  s += "登録番号  ＝" + m.regno + "\n";
  s += "ハンドル名＝" + m.handle + "\n";
  s += "日　　　付＝" + m.date + "\n";
  s += "行　　　数＝" + m.lines_text + "\n";
  s += "タ イ トル＝" + m.title + "\n";
  s += "閲覧タイプ＝";
  s += m.kind == vl_kind::rb ? "ＲＢタイプ\n" : m.kind == vl_kind::numeric ? "数字タイプ\n" : "メイルタイプ\n";
  s += "内　　　容＝\n";
  s += m.raw;
  if (!m.raw.empty() && m.lines == 0 && !m.raw_is_mail) s += "\n";
  else s += m.text + "\n";
  if (m.cancelled) s += "*** キャンセル ***\n";
  s += std::string(78, '*') + "\n";
  return s;
}

bool vl_board_of(std::string_view regno, std::string& board) {
  std::size_t hash = regno.rfind('#');
  if (hash == std::string_view::npos) return false;
  // With "#" at byte 9 the first 8 bytes are kept; a "#" at 0 or 1 gives an empty board.
  board.assign(regno.substr(0, hash > 0 ? hash - 1 : 0));
  return true;
}
