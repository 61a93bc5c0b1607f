#pragma once
// The weekly on/off schedule's two tests of the date and time.
#include <QDate>
#include <cstdint>

// 1 Monday, 2 Tuesday ... 6 Saturday, 7 Sunday; 1 for a date that is not valid.
int32_t WeekdayMondayFirst(const QDate& date);

// 0 when the current local time (Clock::Now) lies inside the daily on window, 1 outside.
// The window starts at startHour:startMinute and ends, exclusive, at endHour:endMinute; an end
// before the start runs through midnight, and a start equal to the end is on all day.
uint8_t IsOutsideOnWindow(int32_t startHour, int32_t endHour, int32_t startMinute,
                          int32_t endMinute);
