// zorcheck: checks the data file and the index file of a database and
// reports every problem it finds.
//
//   zorcheck [-o default|pure|reverse] DATABASE
//
// -o names the key order the database's indexes were made with (the O= key
// of ZOR.DEF): default (ASCII case ignored), pure (plain bytes) or reverse.
// Exit status: 0 sound, 1 damaged or not readable, 2 bad arguments.

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/isam/check.h"
#include "engine/isam/isam.h"
#include "platform/dos/file.h"
#include "platform/sjis/sjis.h"

namespace {

void say(std::FILE* to, const std::string& sjis) {
  std::string host = sjis_to_host(sjis);
  std::fwrite(host.data(), 1, host.size(), to);
}

int usage(std::FILE* to, int status) {
  say(to, "使い方: zorcheck [-o default|pure|reverse] ﾃﾞｰﾀﾍﾞｰｽ名\n"
          "ﾃﾞｰﾀﾌｧｲﾙ(.DB)とｲﾝﾃﾞｯｸｽﾌｧｲﾙ(.IDX)を調べ、異常を報告します。\n"
          "終了ｺｰﾄﾞ: 0 異常なし, 1 異常あり(または読めない), 2 引数の誤り\n");
  return status;
}

// The block size of the index file, so that the buffer pool can hold its
// blocks (512 when the file cannot be read).
int index_block_size(const char* name) {
  char full[I_NAME_BUF];
  if (!I_mkindex_filename(name, full, sizeof full)) return 512;
  int fd = dos_open(full, DOS_READ);
  if (fd < 0) return 512;
  unsigned char b[2] = {0, 0};
  long got = dos_read(fd, b, 2);
  dos_close(fd);
  int size = got == 2 ? b[0] | (b[1] << 8) : 512;
  return size < 512 ? 512 : size;
}

}  // namespace

int main(int argc, char** argv) {
  Cmp_Fn cmp = cbkeycmp;
  const char* name = nullptr;
  std::string name_sjis;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") return usage(stdout, 0);
    if (arg == "-o" && i + 1 < argc) {
      std::string order = argv[++i];
      if (order == "default") cmp = cbkeycmp;
      else if (order == "pure") cmp = pure_cbkeycmp;
      else if (order == "reverse") cmp = rev_alpha;
      else return usage(stderr, 2);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage(stderr, 2);
    } else if (!name) {
      name_sjis = host_to_sjis(arg);
      name = name_sjis.c_str();
    } else {
      return usage(stderr, 2);
    }
  }
  if (!name) return usage(stderr, 2);

  if (isaminit(8, index_block_size(name)) != 1) {
    say(stderr, std::string("zorcheck: ") + isammsg(isam_errno) + "\n");
    return 1;
  }
  Isam_Report report = icheck_file(name, cmp);
  int open_err = isam_errno;
  if (report.status == Isam_Report::cannot_open) {
    say(stderr, "zorcheck: " + name_sjis + ": ﾃﾞｰﾀﾍﾞｰｽを開けません(" + isammsg(open_err) + ")\n");
    if (open_err == I_ERR_DB_IN_USE) say(stderr, std::string("zorcheck: ") + I_IN_USE_NOTE + "\n");
    return 1;
  }
  say(stdout, report.text());
  if (report.status == Isam_Report::sound) {
    say(stdout, name_sjis + ": 異常はありません\n");
    return 0;
  }
  say(stdout, name_sjis + ": 異常があります(" + std::to_string(report.lines.size()) + "件)\n");
  return 1;
}
