#include "output/musicxml_notes.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "notation/flags.h"

namespace {

// Where an event of the system is: staff, measure of the system, event.
struct Place {
  size_t staff;
  size_t measure;
  size_t event;
};

// The notes the events were copied from, in the same places, with their list
// indices (for links that reach before the list's start).
struct Source {
  const Note* note;
  int32_t index;
};

const Note* note_at(const Note* note, int32_t k) {
  for (; note != nullptr && k > 0; --k) note = note->Next;
  for (; note != nullptr && k < 0; ++k) note = note->Prev;
  return note;
}

bool same_chord(const Event& before, const Event& event) {
  const Note& a = before.note;
  const Note& b = event.note;
  return before.voice == event.voice && !is_rest(a) && !is_rest(b) && a.Time == b.Time && a.Length == b.Length;
}

int8_t stem_sign(int16_t stem) { return stem > 0 ? 1 : stem < 0 ? -1 : 0; }

// Beam marks of one level: joined to the next beamed note, joined from the
// previous one, or a hook.
BeamMark beam_mark(bool to_next, bool from_previous, bool hook_forward, bool hook_backward) {
  if (to_next && from_previous) return BeamMark::Continue;
  if (to_next) return BeamMark::Begin;
  if (from_previous) return BeamMark::End;
  if (hook_forward) return BeamMark::ForwardHook;
  if (hook_backward) return BeamMark::BackwardHook;
  return BeamMark::None;
}

void set_beams(Event* event, const Note* carrier) {
  const uint8_t bits = carrier->Beam;
  if ((bits & BEAM_PRIMARY) == 0) return;
  const Note* previous = carrier->BeamPrev != 0 ? note_at(carrier, carrier->BeamPrev) : nullptr;
  const uint8_t before = previous != nullptr ? previous->Beam : 0;
  event->beams[0] = beam_mark(carrier->BeamNext != 0, previous != nullptr, false, false);
  event->beams[1] = beam_mark((bits & BEAM_SECOND) != 0, (before & BEAM_SECOND) != 0,
                              (bits & BEAM_HOOK2_FORWARD) != 0, (bits & BEAM_HOOK2_BACKWARD) != 0);
  event->beams[2] = beam_mark((bits & BEAM_THIRD) != 0, (before & BEAM_THIRD) != 0,
                              (bits & BEAM_HOOK3_FORWARD) != 0, (bits & BEAM_HOOK3_BACKWARD) != 0);
}

// Stems and beams of the chords of one measure: the stem direction of the
// member that carries the stem, and the beam of the member in the beam group,
// both given to every member (the beams are written on the first).
void mark_chords(StaffMeasure* measure, const std::vector<Source>& sources) {
  std::vector<Event>& events = measure->events;
  for (size_t first = 0; first < events.size();) {
    size_t end = first + 1;
    while (end < events.size() && events[end].chord) ++end;
    int8_t stem = 0;
    const Note* carrier = nullptr;
    for (size_t i = first; i < end; ++i) {
      if (stem == 0) stem = stem_sign(events[i].note.Stem);
      if (carrier == nullptr && events[i].note.Beam != 0) carrier = sources[i].note;
    }
    const Note& head = events[first].note;
    if (is_rest(head) || written_value_of(head.Length, false).head == HEAD_WHOLE) stem = 0;
    for (size_t i = first; i < end; ++i) events[i].stem = stem;
    if (carrier != nullptr) set_beams(&events[first], carrier);
    first = end;
  }
}

}  // namespace

std::vector<const Track*> staff_voices(int16_t staff) {
  std::vector<const Track*> voices;
  for (const Track* track = gSystem->TrackList; track != nullptr; track = track->Next)
    if (track->DanNo == staff) voices.push_back(track);
  std::stable_sort(voices.begin(), voices.end(),
                   [](const Track* a, const Track* b) { return a->DanPosition > b->DanPosition; });
  return voices;
}

namespace {

// The notes of measure m of the tracks on the staff, voice by voice.
StaffMeasure copy_measure(int16_t staff, int32_t m, std::vector<Source>* sources) {
  StaffMeasure measure;
  measure.measure = m;
  int16_t voice = 0;
  for (const Track* track : staff_voices(staff)) {
    ++voice;
    int32_t index = 0;
    for (const Note* note = track->NoteList; note != nullptr; note = note->Next, ++index) {
      if (note->Measure != m) continue;
      if (is_rest(*note) && note->Length <= 0) continue;
      Event event;
      event.note = *note;
      event.note.Next = event.note.Prev = nullptr;
      event.track = track;
      event.voice = voice;
      event.chord = !measure.events.empty() && same_chord(measure.events.back(), event);
      measure.events.push_back(event);
      sources->push_back({note, index});
    }
  }
  mark_chords(&measure, *sources);
  return measure;
}

Connection connection_between(const Event& from, const Event& to, int32_t id) {
  Connection c;
  c.id = id;
  const Note& a = from.note;
  const Note& b = to.note;
  if (a.Pitch == b.Pitch && !is_grace(a) && !is_grace(b)) return c;
  c.join = Join::Slur;
  if ((to.track->TrackFlags & TRACK_GUITAR_OR_BASS) == 0 || a.Pitch == b.Pitch) return c;
  if (b.Flags & FLAG_BEND_BETWEEN) {
    c.technique = Technique::Bend;
    c.bend_semitones = int16_t(b.Pitch - a.Pitch);
  } else if (b.Flags & FLAG_SLIDE) {
    c.technique = Technique::Slide;
  } else {
    c.technique = a.Pitch < b.Pitch ? Technique::HammerOn : Technique::PullOff;
  }
  return c;
}

void connect(Event* from, Event* to, int32_t* next_id) {
  if (is_rest(from->note) || to->stop.id != 0) return;
  Connection c = connection_between(*from, *to, ++*next_id);
  from->starts.push_back(c);
  to->stop = c;
}

// The note of the held measure that `event` continues: a note of the same
// track ending where it starts, of the same pitch when there is one, else of
// the nearest pitch.
Event* held_origin(StaffMeasure* held, const Event& event) {
  Event* best = nullptr;
  for (Event& candidate : held->events) {
    const Note& note = candidate.note;
    if (candidate.track != event.track || is_rest(note)) continue;
    if (note.Time + MIDI_GetNoteLength(&note, 0) != event.note.Time) continue;
    if (best == nullptr ||
        std::abs(note.Pitch - event.note.Pitch) < std::abs(best->note.Pitch - event.note.Pitch))
      best = &candidate;
  }
  return best;
}

}  // namespace

std::vector<std::vector<StaffMeasure>> read_staff_system(const std::vector<int16_t>& staves, int32_t first,
                                                         int32_t count, std::vector<StaffMeasure>* held,
                                                         int32_t* next_id) {
  std::vector<std::vector<StaffMeasure>> system(staves.size());
  std::vector<std::vector<std::vector<Source>>> sources(staves.size());
  std::unordered_map<const Note*, Place> places;
  for (size_t s = 0; s < staves.size(); ++s) {
    for (int32_t k = 0; k < count; ++k) {
      sources[s].emplace_back();
      system[s].push_back(copy_measure(staves[s], first + k, &sources[s].back()));
      for (size_t e = 0; e < sources[s].back().size(); ++e) places[sources[s].back()[e].note] = {s, size_t(k), e};
    }
  }
  for (size_t s = 0; s < staves.size(); ++s) {
    for (size_t k = 0; k < system[s].size(); ++k) {
      for (size_t e = 0; e < system[s][k].events.size(); ++e) {
        Event& event = system[s][k].events[e];
        const Source& source = sources[s][k][e];
        if (source.note->Link == 0) continue;
        const Note* target = source.index + source.note->Link < 0 ? nullptr : note_at(source.note, source.note->Link);
        auto found = target != nullptr ? places.find(target) : places.end();
        if (found != places.end()) {
          const Place& p = found->second;
          connect(&system[p.staff][p.measure].events[p.event], &event, next_id);
        } else if (s < held->size() && (*held)[s].measure == first - 1) {
          if (Event* origin = held_origin(&(*held)[s], event)) connect(origin, &event, next_id);
        }
      }
    }
  }
  return system;
}
