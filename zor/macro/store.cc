
/*
 * Keeps the entry table, the macro records and the keyboard recording in one block of memory,
 * addressed by byte positions. The block is an EMS page if one can be mapped, otherwise a heap
 * vector, and farbuf and FAR_BUF_MAX describe whichever is in use. read_macro loads on first need
 * through zor_macro, which reads the text and passes it to macro_build_store to lay out the block.
 * With a file the table comes first, then the records, then the recording.
 */
#include "platform/dos/ems.h"
#include "platform/dos/textfile.h"
#include "zor/macro/internal.h"

macro_state mac;

namespace {

// A table entry: segment word, offset word. The store is one segment here;
// the segment word is the page frame (or 1 for the far heap), never 0,
// since 0 ends the table.
std::uint16_t store_segment() { return mac.page_flame ? mac.page_flame : 1; }

void release_store() {
  if (mac.ems_hdl != -1 && mac.handle) {
    ems_release(mac.handle);
    mac.handle = 0;
  }
  mac.far_heap.clear();
  mac.far_heap.shrink_to_fit();
  mac.farbuf = nullptr;
  mac.FAR_BUF_MAX = 0;
}

// One EMS page as the store; false when the driver is not there or fails.
bool try_ems() {
  mac.ems_hdl = ems_device_present() ? 1 : -1;
  if (mac.ems_hdl == -1 || ems_status() != 0) return false;
  mac.page_flame = ems_page_frame();
  if (!mac.page_flame) return false;
  if (mac.handle) ems_release(mac.handle);  // the previous page goes first
  mac.handle = ems_allocate_page();
  if (!mac.handle) return false;
  // A page that cannot be mapped is given back and the handle zeroed, so the caller can fall back
  // to the heap.
  if (ems_map(mac.handle) != 0 || !ems_frame()) {
    ems_release(mac.handle);
    mac.handle = 0;
    return false;
  }
  mac.far_heap.clear();
  mac.farbuf = ems_frame();
  mac.FAR_BUF_MAX = FAR_BUF_EMS;
  return true;
}

void far_heap_store(bool with_file) {
  release_store();
  mac.page_flame = 0;
  mac.FAR_BUF_MAX = with_file ? FAR_BUF_FILE : FAR_BUF_NONE;
  mac.far_heap.assign(static_cast<std::size_t>(mac.FAR_BUF_MAX), 0);
  // Taken after assign, which may move the vector's memory.
  mac.farbuf = mac.far_heap.data();
}

}  // namespace

std::string far_string(int pos) {
  std::string s;
  while (pos >= 0 && pos < mac.FAR_BUF_MAX && mac.farbuf[pos]) s += static_cast<char>(mac.farbuf[pos++]);
  return s;
}

// Entries are four bytes, so entry 3 has its segment at 12 and its offset at 14. Index MACRO_MAX
// is allowed for the end mark of a full table.
int vector_entry(int i) {
  if (i < 0 || i >= MACRO_MAX + 1) return 0;
  if (far_word(i * 4) == 0) return 0;
  return far_word(i * 4 + 2) & 0xFFFF;
}

void set_vector_entry(int i, int record) {
  if (i < 0 || i > MACRO_MAX) return;
  if (record == 0) {
    far_put_word(i * 4, 0);
    return;
  }
  far_put_word(i * 4, store_segment());
  far_put_word(i * 4 + 2, record);
}

void read_macro() {
  // A nonzero kmacro means a store has been built.
  if (mac.kmacro) return;
  macro_msg("ﾏｸﾛ初期設定･･", 1);
  std::string name = mac.macro_file_name;
  zor_macro(name.empty() ? nullptr : name.c_str());
  mac.macro_file_name.clear();
}

void zor_macro(const char* file_name) {
  std::string text;
  bool have_file = false;
  if (file_name) {
    long bad_line = 0;
    text_status st = dos_read_text(file_name, text, &bad_line);
    have_file = st == text_status::ok;
    std::string name = file_name;
    if (st == text_status::bad_char)
      macro_msg("Zorﾏｸﾛ: " + name + " " + std::to_string(bad_line) +
                    "行目に Shift-JIS にできない文字があります\n", 2);
    else
      macro_msg("Zorﾏｸﾛ: " + name + (have_file ? " をオープンしました\n" : " がみつかりませんでした\n"), 1);
  }
  macro_build_store(have_file ? &text : nullptr);
}

void macro_build_store(const std::string* text) {
  bool have_file = text != nullptr;
  mac.usable_keyboard_macro = mac.kmacro = mac.fmacro = 0;
  *menv.macro_interval = 1;
  // Comes before the store is replaced, as positions given to macro_open_frame refer to the old
  // one.
  abort_macro();
  if (try_ems()) macro_msg("EMSを1ﾍﾟｰｼﾞ使用します", 1);
  else far_heap_store(have_file);
  std::fill(mac.farbuf, mac.farbuf + mac.FAR_BUF_MAX, 0);
  mac.load_errors.clear();
  mac.entry_lines.clear();
  if (!have_file) {
    // There is no table in this layout and the recording starts at 0, so the table may be read
    // only while fmacro is set.
    mac.keyboard_macro_code = mac.freep = 0;
    mac.kmacro = 1;
    return;
  }
  mac.farp = mac.function_macro_code = MACRO_TABLE_BYTES;
  mac.kmacro = 1;
  macro_set(*text);
  mac.keyboard_macro_code = mac.freep = mac.farp;
  // The remembered menu entry is an index into the old table.
  mac.keep_mode = mac.keep_vector = 0;
  mac.fmacro = 1;
  if (!mac.load_errors.empty()) {
    const auto& e = mac.load_errors.front();
    macro_msg("ﾏｸﾛ定義ｴﾗｰ[" + e.text + "] " + std::to_string(e.line) + "行目", 2);
  }
}

// Returns 1 also when no EMS page is held, as there is then no mapping to save.
int macro_before_child() {
  if (mac.ems_hdl == -1 || !mac.handle) return 1;
  return ems_save_map(mac.handle) == 0 ? 1 : 0;
}

void macro_after_child() {
  if (mac.ems_hdl == -1 || !mac.handle) return;
  ems_restore_map(mac.handle);
  mac.farbuf = ems_frame();
}

bool macro_release() {
  if (mac.ems_hdl == -1 || !mac.handle) return false;
  bool ok = ems_release(mac.handle) == 0;
  mac.handle = 0;
  mac.farbuf = nullptr;
  mac.FAR_BUF_MAX = 0;
  // With kmacro 0 the next read_macro builds a new store.
  mac.kmacro = mac.fmacro = 0;
  return ok;
}
