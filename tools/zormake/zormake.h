// The database creator: the field entry screen, the creation of the data
// and index files, and the index definition screen, one after the other.
//
// State is global, as in the rest of the package: the settings (mk_conf),
// the fields being laid out (mk_fields) and the database once it is made
// (mk_db). Nothing is written to disk before the user has confirmed the
// layout and the name; an existing database of that name is replaced only
// after its own question. Screen output goes through the console
// (zor/console) and keys come from its key read, so the whole program runs
// on the headless screen in tests.
#pragma once

#include <string>
#include <vector>

#include "engine/isam/isam.h"
#include "tools/zormake/fields.h"
#include "tools/zormake/settings.h"

extern mk_settings mk_conf;
extern std::vector<mk_field> mk_fields;
extern Db_Obj* mk_db;
// After a failure: what went wrong, for the terminal after the screen is gone.
extern std::string mk_fail_text;

enum class mk_end {
  done,  // the database was made (with or without further indexes)
  quit,  // the user ended before anything was made
  help,  // the user asked for the switches: show the help text
  fail,  // the database or an index could not be made (mk_fail_text)
};

// The whole interactive session on the console; name is the database name
// from the command line (Shift-JIS) or empty. The settings are applied to
// the console first (width, colours). Closes the database before returning.
mk_end zormake_run(const std::string& name);

// The steps, in the order zormake_run takes them.
enum class mk_step { go, quit, help, fail };
mk_step mk_field_entry();
mk_step mk_create_database(std::string name);
mk_step mk_index_screen();
void mk_close_db();

// True when the name can be the name of a database: the file names can be
// built, the base name is not empty and holds no character that file names
// may not hold, and the drive is mapped on this host.
bool mk_name_usable(const std::string& name);
