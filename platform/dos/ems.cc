/*
 * Emulates a one-page expanded-memory driver in a single static state that the functions share
 * without locking. A caller allocates, maps and then reaches the bytes through ems_frame; the
 * calls that take a handle check it with live first and change nothing when it fails.
 */
#include "platform/dos/ems.h"

#include <array>

namespace {

constexpr std::uint16_t FRAME_SEGMENT = 0xD000;
constexpr std::uint16_t HANDLE = 1;
constexpr int EMS_BAD_HANDLE = 0x83;
constexpr int EMS_NO_SAVE = 0x8E;
constexpr int EMS_SAVE_TAKEN = 0x8D;

struct ems_state {
  bool present = true;
  bool allocated = false;
  bool mapped = false;
  bool saved = false;
  bool saved_mapped = false;
  std::array<std::uint8_t, EMS_PAGE_SIZE> page{};
};
ems_state E;

bool live(std::uint16_t handle) { return E.present && E.allocated && handle == HANDLE; }

}  // namespace

bool ems_device_present() { return E.present; }

int ems_status() { return E.present ? 0 : 0x80; }

std::uint16_t ems_page_frame() { return E.present ? FRAME_SEGMENT : 0; }

std::uint16_t ems_allocate_page() {
  if (!E.present || E.allocated) return 0;
  E.allocated = true;
  E.mapped = false;
  E.saved = false;
  E.page.fill(0);
  return HANDLE;
}

int ems_map(std::uint16_t handle) {
  if (!live(handle)) return EMS_BAD_HANDLE;
  E.mapped = true;
  return 0;
}

int ems_release(std::uint16_t handle) {
  if (!live(handle)) return EMS_BAD_HANDLE;
  // The saved map goes too, so the next owner of the same handle value cannot restore it; the
  // bytes stay until ems_allocate_page zeroes them.
  E.allocated = E.mapped = E.saved = false;
  return 0;
}

int ems_save_map(std::uint16_t handle) {
  if (!live(handle)) return EMS_BAD_HANDLE;
  if (E.saved) return EMS_SAVE_TAKEN;
  E.saved = true;
  E.saved_mapped = E.mapped;
  return 0;
}

int ems_restore_map(std::uint16_t handle) {
  if (!live(handle)) return EMS_BAD_HANDLE;
  if (!E.saved) return EMS_NO_SAVE;
  E.saved = false;
  // Saving while unmapped, then mapping, then restoring leaves mapped false, so ems_frame returns
  // null again.
  E.mapped = E.saved_mapped;
  return 0;
}

std::uint8_t* ems_frame() { return E.present && E.allocated && E.mapped ? E.page.data() : nullptr; }

void ems_set_present(bool present) {
  E.present = present;
  if (!present) E.allocated = E.mapped = E.saved = false;
}
