/*
 * Keeps a byte string and a byte offset into it as an editable line. Insert and overwrite check
 * the limit before they touch the text; these two and erase end in settle, since joining bytes can
 * form a new pair around the cursor.
 */
#include "zor/console/textline.h"

#include "platform/sjis/sjis.h"

text_line::text_line(std::size_t max_bytes, std::string_view initial) : limit(max_bytes) {
  set(initial);
}

// A lone lead byte before the cursor pairs with a trail byte after it once
// the two stand together: the cursor then goes past the pair.
void text_line::settle() {
  if (pos > text.size()) pos = text.size();
  // With 95 before the cursor and 5C after it, pos goes from 1 to 2.
  if (sjis_byte_kind(text, pos) == 2) ++pos;
}

void text_line::set(std::string_view s) {
  text.assign(s.substr(0, sjis_cut(s, limit)));
  pos = text.size();
}

bool text_line::insert(std::string_view bytes) {
  // room() subtracts unsigned sizes, so it relies on text not being longer than limit.
  if (bytes.size() > room()) return false;
  text.insert(pos, bytes);
  pos += bytes.size();
  settle();
  return true;
}

bool text_line::overwrite(std::string_view ch) {
  std::size_t old = char_len();
  if (text.size() - old + ch.size() > limit) return false;
  text.replace(pos, old, ch);
  pos += ch.size();
  settle();
  return true;
}

bool text_line::erase() {
  if (at_end()) return false;
  text.erase(pos, char_len());
  settle();
  return true;
}

bool text_line::backspace() {
  if (!left()) return false;
  // left() has already moved pos to the start of the character to remove.
  return erase();
}

void text_line::cut() { text.resize(pos); }

void text_line::clear() {
  text.clear();
  pos = 0;
}

bool text_line::left() {
  if (pos == 0) return false;
  pos = sjis_prev_start(text, pos);
  return true;
}

bool text_line::right() {
  if (at_end()) return false;
  pos += char_len();
  return true;
}

std::size_t text_line::char_len() const { return sjis_char_len(text, pos); }

bool text_is_char(std::string_view bytes) {
  // A lone lead byte has length 1 as well, so the length test alone would accept it.
  return !bytes.empty() && sjis_char_len(bytes, 0) == bytes.size() &&
         !(bytes.size() == 1 && sjis_is_lead(static_cast<unsigned char>(bytes[0])));
}
