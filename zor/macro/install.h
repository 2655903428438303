// Connects the macro module to the main program: the key reader's seam, the
// commands of the selection mode (Ctrl-O, Ctrl-^, Ctrl-_, `, $, %), the R=
// setting, the end of the program, and the values the macro language reads
// from the program's state. zor/main.cc calls macro_install() before
// zor_main, after list_install (it wraps the list view to know its mode
// letter); a test calls it after making its harness.
#pragma once

void macro_install();
