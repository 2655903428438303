#include "platform/dos/ems.h"

#include <gtest/gtest.h>

namespace {

// One page: allocated once, mapped before its bytes are seen, kept over a
// save and restore of the map, gone after the release; an absent driver
// answers every call with a failure.
TEST(Ems, OnePageLifecycle) {
  ems_set_present(true);
  ASSERT_TRUE(ems_device_present());
  EXPECT_EQ(ems_status(), 0);
  EXPECT_NE(ems_page_frame(), 0);
  std::uint16_t h = ems_allocate_page();
  ASSERT_NE(h, 0);
  EXPECT_EQ(ems_allocate_page(), 0) << "there is only one page";
  EXPECT_EQ(ems_frame(), nullptr) << "not mapped yet";
  ASSERT_EQ(ems_map(h), 0);
  ASSERT_NE(ems_frame(), nullptr);
  ems_frame()[0] = 0x5A;
  ems_frame()[EMS_PAGE_SIZE - 1] = 0xA5;
  EXPECT_NE(ems_restore_map(h), 0) << "nothing saved";
  ASSERT_EQ(ems_save_map(h), 0);
  EXPECT_NE(ems_save_map(h), 0) << "one save area";
  ASSERT_EQ(ems_restore_map(h), 0);
  EXPECT_EQ(ems_frame()[0], 0x5A);
  EXPECT_EQ(ems_frame()[EMS_PAGE_SIZE - 1], 0xA5);
  EXPECT_NE(ems_map(h + 1), 0) << "a wrong handle";
  ASSERT_EQ(ems_release(h), 0);
  EXPECT_EQ(ems_frame(), nullptr);
  EXPECT_NE(ems_release(h), 0) << "released twice";
  h = ems_allocate_page();
  ASSERT_EQ(ems_map(h), 0);
  EXPECT_EQ(ems_frame()[0], 0) << "a new page starts empty";
  ems_release(h);

  ems_set_present(false);
  EXPECT_FALSE(ems_device_present());
  EXPECT_NE(ems_status(), 0);
  EXPECT_EQ(ems_page_frame(), 0);
  EXPECT_EQ(ems_allocate_page(), 0);
  ems_set_present(true);
}

}  // namespace
