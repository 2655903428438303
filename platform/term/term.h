// The host terminal session: raw mode, the alternate screen, the renderer
// and the key decoder, wired to the screen (screen.h) and the keyboard
// queue (kbd.h).
//
// term_start() saves the terminal's settings, switches to raw mode and the
// alternate screen (no autowrap, bracketed paste, cursor hidden while
// drawing), installs the handlers that restore the terminal on every
// catchable signal that would end the program (SIGTERM, SIGHUP, SIGINT,
// SIGQUIT, SIGABRT, SIGSEGV, SIGUSR1 ...; then the signal goes on as it
// would have; a signal the program ignores stays ignored), gives the terminal back on
// SIGTSTP and takes it again on continuing, sets a flag on SIGWINCH, and
// becomes the key source: before each wait for a key the
// screen is rendered in one write. term_stop() restores everything; it also
// runs at exit(). Around a child program that uses the terminal the layer
// calls term_suspend() / term_resume() (normal terminal during the child;
// afterwards raw mode, typed-ahead input dropped, size re-read, the shared
// console state reloaded and the whole screen repainted).
// While the terminal is smaller than the screen a notice covers it and the
// keys typed are dropped. When standard input or output is not a terminal,
// term_start() returns false and nothing is changed (the screen then stays
// headless).
#pragma once

// The terminal's size when standard output is one; false otherwise.
bool term_size(int& cols, int& rows);
// Starts the session with a screen of cols x rows; rows 0 takes the
// terminal's rows (24 at the least, 25 when the size cannot be read).
bool term_start(int cols = 80, int rows = 0);
void term_stop();
bool term_active();
void term_suspend();
void term_resume();
// Renders the screen now (one write).
void term_render();
// The escape delay for a lone Esc, milliseconds (default 40, or
// ZOR_ESC_DELAY from the environment).
void term_set_esc_delay(int ms);
