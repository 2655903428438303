#include "zor/console/fep.h"

#include "zor/console/console.h"

fep_state ime;

namespace {
bool any_field() { return true; }
}  // namespace

bool (*fep_field_allows)() = any_field;

int fep_get_id() { return -1; }

// No driver exists on the host, so there is nothing to switch; the cursor is
// shown as the driver call would have left it.
void fep_on() {
  if (ime.FEP != 1 || ime.fep_id < 0 || !fep_field_allows()) return;
  cursor_on();
}

void fep_off() {}
