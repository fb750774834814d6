// The countdown tooltip: days left until Christmas, refreshed by the window's timer.
#include <string>

#include "app/main.h"
#include "app/OwnPicture.h"

namespace {

TLocalClock& ClockOverride() {
    static TLocalClock clock;
    return clock;
}

// Days since 1 March of year 0 in the proleptic Gregorian calendar: any fixed origin does.
std::int64_t DayNumber(std::int64_t year, int month, int day) {
    if (month <= 2)
        --year;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const int mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

constexpr std::int64_t kMsPerDay = 24LL * 60 * 60 * 1000;
// The count runs to the end of Christmas Day, 26 December 00:00: it shows 0 all that day.
constexpr int kDecember = 12;
constexpr int kDayAfterChristmas = 26;

// The local date and time, or the test's clock when one is set.
SYSTEMTIME LocalNow() {
    if (ClockOverride())
        return ClockOverride()();
    SYSTEMTIME now;
    GetLocalTime(&now);
    return now;
}

// Whole days from now until 26 December 00:00 of now's year, truncated toward zero.
std::int64_t DaysTillChristmas(const SYSTEMTIME& now) {
    // In whole milliseconds, so that truncating the day fraction is exact.
    const std::int64_t nowMs = DayNumber(now.wYear, now.wMonth, now.wDay) * kMsPerDay +
                               ((now.wHour * 60LL + now.wMinute) * 60 + now.wSecond) * 1000 +
                               now.wMilliseconds;
    const std::int64_t targetMs = DayNumber(now.wYear, kDecember, kDayAfterChristmas) * kMsPerDay;
    return (targetMs - nowMs) / kMsPerDay; // C++ division truncates toward zero
}

} // namespace

void SetLocalClock(TLocalClock clock) {
    ClockOverride() = std::move(clock);
}

void TfrmMain::TimerTimer(vcl::TObject*) {
    std::string unit = " days";
    const std::int64_t days = DaysTillChristmas(LocalNow());
    if (days == 1)
        unit = " day";
    Gif1->SetHint(std::to_string(days) + unit + "\r" + "till Christmas");
    if (days == 0)
        Gif1->SetHint("Merry Christmas!!!");
    if (days < 0)
        Gif1->SetShowHint(false);
    for (int i = 2; i <= SkinCount; ++i)
        Animator(i)->SetHint(Gif1->Hint());
    for (int i = 2; i <= SkinCount; ++i)
        Animator(i)->SetShowHint(Gif1->ShowHint());
    if (ownPicture_) {
        ownPicture_->Animator().SetHint(Gif1->Hint());
        ownPicture_->Animator().SetShowHint(Gif1->ShowHint());
    }
}
