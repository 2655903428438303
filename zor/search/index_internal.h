// What the index commands, the key-field search and the text find share
// inside zor/search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The names of the indexes of the current database, in the engine's order.
std::vector<std::string> index_names();
// True when the name is the current database's "Physical Index".
bool physical_name(const std::string& name);
// After the current index changed: its ends saved (_top, _bottom) and the
// search filter's end marks reset.
void index_changed();
// Makes the index of that name current again (its object may be a new one
// after the engine reopened the index side); when it is gone, the first
// index is chosen as at an open (read_head_isam). False when none can be.
bool current_index_again(const std::string& name);
// The key fields typed for a new index ("3,1,2"; empty parts between
// commas are passed over): null with the fields (from 0) in key order in
// keys, or the message of the first bad number (out of range, a
// variable-length field, or one given twice).
const char* parse_key_fields(std::string_view text, std::vector<int>& keys);
// The engine's progress callback of the index commands: the running count
// (dsp_count), with the terminal brought up to date at most every 100 ms so
// that a long build shows it.
void index_progress(std::int32_t count);
// What was drawn shown on the terminal, then a pause of that many seconds.
void pause_shown(int seconds);
// A record buffer of the largest record size, for the engine's index walks.
std::vector<char>& index_work_buffer();

// The key-field search and the text find: their dispatch points and state.
void find_install();
