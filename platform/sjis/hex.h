// Bytes as hexadecimal text and back, for values that must travel as plain
// text (an environment variable, a line of a state file).
//
// Encoding writes two upper-case digits per byte; decoding takes either
// case and refuses anything else: an odd length or a byte that is no digit
// leaves `out` empty and returns false, so a damaged value is never half
// read.
#pragma once

#include <string>
#include <string_view>

std::string hex_encode(std::string_view bytes);
[[nodiscard]] bool hex_decode(std::string_view text, std::string& out);
