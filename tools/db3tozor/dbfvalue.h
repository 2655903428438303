// What the bytes of a dBASE field become in a database record.
//
//   C  the bytes without leading and trailing white space
//   N  the bytes unchanged (dBASE keeps numbers right-aligned with blanks)
//   L  the bytes unchanged, except that F, f, N and n (false) give an
//      empty value
//   D  YYYYMMDD becomes the readable "YYYY/MM/DD"; a blank date gives an
//      empty value; anything else is kept as a C field is
//   M  not converted: the bytes are a reference into the memo file, which
//      is not read; the caller leaves such fields out
//   any other letter: the bytes unchanged
//
// First, whatever the type, a NUL byte (which a database value cannot
// hold) becomes a blank, and with the full-width space option each
// full-width space (the double-byte character 0x81 0x40) becomes two
// half-width blanks. So no value is longer than dbf_value_max() of its field
// and none holds a NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/db3tozor/dbf.h"

bool dbf_is_memo(const dbf_field& f);
// The text without the ASCII white space around it.
std::string_view dbf_trim(std::string_view s);
std::string dbf_value(const dbf_field& f, std::string_view bytes, bool zenkaku_to_blanks);
// The longest value the field can give.
std::size_t dbf_value_max(const dbf_field& f);
// The type's display name (Shift-JIS); a letter without one is shown as
// itself.
std::string dbf_type_name(const dbf_field& f);
