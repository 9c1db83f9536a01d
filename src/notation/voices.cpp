#include "notation/voices.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

bool sounds(const Note* note) { return note->Length > 0; }

// The notes to move. A note is held when it sounds at least an eighth past
// the next onset, or past the shortest note struck with it: less is a legato
// overlap, cut as before. The second voice takes a held note only when it is
// free then (or the note joins the chord that the second voice starts at
// that tick), so that it never overlaps itself.
std::vector<bool> held_notes(const std::vector<Note*>& notes) {
  const int64_t margin = MIDI_GetDiv(8);
  const std::vector<bool> linked = linked_notes(notes);
  std::vector<bool> held(notes.size(), false);
  int64_t voice_free_at = INT64_MIN;
  int64_t voice_chord_time = INT64_MIN;
  size_t group = 0;
  while (group < notes.size()) {
    // The notes struck together at one tick, and the next onset after them.
    size_t group_end = group;
    int64_t shortest = INT64_MAX;
    for (; group_end < notes.size() && notes[group_end]->Time == notes[group]->Time; ++group_end)
      if (sounds(notes[group_end])) shortest = std::min<int64_t>(shortest, notes[group_end]->Length);
    size_t next = group_end;
    while (next < notes.size() && !sounds(notes[next])) ++next;
    const int64_t next_onset = next < notes.size() ? notes[next]->Time : INT64_MAX;
    const int64_t time = notes[group]->Time;
    for (size_t k = group; k < group_end; ++k) {
      const Note* note = notes[k];
      if (!sounds(note) || linked[k]) continue;
      const bool outlasts = note_end(note) - next_onset >= margin || note->Length - shortest >= margin;
      const bool voice_free = voice_free_at <= time || voice_chord_time == time;
      if (!outlasts || !voice_free) continue;
      held[k] = true;
      voice_chord_time = time;
      voice_free_at = std::max(voice_free_at, note_end(note));
    }
    group = group_end;
  }
  return held;
}

// Rewrites the Links of the notes that stay so that they reach the same notes
// once the held ones have left the list (no link reaches a held note).
void relink_kept(const std::vector<Note*>& notes, const std::vector<bool>& held) {
  std::vector<int32_t> kept_index(notes.size(), 0);
  int32_t kept = 0;
  for (size_t k = 0; k < notes.size(); ++k) kept_index[k] = held[k] ? -1 : kept++;
  for (size_t k = 0; k < notes.size(); ++k) {
    if (held[k] || notes[k]->Link == 0) continue;
    const int64_t target = int64_t(k) + notes[k]->Link;
    if (target < 0 || target >= int64_t(notes.size())) continue;
    notes[k]->Link = int16_t(kept_index[size_t(target)] - kept_index[k]);
  }
}

// Unlinks the held notes from the track's list and appends them to the copy's.
void move_held(Track* track, Track* copy, const std::vector<Note*>& notes, const std::vector<bool>& held) {
  Note* tail = nullptr;
  for (size_t k = 0; k < notes.size(); ++k)
    if (held[k]) move_note_to(track, copy, notes[k], &tail);
}

}  // namespace

bool can_have_second_voice(const Track* track) {
  if (track->DanNo < 0 || track->DanPosition != 0 || track->TabStrings != 0) return false;
  if ((track->TrackFlags & TRACK_SECOND_VOICE) != 0) return false;
  // Nor a track whose tablature staff shows the same notes of the work file.
  for (const Track* other = gSystem->TrackList; other != nullptr; other = other->Next) {
    if (other == track) continue;
    if (other->DanNo == track->DanNo) return false;
    if (other->TabStrings != 0 && other->NoteOffset == track->NoteOffset) return false;
  }
  for (const Note* note = track->NoteList; note != nullptr; note = note->Next)
    if (note->Channel == gSystem->DrumsCh) return false;
  return true;
}

int32_t split_second_voice(Track* track) {
  if (!can_have_second_voice(track) || !notes_in_time_order(track)) return 0;
  std::vector<Note*> notes = notes_of(track);
  const std::vector<bool> held = held_notes(notes);
  if (std::find(held.begin(), held.end(), true) == held.end()) return 0;

  relink_kept(notes, held);
  Track* copy = MIDI_AddTrack(1);
  *copy = *track;
  copy->Next = nullptr;
  copy->DanPosition = -1;
  copy->TrackFlags = uint8_t(copy->TrackFlags | TRACK_SECOND_VOICE);
  copy->NoteCount = 0;
  copy->NoteList = nullptr;
  track->DanPosition = 1;
  move_held(track, copy, notes, held);
  copy->NoteOffset = track->NoteOffset + NOTE_RECORD_SIZE * track->NoteCount;
  return copy->NoteCount;
}
