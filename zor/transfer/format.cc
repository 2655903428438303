/*
 * Turns field texts into one of four output forms and builds the batch header that recreates a
 * database. Everything is appended to the caller's string and no state is kept, so the caller must
 * call in order: opening, records with a separator between two, closing. Each record passes
 * through out_text, which drops one trailing LF, before its form adds quotes or escapes.
 */
#include "zor/transfer/format.h"

#include <cstdio>

namespace {

const std::string dots(60, '.');

std::string counted(long count) {
  // 32 bytes hold even a 64-bit count: 5 characters around it, at most 20 for the number, and the
  // final zero.
  char text[32];
  std::snprintf(text, sizeof text, "[ %05ld ]\n", count);
  return text;
}

// The escapes of the CSV form: line end, tab and quote.
void put_escaped(std::string_view text, std::string& out) {
  // Working byte by byte is sound in Shift-JIS, as LF, tab and quote are never second bytes. A
  // backslash can be one, so escaping it here would break characters.
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"') out += "\\\"";
    else out += c;
  }
}

void put_sheet_value(std::string_view text, std::string& out) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void data_record(const std::vector<std::string_view>& texts, std::string& out) {
  for (std::string_view t : texts) {
    out += out_text(t);
    out += '\n';
  }
}

void batch_record(const std::vector<std::string_view>& texts, std::string& out) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += '"';
    out += out_text(texts[i]);
    out += i + 1 < texts.size() ? "\",\n" : "\"\n";
  }
}

void csv_record(const std::vector<std::string_view>& texts, std::string& out) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    out += '"';
    put_escaped(out_text(texts[i]), out);
    out += i + 1 < texts.size() ? "\"," : "\"\n";
  }
}

void sheet_row(const std::vector<std::string_view>& texts, std::string& out) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    put_sheet_value(out_text(texts[i]), out);
  }
  out += "\r\n";
}

}  // namespace

// The result points into the stored text, which must outlive it.
std::string_view out_text(std::string_view stored) {
  if (!stored.empty() && stored.back() == '\n') stored.remove_suffix(1);
  return stored;
}

bool out_batch_unsafe(std::string_view text, bool last) {
  // The text is built with what will follow it. After a last value that is a line starting with
  // "#", from the separator or from #END.
  std::string written = "\"" + std::string(text) + (last ? "\"\n#" : "\",\n\"");
  std::size_t end = text.size() + 1;
  // The loader looks for both after the value's opening quote; the first
  // one it meets must be the one written after the value.
  std::size_t record_end = written.find("\"\n#", 1);
  if (last) return record_end != end;
  // For a",LF (4 bytes) the end is 5, but a separator is already found at 2, so the text is
  // unsafe. A record end that is not found gives npos, which is never below end.
  return written.find("\",\n\"", 1) != end || record_end < end;
}

void out_opening(const out_layout& l, std::string& out) {
  if (l.format == OUT_BATCH) {
    out += "#START\n#OPEN\n\"" + l.db_name + "\"\n#APPEND\n";
  } else if (l.format == OUT_SHEET) {
    std::vector<std::string_view> names(l.names.begin(), l.names.end());
    sheet_row(names, out);
  }
}

void out_record(const out_layout& l, const std::vector<std::string_view>& texts, std::string& out) {
  switch (l.format) {
    case OUT_DATA: data_record(texts, out); break;
    case OUT_BATCH: batch_record(texts, out); break;
    case OUT_CSV: csv_record(texts, out); break;
    case OUT_SHEET: sheet_row(texts, out); break;
  }
}

void out_separator(const out_layout& l, long count, std::string& out) {
  if (l.format == OUT_BATCH) {
    // The leading "#" is needed: with the quote and line end before it, it forms the record end.
    out += "#" + dots + counted(count);
  } else if (l.format == OUT_DATA) {
    if (!l.one_field) out += dots + counted(count);
    else if (l.one_variable) out += "\n\n\n";
  }
}

void out_closing(const out_layout& l, long count, std::string& out) {
  if (l.format == OUT_BATCH) {
    out += "#END\n";
  } else if (l.format == OUT_DATA && count > 0 && !l.one_field && !l.one_record) {
    // With no records there is no closing line, while the batch form gets its #END regardless.
    out += dots + counted(count);
  }
}

std::string header_field(std::string_view def) {
  std::string out;
  for (std::size_t i = 0; i < def.size(); ++i) {
    out += def[i];
    if (def[i] != ',' || i + 1 >= def.size()) continue;
    char c = def[i + 1];
    bool next_digit = i + 2 < def.size() && def[i + 2] >= '0' && def[i + 2] <= '9';
    bool next_end = i + 2 >= def.size();
    // In "x,3,1" the 3 is followed by a comma and becomes 03; the 1 stands at the end and stays.
    // In "x,12,0" the 1 is followed by a digit, so nothing is added.
    if (c != '0' && !next_digit && !next_end) out += '0';
  }
  return out;
}

std::string header_text(std::string_view new_name, const std::vector<std::string>& fields,
                        const std::vector<header_index>& indexes) {
  std::string out = "#START\n#CREATE\n\"" + std::string(new_name) + "\"\n\"" +
                    std::to_string(fields.size()) + "\"\n";
  for (const std::string& f : fields) out += "\"" + header_field(f) + "\"\n";
  for (const header_index& ix : indexes) {
    out += "#MKINDEX\n\"" + ix.name + "\"\n\"";
    for (std::size_t k = 0; k < ix.keys.size(); ++k) {
      if (k) out += ',';
      out += std::to_string(ix.keys[k]);
    }
    out += "\"\n";
  }
  return out;
}
