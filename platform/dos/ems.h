// The expanded-memory (LIM EMS) driver on the host: one emulated 16 KB page.
//
// The calls answer as the driver "EMMXXXX0" does through INT 67h: a status
// 0 is success, anything else is the driver's error code. There is one page
// (16384 bytes) to allocate; its handle is 1 while allocated. The page is
// seen through the page frame once it is mapped (logical page 0 at physical
// page 0). The page map can be saved and restored around child programs;
// a restore without a save fails, as with the driver. The page's bytes stay
// while the page is allocated and are zero when it is allocated anew.
// For tests the driver can be made absent (the device does not open).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t EMS_PAGE_SIZE = 16384;

// The device "EMMXXXX0": true when it opens (the driver is there).
bool ems_device_present();
int ems_status();                      // 40h: 0 when the driver works
std::uint16_t ems_page_frame();        // 41h: the frame segment, 0 on failure
std::uint16_t ems_allocate_page();     // 43h (one page): the handle, 0 on failure
int ems_map(std::uint16_t handle);     // 44h: logical page 0 -> physical page 0
int ems_release(std::uint16_t handle); // 45h
int ems_save_map(std::uint16_t handle);    // 47h
int ems_restore_map(std::uint16_t handle); // 48h
// The bytes of the page frame's physical page 0; null while nothing is mapped.
std::uint8_t* ems_frame();

// Test control: the driver present or absent (present by default).
void ems_set_present(bool present);
