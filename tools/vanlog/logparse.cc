#include "tools/vanlog/logparse.h"

#include <algorithm>
#include <cstring>

#include "platform/sjis/sjis.h"

const char VL_NO_DATA[] = "*** データなし ***";

namespace {

constexpr std::size_t npos = std::string::npos;

// Screen texts of the host.
constexpr std::string_view K_PROMPT = "番号またはコマンド";
constexpr std::string_view K_PROMPT_SHORT = "番号またはコマン";
constexpr std::string_view K_WRONG = "番号またはコマンドが間違っています。";
constexpr std::string_view K_TITLE = "★タイトル";
constexpr std::string_view K_BODY = "★内容";
constexpr std::string_view K_NO_LINES = "(  0)";
constexpr std::string_view K_SENDER = "発信者：";
constexpr std::string_view K_COMMENT = "コメント　：";
constexpr std::string_view K_RECIPIENT = "受信者：";
constexpr std::string_view K_DOCUMENT = "文書名：";
constexpr std::string_view K_BINARY = "バイナリデータのため表示できません。";
constexpr std::string_view K_WIDE_BLANK = "　";
constexpr std::string_view K_COMMENT_MARK = "    *** ｺﾒﾝﾄ ***";
constexpr std::string_view K_MAIL_NO = "メイル #";

std::size_t line_start(std::string_view s, std::size_t p) {
  if (p == 0) return 0;
  std::size_t lf = s.rfind('\n', p - 1);
  return lf == npos ? 0 : lf + 1;
}

// Position after the line end at or after p (the end of s when none).
std::size_t next_line(std::string_view s, std::size_t p) {
  std::size_t lf = s.find('\n', p);
  return lf == npos ? s.size() : lf + 1;
}

std::size_t line_end(std::string_view s, std::size_t p) {
  std::size_t lf = s.find('\n', p);
  return lf == npos ? s.size() : lf;
}

// True when p starts a character, walking from the start of its line (or
// from floor, which must start a character).
bool at_char_start(std::string_view s, std::size_t floor, std::size_t p) {
  std::size_t q = std::max(floor, line_start(s, p));
  return sjis_byte_kind(s.substr(q), p - q) != 2;
}

// The first occurrence of a text at a character start, from `from` on.
std::size_t find_text(std::string_view s, std::size_t from, std::string_view what) {
  while (from <= s.size()) {
    std::size_t p = s.find(what, from);
    if (p == npos || at_char_start(s, from, p)) return p;
    from = p + 1;
  }
  return npos;
}

bool begins(std::string_view s, std::size_t at, std::string_view what) {
  return at <= s.size() && s.substr(at).substr(0, what.size()) == what;
}

std::string_view part(std::string_view s, std::size_t at, std::size_t n) {
  return at >= s.size() ? std::string_view() : s.substr(at, n);
}

// A decimal number after leading blanks; 0 when there is none.
long read_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  long n = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Leading zeros of month, day, hour, minute (and second) become blanks.
void blank_zeros(std::string& date, std::initializer_list<std::size_t> at) {
  for (std::size_t i : at)
    if (i < date.size() && date[i] == '0') date[i] = ' ';
}

// A text cut by a line count may end inside a double-byte character.
void drop_split_char(std::string& s) {
  std::string_view line = std::string_view(s).substr(line_start(s, s.size()));
  if (!line.empty() && sjis_is_lead(static_cast<unsigned char>(line.back())) &&
      sjis_byte_kind(line, line.size() - 1) == 0)
    s.pop_back();
}

void clean_text(std::string& s, bool protect) {
  if (!protect) {
    std::size_t k = 0;
    while (k < s.size() && s[k] == '\n') ++k;
    s.erase(0, k);
  }
  while (!s.empty() && s.back() == '\n') s.pop_back();
}

// Page counters of a message read by number: " nn/ mm " lines of 8 bytes.
// A page shown again (its number not above the highest so far) replaces
// everything from the first showing's counter up to its own counter.
void drop_repeated_pages(std::string& t, std::size_t from) {
  long best = -1;
  std::size_t best_at = npos;
  for (std::size_t ls = from; ls < t.size();) {
    std::size_t stop = line_end(t, ls);
    if (stop - ls == 8 && t[ls] == ' ' && t[ls + 3] == '/') {
      long num = read_number(std::string_view(t).substr(ls, 3));
      if (best_at != npos && num <= best) {
        t.erase(best_at, ls - best_at);
        ls = best_at;
      } else {
        best = num;
        best_at = ls;
      }
    }
    ls = next_line(t, ls);
  }
}

// Removes the page prompts inside a mail's text: the counter line and empty
// line before each prompt, the prompt line and the empty line after it.
void drop_mail_prompts(std::string& text) {
  for (std::size_t ls = 0; ls < text.size();) {
    if (!begins(text, ls, K_PROMPT)) {
      ls = next_line(text, ls);
      continue;
    }
    std::size_t from = ls >= 2 ? line_start(text, ls - 2) : 0;
    std::size_t le = text.find('\n', ls);
    std::size_t to = le == npos ? text.size() : std::min(le + 2, text.size());
    text.erase(from, to - from);
    ls = from;
  }
}

// Message number right-aligned in "#0000" (or "#00000").
std::string number_field(std::string_view num, bool five) {
  std::string f = five ? "#00000" : "#0000";
  f.replace(f.size() - num.size(), num.size(), num);
  return f;
}

}  // namespace

long vl_count_lines(std::string_view t, std::size_t& pos, long want, bool rb) {
  long c = 0;
  while (pos < t.size() && (want <= 0 || c < want)) {
    std::size_t lf = t.find('\n', pos);
    std::size_t len = (lf == npos ? t.size() : lf) - pos;
    if (len > 80 || (rb && len == 80)) {
      pos = std::min(pos + 81, t.size());
      c += 2;
    } else {
      pos = lf == npos ? t.size() : lf + 1;
      c += 1;
    }
  }
  return c;
}

vl_reader::vl_reader(std::string_view log, vl_options opt, std::size_t block)
    : src_(log), opt_(opt), block_(block < 64 ? 64 : block), store_(1 + 4 * block_ + 1, 0), cap_(block_) {}

// ---- the window ----

void vl_reader::clean(std::size_t from) {
  char* b = win();
  std::size_t out = from;
  for (std::size_t i = from; i < len_; ++i) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c == 8) {
      if (out > 0) --out;
      continue;
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0xFE || c == 0xFF) continue;
    b[out++] = static_cast<char>(c);
  }
  len_ = out;
}

// Cleaning drops bytes (escape sequences of the terminal, backspaces), so
// the window is filled on until it is full or the log ends: a window that
// is not full means the log has ended.
void vl_reader::fill() {
  while (src_pos_ < src_.size() && len_ < cap_) {
    std::size_t n = std::min(cap_ - len_, src_.size() - src_pos_);
    std::memcpy(win() + len_, src_.data() + src_pos_, n);
    src_pos_ += n;
    std::size_t from = len_;
    len_ += n;
    clean(from);
  }
}

// Moves the window back to the front of the store when it would not have
// room to grow to its full size.
void vl_reader::compact() {
  if (w_ + cap_ + 1 <= store_.size()) return;
  std::memmove(store_.data(), store_.data() + w_ - 1, len_ + 1);
  w_ = 1;
  if (store_.size() < w_ + cap_ + 1) store_.resize(w_ + cap_ + 1, 0);
}

// The message at the window's start has no end in the full window: the
// window grows by a block at a time until the next start or the end of the
// log is in it, so that no message loses its tail.
void vl_reader::take_whole_message() {
  while (!have_next_ && len_ >= cap_ && src_pos_ < src_.size()) {
    std::size_t searched = len_;
    cap_ += block_;
    compact();
    fill();
    // A start may begin on the last line of what was searched.
    std::size_t from = searched > 0 ? std::string_view(win(), searched).rfind('\n', searched - 1) : 0;
    have_next_ = find_start(from == npos ? 0 : from, next_);
  }
}

// The window held no start and the log goes on: its last three lines (the
// last one perhaps cut by the window's edge; at most half the window) move
// to its front, so that a start the edge cut, with the prompt line above
// it, is whole after the next fill. The spare byte before the window keeps
// the byte before them, so a line start stays one.
void vl_reader::keep_last_lines() {
  std::string_view w(win(), len_);
  std::size_t from = len_, end = len_;
  for (int k = 0; k < 3; ++k) {
    std::size_t lf = end == 0 ? npos : w.rfind('\n', end - 1);
    if (lf == npos) {
      from = 0;
      break;
    }
    from = lf + 1;
    end = lf;
  }
  if (len_ - from > block_ / 2) from = len_ - block_ / 2;
  char before = from > 0 ? w[from - 1] : win()[-1];
  std::memmove(win(), win() + from, len_ - from);
  len_ -= from;
  win()[-1] = before;
}

// The log from where it is read up to its first message start; true with
// cur_ on that start. The log's first byte begins a line.
bool vl_reader::read_block() {
  w_ = 1;
  len_ = 0;
  cap_ = block_;
  store_[0] = '\n';
  for (;;) {
    fill();
    if (find_start(0, cur_)) return true;
    if (src_pos_ >= src_.size()) return false;
    keep_last_lines();
  }
}

// ---- message starts ----

bool vl_reader::is_board_start(std::size_t at) const {
  const char* b = win();
  for (std::size_t p = at + 1; p < len_ && p - at <= 12;) {
    unsigned char c = static_cast<unsigned char>(b[p]);
    if (c == '\n') return false;
    if (c == 0x81 && p + 1 < len_ && b[p + 1] == 0x40) return true;
    p += sjis_char_len(std::string_view(b, len_), p);
  }
  return false;
}

bool vl_reader::is_mail_start(std::size_t at) const {
  std::size_t d = opt_.nifty ? 2 : 0;
  std::size_t last = at + 35 + d;
  if (last >= len_) return false;
  const char* b = win();
  if (std::memchr(b + at, '\n', last - at + 1)) return false;
  if (b[at + 20 + d] != '/' || b[at + 23 + d] != '/' || b[at + 32 + d] != ':' || b[at + 35 + d] != ':')
    return false;
  std::string_view w(b, len_);
  return find_text(w, at + 1, K_SENDER) != npos;
}

// How a board message was read, from the line above it: after a prompt
// answered with "RB" it came in one stream, after a number in pages; an
// answer "B" (back) shows a list, not a message (-1: no start).
int vl_reader::board_kind(std::size_t at, vl_kind& kind) const {
  kind = vl_kind::rb;
  if (at == 0) return 0;
  std::string_view w(win(), len_);
  std::size_t end = at - 1;  // the line feed ending the line above
  std::size_t ls = line_start(w, end);
  if (ls == end) {
    if (end == 0) return 0;
    end = ls - 1;
    ls = line_start(w, end);
  }
  if (!begins(w, ls, K_PROMPT) || ls + K_PROMPT.size() > end) return 0;
  std::size_t rest = ls + K_PROMPT.size();
  if (w.find('=', rest) == npos) return 0;
  bool r = false, bee = false;
  for (std::size_t p = rest; p < end;) {
    unsigned char c = static_cast<unsigned char>(w[p]);
    if (sjis_char_len(w, p) == 2) {
      p += 2;
      continue;
    }
    r = r || c == 'R' || c == 'r';
    bee = bee || c == 'B' || c == 'b';
    ++p;
  }
  if (r && bee) return 0;
  if (end - rest == 1 && (w[rest] == 'B' || w[rest] == 'b')) return -1;
  kind = vl_kind::numeric;
  return 0;
}

bool vl_reader::find_start(std::size_t from, start& found) {
  std::string_view w(win(), len_);
  for (std::size_t i = from; i < len_;) {
    std::size_t hash;
    if (i == 0) {
      if (win()[-1] != '\n' || w[0] != '#') {
        i = 1;
        continue;
      }
      hash = 0;
    } else {
      std::size_t lf = w.find('\n', i - 1);
      if (lf == npos || lf + 1 >= len_) return false;
      hash = lf + 1;
    }
    i = hash + 1;
    if (w[hash] != '#') continue;
    bool board = is_board_start(hash);
    if (!board && !is_mail_start(hash)) continue;
    vl_kind kind = vl_kind::mail;
    if (board && board_kind(hash, kind) < 0) continue;
    found = {hash, kind};
    return true;
  }
  return false;
}

// The next start becomes text of the current message t (which ends where
// that start begins); the start after it is searched.
bool vl_reader::absorb_next(std::string& t) {
  if (!have_next_) return false;
  std::size_t old = next_.at;
  have_next_ = find_start(old + 1, next_);
  std::size_t end = have_next_ ? next_.at : len_;
  t.append(win() + old, end - old);
  return true;
}

vl_result vl_reader::next(vl_message& out) {
  for (;;) {
    if (!have_cur_ && !read_block()) return vl_result::end;
    // The message's text (after its "#") moves to the window's start.
    std::size_t shift = cur_.at + 1;
    w_ += shift;
    len_ -= shift;
    win()[-1] = 0;
    cap_ = block_;
    compact();
    fill();
    have_next_ = find_start(0, next_);
    take_whole_message();
    std::string t(win(), have_next_ ? next_.at : len_);
    vl_kind kind = cur_.kind;
    out = vl_message{};
    cut r = extract(t, kind, out);
    have_cur_ = have_next_;
    cur_ = next_;
    if (r == cut::taken) return vl_result::message;
    if (r == cut::anomaly) return vl_result::anomaly;
    if (r == cut::too_many_digits) return vl_result::too_many_digits;
  }
}

// ---- cutting one message ----

// Counts n lines of t from pos. A count that runs out of the message goes
// on into the next one when that was read in RB mode (its start was only a
// text line beginning with "#"). False when the text ends first.
bool vl_reader::count(std::string& t, std::size_t& pos, long n, bool rb, bool may_absorb) {
  long c = 0;
  while (c < n) {
    if (pos >= t.size()) {
      if (may_absorb && have_next_ && next_.kind == vl_kind::rb && absorb_next(t)) continue;
      return false;
    }
    c += vl_count_lines(t, pos, 1, rb);
  }
  return true;
}

vl_reader::cut vl_reader::extract(std::string& t, vl_kind kind, vl_message& out) {
  cut r = kind == vl_kind::mail ? extract_mail(t, out) : extract_board(t, kind, out);
  if (r != cut::taken) return r;
  drop_split_char(out.text);
  clean_text(out.text, opt_.protect);
  if (kind == vl_kind::mail) {
    std::size_t pos = 0;
    out.lines = vl_count_lines(out.text, pos, 0, false);
  }
  return r;
}

vl_reader::cut vl_reader::extract_board(std::string& t, vl_kind kind, vl_message& out) {
  std::string_view s(t);
  out.kind = kind;
  // Header, title line, title and where the text begins.
  std::size_t tl = find_text(s, 0, K_TITLE);
  if (tl == npos) return cut::skipped;
  std::size_t tl_end = s.find('\n', tl);
  if (tl_end == npos) return cut::skipped;
  std::size_t title_begin = tl_end + 1;
  std::size_t body = find_text(s, 0, K_BODY);
  std::size_t text_begin;
  if (body != npos) {
    text_begin = next_line(s, body);
    std::size_t title_end = body > 0 ? line_start(s, body) : 0;
    title_end = title_end > 0 ? title_end - 1 : 0;
    if (title_end > title_begin) out.title = trim_right(s.substr(title_begin, title_end - title_begin));
  } else {
    std::size_t z = find_text(s, 0, K_NO_LINES);
    if (z == npos) return cut::skipped;
    std::size_t lf = line_end(s, std::min(z + K_NO_LINES.size() + 1, s.size()));
    if (lf > title_begin) out.title = s.substr(title_begin, lf - title_begin);
    text_begin = std::min(lf + 1, s.size());
  }
  std::string_view line = s.substr(tl, tl_end - tl);
  std::size_t paren = line.find('(');
  std::size_t slash = line.find('/');
  if (paren == npos || slash == npos) return cut::skipped;
  out.handle = line.substr(paren + 1, 8);
  std::size_t date_at = slash >= 2 ? slash - 2 : 0;
  std::size_t count_paren = line.find('(', date_at);
  bool has_count = count_paren != npos;
  if (has_count) {
    out.lines_text = line.substr(count_paren + 1, 3);
    out.lines = read_number(out.lines_text);
    out.date = line.substr(date_at, 15);
  } else {
    if (kind == vl_kind::numeric) return cut::anomaly;
    std::string d(line.substr(date_at, 70));
    std::size_t s1 = d.find('/'), c1 = d.find(':');
    if (s1 != npos && c1 != npos && c1 > s1) {
      if (c1 - s1 == 9 && d.size() > 8) d.insert(8, 1, d[8]);
      else if (c1 - s1 > 10) d = d.substr(0, 9) + d.substr(c1 - 2);
    }
    out.date = d;
    out.lines_text = VL_NO_DATA;
    std::size_t pos = text_begin;
    out.lines = vl_count_lines(s, pos, 0, true);
  }
  blank_zeros(out.date, {3, 6, 10, 13});
  if (opt_.protect) out.raw.assign("#").append(s.substr(0, text_begin));
  else if (body == npos) out.raw = VL_NO_DATA;

  // Registration number.
  std::string_view header = trim_right(s.substr(0, tl));
  if (!has_count) {
    out.regno = header;
  } else {
    std::size_t hs = header.find('/');
    if (hs == npos) return cut::skipped;
    if (hs > 5) return cut::too_many_digits;
    std::string_view board;
    std::size_t blank = find_text(header, 0, K_WIDE_BLANK);
    if (blank != npos) board = header.substr(blank + K_WIDE_BLANK.size());
    board = board.substr(0, board.find('\n'));
    if (opt_.full_name || opt_.nifty) {
      board = board.substr(0, 74);
      std::size_t mark = board.find(K_COMMENT_MARK);
      if (mark != npos) board = board.substr(0, mark);
    } else {
      board = board.substr(0, 8);
    }
    out.regno = std::string(board) + " " + number_field(header.substr(0, hs), hs == 5 || opt_.nifty);
  }

  // The text, by the way the message was read.
  long m = opt_.lines20 ? 5 : 0;
  std::size_t pos = text_begin;
  bool may_absorb = kind == vl_kind::numeric || has_count;
  if (kind == vl_kind::rb && out.lines == 0) {
    out.text = s.substr(text_begin);
    return cut::taken;
  }
  if (kind == vl_kind::numeric && out.lines == 0) {
    out.text = opt_.protect ? "" : "\n";
    return cut::taken;
  }
  if (kind == vl_kind::numeric && out.lines > 17 - m) return join_pages(t, text_begin, out.lines, out);
  if (!count(t, pos, out.lines, kind == vl_kind::rb, may_absorb)) return ran_out(t, text_begin, out);
  out.text = t.substr(text_begin, pos - text_begin);
  return cut::taken;
}

// The text ended before the line count did. At the end of the log (or of
// the window) the message was cut off by the capture and is not taken; a
// message that runs into the next one keeps what it has, marked as broken
// off.
vl_reader::cut vl_reader::ran_out(const std::string& t, std::size_t text_begin, vl_message& out) {
  if (!have_next_) return cut::skipped;
  out.text = t.substr(text_begin);
  out.cancelled = true;
  return cut::taken;
}

// A message read by number, n lines in pages: the first page of 17 lines
// (12 on the 20-line screen), the next ones of 21 (16), each followed by the
// page counter, an empty line and the prompt the reader answered.
vl_reader::cut vl_reader::join_pages(std::string& t, std::size_t text_begin, long n, vl_message& out) {
  long m = opt_.lines20 ? 5 : 0;
  auto keep_rest = [&] { return ran_out(t, text_begin, out); };
  drop_repeated_pages(t, text_begin);
  std::size_t pos = text_begin;
  if (!count(t, pos, 17 - m, false, true)) return keep_rest();
  std::size_t page_end = pos;
  if (!count(t, pos, 2, false, true)) return keep_rest();
  long remaining = n - (17 - m);
  for (;;) {
    std::size_t p = find_text(t, pos, K_PROMPT);
    if (p == npos) {
      if (!have_next_ || next_.kind != vl_kind::numeric) return keep_rest();
      absorb_next(t);
      p = find_text(t, page_end, K_PROMPT_SHORT);
      if (p == npos) return cut::skipped;
    }
    // A wrong command is answered by a message and the prompt again.
    for (;;) {
      std::size_t q = next_line(t, next_line(t, p));
      if (q >= t.size() || !begins(t, q, K_WRONG)) break;
      p = next_line(t, q);
    }
    std::size_t a = find_text(t, p, K_PROMPT);
    if (a == npos) return cut::skipped;
    std::size_t g = t.find(">=", a + K_PROMPT.size());
    if (g == npos) return cut::skipped;
    char c1 = g + 2 < t.size() ? t[g + 2] : 0, c2 = g + 3 < t.size() ? t[g + 3] : 0;
    bool goes_on = (c1 == '\n' && c2 == '\n') || ((c1 == 'N' || c1 == 'n') && c2 == '\n');
    if (!goes_on) {
      out.text = t.substr(text_begin, page_end - text_begin);
      out.cancelled = true;
      return cut::taken;
    }
    std::size_t cut_end = next_line(t, next_line(t, a));
    t.erase(page_end, cut_end - page_end);
    pos = page_end;
    long page = std::min(remaining, 21 - m);
    if (!count(t, pos, page, false, true)) return keep_rest();
    remaining -= page;
    if (remaining <= 0) {
      out.text = t.substr(text_begin, pos - text_begin);
      return cut::taken;
    }
    page_end = pos;
  }
}

vl_reader::cut vl_reader::extract_mail(std::string& t, vl_message& out) {
  std::string_view s(t);
  out.kind = vl_kind::mail;
  out.lines_text = VL_NO_DATA;
  std::size_t sender = find_text(s, 0, K_SENDER);
  if (sender == npos) sender = find_text(s, 0, K_COMMENT);
  if (sender == npos) return cut::skipped;
  std::size_t sender_end = line_end(s, sender);
  out.handle = s.substr(std::min(sender + 8, sender_end), sender_end - std::min(sender + 8, sender_end));

  std::string_view first = s.substr(0, line_end(s, 0));
  out.regno = std::string(K_MAIL_NO) + std::string(first.substr(0, 8));
  // The date columns follow the positions the mail start was recognised by.
  std::size_t d = opt_.nifty ? 2 : 0;
  out.date = std::string(part(first, 17 + d, 10)) + std::string(part(first, 29 + d, 8));
  blank_zeros(out.date, {3, 6, 10, 13, 16});

  std::size_t doc = find_text(s, sender_end, K_DOCUMENT);
  if (doc == npos) {
    std::size_t bin = find_text(s, sender_end, K_BINARY);
    if (bin == npos) return cut::skipped;
    out.title = K_BINARY;
    out.text = VL_NO_DATA;
    return cut::taken;
  }
  std::size_t doc_end = line_end(s, doc);
  out.title = s.substr(doc + K_DOCUMENT.size(), doc_end - std::min(doc + K_DOCUMENT.size(), doc_end));
  std::size_t text_begin = std::min(doc_end + 2, s.size());

  // The header is kept when asked, or when the recipients take more than
  // the one line before the document name.
  bool keep = opt_.protect;
  std::size_t rcpt = find_text(s, 0, K_RECIPIENT);
  if (rcpt != npos) keep = keep || find_text(s, rcpt, K_DOCUMENT) != next_line(s, rcpt) + 1;
  if (keep) {
    std::size_t d2 = find_text(s, sender, K_DOCUMENT);
    if (d2 != npos) out.raw.assign("#").append(s.substr(0, std::min(line_end(s, d2) + 2, s.size())));
    out.raw_is_mail = !out.raw.empty();
  }

  // Where the text ends: the last page prompt tells whether the last page
  // was reached; without pages the first prompt ends it.
  std::size_t last_counter = npos, other = npos;
  for (std::size_t ls = text_begin; ls < s.size(); ls = next_line(s, ls)) {
    if (!begins(s, ls, K_PROMPT_SHORT)) continue;
    bool page = false;
    if (ls >= 3 && s[ls - 1] == '\n' && s[ls - 2] == '\n') {
      std::size_t cs = line_start(s, ls - 2);
      page = ls - 2 - cs == 7 && s[cs] == ' ' && s[cs + 3] == '/' && s[cs + 4] == ' ';
      if (page) last_counter = cs;
    }
    if (!page) {
      other = ls;
      break;
    }
  }
  std::size_t end = s.size();
  if (last_counter != npos) {
    std::string_view c = s.substr(last_counter, 7);
    if (c.substr(1, 2) == c.substr(5, 2)) {
      end = last_counter;
    } else {
      end = std::min(last_counter + 8, s.size());
      out.cancelled = true;
    }
  } else if (other != npos) {
    end = other - 1;
  }
  end = std::max(end, text_begin);
  out.text = s.substr(text_begin, end - text_begin);
  drop_mail_prompts(out.text);
  return cut::taken;
}
