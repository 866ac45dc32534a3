// The time-of-day wait: the intro's only clock.
#include "intro/intro.h"

#include "dos/dos.h"

namespace {
constexpr int32_t kHundredthsPerDay = 8640000;
}

int32_t HundredthsOfDay(const TimeOfDay& t) {
    return static_cast<int32_t>(t.hours) * 360000 + static_cast<int32_t>(t.minutes) * 6000 +
           static_cast<int32_t>(t.seconds) * 100 + t.hundredths;
}

void WaitHundredths(uint16_t n) {
    // The time passed is summed from reading to reading, so a wait across
    // midnight, where the time of day starts again at 0, lasts n hundredths
    // like any other.  A reading earlier than the one before counts as a
    // step over midnight.
    TimeOfDay t;
    GetTimeOfDay(t);
    int32_t before = HundredthsOfDay(t);
    int32_t passed = 0;
    do {
        GetTimeOfDay(t);
        int32_t now = HundredthsOfDay(t);
        int32_t step = now - before;
        if (step < 0) step += kHundredthsPerDay;
        passed += step;
        before = now;
    } while (passed <= static_cast<int32_t>(n));
}
