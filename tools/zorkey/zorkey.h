// zorkey: gives the function keys their codes and labels for one mode of
// the main program, from the table ZORKEY.TBL (keytable.h).
//
//   zorkey <command> <machine>      (either order; first characters count)
//   command  B begin, R restore, S selection, I list, K search, H help,
//            E edit, P field settings panel
//   machine  9 PC-9801, J J-3100 / DOS/V (IBM BIOS)
//
// The keys and the label row are console-driver state (platform/screen/
// keydef.h), shared with the program that started zorkey: zorkey changes
// that state and exits without taking over the terminal, and the parent
// shows the new label row when it takes the terminal back.
//
// What each command does:
//   B  PC-9801: keeps the machine's own definitions of F1..F10 in the save
//      file ZORKEY.$$$ (directory of TMP, the current one when TMP is empty)
//      and, unless the label row is row 25 (where the BIOS shows the labels
//      itself), hides the machine's key row (ESC [>1h). Reads and checks the
//      table's global settings.
//   R  PC-9801: sets F1..F10 back from the save file, deletes it, shows the
//      machine's key row again (ESC [>1l) unless the label row is 25. Other
//      machines: F1..F10 back to their own codes (ESC [0;59;0;59p ...).
//   S I K H E P  the keys of the section #SENTAKU #ICHIRAN #KENSAKU #HELP
//      #HENSHU #PANEL; H does nothing on the J-3100.
// Exit code 0, or 1 after an error (message "ZORKEY..ｴﾗｰ" and the reason).
//
// Decisions (where the descriptions of the package disagree or fall short):
//   - Mode letters: the main program sends S on entering the record-
//     selection mode (also after an edit or an append there), I for the
//     list view, E for edit mode, H for help, P for the field settings
//     panel; K (search) is accepted. The usage text lists P as well.
//   - A missing ZORKEY.TBL is error 106 and exit code 1, for every command
//     but R (which needs no table); the main program goes on with the keys
//     as they were.
//   - A section is read and checked whole before any key is set, so a
//     malformed table leaves every key and the label row as they were.
//   - An error never deletes the save file of B, which R needs to give the
//     machine its own settings back (even when the table was bad at B).
//   - R needs no table: without one it restores all the same (on the
//     PC-9801 the label row then counts as not 25). R without a save file
//     (B never ran) is error 106 with the save file's name.
//   - A code that holds a double quote is sent as the byte 34 between the
//     quoted parts of the redefinition, so that it cannot end the string.
//   - With the label row 25 on the PC-9801 the BIOS shows the labels; here
//     that row is drawn the same way the other label rows are.
//   - ZORKEY.TBL may be written in UTF-8 (converted to Shift-JIS); its size
//     limit counts Shift-JIS bytes.
#pragma once

#include <string>

// Runs one command. argv-style arguments without the program name;
// messages (Shift-JIS) are appended to `messages`. The screen of screen.h
// and the shared console state must be set up by the caller. Returns the
// exit code.
int zorkey_run(int argc, const char* const* argv, std::string& messages);

// The host path of the save file ZORKEY.$$$.
std::string zorkey_save_path();
