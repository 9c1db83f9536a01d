#include "notation/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Inter-onset intervals within a track, as parts of a quarter note, that mark
// real triplets and real 32nd runs: an eighth triplet (1/3), a sixteenth
// triplet (1/6) and a 32nd (1/8), each with the tolerance of a played note.
struct IntervalClass {
  double quarters;
  double tolerance;
};
constexpr IntervalClass EIGHTH_TRIPLET = {1.0 / 3, 0.04};
constexpr IntervalClass SIXTEENTH_TRIPLET = {1.0 / 6, 0.025};
constexpr IntervalClass THIRTY_SECOND = {1.0 / 8, 0.025};

// Off-beat onsets between these places of the quarter are looked at for swing;
// their median between SWING_LOW and SWING_HIGH, with most of them close to
// it, reads as swung eighths.
constexpr double MIDDLE_LOW = 0.45;
constexpr double MIDDLE_HIGH = 0.72;
constexpr double SWING_LOW = 0.54;
constexpr double SWING_HIGH = 0.65;
constexpr double SWING_SPREAD = 0.04;
constexpr int SWING_LEAST = 8;
constexpr int REAL_RUN_LEAST = 4;

struct GridStatistics {
  int onsets = 0;
  int intervals = 0;
  int triplet_intervals = 0;
  int thirty_second_intervals = 0;
  std::vector<double> middles;  // places of the off-beat onsets in their quarter
};
GridStatistics statistics;

bool within(double value, const IntervalClass& c) { return std::fabs(value - c.quarters) <= c.tolerance; }

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The swing of the collected notes (the place of the off-beat eighth in its
// quarter), 0 for none.
double swing_found() {
  const std::vector<double>& middles = statistics.middles;
  if (int(middles.size()) < SWING_LEAST || middles.size() * 10 < size_t(statistics.onsets)) return 0;
  const double median = median_of(middles);
  if (median < SWING_LOW || median > SWING_HIGH) return 0;
  const auto close = std::count_if(middles.begin(), middles.end(),
                                   [median](double m) { return std::fabs(m - median) <= SWING_SPREAD; });
  return size_t(close) * 10 >= middles.size() * 6 ? median : 0;
}

bool real_triplets() {
  return statistics.triplet_intervals >= REAL_RUN_LEAST && statistics.triplet_intervals * 20 >= statistics.intervals;
}

bool real_thirty_seconds() { return statistics.thirty_second_intervals >= REAL_RUN_LEAST; }

// The quarter-note place of a tick after unswinging with the off-beat eighth
// played at `swing`.
int32_t unswung(int32_t tick, double swing) {
  const int32_t quarter = MIDI_GetDiv(4);
  if (quarter <= 0) return tick;
  const int64_t beat = int64_t(std::floor(double(tick) / quarter)) * quarter;
  const double place = double(tick - beat) / quarter;
  const double straight = place < swing ? place * 0.5 / swing : 0.5 + (place - swing) * 0.5 / (1 - swing);
  return int32_t(beat + std::lround(straight * quarter));
}

}  // namespace

void collect_note_grid(const Track* track) {
  const int32_t quarter = MIDI_GetDiv(4);
  if (quarter <= 0) return;
  int64_t previous = INT64_MIN;
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (note->Channel == gSystem->DrumsCh || note->Length <= 0 || note->Time == previous) continue;
    ++statistics.onsets;
    const double place = double(((note->Time % quarter) + quarter) % quarter) / quarter;
    if (place > MIDDLE_LOW && place < MIDDLE_HIGH) statistics.middles.push_back(place);
    if (previous != INT64_MIN && note->Time > previous) {
      const double interval = double(note->Time - previous) / quarter;
      ++statistics.intervals;
      if (within(interval, EIGHTH_TRIPLET) || within(interval, SIXTEENTH_TRIPLET)) ++statistics.triplet_intervals;
      if (within(interval, THIRTY_SECOND)) ++statistics.thirty_second_intervals;
    }
    previous = note->Time;
  }
}

void choose_note_grid() {
  Song* song = gSystem->Song;
  if (song->MinimumGiven != 0 || statistics.onsets == 0) return;
  const double swing = swing_found();
  if (swing > 0) {
    song->Minimum = 16;
    song->Swing = int16_t(std::lround(swing * 1000));
  } else if (real_thirty_seconds()) {
    song->Minimum = real_triplets() ? 96 : 32;
  } else {
    song->Minimum = real_triplets() ? 48 : 16;
  }
  song->MinimumChosen = 1;
}

void unswing_track(Track* track) {
  const int16_t swing = gSystem->Song->Swing;
  if (swing <= 0 || swing >= 1000) return;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    const int32_t start = unswung(note->Time, swing / 1000.0);
    const int64_t end = unswung(int32_t(std::min<int64_t>(int64_t(note->Time) + note->Length, INT32_MAX)), swing / 1000.0);
    note->Time = start;
    if (note->Length > 0) note->Length = int32_t(std::max<int64_t>(end - start, 1));
  }
}

void describe_note_grid(char* text, size_t capacity) {
  if (capacity == 0) return;
  text[0] = '\0';
  const Song* song = gSystem->Song;
  if (song->MinimumChosen == 0) return;
  if (song->Swing > 0)
    std::snprintf(text, capacity, "shortest %d, swing %.2f", song->Minimum, song->Swing / 1000.0);
  else
    std::snprintf(text, capacity, "shortest %d, %s", song->Minimum, song->Minimum % 3 == 0 ? "straight and triplet" : "straight");
}

void reset_note_grid() { statistics = GridStatistics{}; }
