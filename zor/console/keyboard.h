// The keyboard: the editing keys' redefinition to the program's control
// codes, the raw key read, the type-ahead flush and the shift states.
//
// Codes reached (all machines): PgUp ^R (Roll Up), PgDn ^C, Ins ^V, Del ^G,
// Up ^E, Left ^S, Right ^D, Down ^X, Home ^T, Help/F1 ^J, End ^B. On this
// host the keys are the console driver's (platform/screen/keydef.h): keyset
// works on its PC-9801 BIOS view, IBM_KEY_SET and M31_key_reset send the
// ANSI redefinitions through the console, as on DOS.
#pragma once

#include <cstdint>

extern int AUTO_KEYSET;        // 1 redefine at start, 0 (-C) leave, 2 (-NI) ANSI form, 3 detection
extern int KEY_BUFFERED_ON;    // 1: cancel() drops type-ahead (-B clears it)
extern int ROLL_CHANGE;        // -T: Roll Up and Roll Down exchanged on the PC-9801
extern unsigned char keytbl[11];
extern std::uint8_t keytbl_save[11][6];

void keyset(int restore);      // 0 set, 1 restore (PC-9801 BIOS key definitions)
void IBM_KEY_SET();
void M31_key_reset();
int getkey_org();              // one key byte, no echo, waiting
void cancel();                 // flush type-ahead when KEY_BUFFERED_ON
int get_key_status();          // PC-9801: Shift 1, Caps 2, Kana 4, GRPH 8, Ctrl 16
int get_31key_status();        // IBM: Shift 1|2, Ctrl 4, Alt 8
void ias_on();                 // IBM input system (absent here: nothing happens)
void ias_off();
