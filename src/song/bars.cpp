#include "song/bars.h"

namespace {

constexpr int16_t MEASURE_LEAD = 40;
constexpr int16_t MEASURE_TRAIL = 20;

// The time signature in force at a tick: the last one starting at or before
// it, or the first one when all start later.
Rhythm* rhythm_at_time(int32_t time) {
  Rhythm* found = MIDI_RhythmStartedBy(time);
  return found != nullptr ? found : gSystem->Song->RhythmList;
}

// The time signature in force in a measure, found by its first bar.
Rhythm* rhythm_at_measure(MeasureIndex measure) {
  Rhythm* found = MIDI_RhythmStartedByBar(measure);
  return found != nullptr ? found : gSystem->Song->RhythmList;
}

// The key signature in force at a tick, the first one when all start later.
Key* key_at_time(int32_t time) {
  Key* found = MIDI_KeyStartedBy(time);
  return found != nullptr ? found : gSystem->Song->KeyList;
}

// First width estimate of a measure: lead, the beats at their note value's
// share of a quarter's width, and the space behind. The beat width is taken as
// QuarterWidth x 4 / Denominator, which also serves half and whole beats.
int32_t estimated_width(const Rhythm* rhythm) {
  int16_t beat_width = 0;
  if (rhythm != nullptr && rhythm->Denominator > 0)
    beat_width = int16_t(int16_t(gSystem->QuarterWidth * 4) / rhythm->Denominator);
  int16_t beats = rhythm == nullptr ? 0 : rhythm->Numerator;
  return int16_t(MEASURE_LEAD + int16_t(beats * beat_width) + MEASURE_TRAIL);
}

}  // namespace

void time2measure(int32_t time, MeasureIndex* measure, uint8_t* beat, uint8_t* tick96) {
  *measure = 0;
  *beat = 0;
  *tick96 = 0;
  Rhythm* r = rhythm_at_time(time);
  if (r == nullptr || r->MeasureTicks <= 0 || r->BeatTicks <= 0) return;
  int32_t d = int32_t(int64_t(time) - r->Time);
  *measure = MeasureIndex(r->StartMeasure + d / r->MeasureTicks);
  int32_t rest = d % r->MeasureTicks;
  *beat = uint8_t(rest / r->BeatTicks);
  int16_t unit = MIDI_GetDiv(96);
  if (unit == 0) return;
  int16_t within_beat = int16_t(rest - int16_t(*beat * r->BeatTicks));
  *tick96 = uint8_t(int16_t(within_beat / unit));
}

void measure2time(int32_t* time, MeasureIndex measure, uint8_t beat, uint8_t tick96) {
  Rhythm* r = rhythm_at_measure(measure);
  if (r == nullptr) {
    *time = 0;
    return;
  }
  int64_t bars = int32_t(measure) - int32_t(r->StartMeasure);
  int16_t fraction = int16_t(tick96 * MIDI_GetDiv(96));
  // The sum wraps at 32 bits like every tick value.
  *time = int32_t(r->Time + bars * r->MeasureTicks + int64_t(beat) * r->BeatTicks + fraction);
}

int32_t measure_start(MeasureIndex m) {
  int32_t time = 0;
  measure2time(&time, m, 0, 0);
  return time;
}

void set_measure(int32_t end) {
  MeasureIndex count = 0;
  uint8_t beat = 0;
  uint8_t tick96 = 0;
  time2measure(end, &count, &beat, &tick96);
  if (beat != 0 || tick96 != 0) count = MeasureIndex(count + 1);
  MIDI_SetMeasureCount(count);

  MeasureIndex i = 0;
  for (Measure* m = gSystem->Song->MeasureList; m != nullptr && i < MIDI_GetMeasureCount(); m = m->Next, ++i) {
    m->Rhythm = rhythm_at_measure(i);
    m->Time = measure_start(i);
    m->Key = key_at_time(m->Time);
    m->Lead = MEASURE_LEAD;
    m->Width = estimated_width(m->Rhythm);
  }
}

int32_t signature_beat_ticks(int32_t numerator, int32_t denominator, int32_t value_ticks) {
  if (denominator <= 2) return MIDI_GetDiv(4);
  if (denominator == 8) return value_ticks * (numerator >= 3 ? 3 : numerator);
  return value_ticks;
}

void MIDI_rmemcpy(void* destination, const void* source, int16_t size, int16_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  for (int32_t k = int32_t(count) - 1; k >= 0; --k) {
    int32_t base = k * size;
    for (int32_t b = 0; b < size; ++b) to[base + b] = from[base + b];
  }
}
