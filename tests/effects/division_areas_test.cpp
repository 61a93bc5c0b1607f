// Rectangles of the lines of divided pages, from the settings keys of the page's block.
#include "effects/division_areas.h"

#include <gtest/gtest.h>

#include "temp_app_dir.h"

namespace {

TEST(DivisionAreas, EnvironmentAndMessagePagesReadTheirBlock) {
  TempAppDir dir;
  dir.write("zebl-display.ini",
            "[ProtocolInfo]\r\nStartXPos11=4\r\nStartYPos11=0\r\nEndXPos11=20\r\nEndYPos11=4\r\n"
            "StartXPos12=20\r\nEndXPos12=0\r\nEndYPos12=0\r\n"
            "StartXPos31=8\r\nStartYPos31=2\r\nEndXPos31=16\r\nEndYPos31=6\r\n");
  auto form = dir.makeForm();
  form->Setup.ModuleWidth = 8;
  form->Setup.ModuleHeight = 2;
  DivisionPage env{100, 2, 0, 0, 0, 128, 32, 1};
  EXPECT_EQ(DivisionLineRect(*form, env, 1), QRect(16, 0, 64, 16));
  EXPECT_EQ(DivisionLineRect(*form, env, 2), QRect(80, 0, 48, 32));  // 0 = screen edges
  // The current row is the second message item of the schedule: slot 1, block 3.
  form->Schedule[0].FileType = 50;
  form->Schedule[1].FileType = 3;
  form->Schedule[2].FileType = 51;
  form->ScheduleIndex = 2;
  EXPECT_EQ(CurrentMessageSlot(*form), 1);
  DivisionPage message{51, 1, 0, 0, 0, 128, 32, 1};
  EXPECT_EQ(DivisionLineRect(*form, message, 1), QRect(32, 8, 32, 16));
}

TEST(DivisionAreas, SlotsWrapAfterTen) {
  TempAppDir dir;
  auto form = dir.makeForm();
  for (int i = 0; i < 12; ++i) form->Schedule[static_cast<size_t>(i)].FileType = 60;
  form->Schedule[12].FileType = 255;  // an empty row counts for nothing
  form->ScheduleIndex = 13;
  EXPECT_EQ(CurrentMessageSlot(*form), 2);
}

TEST(DivisionAreas, OtherKindsDeriveFromTheDivisionSize) {
  DivisionPage p{3, 2, 2, 0, 2, 128, 32, 1};  // 2 modules = 32 pixels
  EXPECT_EQ(DerivedDivisionRect(p, 1), QRect(96, 0, 32, 32));
  EXPECT_EQ(DerivedDivisionRect(p, 2), QRect(0, 0, 96, 32));
  p.pageLayout = 4;
  p.divSize = 1;
  EXPECT_EQ(DerivedDivisionRect(p, 1), QRect(0, 16, 128, 16));
  EXPECT_EQ(DerivedDivisionRect(p, 2), QRect(0, 0, 128, 16));
}

}  // namespace
