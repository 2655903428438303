// What the dialog and the filter share inside zor/search.
#pragma once

#include "zor/search/condition.h"
#include "zor/search/filter.h"

// Reads the current record of rec.index as stored: 1, or -1.
int read_stored_record();
// The fields of the record read last (rec.nfield entries and a null).
const char* const* stored_record_fields();
// The current record against the condition: 1, 0, -1 ESC, -2 unreadable.
int test_current(int esc_check);
// Loads the current record into the record view's buffer and highlights
// the span of the last successful test there.
void place_highlight();
// Filter on (with a condition) or off, the end marks reset; nothing drawn.
void filter_set(int on);
// The ESC poll of long scans (kensaku_poll).
int filter_poll();

// The condition and the filter as they stand, to put back after a cancel.
struct saved_search {
  Kensaku_State condition;
  filter_state filter;
};
saved_search save_search();
void restore_search(const saved_search& s);
