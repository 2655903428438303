/*
 * Gives the editing keys their control codes, either by writing key definitions in keyset() or by
 * sending ANSI key strings in IBM_KEY_SET(), and undoes this with keyset(1) or M31_key_reset().
 * keyset(0) has to come before keyset(1), which writes back whatever keytbl_save holds. The key
 * and shift-state readers pass straight on to the platform.
 */
#include "zor/console/keyboard.h"

#include "platform/screen/ansi.h"
#include "platform/screen/bios.h"
#include "platform/screen/kbd.h"
#include "platform/screen/keydef.h"

int AUTO_KEYSET = 1;
int KEY_BUFFERED_ON = 1;
int ROLL_CHANGE = 0;
// Codes of the editing keys 0x15 .. 0x1F: Roll Up, Roll Down, Ins, Del, Up,
// Left, Right, Down, Home/Clr, Help, Shift+Home/Clr.
unsigned char keytbl[11] = {0x12, 0x03, 0x16, 0x07, 0x05, 0x13, 0x04, 0x18, 0x14, 0x0A, 0x02};
std::uint8_t keytbl_save[11][6];

namespace {

// The first string makes the key with extended code 0;71 send 20, which is 0x14, the Home/Clr code
// in keytbl.
const char* const ibm_set[11] = {"\x1b[0;71;20p", "\x1b[0;73;18p", "\x1b[0;81;3p",  "\x1b[0;79;2p",
                                 "\x1b[0;72;5p",  "\x1b[0;80;24p", "\x1b[0;75;19p", "\x1b[0;77;4p",
                                 "\x1b[0;82;22p", "\x1b[0;83;7p",  "\x1b[0;59;10p"};
const char* const ibm_reset[11] = {
    "\x1b[0;71;0;71p", "\x1b[0;73;0;73p", "\x1b[0;81;0;81p", "\x1b[0;79;0;79p",
    "\x1b[0;72;0;72p", "\x1b[0;80;0;80p", "\x1b[0;75;0;75p", "\x1b[0;77;0;77p",
    "\x1b[0;82;0;82p", "\x1b[0;83;0;83p", "\x1b[0;59;0;59p"};

}  // namespace

void keyset(int restore) {
  for (int i = 0; i < 11; ++i) {
    int keynum = 0x15 + i;
    if (restore) {
      keydef98_write(keynum, keytbl_save[i], 6);
      continue;
    }
    std::uint8_t old[16];
    keydef98_read(keynum, old);
    for (int k = 0; k < 6; ++k) keytbl_save[i][k] = old[k];
    int from = i;
    // Exchanges the two Roll keys: with the table above, key 0x15 gets 0x03 and key 0x16 gets
    // 0x12.
    if (ROLL_CHANGE && i < 2) from = 1 - i;
    std::uint8_t def[6] = {keytbl[from], 0, 0, 0, 0, 0};
    keydef98_write(keynum, def, 6);
  }
}

void IBM_KEY_SET() {
  for (const char* s : ibm_set) ansi_write(s);
}

void M31_key_reset() {
  for (const char* s : ibm_reset) ansi_write(s);
}

int getkey_org() { return kbd_getch(); }

void cancel() {
  if (KEY_BUFFERED_ON) kbd_flush();
}

int get_key_status() { return bios98_shift_state(); }
int get_31key_status() { return bios16_shift_state(); }
void ias_on() {}
void ias_off() {}
