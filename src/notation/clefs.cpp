#include "notation/clefs.h"

#include <algorithm>
#include <vector>

#include "song/remedies.h"

namespace {

constexpr int8_t OCTAVE_STEPS = 7;
constexpr int MOST_OCTAVES_MARKED = 2;

// How the notes of one staff in one measure sit under either clef.
struct MeasureReach {
  uint32_t notes = 0;
  uint32_t beyond_treble = 0;  // more than four ledger lines under the G clef
  uint32_t beyond_bass = 0;    // the same under the F clef
  uint32_t low_on_treble = 0;  // below the third ledger line under the G clef
  uint32_t high_on_bass = 0;   // above the third ledger line under the F clef
};

struct StaffPlan {
  bool drums = false;    // holds drum notes
  bool pitched = false;  // holds notes that are not drums
  std::vector<MeasureReach> reach;
  std::vector<char> clef;  // by measure; empty: the staff's own clef throughout
};

std::vector<StaffPlan> plans;

bool beyond_reach(int step) { return step < LOWEST_REACHED_STEP || step > HIGHEST_REACHED_STEP; }

// The treble-clef step of a note whose Step was set under the given clef.
int treble_step(const Note* note, char clef) { return note->Step - (clef == CLEF_BASS ? BASS_CLEF_STEPS : 0); }

StaffPlan* plan_of(int16_t dan) {
  if (dan < 0) return nullptr;
  if (size_t(dan) >= plans.size()) plans.resize(size_t(dan) + 1);
  return &plans[size_t(dan)];
}

const StaffPlan* planned_staff(int16_t dan) {
  if (dan < 0 || size_t(dan) >= plans.size() || plans[size_t(dan)].clef.empty()) return nullptr;
  return &plans[size_t(dan)];
}

char own_clef(int16_t dan) {
  const Dan* staff = MIDI_GetDan(dan);
  return staff != nullptr ? staff->Clef : 0;
}

void count_note(MeasureReach* reach, int step) {
  reach->notes += 1;
  if (beyond_reach(step)) reach->beyond_treble += 1;
  if (beyond_reach(step + BASS_CLEF_STEPS)) reach->beyond_bass += 1;
  if (step <= LOW_ON_TREBLE_STEP) reach->low_on_treble += 1;
  if (step + BASS_CLEF_STEPS >= HIGH_ON_BASS_STEP) reach->high_on_bass += 1;
}

// The clef of a measure on a staff of clef `own`: the other clef when it
// leaves fewer notes beyond four ledger lines, or as few while most notes lie
// beyond three ledger lines of the own clef. A measure of rests keeps the
// clef in force.
char measure_clef(const MeasureReach& reach, char own, char in_force) {
  if (reach.notes == 0) return in_force;
  const bool treble = own != CLEF_BASS;
  const uint32_t beyond_own = treble ? reach.beyond_treble : reach.beyond_bass;
  const uint32_t beyond_other = treble ? reach.beyond_bass : reach.beyond_treble;
  const uint32_t far_on_own = treble ? reach.low_on_treble : reach.high_on_bass;
  const char other = treble ? CLEF_BASS : CLEF_TREBLE;
  if (beyond_other < beyond_own || (beyond_other == beyond_own && 2 * far_on_own > reach.notes)) return other;
  return treble ? CLEF_TREBLE : CLEF_BASS;
}

void plan_changes(StaffPlan* plan, char own) {
  plan->clef.assign(plan->reach.size(), own);
  char in_force = own == CLEF_BASS ? CLEF_BASS : CLEF_TREBLE;
  for (size_t m = 0; m < plan->reach.size(); ++m) {
    in_force = measure_clef(plan->reach[m], own, in_force);
    plan->clef[m] = in_force;
  }
}

bool is_rest(const Note* note) { return (note->Flags & FLAG_REST) != 0; }
bool is_drum(const Note* note) { return note->Channel == gSystem->DrumsCh; }

// Written an octave or two nearer the staff when the clef cannot reach it.
void mark_octaves(Note* note, int step) {
  int octaves = 0;
  uint16_t side = 0;
  while (step > HIGHEST_REACHED_STEP && octaves < MOST_OCTAVES_MARKED) {
    step -= OCTAVE_STEPS;
    octaves += 1;
    side = FLAG_OTTAVA_ABOVE;
  }
  while (step < LOWEST_REACHED_STEP && octaves < MOST_OCTAVES_MARKED) {
    step += OCTAVE_STEPS;
    octaves += 1;
    side = FLAG_OTTAVA_BELOW;
  }
  note->Step = int8_t(step);
  note->Flags = uint16_t(note->Flags & ~FLAG_OTTAVA);
  if (octaves > 0) note->Flags = uint16_t(note->Flags | side | (octaves > 1 ? FLAG_OTTAVA_TWO : 0));
}

}  // namespace

void reset_staff_clefs() { plans.clear(); }

void gather_staff_clefs(const Track* track) {
  if (!remedy_on(REMEDY_CLEF_CHANGES) && !remedy_on(REMEDY_PERCUSSION)) return;
  if (track->DanNo < 0 || track->TabStrings != 0 || track->Clef == CLEF_TABLATURE) return;
  StaffPlan* plan = plan_of(track->DanNo);
  const int32_t measures = MIDI_GetMeasureCount();
  if (plan->reach.size() < size_t(measures)) plan->reach.resize(size_t(measures));
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (is_rest(note)) continue;
    if (is_drum(note)) {
      plan->drums = true;
      continue;
    }
    plan->pitched = true;
    if (note->Measure < plan->reach.size()) count_note(&plan->reach[note->Measure], treble_step(note, track->Clef));
  }
}

void plan_staff_clefs() {
  for (size_t d = 0; d < plans.size(); ++d) {
    StaffPlan& plan = plans[d];
    const char own = own_clef(int16_t(d));
    plan.clef.clear();
    if (own == CLEF_TABLATURE) continue;
    if (remedy_on(REMEDY_PERCUSSION) && plan.drums && !plan.pitched)
      plan.clef.assign(std::max<size_t>(plan.reach.size(), 1), CLEF_PERCUSSION);
    else if (remedy_on(REMEDY_CLEF_CHANGES) && plan.pitched)
      plan_changes(&plan, own);
  }
}

char staff_clef(int16_t dan, int32_t measure) {
  const StaffPlan* plan = planned_staff(dan);
  if (plan == nullptr) return own_clef(dan);
  if (measure < 0) measure = 0;
  return plan->clef[std::min(size_t(measure), plan->clef.size() - 1)];
}

char clef_change_at(int16_t dan, int32_t measure) {
  const StaffPlan* plan = planned_staff(dan);
  if (plan == nullptr || measure <= 0 || size_t(measure) >= plan->clef.size()) return 0;
  const char clef = plan->clef[size_t(measure)];
  return clef != plan->clef[size_t(measure) - 1] ? clef : 0;
}

bool any_clef_change_at(int32_t measure) {
  for (size_t d = 0; d < plans.size(); ++d)
    if (clef_change_at(int16_t(d), measure) != 0) return true;
  return false;
}

void write_staff_clefs(Track* track, int32_t measure) {
  if (track->DanNo < 0 || planned_staff(track->DanNo) == nullptr) return;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next) {
    if (is_rest(note) || note->Measure != measure) continue;
    const char clef = staff_clef(track->DanNo, note->Measure);
    const int step = treble_step(note, track->Clef);
    if (clef == CLEF_PERCUSSION) {
      if (is_drum(note)) note->Step = int8_t(step + BASS_CLEF_STEPS);
    } else if (!is_drum(note)) {
      mark_octaves(note, step + (clef == CLEF_BASS ? BASS_CLEF_STEPS : 0));
    }
  }
}

int unmarked_step(const Note& note) {
  const int octaves = (note.Flags & FLAG_OTTAVA_TWO) ? 2 : 1;
  if (note.Flags & FLAG_OTTAVA_ABOVE) return note.Step + octaves * OCTAVE_STEPS;
  if (note.Flags & FLAG_OTTAVA_BELOW) return note.Step - octaves * OCTAVE_STEPS;
  return note.Step;
}
