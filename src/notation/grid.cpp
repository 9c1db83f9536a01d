#include "notation/grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Inter-onset intervals within a track, as parts of a quarter note, that mark
// real triplets and real 32nds: an eighth triplet (1/3), a sixteenth triplet
// (1/6) and a 32nd (1/8), each with the tolerance of a played note. Two
// triplet intervals in a row are a triplet group; three 32nds in a row, or
// onsets on odd 32nds (where a dotted sixteenth's 32nd falls), are real 32nds.
struct IntervalClass {
  double quarters;
  double tolerance;
};
constexpr IntervalClass EIGHTH_TRIPLET = {1.0 / 3, 0.04};
constexpr IntervalClass SIXTEENTH_TRIPLET = {1.0 / 6, 0.025};
constexpr IntervalClass THIRTY_SECOND = {1.0 / 8, 0.025};
constexpr int TRIPLET_RUN = 2;
constexpr int THIRTY_SECOND_RUN = 3;
constexpr double ODD_THIRTY_SECOND_TOLERANCE = 0.02;
constexpr int ODD_THIRTY_SECONDS_LEAST = 4;

// Off-beat onsets between these places of the quarter are looked at for swing;
// their median between SWING_LOW and SWING_HIGH, with most of them close to
// it, reads as swung eighths.
constexpr double MIDDLE_LOW = 0.45;
constexpr double MIDDLE_HIGH = 0.72;
constexpr double SWING_LOW = 0.54;
constexpr double SWING_HIGH = 0.65;
constexpr double SWING_SPREAD = 0.04;
constexpr int SWING_LEAST = 8;

enum IntervalKind { OTHER_INTERVAL, EIGHTH_TRIPLET_INTERVAL, SIXTEENTH_TRIPLET_INTERVAL, THIRTY_SECOND_INTERVAL };

struct GridStatistics {
  int onsets = 0;
  bool triplet_group = false;
  bool thirty_second_run = false;
  int odd_thirty_seconds = 0;
  int on_triplets = 0;  // onsets on the places of triplets, which lie near odd 32nds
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

bool real_triplets() { return statistics.triplet_group; }

bool real_thirty_seconds() {
  return statistics.thirty_second_run || (statistics.odd_thirty_seconds >= ODD_THIRTY_SECONDS_LEAST &&
                                          statistics.odd_thirty_seconds > statistics.on_triplets);
}

IntervalKind kind_of(double interval) {
  if (within(interval, EIGHTH_TRIPLET)) return EIGHTH_TRIPLET_INTERVAL;
  if (within(interval, SIXTEENTH_TRIPLET)) return SIXTEENTH_TRIPLET_INTERVAL;
  if (within(interval, THIRTY_SECOND)) return THIRTY_SECOND_INTERVAL;
  return OTHER_INTERVAL;
}

// Within the tolerance of an odd 32nd of the quarter (1/8, 3/8, 5/8, 7/8).
bool on_odd_thirty_second(double place) {
  const double thirty_seconds = place * 8;
  const double nearest = std::floor(thirty_seconds / 2) * 2 + 1;
  return std::fabs(thirty_seconds - nearest) / 8 <= ODD_THIRTY_SECOND_TOLERANCE;
}

// Within the tolerance of an eighth or sixteenth triplet's place that no
// straight note shares (1/6, 1/3, 2/3, 5/6).
bool on_triplet_place(double place) {
  for (double at : {1.0 / 6, 1.0 / 3, 2.0 / 3, 5.0 / 6})
    if (std::fabs(place - at) <= ODD_THIRTY_SECOND_TOLERANCE) return true;
  return false;
}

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
  IntervalKind run_kind = OTHER_INTERVAL;
  int run = 0;
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (note->Channel == gSystem->DrumsCh || note->Length <= 0 || note->Time <= previous) continue;
    ++statistics.onsets;
    const double place = double(((note->Time % quarter) + quarter) % quarter) / quarter;
    if (place > MIDDLE_LOW && place < MIDDLE_HIGH) statistics.middles.push_back(place);
    if (on_odd_thirty_second(place)) ++statistics.odd_thirty_seconds;
    if (on_triplet_place(place)) ++statistics.on_triplets;
    if (previous != INT64_MIN) {
      const IntervalKind kind = kind_of(double(note->Time - previous) / quarter);
      run = kind == run_kind ? run + 1 : 1;
      run_kind = kind;
      if ((kind == EIGHTH_TRIPLET_INTERVAL || kind == SIXTEENTH_TRIPLET_INTERVAL) && run >= TRIPLET_RUN)
        statistics.triplet_group = true;
      if (kind == THIRTY_SECOND_INTERVAL && run >= THIRTY_SECOND_RUN) statistics.thirty_second_run = true;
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
