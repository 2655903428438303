// Control of the Japanese input method (front-end processor).
//
// The editor switches the input method on in fields meant for Japanese
// text and off in fields for codes and numbers (attribute bit 4 of a field
// definition), and off before every command key and question. On DOS a
// resident driver (MS-KANJI API, VJE, ATOK, the NEC AI driver, WX, MTTK, the
// IBM input system) was detected at start and driven through one on/off
// pair. The host has none of these drivers: detection finds none (fep_id
// -1), which turns FEP off, and fep_on / fep_off never call anything. The
// calls stay, so that the modes call them where the driver would be
// switched, and a bridge to a host input method can fill them later.
//
// State (ime): FEP and system_flag are set by the configuration (FEP=ON,
// FEP=ONS, FEP=OFF); fep_id by fep_get_id() at start-up.
#pragma once

struct fep_state {
  int FEP = 1;           // 1: use the input method
  int system_flag = 0;   // 1: the driver's alternative "on" mode (FEP=ONS)
  int fep_id = -1;       // the detected driver; -1 none
};
extern fep_state ime;

// Detects the driver: on the host always -1 (none).
int fep_get_id();
// Switches the driver on (when FEP is 1 and the current field allows it:
// fep_field_allows, set by the record module, says whether it does).
void fep_on();
void fep_off();
extern bool (*fep_field_allows)();
