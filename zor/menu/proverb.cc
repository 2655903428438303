// The proverb display: a saying of the proverb file over the top of the form.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <random>
#include <vector>

#include "platform/dos/path.h"
#include "platform/dos/textfile.h"
#include "platform/sjis/sjis.h"
#include "zor/console/console.h"
#include "zor/console/draw.h"
#include "zor/console/getkey.h"
#include "zor/menu/menu.h"
#include "zor/record/display.h"
#include "zor/shell/base/config.h"

namespace {

constexpr std::size_t READ_SIZE = 514;  // bytes read around the chosen byte

// Up to one byte more than PROVERB_FILE_MAX of the file, so that a file
// too large (or endless, a device) is seen as such without reading it all.
bool read_host_file(const std::string& host, std::string& raw) {
  if (host.empty()) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  raw.assign(PROVERB_FILE_MAX + 1, '\0');
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return !in.bad();
}

bool bare_name(const std::string& sjis) {
  return sjis_find(sjis, '\\') == std::string::npos && sjis.find('/') == std::string::npos &&
         sjis.find(':') == std::string::npos;
}

// The file named by Q=, else (a bare name) the one beside ZOR.HLP.
bool read_proverb_file(std::string& raw) {
  if (read_host_file(dos_host_path(cfg.proverb.c_str()), raw)) return true;
  if (!bare_name(cfg.proverb)) return false;
  std::string dir = cfg.env_hlp_buf;
  std::size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return !dir.empty() && read_host_file(dir + sjis_to_host(cfg.proverb), raw);
}

std::size_t random_below(std::size_t n) {
  static std::mt19937 gen(static_cast<unsigned>(std::time(nullptr)));
  std::uint32_t v = (gen() & 0x7FFF) | ((gen() & 0x7FFF) << 15) | ((gen() & 0x3) << 30);
  return n ? v % n : 0;
}

// The saying's rows as drawn: one per line, a line wider than the screen
// going on in the next row; control bytes as blanks.
std::vector<std::string> saying_rows(const std::string& saying) {
  std::vector<std::string> rows;
  std::size_t width = static_cast<std::size_t>(std::max(WIDTH_X, 2));
  std::size_t at = 0;
  for (;;) {
    std::size_t end = saying.find('\n', at);
    std::string line = saying.substr(at, end == std::string::npos ? std::string::npos : end - at);
    for (char& c : line) {
      unsigned char b = static_cast<unsigned char>(c);
      if (b < 0x20 || b == 0x7F) c = ' ';
    }
    do {
      std::size_t n = sjis_cut(line, width);
      rows.push_back(line.substr(0, n));
      line.erase(0, n);
    } while (!line.empty());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return rows;
}

void fail(const char* text) { dsp_msg(text, 1, 1, 1); }

}  // namespace

proverb_result proverb_pick(const std::string& text, std::size_t p, std::string& saying) {
  if (p >= text.size()) return PROVERB_NOTHING_READ;
  std::size_t found = text.substr(p, READ_SIZE).find('$');
  if (found == std::string::npos) return PROVERB_BAD;
  std::size_t q = p + found;
  std::size_t start = q >= READ_SIZE - 1 ? q - (READ_SIZE - 1) : 0;
  std::string block = text.substr(start, q - start);  // the final "$" left out
  std::size_t before = block.rfind('$');
  if (before != std::string::npos) saying = block.substr(before + 1);
  else if (start == 0) saying = block;
  else return PROVERB_BAD;
  return PROVERB_OK;
}

int display_quote(int* lines) {
  if (lines) *lines = 0;
  std::string raw;
  if (cfg.proverb.empty() || !read_proverb_file(raw)) {
    fail("諺ﾃﾞｰﾀがオープンできません");
    return 0;
  }
  if (raw.size() > PROVERB_FILE_MAX) {
    fail("諺ﾃﾞｰﾀが異常です");
    return 0;
  }
  std::string text;
  text_problem bad;
  text_decode_marked(raw, text, bad);
  if (text.empty()) {
    fail("諺ﾃﾞｰﾀの読み込みができません");
    return 0;
  }
  std::size_t last = text.rfind('$');
  std::string saying;
  if (last == std::string::npos || proverb_pick(text, random_below(last + 1), saying) != PROVERB_OK) {
    fail("諺ﾃﾞｰﾀが異常です");
    return 0;
  }
  std::vector<std::string> rows = saying_rows(saying);
  rows.resize(std::min(rows.size(), static_cast<std::size_t>(std::max(MAX_Y_SIZE - 2, 1))));
  draw_bar(2, TAG2, 0, "");
  for (std::size_t k = 0; k < rows.size(); ++k) draw_bar(3 + static_cast<int>(k), TAG2, 0, rows[k]);
  null_color();
  if (lines) *lines = static_cast<int>(rows.size());
  getkey();
  return 1;
}
