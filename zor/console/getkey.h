// The key reader: every key the main program waits for comes from getkey().
//
// getkey() serves, in this order: the keyboard queue (keys fed by macros and
// by the program itself), then the running macro (through the macro seam
// below: each call of step() runs one command or puts keys into the queue),
// then the keyboard (getkey_org of keyboard.h). It never returns 0.
//
// The queue is a ring of 255 one-byte slots: put_queue() writes at qlast,
// get_queue() reads at qfirst, both wrap after the 255th slot, and qbufl
// counts the keys waiting (0..255). A key put into a full queue is dropped
// with the message "queue は一杯です" (no wait).
//
// While a macro runs, the keyboard is polled macro_interval times before
// each step; a key found there is consumed and asks "マクロを中止しますか? :".
//
// A key that has no definition (a function key without -L, Alt with a
// key...) reaches the keyboard as the byte 0 and its extended code; both
// are dropped. (The DOS program dropped only the 0, so that F7, whose code
// is 65, ran the command of "A".)
//
// On the host terminal, waiting for a keyboard key also watches the
// terminal: while it is smaller than the screen the renderer shows a clear
// message instead, and keys typed meanwhile are dropped (the user cannot
// see what they would act on: platform/term); a change of the
// terminal's rows gives the screen as many rows (at least 24) and raises
// screen_resized for the modes, which then lay the form out again and repaint;
// SIGTERM and SIGHUP end the program through zor_quit().
//
// State (kq): owned by this module. The macro interpreter sets interpret,
// macro_interval, key_macro_doing and keyboard_macro_start; the modes read
// and clear screen_resized (take_screen_resized()).
#pragma once

struct key_reader_state {
  unsigned char queuebuf[256] = {};
  int qfirst = 0;                 // next slot to read
  int qlast = 0;                  // next slot to write
  int qbufl = 0;                  // keys waiting, 0..255
  int interpret = 0;              // 1 while a macro runs
  int macro_interval = 1;         // keyboard polls before each macro step (at least 1)
  int key_macro_doing = 0;        // 1 while a running macro may rewrite or delete records
  int keyboard_macro_start = 0;   // 1 while a keyboard macro is being recorded
  int screen_resized = 0;         // 1 after the screen changed its rows (host terminal)
};
extern key_reader_state kq;

constexpr int QUEUE_SLOTS = 255;

// The seam the macro interpreter fills (zor/macro). All may stay null: then
// no macro ever runs and nothing is recorded.
struct macro_seam {
  // Runs one step of the running macro: reads its next code byte; a command
  // byte runs one command, a key byte goes into the queue (put_queue), the
  // end of the code ends the macro (interpret 0, screen line 1 tidied).
  // Called only while kq.interpret is 1.
  void (*step)() = nullptr;
  // Appends a key read from the keyboard to the keyboard macro being
  // recorded (called while kq.keyboard_macro_start is 1; it stops the
  // recording itself, with "stack over!!", when its store is full).
  void (*record)(int key) = nullptr;
  // After the user stopped the macro ("Y"): e.g. the edit cursor put back.
  void (*stopped)() = nullptr;
};
extern macro_seam macro_hooks;

// Writes a message of the key reader on the message line; wait_key 1 waits
// for a key (through getkey). The record display sets it to dsp_msg; the
// default writes row 1 directly.
extern void (*keyreader_message)(const char* text, int wait_key);

int getkey();
// As getkey(), but returns KEY_RESIZED as soon as the screen's rows have
// changed (kq.screen_resized set), so that a mode waiting for its next
// command can lay itself out again at once. Never returned by getkey().
constexpr int KEY_RESIZED = -2;
int getkey_or_resize();
void put_queue(int key);
void sput_queue(const char* text);
int get_queue();          // the oldest key; 0 when the queue is empty
void queue_clear();
// Polls the keyboard once; the key found (taken out of the keyboard buffer)
// or 0 when none waits.
int kb_hit();
// After the first byte of a double-byte character was read as a key: its
// second byte, waiting in the queue or the keyboard, is taken with it (a
// key that is not a second byte stays for the next read).
void drop_second_byte();
// "マクロを中止しますか? :" on line 1: 'N' goes on with the macro, 'Y' stops it
// (interpret stays 0).
int stop_yes_no();
// 1 (after the message "許可がないので書き換え、削除は実行しないモードです[Hit
// Any Key]" and a key) when a running macro without permission would
// rewrite or delete a record; else 0.
int no_permission();

// 1 once after the screen's rows changed (and clears the flag).
int take_screen_resized();
// Fits the screen to the host terminal's size now (called at start and by
// the key wait): rows from 24 up to what the terminal has, columns WIDTH_X;
// the screen's contents are kept. True when the rows changed.
bool fit_screen_to_terminal();
// The same for a terminal of `rows` rows (clamped to 24..100).
bool fit_screen_rows(int rows);
// The smallest terminal the program draws on.
constexpr int MIN_TERM_COLS = 80, MIN_TERM_ROWS = 24;

// Signals that end the program at the next key wait (SIGTERM, SIGHUP),
// installed by the shell after the terminal is taken.
void key_reader_signals();
