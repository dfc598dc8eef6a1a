// ZorvTimer: host wall-clock time between Start() and Stop().
#include "zorvDefs.h"

// Subtracts two stored clock readings to give seconds, 0 after a reset.
ZorvTimer::ZorvTimer() { Reset(); }

void ZorvTimer::Start() { gettimeofday(&_start, nullptr); }
void ZorvTimer::Stop() { gettimeofday(&_stop, nullptr); }

void ZorvTimer::Reset() {
    _start.tv_sec = _stop.tv_sec = 0;
    _start.tv_usec = _stop.tv_usec = 0;
}

double ZorvTimer::GetElapsedTime() {
    const long long sec = static_cast<long long>(_stop.tv_sec) - static_cast<long long>(_start.tv_sec);
    const long long usec = static_cast<long long>(_stop.tv_usec) - static_cast<long long>(_start.tv_usec);
    // usec may be negative: 1.9 s to 3.1 s gives sec 2 and usec -800000, hence 1.2.
    return static_cast<double>(sec) + static_cast<double>(usec) / 1000000;
}
