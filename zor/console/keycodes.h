// The key codes the programs read: one byte per key, as the keyboard layer
// delivers them (keyboard.h). Every command key is a control code, a letter
// or a half-width katakana; the editing keys of the keyboard are redefined
// at start-up to send the control codes of their commands:
//   Up ^E  Down ^X  Left ^S  Right ^D  PgUp (Roll Up) ^R  PgDn (Roll Down) ^C
//   Home ^T  End (Shift+Home/Clr) ^B  Ins ^V  Del ^G  Help / F1 ^J
// Use these names instead of the raw numbers; the command each key reaches
// is the caller's own (a key code says which key, not what it does).
#pragma once

enum key_code : int {
  KEY_CTRL_A = 0x01, KEY_CTRL_B = 0x02, KEY_CTRL_C = 0x03, KEY_CTRL_D = 0x04, KEY_CTRL_E = 0x05,
  KEY_CTRL_F = 0x06, KEY_CTRL_G = 0x07, KEY_CTRL_H = 0x08, KEY_CTRL_I = 0x09, KEY_CTRL_J = 0x0A,
  KEY_CTRL_K = 0x0B, KEY_CTRL_L = 0x0C, KEY_CTRL_M = 0x0D, KEY_CTRL_N = 0x0E, KEY_CTRL_O = 0x0F,
  KEY_CTRL_P = 0x10, KEY_CTRL_Q = 0x11, KEY_CTRL_R = 0x12, KEY_CTRL_S = 0x13, KEY_CTRL_T = 0x14,
  KEY_CTRL_U = 0x15, KEY_CTRL_V = 0x16, KEY_CTRL_W = 0x17, KEY_CTRL_X = 0x18, KEY_CTRL_Y = 0x19,
  KEY_CTRL_Z = 0x1A,
  KEY_BS = 0x08, KEY_TAB = 0x09, KEY_LF = 0x0A, KEY_CR = 0x0D, KEY_ESC = 0x1B, KEY_SPACE = 0x20,
  KEY_DEL = 0x7F,  // what a host terminal's Backspace may send

  // What the redefined editing keys send.
  KEY_UP = KEY_CTRL_E, KEY_DOWN = KEY_CTRL_X, KEY_LEFT = KEY_CTRL_S, KEY_RIGHT = KEY_CTRL_D,
  KEY_PAGE_UP = KEY_CTRL_R, KEY_PAGE_DOWN = KEY_CTRL_C, KEY_HOME = KEY_CTRL_T, KEY_END = KEY_CTRL_B,
  KEY_INSERT = KEY_CTRL_V, KEY_DELETE = KEY_CTRL_G, KEY_HELP = KEY_CTRL_J,
};

// The code of Ctrl with a letter ('A'..'Z' or 'a'..'z', also '@' .. '_').
constexpr int key_ctrl(char letter) { return letter & 0x1F; }
// A byte typed as text: printable ASCII, half-width katakana, or the first
// byte of a double-byte character (control codes and DEL are keys).
constexpr bool key_is_text(int key) { return (key >= 0x20 && key < 0x7F) || (key >= 0x80 && key <= 0xFF); }
