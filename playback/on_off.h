#pragma once
// The weekly on/off schedule's two tests of the date and time.
#include <QDate>
#include <QDateTime>
#include <cstdint>
#include <functional>

// 1 Monday, 2 Tuesday ... 6 Saturday, 7 Sunday; 1 for a date that is not valid.
int32_t WeekdayMondayFirst(const QDate& date);

// 0 when the current local time (Clock::Now) lies inside the daily on window, 1 outside.
// The window starts at startHour:startMinute and ends, exclusive, at endHour:endMinute; an end
// before the start runs through midnight, and a start equal to the end is on all day.
uint8_t IsOutsideOnWindow(int32_t startHour, int32_t endHour, int32_t startMinute,
                          int32_t endMinute);
// The same for the time of day `time`.
uint8_t IsOutsideOnWindowAt(const QTime& time, int32_t startHour, int32_t endHour,
                            int32_t startMinute, int32_t endMinute);

// When the schedule's decision became `decides(now)`, as far as it can be told: the decision
// was something else at `checked` (the last look, earlier than `now`), and the schedule
// decides by the minute, so it changed at a minute's start after `checked`: the earliest one
// from which every minute up to now decides the same.  `now` when no minute began since
// `checked` (the settings changed, or the clock went back).  At most a week back is looked at.
QDateTime ScheduleEdgeTime(const QDateTime& checked, const QDateTime& now,
                           const std::function<uint8_t(const QDateTime&)>& decides);
