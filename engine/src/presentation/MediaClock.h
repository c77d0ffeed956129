#pragma once

// The clock presentation runs on: display refreshes, animation times and commit deadlines
// are seconds of it. It is the system's monotonic clock unless a test puts a manual one in
// its place.

#include <DKFoundation/Clock.h>

#include <memory>

namespace QX::Presentation {

double media_time();
std::shared_ptr<dk::Clock> media_clock();
// None puts the system clock back.
void set_media_clock(std::shared_ptr<dk::Clock> clock);

double seconds_of(dk::Clock::TimePoint time);

} // namespace QX::Presentation
