// Cutting BBS messages and mails out of a captured PC-VAN terminal log.
//
// A capture is the terminal's screen text: board messages ("#0123/0456　BOARD"
// header, "★タイトル" line, title, "★内容", text), read either in RB mode
// (one stream) or by number (pages of 17 lines, then 21, each closed by a
// page counter and the "番号またはコマンド" prompt), and mails ("#" mail
// number, sender, "文書名：" title, text in pages). The reader finds each
// message start, tells how the message was read, joins its pages and hands
// back its fields. A NIFTY-Serve log reaches it after conversion to this form.
//
// The log is worked through in a window of VL_BUFSIZE bytes, the way the
// terminal program's log was read block by block: a message is what lies
// between its start and the next start found in the window. When the window
// is full and holds no further start, it grows block by block until the
// next start or the end of the log is in it: a message longer than the
// window is kept whole (the program this carries on cut it at the window's
// edge and lost the rest without a word; vanlog splits a long text into
// parts when it files it). A message whose line count runs past the end of
// the log (a capture cut off) is not taken. Each message start is
// searched from the previous one onwards; nothing is searched again from the
// beginning of the log or of the window. A window that holds no start keeps
// its last lines for the next one, so a start its edge cuts is still found
// (the block-by-block reading lost such a message), and the window is filled
// on while cleaning drops bytes from it (a window left short by cleaning was
// taken for the log's end, cutting a long message with CR line ends short).
//
// Invariants: every access stays inside the window (whatever bytes the log
// holds: binary garbage, lines longer than the window, truncated messages);
// the window is cleaned as it is filled (backspace removes itself and the
// byte before it; control bytes other than line feed and tab, and the bytes
// FE and FF, are dropped); the caller's log text is never changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t VL_BUFSIZE = 32768;

// How the message was read on the terminal.
enum class vl_kind { rb, numeric, mail };

// Settings from the command line that change the cutting.
struct vl_options {
  bool lines20 = false;    // captured with the 20-line screen (pages 5 lines shorter)
  bool protect = false;    // keep the captured header lines and leading empty lines
  bool full_name = false;  // the whole board name, not its first 8 bytes
  bool nifty = false;      // a converted NIFTY-Serve log
};

// One message as cut from the log (all text Shift-JIS, lines ended by LF).
struct vl_message {
  std::string regno;       // board name, blank, "#0123"; or "メイル #" and the mail number
  std::string handle;      // the sender's ID
  std::string date;        // 15 characters for a board message, 18 for a mail
  std::string lines_text;  // the line count as the title line shows it, or "*** データなし ***"
  long lines = 0;          // the number of lines of the message
  std::string title;
  vl_kind kind = vl_kind::rb;
  std::string text;        // the message text, pages joined
  std::string raw;         // the captured header kept in front of the text, or empty
  bool raw_is_mail = false;  // raw is a mail header
  bool cancelled = false;    // the reading was broken off (or the message runs into the next one)
};

enum class vl_result {
  message,          // *out holds the next message
  end,              // no more messages
  anomaly,          // a message read by number has no line count
  too_many_digits,  // a message number of more than 5 characters
};

// Lines as the terminal counts them: a stretch longer than 80 bytes (for RB
// reading: 80 bytes or more) takes two screen lines and 81 bytes. Counts up
// to `want` lines from pos (0: no limit) and returns the count; pos moves
// past them. A last line without line end counts.
long vl_count_lines(std::string_view text, std::size_t& pos, long want, bool rb);

class vl_reader {
 public:
  // `block` is the window's size; vanlog uses VL_BUFSIZE, the fuzzer
  // smaller windows (at least 64 bytes), so that short logs cross them.
  vl_reader(std::string_view log, vl_options opt, std::size_t block = VL_BUFSIZE);
  // The next message that can be taken; messages that cannot are skipped.
  vl_result next(vl_message& out);

 private:
  struct start {
    std::size_t at = 0;  // window index of the "#"
    vl_kind kind = vl_kind::rb;
  };
  bool read_block();
  void keep_last_lines();
  void fill();
  void take_whole_message();
  void clean(std::size_t from);
  void compact();
  bool find_start(std::size_t from, start& found);
  bool is_board_start(std::size_t at) const;
  bool is_mail_start(std::size_t at) const;
  int board_kind(std::size_t at, vl_kind& kind) const;
  bool absorb_next(std::string& t);

  enum class cut { taken, skipped, anomaly, too_many_digits };
  cut extract(std::string& t, vl_kind kind, vl_message& out);
  cut extract_board(std::string& t, vl_kind kind, vl_message& out);
  cut extract_mail(std::string& t, vl_message& out);
  bool count(std::string& t, std::size_t& pos, long n, bool rb, bool may_absorb);
  cut ran_out(const std::string& t, std::size_t text_begin, vl_message& out);
  cut join_pages(std::string& t, std::size_t text_begin, long n, vl_message& out);

  char* win() { return store_.data() + w_; }
  const char* win() const { return store_.data() + w_; }

  std::string_view src_;
  std::size_t src_pos_ = 0;
  vl_options opt_;
  std::size_t block_;        // the window's size, and the step it grows by
  std::vector<char> store_;  // the window and room to move it forward
  std::size_t w_ = 1;        // store index of the window; store_[w_ - 1] is the spare byte
  std::size_t len_ = 0;      // bytes in the window
  std::size_t cap_;          // bytes the window may hold (more for a long message)
  bool have_cur_ = false;
  start cur_;
  bool have_next_ = false;
  start next_;
};

// Texts the log reader puts in place of missing parts.
extern const char VL_NO_DATA[];  // "*** データなし ***"
