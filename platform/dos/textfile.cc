#include "platform/dos/textfile.h"

#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"

text_status dos_read_text(const char* name, std::string& sjis, long* bad_line) {
  int fd = dos_open(name, DOS_READ);
  if (fd < 0) return text_status::cannot_open;
  std::string raw;
  char buf[65536];
  long got;
  while ((got = dos_read(fd, buf, sizeof buf)) > 0) raw.append(buf, static_cast<std::size_t>(got));
  (void)dos_close(fd);
  if (got < 0) return text_status::read_error;
  return text_decode(raw, sjis, bad_line) ? text_status::ok : text_status::bad_char;
}

int dos_write_text(int fd, std::string_view sjis) {
  std::string bytes = text_encode(sjis);
  long put = dos_write(fd, bytes.data(), bytes.size());
  return put == static_cast<long>(bytes.size()) ? 1 : -1;
}
