// Looking at records where they lie, without a copy: the current record
// (ipeekrec), and a read-only walk that shows each record to a visitor
// until it stops (ivisitrecs).
//
// A scan that tests every record (a search filter) needs each record's
// bytes once and keeps none of them: igetrec's copy into the caller's
// buffer and its split into fields are work the scan throws away.
//
// ivisitrecs on "Physical Index", forward, reads the data file front to
// back in large pieces straight from the file (I_Slot_Walk) when the layer
// holds nothing back: no change is held back outside an open group (a
// change begins the group before its bytes are kept in memory), so with no
// group open the file holds every byte as it is now. With a group open,
// on any other index and backward, it steps as ifindnext / ifindprev do
// and looks at each record as ipeekrec does, through the read cache, which
// sees every change made through the layer.
#include "engine/isam/internal.h"
#include "engine/isam/journal.h"

int ipeekrec(Db_Obj* db, Index_Obj* index, const char** bytes, int* len) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (!bytes || !len) return I_fail(I_ERR_NO_MEMORY);
  const char* body = nullptr;
  int n = 0;
  int r = I_current_body(db, index, I_MAX_RECLEN, &body, &n);
  if (r != 1) return r;
  *bytes = body;
  *len = n;
  index->position_status = 1;
  return 1;
}

namespace {

bool group_open(const Db_Obj* db) { return db->journal && db->journal->open; }

// Step by step through the index, each record looked at in place.
int visit_by_steps(Db_Obj* db, Index_Obj* index, int direction, Isam_Visit fn, void* ctx) {
  for (;;) {
    int r = direction > 0 ? ifindnext(db, index) : ifindprev(db, index);
    if (r != 1) return r;
    const char* bytes = nullptr;
    int len = 0;
    if (ipeekrec(db, index, &bytes, &len) != 1) return -1;
    if (fn(ctx, bytes, len)) return 1;
  }
}

// The data file front to back from the slot after the current record.
int visit_file(Db_Obj* db, Index_Obj* index, Isam_Visit fn, void* ctx) {
  if (index->position_status == -3) return -3;
  std::int32_t at = db->first_rec;
  if (index->position_status == 1) {
    std::int16_t len = 0;
    if (I_read_slot(db, index->phys_ptr, &len) != 1) return -1;
    at = index->phys_ptr + 2 + (len < 0 ? -len : len);
  }
  I_Slot_Walk walk(db);
  for (;;) {
    const char* bytes = nullptr;
    int len = 0;
    int r = walk.record(&at, &bytes, &len);
    if (r < 0) return -1;
    index->phys_ptr = at;
    if (r == 0) return index->position_status = -3;
    if (fn(ctx, bytes, len)) return index->position_status = 1;
    at += 2 + len;
  }
}

}  // namespace

int ivisitrecs(Db_Obj* db, Index_Obj* index, int direction, Isam_Visit fn, void* ctx) {
  isam_errno = 0;
  if (I_check(db, index) != 1) return -1;
  if (!fn || (direction != 1 && direction != -1)) return I_fail(I_ERR_NOT_ALLOWED);
  if (index->index_nbr == 0 && direction > 0 && !group_open(db)) return visit_file(db, index, fn, ctx);
  return visit_by_steps(db, index, direction, fn, ctx);
}
