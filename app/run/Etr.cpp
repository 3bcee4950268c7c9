// The rate is counted from the start to the last poll; the remaining time is what the whole
// task takes at that rate less the time gone by up to now.
#include "app/run/Etr.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/DateTimeFormat.h"
#include "foundation/strings/SafeFormat.h"

namespace app {
namespace {
constexpr int64_t kSecond = 1000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
}  // namespace

int64_t TEtr::SteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TEtr::TEtr(TClock clock) : fClock(std::move(clock)) {}

void TEtr::SetMin(int32_t value) {
  if (!fStarted) fMin = value;
}

void TEtr::SetMax(int32_t value) {
  if (!fStarted) fMax = value;
}

void TEtr::Start() {
  if (fStarted || !OnPoll) return;
  fPosition = fMin;
  fStartTime = fClock();
  fLastPollTime = fStartTime;
  fStarted = true;
  if (OnTimers) OnTimers(true);
  if (OnDisplay) OnDisplay();
}

void TEtr::Stop() {
  if (!fStarted) return;
  fStarted = false;
  fStopTime = fClock();
  if (OnTimers) OnTimers(false);
  if (OnDisplay) OnDisplay();
}

void TEtr::SetPosition(int32_t value) {
  const int32_t oldPosition = fPosition;
  const int64_t oldPoll = fLastPollTime;
  fPosition = value;
  fLastPollTime = fClock();
  const double divisor = double(fLastPollTime - oldPoll) * RatePerSecond / 1000.0;
  fInstantRate = divisor == 0 ? 0 : double(int64_t(value) - oldPosition) / divisor;
}

void TEtr::PollTick() {
  if (!fStarted || !OnPoll || fClock() - fStartTime < NoEtrDelay) return;
  const bool hadEstimate = fPosition != fMin;
  int32_t position = fPosition;
  OnPoll(position);
  SetPosition(position);
  // The first estimate is shown as soon as there is one, not a display period later.
  if (!hadEstimate && fPosition != fMin && OnDisplay) OnDisplay();
}

void TEtr::DisplayTick() {
  // A display that would find nothing counted yet asks for the position first: the poll that
  // was due may have come a little early (and found the delay not over) or not yet.
  if (fStarted && fPosition == fMin) {
    PollTick();
    if (fPosition != fMin) return;  // the poll showed it
  }
  if (OnDisplay) OnDisplay();
}

double TEtr::Percentage() const {
  if (fMax == fMin) return 0;
  return double(int64_t(fPosition) - fMin) * 100.0 / double(int64_t(fMax) - fMin);
}

double TEtr::Rate() const {
  const double divisor = double(fLastPollTime - fStartTime) * RatePerSecond / 1000.0;
  return divisor == 0 ? 0 : double(int64_t(fPosition) - fMin) / divisor;
}

int64_t TEtr::EstimatedTimeRemaining() const {
  const int64_t now = fClock();
  if (now - fStartTime < NoEtrDelay || fPosition == fMin) return -1;
  const double total =
      double(fLastPollTime - fStartTime) * double(int64_t(fMax) - fMin) / double(int64_t(fPosition) - fMin);
  double remaining = total - double(now - fStartTime);
  if (MaximumTimeEstimation > 0 && double(MaximumTimeEstimation) < remaining) remaining = double(MaximumTimeEstimation);
  return std::max<int64_t>(0, std::llround(remaining));
}

int64_t TEtr::CompletionTime() const { return fStarted ? -1 : fStopTime - fStartTime; }

int64_t TEtr::ElapsedTime() const { return fStarted ? fClock() - fStartTime : CompletionTime(); }

std::string CoarseRemainingText(int64_t r, const TEtrUnits& units) {
  using foundation::SafeFormat;
  if (r < 0) return {};
  if (r > 2 * kHour) return SafeFormat("%d %s", r / kHour, units.Hours);
  if (r > kHour) return "1 " + units.Hour;
  if (r > 66 * kSecond) return SafeFormat("%d %s", r / kMinute + 1, units.Minutes);
  if (r <= 5 * kSecond) return "5 " + units.Seconds;
  return SafeFormat("%d %s", r / kSecond / 5 * 5, units.Seconds);
}

std::string TEtr::CoarseETRAsString() const { return CoarseRemainingText(EstimatedTimeRemaining(), Units); }

std::string TEtr::FineETRAsString(std::string_view format) const {
  const int64_t r = EstimatedTimeRemaining();
  if (r < 0) return {};
  // A date-time of day 0 (1899-12-30) plus the remaining time.
  engine::TDateTimeParts parts{1899, 12, 30 + int(r / (24 * kHour)), int(r / kHour % 24), int(r / kMinute % 60),
                               int(r / kSecond % 60), int(r % kSecond)};
  if (parts.Day > 31) parts = {1899, 12, 31, 23, 59, 59, 999};
  return engine::FormatDateTime(format, parts);
}

}  // namespace app
