// zor: the full-screen card database. Usage: zor [switches] [database]
// (zor --help shows the usage page). Every subsystem installs its commands
// into the shell's dispatch table before the program starts.
#include "zor/record/edit.h"
#include "zor/shell/shell.h"

int main(int argc, char** argv) {
  edit_install();
  zor_main(argc, argv);
}
