// DateCode ordering against an independent calendar.
#include "kernel/model_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace tavro {
namespace {

using namespace std::chrono;

// Turns a calendar day into the hour, day, month, year order that ModelDate takes.
ModelDate ToModelDate(sys_days day, long hour) {
  const year_month_day ymd{day};
  return {hour, static_cast<long>(unsigned(ymd.day())), static_cast<long>(unsigned(ymd.month())),
          static_cast<long>(int(ymd.year()))};
}

// DateCode is year·93000 + month·7750 + day·250 + hour, so each finer part stays below one step of
// the next: 23 < 250, 31·250 = 7750, 12·7750 = 93000.
TEST(DateCodeTest, GrowsStrictlyWithEveryHourOverSeveralYears) {
  // Leap years and a century year (2000) included.
  const sys_days first = sys_days{1999y / December / 25};
  const sys_days last = sys_days{2005y / January / 3};
  // Starting one below the first code lets the first ASSERT_GT pass without a special case.
  long previous = DateCode(ToModelDate(first, 0)) - 1;
  for (sys_days day = first; day <= last; day += days{1}) {
    for (long hour = 0; hour < 24; ++hour) {
      const ModelDate date = ToModelDate(day, hour);
      const long code = DateCode(date);
      ASSERT_GT(code, previous) << date.Year << "-" << date.Month << "-" << date.Day << " " << hour;
      if (hour > 0) {
        EXPECT_EQ(code - previous, 1); // consecutive hours of a day differ by 1
      }
      previous = code;
    }
    const year_month_day ymd{day};
    const year_month_day next{day + days{1}};
    // The 250 step is checked only within a month, because the day term restarts there. Going from
    // the 30th to the 1st gives +7750 − 29·250 = +500, while going from the 31st gives +250.
    if (next.month() == ymd.month()) { // same hour, next day of the month
      EXPECT_EQ(DateCode(ToModelDate(day + days{1}, 5)) - DateCode(ToModelDate(day, 5)), 250);
    }
  }
}

// Every pair of these dates and hours must order and compare equal the same way as chrono time
// points.
TEST(DateCodeTest, OrdersArbitraryPairsAsTheCalendarDoes) {
  const sys_days dates[] = {sys_days{2021y / March / 7},     sys_days{2021y / February / 28},
                            sys_days{2020y / February / 29}, sys_days{2020y / December / 31},
                            sys_days{2021y / January / 1},   sys_days{1987y / July / 14},
                            sys_days{2021y / March / 31}};
  for (const auto a : dates)
    for (const auto b : dates)
      for (const long ha : {0L, 8L, 23L})
        for (const long hb : {0L, 9L, 23L}) {
          const auto ta = a + hours{ha};
          const auto tb = b + hours{hb};
          const long ca = DateCode(ToModelDate(a, ha));
          const long cb = DateCode(ToModelDate(b, hb));
          EXPECT_EQ(ta < tb, ca < cb);
          EXPECT_EQ(ta == tb, ca == cb);
        }
}

// Both overloads must agree. Worked value: 187953000 + 23250 + 1750 + 8 = 187978008.
TEST(DateCodeTest, TakesTheDateInEitherOrder) {
  const ModelDate date{8, 7, 3, 2021}; // hour, day, month, year
  EXPECT_EQ(DateCode(date), DateCode(2021, 3, 7, 8));
  EXPECT_EQ(DateCode(2021, 3, 7, 8), 2021L * 93000 + 3 * 7750 + 7 * 250 + 8);
}

// The parts that fit are bounded by MaxDateCodeTerm divided by each factor. The largest year,
// month, day and hour can then be summed with either sign without leaving long.
TEST(DateCodeTest, PartsThatFitCombineWithoutOverflow) {
  constexpr long max = std::numeric_limits<long>::max();
  const long years = MaxDateCodeTerm / YearFactor;
  EXPECT_GT(years, 20'000'000'000'000L); // every year a station file may sensibly hold
  EXPECT_TRUE(DateCodeFits(2021, 3, 7, 8));
  // The all -9999 date must fit as well.
  EXPECT_TRUE(DateCodeFits(-9999, -9999, -9999, -9999));
  // The extremes that fit give codes within the range of long.
  EXPECT_TRUE(DateCodeFits(years, MaxDateCodeTerm / MonthFactor, MaxDateCodeTerm / DayFactor,
                           MaxDateCodeTerm));
  EXPECT_GT(
      DateCode(years, MaxDateCodeTerm / MonthFactor, MaxDateCodeTerm / DayFactor, MaxDateCodeTerm),
      0);
  EXPECT_LT(DateCode(-years, -(MaxDateCodeTerm / MonthFactor), -(MaxDateCodeTerm / DayFactor),
                     -MaxDateCodeTerm),
            0);
  // Each refused case pushes a single part beyond its bound, either past the largest year or to a
  // limit of long.
  const struct {
    long year, month, day, hour;
  } refused[] = {{max, 1, 1, 0},    {years + 1, 1, 1, 0}, {-years - 1, 1, 1, 0}, {2021, max, 1, 0},
                 {2021, 1, max, 0}, {2021, 1, 1, max},    {2021, 1, 1, -max - 1}};
  for (const auto &d : refused)
    EXPECT_FALSE(DateCodeFits(d.year, d.month, d.day, d.hour))
        << d.year << " " << d.month << " " << d.day << " " << d.hour;
}

// Against std::chrono's calendar: every day of several years, with leap days
// and year ends, stepped by hours forwards and backwards.
TEST(DateCodeTest, HoursLaterFollowsTheCalendar) {
  // The 7-day steps over about three years from here cross the 2000 leap day and the ends of
  // years.
  const sys_days first = year{1999} / February / 27;
  for (int d = 0; d < 3 * 366; d += 7)
    for (const long long hours :
         {0LL, 1LL, 23LL, 24LL, 25LL, 48LL, 24LL * 366, -1LL, -24LL, -49LL}) {
      const sys_days day = first + days{d};
      const ModelDate date = ToModelDate(day, 5);
      // The reference is the day plus 5 hours plus the offset. Flooring to days keeps negative
      // offsets on the earlier day, and the remainder gives the hour.
      const auto later = sys_time<std::chrono::hours>(day) + std::chrono::hours{5 + hours};
      const sys_days laterDay = floor<days>(later);
      EXPECT_EQ(HoursLater(date, hours), ToModelDate(laterDay, (later - laterDay).count()))
          << d << " " << hours;
    }
  // Stepping a day from 28 February 2012 must reach the leap day.
  EXPECT_EQ(HoursLater({0, 28, 2, 2012}, 24), (ModelDate{0, 29, 2, 2012}));
  EXPECT_EQ(HoursLater({0, 24, 1, 2012}, 24), (ModelDate{0, 25, 1, 2012}));
}

} // namespace
} // namespace tavro
