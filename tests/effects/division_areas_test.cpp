// Rectangles of the lines of divided pages, from the page settings of the page's block.
#include "effects/division_areas.h"

#include <gtest/gtest.h>

#include <tuple>

#include "temp_app_dir.h"

namespace {

// As the renderer asks: with the settings and the message slot of the row on screen.
QRect LineRect(const TFormMain& form, const DivisionPage& page, int line) {
  return DivisionLineRect(form.Setup, form.CountMessageItems(form.ScheduleIndex + 1, 50), page,
                          line);
}

TEST(DivisionAreas, EnvironmentAndMessagePagesReadTheirBlock) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.ModuleWidth = 8;
  form->Setup.ModuleHeight = 2;
  // Units of 4 pixels.  Environment page, lines 1 and 2; message page row 1 (block 3), line 1.
  auto& p = form->Setup.ProtocolInfo;
  std::tie(p.StartXPos1[0], p.StartYPos1[0], p.EndXPos1[0], p.EndYPos1[0]) =
      std::tuple(4, 0, 20, 4);
  std::tie(p.StartXPos1[1], p.StartYPos1[1], p.EndXPos1[1], p.EndYPos1[1]) =
      std::tuple(20, 0, 0, 0);
  std::tie(p.StartXPos[1][0], p.StartYPos[1][0], p.EndXPos[1][0], p.EndYPos[1][0]) =
      std::tuple(8, 2, 16, 6);
  DivisionPage env{100, 2, 0, 0, 0, 128, 32, 1};
  EXPECT_EQ(LineRect(*form, env, 1), QRect(16, 0, 64, 16));
  EXPECT_EQ(LineRect(*form, env, 2), QRect(80, 0, 48, 32));  // 0 = screen edges
  // The current row is the second message item of the schedule: slot 1, block 3.
  form->Schedule[0].FileType = 50;
  form->Schedule[1].FileType = 3;
  form->Schedule[2].FileType = 51;
  form->ScheduleIndex = 2;
  EXPECT_EQ(form->CountMessageItems(form->ScheduleIndex + 1, 50), 1);
  DivisionPage message{51, 1, 0, 0, 0, 128, 32, 1};
  EXPECT_EQ(LineRect(*form, message, 1), QRect(32, 8, 32, 16));
}

TEST(DivisionAreas, SlotsWrapAfterTen) {
  TempAppDir dir;
  auto form = dir.makeForm();
  form->Setup.ModuleWidth = 8;
  form->Setup.ModuleHeight = 2;
  form->Setup.ProtocolInfo.EndXPos[2][0] = 8;  // row 2, line 1: 32 pixels wide
  for (int i = 0; i < 12; ++i) form->Schedule[static_cast<size_t>(i)].FileType = 60;
  form->Schedule[12].FileType = 255;  // an empty row counts for nothing
  form->ScheduleIndex = 13;
  EXPECT_EQ(form->CountMessageItems(form->ScheduleIndex + 1, 50), 2);
  DivisionPage message{60, 1, 0, 0, 0, 128, 32, 1};
  EXPECT_EQ(LineRect(*form, message, 1), QRect(0, 0, 32, 32));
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
