#include "song/store.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <iterator>
#include <vector>

#include "run/exit.h"
#include "song/listindex.h"
#include "util/qalloc.h"
#include "util/workcount.h"

System* gSystem = nullptr;

namespace {

// The image area hidden by MIDI_DrawingStatus(0).
ImageHandle* saved_page_image = nullptr;

Song* song() { return gSystem->Song; }

// Walks a singly linked list: index 0 or less gives the first record, an index
// at or past the end gives null.
template <typename T>
T* nth(T* head, int32_t n) {
  T* record = head;
  for (int32_t i = 0; i < n && record != nullptr; ++i) {
    ++work_count.steps;
    record = record->Next;
  }
  return record;
}

// The track and measure lists only ever grow at their end; the key and time
// signature lists change through store_sorted below, which forgets their
// index on any change but a record joining the end.
ListIndex<RecordStep<Track>> track_index;
ListIndex<RecordStep<Measure>> measure_index;

// A key or time signature with the largest start (Time, and for time
// signatures also StartMeasure) among it and those before it. Finding the
// signature in force walks a list up to the first record that starts beyond
// the value asked for; the running maximum first lies beyond that value at
// the same record and never decreases, so a binary search finds it.
struct KeyStep {
  Key* record;
  int32_t latest_time;

  static KeyStep after(const KeyStep* before, Key* key) {
    return {key, before == nullptr ? key->Time : std::max(before->latest_time, key->Time)};
  }
};

struct RhythmStep {
  Rhythm* record;
  int32_t latest_time;
  MeasureIndex latest_measure;

  static RhythmStep after(const RhythmStep* before, Rhythm* rhythm) {
    if (before == nullptr) return {rhythm, rhythm->Time, rhythm->StartMeasure};
    return {rhythm, std::max(before->latest_time, rhythm->Time),
            std::max(before->latest_measure, rhythm->StartMeasure)};
  }
};

ListIndex<KeyStep> key_index;
ListIndex<RhythmStep> rhythm_index;

// The record found by the walk that keeps the last record whose start (read
// by `latest`) is at or before `value`: null when the first starts later.
template <typename Step, typename Value, typename Latest>
auto started_by(const std::vector<Step>& steps, Value value, Latest latest) -> decltype(Step::record) {
  auto counted = [latest](const Step& step) {
    ++work_count.steps;
    return std::invoke(latest, step);
  };
  auto beyond = std::ranges::upper_bound(steps, value, {}, counted);
  return beyond == steps.begin() ? nullptr : std::prev(beyond)->record;
}

// Inserts a copy of `source` into the list sorted by Time: a record with the
// same Time is overwritten in place. Returns the stored record and whether a
// record was added. A record starting after all others joins the end without
// a walk. Any change but a record joining the end forgets the index.
template <typename Step, typename T>
T* store_sorted(ListIndex<Step>* index, T** head, const T* source, bool* added) {
  const std::vector<Step>& steps = index->over(*head);
  bool at_end = steps.empty() || steps.back().latest_time < source->Time;
  T** link = at_end && !steps.empty() ? &steps.back().record->Next : head;
  while (*link != nullptr && (*link)->Time <= source->Time) {
    if ((*link)->Time == source->Time) {
      T* existing = *link;
      T* next = existing->Next;
      *existing = *source;
      existing->Next = next;
      *added = false;
      index->forget();
      return existing;
    }
    ++work_count.steps;
    link = &(*link)->Next;
  }
  T* block = qalloc_record<T>();
  if (block == nullptr) {
    *added = false;
    return nullptr;
  }
  *block = *source;
  block->Next = *link;
  *link = block;
  *added = true;
  if (block->Next != nullptr) index->forget();
  return block;
}

void free_entries(ChordNameEntry* entry) {
  while (entry != nullptr) {
    ChordNameEntry* next = entry->Next;
    qfree(entry->Text);
    qfree(entry);
    entry = next;
  }
}

}  // namespace

int16_t MIDI_GetTrackCount() { return song()->TrackCount; }
int16_t MIDI_GetKeyCount() { return song()->KeyCount; }
int16_t MIDI_GetRhythmCount() { return song()->RhythmCount; }
int16_t MIDI_GetMeasureCount() { return song()->MeasureCount; }
int16_t MIDI_GetDanCount() { return gSystem->DanCount; }
int16_t MIDI_GetDanWidth() { return gSystem->DanWidth; }
int16_t MIDI_GetDanHeight() { return gSystem->DanHeight; }
int16_t MIDI_GetDanMeasureCount() { return gSystem->DanMeasureCount; }
void MIDI_SetDanWidth(int16_t w) { gSystem->DanWidth = w; }
void MIDI_SetDanHeight(int16_t h) { gSystem->DanHeight = h; }
void MIDI_SetDanMeasureCount(int16_t n) { gSystem->DanMeasureCount = n; }
void MIDI_AddDanWidth(int16_t w) { gSystem->DanWidth = int16_t(gSystem->DanWidth + w); }
void MIDI_AddDanHeight(int16_t h) { gSystem->DanHeight = int16_t(gSystem->DanHeight + h); }
int16_t MIDI_GetCurrentTrackNo() { return gSystem->CurrentTrackNo; }
Track* MIDI_GetCurrentTrack() { return gSystem->CurrentTrack; }

int16_t MIDI_GetMeasurePerDan(int32_t m) {
  Measure* measure = MIDI_GetMeasure(m);
  return measure == nullptr ? 0 : measure->MeasurePerDan;
}

void MIDI_SetMeasurePerDan(int32_t m, int16_t n) {
  if (Measure* measure = MIDI_GetMeasure(m)) measure->MeasurePerDan = n;
}

int16_t MIDI_GetDiv(int16_t n) {
  if (n == 0) return 0;
  return int16_t(int16_t(song()->Division * 4) / n);
}

Track* MIDI_GetTrack(int32_t n) { return track_index.nth(gSystem->TrackList, n); }
Key* MIDI_GetKey(int32_t n) { return nth(song()->KeyList, n); }
Rhythm* MIDI_GetRhythm(int32_t n) { return nth(song()->RhythmList, n); }

Key* MIDI_KeyStartedBy(int32_t time) {
  return started_by(key_index.over(song()->KeyList), time, &KeyStep::latest_time);
}

Rhythm* MIDI_RhythmStartedBy(int32_t time) {
  return started_by(rhythm_index.over(song()->RhythmList), time, &RhythmStep::latest_time);
}

Rhythm* MIDI_RhythmStartedByBar(MeasureIndex measure) {
  return started_by(rhythm_index.over(song()->RhythmList), measure, &RhythmStep::latest_measure);
}

Measure* MIDI_GetMeasure(int32_t n) { return measure_index.nth(song()->MeasureList, n); }

Dan* MIDI_GetDan(int32_t n) {
  if (n < 0 || n >= gSystem->DanCount || gSystem->DanArray == nullptr) return nullptr;
  return gSystem->DanArray + n;
}

Track* MIDI_SetCurrentTrackNo(int16_t n) {
  gSystem->CurrentTrackNo = n;
  gSystem->CurrentTrack = MIDI_GetTrack(n);
  return gSystem->CurrentTrack;
}

static const char* find_entry_text(const ChordNameEntry* entry, int16_t dan) {
  for (; entry != nullptr; entry = entry->Next)
    if (entry->DanNo == dan) return entry->Text;
  return nullptr;
}

const char* MIDI_GetChordName(int16_t dan, int32_t m) {
  if (m < 0 || m >= song()->MeasureCount) return nullptr;
  Measure* measure = MIDI_GetMeasure(m);
  return measure == nullptr ? nullptr : find_entry_text(measure->ChordNames, dan);
}

const char* MIDI_GetWords(int16_t dan, int32_t m) {
  if (m < 0 || m >= song()->MeasureCount) return nullptr;
  Measure* measure = MIDI_GetMeasure(m);
  return measure == nullptr ? nullptr : find_entry_text(measure->Words, dan);
}

int16_t MIDI_MaxNameLength() {
  size_t longest = 0;
  for (int16_t i = 0; i < gSystem->DanCount; ++i) {
    const Dan& dan = gSystem->DanArray[i];
    longest = std::max({longest, strnlen(dan.Name1, sizeof dan.Name1), strnlen(dan.Name2, sizeof dan.Name2)});
  }
  return int16_t(longest);
}

Track* MIDI_AddTrack(int16_t count) {
  Track** link = &gSystem->TrackList;
  while (*link != nullptr) link = &(*link)->Next;
  Track* last = nullptr;
  for (int16_t i = 0; i < count; ++i) {
    last = qalloc_record<Track>();
    if (last == nullptr) qexit("\n***\nAllocattion(TRACK) failed.\n***");
    *link = last;
    link = &last->Next;
    song()->TrackCount = int16_t(song()->TrackCount + 1);
  }
  return last;
}

void MIDI_FreeAllTracks() {
  track_index.forget();
  Track* track = gSystem->TrackList;
  while (track != nullptr) {
    Track* next = track->Next;
    qfree(track);
    track = next;
  }
  gSystem->TrackList = nullptr;
  gSystem->CurrentTrack = nullptr;
}

void MIDI_AddKey(const Key* key) {
  bool added = false;
  store_sorted(&key_index, &song()->KeyList, key, &added);
  if (added) song()->KeyCount = int16_t(song()->KeyCount + 1);
}

void MIDI_AddRhythm(const Rhythm* rhythm) {
  bool added = false;
  Rhythm* stored = store_sorted(&rhythm_index, &song()->RhythmList, rhythm, &added);
  if (stored == nullptr) return;
  if (added) song()->RhythmCount = int16_t(song()->RhythmCount + 1);
  // Every later signature moves back to the bar line at or before it. There
  // are later ones only when the record did not join the end, and then
  // store_sorted has forgotten the index.
  for (Rhythm* r = stored; r->Next != nullptr; r = r->Next) {
    ++work_count.steps;
    Rhythm* n = r->Next;
    if (r->MeasureTicks == 0) break;
    // Taken in 64 bits: the distance of two 32-bit times may not fit 32. The
    // bar line found lies between the two times, so it fits again.
    int64_t bars = (int64_t(n->Time) - r->Time) / r->MeasureTicks;
    n->Time = int32_t(r->Time + bars * r->MeasureTicks);
    n->StartMeasure = MeasureIndex(uint64_t(r->StartMeasure) + uint64_t(bars));
  }
}

void MIDI_SetMeasureCount(int32_t count) {
  // The count is 16 bits wide: a piece holds at most 32,767 measures.
  count = std::min<int32_t>(count, INT16_MAX);
  if (song()->MeasureCount < count) song()->MeasureCount = int16_t(count);
  Measure** link = &song()->MeasureList;
  int32_t have = 0;
  while (*link != nullptr) {
    ++work_count.steps;
    link = &(*link)->Next;
    ++have;
  }
  for (; have < count; ++have) {
    Measure* measure = qalloc_record<Measure>();
    if (measure == nullptr) return;
    *link = measure;
    link = &measure->Next;
  }
}

void MIDI_InitDan(int16_t count) {
  if (gSystem->DanArray != nullptr) {
    qfree(gSystem->DanArray);
    gSystem->DanArray = nullptr;
    gSystem->DanCount = 0;
  }
  if (count <= 0) return;
  gSystem->DanArray = static_cast<Dan*>(qalloc(sizeof(Dan) * size_t(count)));
  if (gSystem->DanArray != nullptr) gSystem->DanCount = count;
}

void MIDI_DrawingStatus(int16_t on) {
  if (saved_page_image == nullptr && gSystem->PageImage != nullptr) saved_page_image = gSystem->PageImage;
  gSystem->PageImage = on != 0 ? saved_page_image : nullptr;
}

void MIDI_FreeSongLists() {
  measure_index.forget();
  key_index.forget();
  rhythm_index.forget();
  Song* s = song();
  while (Key* key = s->KeyList) {
    s->KeyList = key->Next;
    qfree(key);
  }
  while (Rhythm* rhythm = s->RhythmList) {
    s->RhythmList = rhythm->Next;
    qfree(rhythm);
  }
  while (Measure* measure = s->MeasureList) {
    s->MeasureList = measure->Next;
    free_entries(measure->ChordNames);
    free_entries(measure->Words);
    qfree(measure);
  }
  s->KeyCount = s->RhythmCount = s->MeasureCount = 0;
}

void reset_store_state() {
  saved_page_image = nullptr;
  track_index.forget();
  measure_index.forget();
  key_index.forget();
  rhythm_index.forget();
}
