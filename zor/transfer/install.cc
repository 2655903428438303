/*
 * Connects the shell's hooks to this module's four commands.
 */
#include "zor/shell/base/hooks.h"
#include "zor/transfer/transfer.h"

void transfer_install() {
  hooks.browse = browse;
  hooks.header_out = header_out;
  hooks.dup_db = dup_db;
  hooks.mk_new_db = mk_new_db_command;
}
