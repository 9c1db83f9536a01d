/*
 * Pins down how a track's doubly linked note list behaves while notes are inserted, deleted,
 * divided, moved, edited in a batch and swapped out to a work file. The thread through most of it
 * is Link, a signed distance in list positions from a note to the one it refers to, which has to
 * be rewritten whenever an edit lands between the two. The fixture supplies one empty track, a
 * helper that fills it and a check that Next, Prev and NoteCount agree. A randomised test runs the
 * batch interface against one-by-one editing, and the work-file tests write notes as fixed-size
 * records at a track's offset and read them back.
 */
#include "song/notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "main/frame.h"
#include "song/bars.h"
#include "support/fixture.h"
#include "support/progress_log.h"
#include "ui/twindow.h"

namespace {

// Fields not given here are zero or null, so a note starts without link, flags or neighbours.
Note note_at(int32_t time, int32_t length = 0, uint8_t velocity = 0) {
  Note n{};
  n.Time = time;
  n.Length = length;
  n.Velocity = velocity;
  return n;
}

// Base for the list tests: the track is made anew for each test, after the song state it belongs
// to has been set up.
class NoteLists : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    track = MIDI_AddTrack(1);
  }
  // Appends notes at the given times (in time order) and returns their pointers.
  std::vector<Note*> fill(const std::vector<int32_t>& times) {
    // The list holds its own copy of the template, so the pointer is fetched through the index
    // that insert_note returns. The result is in call order, which equals list order only when the
    // times do not fall; the tests use it as "note number i".
    std::vector<Note*> made;
    for (int32_t t : times) {
      Note n = note_at(t);
      made.push_back(MIDI_GetNote(track, insert_note(track, 0, &n)));
    }
    return made;
  }
  // Checks that Next and Prev agree along the whole list and with NoteCount.
  void expect_consistent() {
    // Starting from null also demands that the first note has no Prev.
    Note* prev = nullptr;
    int32_t count = 0;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++count) {
      EXPECT_EQ(n->Prev, prev) << "at index " << count;
      prev = n;
    }
    EXPECT_EQ(count, track->NoteCount);
  }
  Track* track = nullptr;
};

TEST_F(NoteLists, InsertIntoEmptyList) {
  Note n = note_at(100);
  // The template's own pointers are set to nonsense on purpose: the note in the list must get its
  // neighbours from its place, not from the template.
  n.Prev = &n;
  n.Next = &n;
  EXPECT_EQ(insert_note(track, 0, &n), 0);
  ASSERT_NE(track->NoteList, nullptr);
  EXPECT_EQ(track->NoteList->Prev, nullptr);
  EXPECT_EQ(track->NoteList->Next, nullptr);
  EXPECT_EQ(track->NoteList->Time, 100);
  EXPECT_EQ(track->NoteCount, 1);
}

TEST_F(NoteLists, EqualTimeGoesBehindAllNotesOfThatTime) {
  fill({0, 100, 100, 200});
  // The velocity tells the new note from the two others at 100. They stand at 1 and 2, so it must
  // come out at 3, before the note at 200.
  Note marked = note_at(100, 0, 77);
  EXPECT_EQ(insert_note(track, 0, &marked), 3);
  EXPECT_EQ(MIDI_GetNote(track, 3)->Velocity, 77);
  Note earlier = note_at(-5);
  // The search starts at index 2, a note at 100, which is already too late for -5; the place must
  // still be found in front of it, at 0.
  EXPECT_EQ(insert_note(track, 2, &earlier), 0);
  expect_consistent();
}

TEST_F(NoteLists, InsertKeepsLinksOnTheirTargets) {
  // linked_index is where the note that began at index 5 stands after the insertion, and link is
  // its Link by then.
  struct Row {
    int32_t time;
    int32_t new_index;
    int32_t linked_index;
    int16_t link;
  };
  // Notes at indices 0..5 (times 0, 10, ..., 50); the note at 5 links to 3.
  const Row rows[] = {
      {15, 2, 6, -2},
      {35, 4, 6, -3},
      {45, 5, 6, -3},
      {55, 6, 5, -2},
  };
  // Inserting at 15 shifts both source and target (6 and 4), so the distance stays -2. At 35 or 45
  // the new note falls between them and the distance grows to -3. At 55 it comes after both and
  // nothing changes.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    MIDI_FreeAllNotes(track);
    // MIDI_FreeAllNotes leaves NoteCount as it was, so without this reset the count would carry
    // over from the row before.
    track->NoteCount = 0;
    std::vector<Note*> notes = fill({0, 10, 20, 30, 40, 50});
    notes[5]->Link = -2;
    Note n = note_at(row.time);
    EXPECT_EQ(insert_note(track, 0, &n), row.new_index);
    EXPECT_EQ(MIDI_GetNoteIndex(track, notes[5]), row.linked_index);
    EXPECT_EQ(notes[5]->Link, row.link);
    EXPECT_EQ(MIDI_GetNextNote(notes[5], notes[5]->Link), notes[3]);
    expect_consistent();
  }
}

TEST_F(NoteLists, DeleteKeepsLinksOrMovesThemToTheFollowingNote) {
  std::vector<Note*> notes = fill({0, 10, 20, 30, 40, 50, 60});
  notes[5]->Link = -2;  // target index 3, which is deleted
  notes[6]->Link = -1;  // target index 5
  notes[4]->Link = -1;  // target index 3, the note right in front of it
  // Index 3 goes. The source at 5 moves to 4 and its target becomes the old note 4, now at 3: -1.
  // Source 6 and its target 5 both move down, so -1 stays. For the old note 4 the following note
  // is itself, which gives 0, no link.
  EXPECT_EQ(delete_note(track, 3, nullptr), 0);
  EXPECT_EQ(track->NoteCount, 6);
  EXPECT_EQ(MIDI_GetNoteIndex(track, notes[5]), 4);
  EXPECT_EQ(notes[5]->Link, -1);
  EXPECT_EQ(MIDI_GetNextNote(notes[5], -1), notes[4]);
  EXPECT_EQ(notes[6]->Link, -1);
  EXPECT_EQ(notes[4]->Link, 0);
  expect_consistent();
  // The first note, given by pointer.
  delete_note(track, 0, notes[0]);
  EXPECT_EQ(track->NoteList, notes[1]);
  // This note and its target both lie behind the deleted first note, so their distance is
  // untouched.
  EXPECT_EQ(notes[6]->Link, -1);
  expect_consistent();
}

TEST_F(NoteLists, BatchRemovalsMoveLinksAsDeleteNoteDoes) {
  std::vector<Note*> notes = fill({0, 10, 20, 30, 40, 50, 60});
  notes[5]->Link = -2;  // reaches 3, which is removed: then the note that followed it
  notes[6]->Link = -1;  // reaches 5
  notes[4]->Link = -1;  // reaches 3 right in front of it: then itself, no link
  notes[1]->Link = 2;   // forward links keep their distance
  notes[2]->Link = -3;  // before the list's start, which stays where it is
  // From here notes are named by slot, their index when the batch was opened. Slots do not shift
  // on removal, while link_of gives distances among the notes still kept.
  NoteBatch batch = open_batch(track);
  remove_in_batch(&batch, 3);
  EXPECT_TRUE(is_removed(batch, 3));
  EXPECT_EQ(linked_slot(&batch, 5), 4);
  EXPECT_EQ(link_of(&batch, 5), -1);
  EXPECT_EQ(linked_slot(&batch, 4), 4);
  // Kept slots are now 0, 1, 2, 4, 5, 6. Slot 1 is at position 1, and two further on is position
  // 3, which holds slot 4.
  EXPECT_EQ(linked_slot(&batch, 1), 4);
  EXPECT_EQ(linked_slot(&batch, 2), -1);
  remove_in_batch(&batch, 0);
  // Slot 2 has moved from position 2 to 1 while its target stays at -1, in front of the list, so
  // the distance shrinks from -3 to -2.
  EXPECT_EQ(link_of(&batch, 2), -2);
  // Kept slots are 1, 2, 4, 5, 6: slot 6 is at position 4, and 4 - 3 = 1 is slot 2.
  set_link(&batch, 6, -3);  // reaches 2, counted in the list as it is now
  EXPECT_EQ(linked_slot(&batch, 6), 2);
  close_batch(&batch);
  EXPECT_EQ(track->NoteCount, 5);
  EXPECT_EQ(track->NoteList, notes[1]);
  // In list order these belong to slots 1, 2, 4, 5 and 6.
  const int16_t links[] = {2, -2, 0, -1, -3};
  int32_t k = 0;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next, ++k) EXPECT_EQ(n->Link, links[k]) << k;
  EXPECT_EQ(MIDI_GetNextNote(notes[6], notes[6]->Link), notes[2]);
  expect_consistent();
}

TEST_F(NoteLists, BatchInsertsInFrontOfRemovedNotesAndStartsThemUnlinked) {
  std::vector<Note*> notes = fill({0, 10, 20, 30});
  notes[3]->Link = -2;  // reaches 1, which is removed: then 2, which followed it
  NoteBatch batch = open_batch(track);
  remove_in_batch(&batch, 1);
  Note n = note_at(15);
  n.Link = 7;  // a template's Link is not the new note's link
  // The four notes of the opened list have slots 0 to 3, so the first inserted one gets 4. A null
  // start searches from the head.
  const int32_t fifteen = insert_in_batch(&batch, nullptr, &n);
  EXPECT_EQ(fifteen, 4);
  // In front of the removed note at 10, so that 3 still reaches 2.
  EXPECT_EQ(batch.notes[size_t(fifteen)]->Next, notes[1]);
  // The kept order is 0, 15, 20, 30, so the note at 20 is directly in front of the one at 30.
  EXPECT_EQ(link_of(&batch, 3), -1);
  EXPECT_EQ(link_of(&batch, fifteen), 0);
  // A forward link made by set_link or already present keeps its distance; one made by link_to
  // keeps its target. The note at 15 is at position 1 and its target at 3, hence 2 now and 3 once
  // the note at 25 comes in between.
  link_to(&batch, fifteen, 3);  // held by note, although it reaches forward
  EXPECT_EQ(link_of(&batch, fifteen), 2);
  n.Time = 25;
  insert_in_batch(&batch, notes[2], &n);
  EXPECT_EQ(link_of(&batch, fifteen), 3);
  EXPECT_EQ(linked_slot(&batch, fifteen), 3);
  // The note at 25 also parts this backward link from its target at 20, so -1 becomes -2.
  EXPECT_EQ(link_of(&batch, 3), -2);
  close_batch(&batch);
  const int32_t times[] = {0, 15, 20, 25, 30};
  const int16_t links[] = {0, 3, 0, 0, -2};
  int32_t k = 0;
  for (Note* note = track->NoteList; note != nullptr; note = note->Next, ++k) {
    EXPECT_EQ(note->Time, times[k]) << k;
    EXPECT_EQ(note->Link, links[k]) << k;
  }
  EXPECT_EQ(k, 5);
  expect_consistent();
}

// Random lists out of time order, with backward, forward and outside links,
// edited once through a note batch and once by insert_note, delete_note and
// Links written by hand: links set with link_to are followed by pointer on
// the hand-edited side (to the note after a deleted target). After a random
// number of steps each kept note has the same Link and reaches the same note,
// and closing leaves the same notes in the same order with the same Links.
TEST_F(NoteLists, BatchAgreesWithEditingOneByOne) {
  Track* edited = MIDI_AddTrack(1);
  // The fixed seed repeats the same random sequence, so a failing round can be run again.
  std::mt19937 random(20261220);
  auto pick = [&](int32_t low, int32_t high) { return std::uniform_int_distribution<int32_t>(low, high)(random); };
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    MIDI_FreeAllNotes(track);
    MIDI_FreeAllNotes(edited);
    track->NoteCount = edited->NoteCount = 0;
    const int32_t count = pick(1, 40);
    // Times rise with i while the lists are built, so both get the same order. Of the four kinds,
    // one has no link, two link backward and one forward; distances run to count + 2 so that some
    // point outside the list.
    for (int32_t i = 0; i < count; ++i) {
      Note n = note_at(i);
      const int32_t kind = pick(0, 3);
      n.Link = int16_t(kind == 0 ? 0 : kind == 3 ? pick(1, count + 2) : -pick(1, count + 2));
      insert_note(edited, i, &n);
      insert_note(track, i, &n);
    }
    std::vector<Note*> by_slot = notes_of(edited);  // the hand-edited note of each slot
    // Times are scrambled only now, because insert_note would have sorted the notes by them. Both
    // lists get the same time at the same index.
    for (size_t i = 0; i < by_slot.size(); ++i) {
      const int32_t time = pick(0, 50);
      by_slot[i]->Time = MIDI_GetNote(track, int32_t(i))->Time = time;
    }
    std::vector<std::pair<int32_t, Note*>> held;  // slot of a source, its target (null: past the end)
    // Slots of the notes still in the hand-edited list, in list order. A removed slot holds null
    // in by_slot and so is never found again.
    auto kept_slots = [&] {
      std::vector<int32_t> slots;
      for (Note* n = edited->NoteList; n != nullptr; n = n->Next)
        slots.push_back(int32_t(std::find(by_slot.begin(), by_slot.end(), n) - by_slot.begin()));
      return slots;
    };
    // insert_note and delete_note do not know that these links must follow a note, so their
    // distances are computed afresh. A null target counts as the position one past the end, from
    // which MIDI_GetNextNote yields null.
    auto write_held_links = [&] {
      for (auto [source, target] : held) {
        const int32_t at = MIDI_GetNoteIndex(edited, by_slot[size_t(source)]);
        const int32_t reached = target != nullptr ? MIDI_GetNoteIndex(edited, target) : edited->NoteCount;
        by_slot[size_t(source)]->Link = int16_t(reached - at);
      }
    };
    // A slot that is linked anew or removed must drop its old entry, or the next write_held_links
    // would overwrite the newer link or look up a removed source.
    auto forget_held = [&](int32_t source) {
      held.erase(std::remove_if(held.begin(), held.end(), [&](auto& h) { return h.first == source; }), held.end());
    };
    NoteBatch batch = open_batch(track);
    for (int32_t steps = pick(0, 2 * count); steps > 0; --steps) {
      const std::vector<int32_t> kept = kept_slots();
      // With nothing left to edit, only an insertion is possible. Otherwise 0 inserts, 1 sets a
      // distance, 2 links to a note, and both 3 and 4 remove.
      const int32_t action = kept.empty() ? 0 : pick(0, 4);
      if (action == 0) {
        Note n = note_at(pick(0, 50));
        // The first kept notes that start no later than the new one: any of
        // them, or the note after them, may start the search.
        size_t starts = 0;
        while (starts < kept.size() && by_slot[size_t(kept[starts])]->Time <= n.Time) ++starts;
        // Null means from the head. With kept times 5, 20, 3 and a new note at 10, starts is 1, so
        // the search may begin at null, at 5 or at 20. The pointer is taken from the batch because
        // the two lists have separate records.
        Note* from = nullptr;
        if (!kept.empty()) {
          const int32_t from_at = pick(-1, int32_t(std::min(starts, kept.size() - 1)));
          if (from_at >= 0) from = batch.notes[size_t(kept[size_t(from_at)])];
        }
        // The hand-edited side takes its copy while n.Link is still 0; the random Link below goes
        // only to the batch, which must ignore it. Appending to by_slot keeps its numbering in
        // step with the batch's slots.
        by_slot.push_back(MIDI_GetNote(edited, insert_note(edited, 0, &n)));
        n.Link = int16_t(pick(-5, 5));  // an inserted note starts unlinked, whatever its template holds
        ASSERT_EQ(insert_in_batch(&batch, from, &n), int32_t(by_slot.size()) - 1);
      } else {
        const int32_t slot = kept[size_t(pick(0, int32_t(kept.size()) - 1))];
        Note* n = by_slot[size_t(slot)];
        if (action == 1) {
          const int16_t link = int16_t(pick(-int32_t(kept.size()) - 2, int32_t(kept.size()) + 2));
          set_link(&batch, slot, link);
          forget_held(slot);
          n->Link = link;
        } else if (action == 2) {
          const int32_t target = kept[size_t(pick(0, int32_t(kept.size()) - 1))];
          if (target == slot) continue;
          link_to(&batch, slot, target);
          forget_held(slot);
          held.emplace_back(slot, by_slot[size_t(target)]);
        } else {
          remove_in_batch(&batch, slot);
          forget_held(slot);
          // Links held to this note pass to the one behind it. This reads n->Next, so it has to
          // come before delete_note takes the record out of the list.
          for (auto& h : held)
            if (h.second == n) h.second = n->Next;
          delete_note(edited, MIDI_GetNoteIndex(edited, n), n);
          by_slot[size_t(slot)] = nullptr;  // its record is reused
        }
      }
      // Any edit may have shifted positions, so the held distances are rewritten before they are
      // compared.
      write_held_links();
      if (pick(0, 1) == 0) continue;  // positions are also asked after several edits
      for (int32_t slot : kept_slots()) {
        Note* n = by_slot[size_t(slot)];
        ASSERT_EQ(link_of(&batch, slot), n->Link) << slot;
        // The batch reports a target outside the list as a negative slot, the list as a null
        // pointer; the two are matched here.
        const Note* reached = MIDI_GetNextNote(n, n->Link);
        const int32_t linked = linked_slot(&batch, slot);
        ASSERT_EQ(linked < 0 ? nullptr : by_slot[size_t(linked)], reached) << slot;
      }
    }
    // Copied before closing, since the slot of each remaining note is looked up in it afterwards.
    const std::vector<Note*> batch_notes = batch.notes;
    close_batch(&batch);
    ASSERT_EQ(track->NoteCount, edited->NoteCount);
    std::vector<int32_t> order;
    for (Note* n = track->NoteList; n != nullptr; n = n->Next)
      order.push_back(int32_t(std::find(batch_notes.begin(), batch_notes.end(), n) - batch_notes.begin()));
    ASSERT_EQ(order, kept_slots());
    // The order check above has shown both lists to be equally long, so b does not run out before
    // a.
    for (Note *a = track->NoteList, *b = edited->NoteList; a != nullptr; a = a->Next, b = b->Next)
      EXPECT_EQ(a->Link, b->Link) << a->Time;
    expect_consistent();
  }
}

// A link reaches at most 32768 notes back: a deletion repairs the links as
// far as that, and none beyond.
TEST_F(NoteLists, DeleteRepairsLinksAsFarAsTheyReach) {
  // Kept by original index, so that notes can still be named after the deletion has moved their
  // positions.
  std::vector<Note*> notes;
  for (int32_t i = 0; i < 40000; ++i) {
    Note n = note_at(i);
    insert_note(track, -1, &n);
    // The append position is the note inserted last, which saves a walk through the growing list
    // for each of the 40,000.
    notes.push_back(MIDI_GetAppendPosition());
  }
  // 32768 - 32768 = 0, the longest backward distance an int16_t holds. After note 1 is deleted the
  // source is at 32767 and its target still at 0, so the link becomes -32767.
  notes[32768]->Link = INT16_MIN;  // reaches 0, in front of the deleted note
  notes[39999]->Link = -7000;      // reaches 32999
  delete_note(track, 1, notes[1]);
  EXPECT_EQ(notes[32768]->Link, INT16_MIN + 1);
  EXPECT_EQ(MIDI_GetNextNote(notes[32768], notes[32768]->Link), notes[0]);
  EXPECT_EQ(notes[39999]->Link, -7000);
  EXPECT_EQ(MIDI_GetNextNote(notes[39999], notes[39999]->Link), notes[32999]);
}

TEST_F(NoteLists, FastAppendGoesBehindTheLastInsertion) {
  Note a = note_at(500);
  Note b = note_at(100);
  EXPECT_EQ(insert_note(track, -1, &a), 0);
  // Same track again: appended behind the note inserted last, whatever its time.
  EXPECT_EQ(insert_note(track, -1, &b), 1);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Time, 100);
  // After an insertion into another track the place is found by time.
  Track* other = MIDI_AddTrack(1);
  Note c = note_at(0);
  insert_note(other, -1, &c);
  // The list reads 500, 100. Appending would return 2, but placing by time puts 300 in front of
  // 500, at 0.
  Note d = note_at(300);
  EXPECT_EQ(insert_note(track, -1, &d), 0);
  expect_consistent();
}

TEST_F(NoteLists, FastAppendAfterTheLastNoteWasDeleted) {
  Note a = note_at(0);
  Note b = note_at(10);
  insert_note(track, -1, &a);
  insert_note(track, -1, &b);
  // This deletes the very note the fast append would continue from. The next append must go behind
  // the note at 0, and below, with the list emptied, it must become the first note.
  delete_note(track, 1, nullptr);
  Note c = note_at(20);
  EXPECT_EQ(insert_note(track, -1, &c), 1);
  EXPECT_EQ(track->NoteList->Next->Time, 20);
  expect_consistent();
  delete_note(track, 1, nullptr);
  delete_note(track, 0, nullptr);
  EXPECT_EQ(insert_note(track, -1, &c), 0);
  expect_consistent();
}

TEST_F(NoteLists, DivideNoteLinksSecondPartToFirst) {
  // The divided part gets its measure, beat and tick from the time signature in force, so one must
  // exist. A quarter of 480 ticks has 24 steps of 20, so time 120 is step 6 of beat 0.
  Rhythm common{nullptr, 0, 1920, 480, 0, 4, 4};
  MIDI_AddRhythm(&common);
  fill({0, 960});
  Note* first = track->NoteList;
  first->Length = 480;
  first->Flags = FLAG_NATURAL | FLAG_FLAT | FLAG_STACCATO;
  // The last argument is the length the first part keeps: 480 splits into 120 and 360.
  MIDI_DivideNote(track, 0, 120);
  ASSERT_EQ(track->NoteCount, 3);
  Note* second = first->Next;
  EXPECT_EQ(first->Length, 120);
  EXPECT_EQ(second->Time, 120);
  EXPECT_EQ(second->Length, 360);
  EXPECT_EQ(second->Link, -1);
  // The accidentals stay with the first part, while the staccato goes to the second, where the
  // sound ends.
  EXPECT_EQ(first->Flags, FLAG_NATURAL | FLAG_FLAT);
  EXPECT_EQ(second->Flags, FLAG_STACCATO);
  EXPECT_EQ(second->Measure, 0);
  EXPECT_EQ(second->Beat, 0);
  EXPECT_EQ(second->Tick96, 6);
  expect_consistent();
}

TEST_F(NoteLists, DivideNoteMovesLaterTiesOntoTheSecondPart) {
  std::vector<Note*> notes = fill({0, 480});
  notes[0]->Length = 480;
  notes[1]->Link = -1;  // tied to the first
  MIDI_DivideNote(track, 0, 240);
  Note* second = MIDI_GetNote(track, 1);
  EXPECT_EQ(second->Link, -1);
  EXPECT_EQ(MIDI_GetNoteIndex(track, notes[1]), 2);
  // A plain insertion would have made this -2 to stay on the first part. After a division the
  // later tie continues from the second part instead, so the chain runs 2 to 1 to 0.
  EXPECT_EQ(notes[1]->Link, -1);
  EXPECT_EQ(MIDI_GetNextNote(notes[1], -1), second);
}

TEST_F(NoteLists, DividedNoteLinksOverANoteStartingInBetween) {
  std::vector<Note*> notes = fill({0, 100});
  notes[0]->Length = 480;
  MIDI_DivideNote(track, 0, 240);
  Note* second = MIDI_GetNote(track, 2);
  EXPECT_EQ(second->Time, 240);
  // The order is 0, 100, 240: the second part stands at index 2, and its link has to step over the
  // unrelated note at 100.
  EXPECT_EQ(second->Link, -2);
  EXPECT_EQ(MIDI_GetNextNote(second, -2), notes[0]);
  EXPECT_EQ(notes[1]->Link, 0);
}

// Rests are split in length like notes, but nothing sounds on across the cut, so the second part
// has no tie.
TEST_F(NoteLists, DividedRestGivesTwoRestsWithoutLink) {
  fill({0});
  track->NoteList->Length = 480;
  track->NoteList->Flags = FLAG_REST;
  MIDI_DivideNote(track, 0, 240);
  Note* second = track->NoteList->Next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Flags, FLAG_REST);
  EXPECT_EQ(second->Link, 0);
  EXPECT_EQ(second->Time, 240);
  EXPECT_EQ(second->Length, 240);
}

TEST_F(NoteLists, MovedNotesLeaveOneListWholeAndFormTheOtherInOrder) {
  std::vector<Note*> made = fill({0, 10, 20, 30, 40});
  Track* other = MIDI_AddTrack(1);
  // Null while the receiving list is empty; each move then puts its note behind this one and makes
  // it the new tail. The order of the calls therefore decides the order of the list, not the
  // times.
  Note* tail = nullptr;
  // The last, the first and a middle note, in that order.
  for (Note* moved : {made[4], made[0], made[2]}) move_note_to(track, other, moved, &tail);
  expect_consistent();
  std::vector<int32_t> kept, taken;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) kept.push_back(n->Time);
  for (Note* n = other->NoteList, *prev = nullptr; n != nullptr; prev = n, n = n->Next) {
    EXPECT_EQ(n->Prev, prev);
    taken.push_back(n->Time);
  }
  EXPECT_EQ(kept, (std::vector<int32_t>{10, 30}));
  EXPECT_EQ(taken, (std::vector<int32_t>{40, 0, 20}));
  EXPECT_EQ(other->NoteCount, 3);
  EXPECT_EQ(tail, made[2]);
}

TEST_F(NoteLists, GettersStopAtTheEnds) {
  std::vector<Note*> notes = fill({0, 10, 20});
  // A negative index is taken as the first note, whereas an index past the end, or a distance
  // leading off either end, gives null.
  EXPECT_EQ(MIDI_GetNote(track, -4), notes[0]);
  EXPECT_EQ(MIDI_GetNote(track, 2), notes[2]);
  EXPECT_EQ(MIDI_GetNote(track, 3), nullptr);
  EXPECT_EQ(MIDI_GetNextNote(notes[1], 0), notes[1]);
  EXPECT_EQ(MIDI_GetNextNote(notes[0], 2), notes[2]);
  EXPECT_EQ(MIDI_GetNextNote(notes[2], -2), notes[0]);
  EXPECT_EQ(MIDI_GetNextNote(notes[2], 1), nullptr);
  EXPECT_EQ(MIDI_GetNextNote(notes[0], -1), nullptr);
  EXPECT_EQ(MIDI_GetNoteIndex(track, nullptr), -1);
  MIDI_SetCurrentTrackNo(0);
  EXPECT_EQ(MIDI_GetNoteCount(), 3);
  // The getter returns only the low 16 bits: 0x12345 becomes 0x2345.
  track->NoteCount = 0x12345;
  EXPECT_EQ(MIDI_GetNoteCount(), 0x2345);
}

TEST_F(NoteLists, TripletSoundsTwoThirdsOfItsWrittenLength) {
  Note n = note_at(0, 160);
  n.Flags = FLAG_TRIPLET;
  // 160 x 2 / 3 is 106.67, truncated to 106. With a second argument of 1 the written length comes
  // back unchanged.
  EXPECT_EQ(MIDI_GetNoteLength(&n, 0), 106);
  EXPECT_EQ(MIDI_GetNoteLength(&n, 1), 160);
  n.Flags = 0;
  EXPECT_EQ(MIDI_GetNoteLength(&n, 0), 160);
}

TEST_F(NoteLists, FreedNotesAreReusedZeroFilled) {
  Note* a = MIDI_AllocNote();
  // A leftover value in the freed record, which must be gone when the same record is handed out
  // again.
  a->Time = 99;
  MIDI_FreeNote(a);
  EXPECT_EQ(gSystem->FreeNoteList, a);
  Note* b = MIDI_AllocNote();
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->Time, 0);
  EXPECT_EQ(b->Next, nullptr);
  EXPECT_EQ(gSystem->FreeNoteList, nullptr);
  MIDI_FreeNote(b);
}

TEST_F(NoteLists, FreeAllNotesKeepsTheCount) {
  fill({0, 10});
  MIDI_FreeAllNotes(track);
  EXPECT_EQ(track->NoteList, nullptr);
  // The count stays at 2 although the list is empty; code that refills the track must reset it
  // first.
  EXPECT_EQ(track->NoteCount, 2);
  ASSERT_NE(gSystem->FreeNoteList, nullptr);
  EXPECT_NE(gSystem->FreeNoteList->Next, nullptr);
}

TEST_F(NoteLists, NoteBeyondTheCapacityEndsTheRunButFreedNotesAreReused) {
  Note n = note_at(0);
  for (int32_t i = 0; i < NOTE_CAPACITY; ++i) insert_note(track, -1, &n);
  // Deleting one note at full capacity makes room for exactly one more, through the freed record.
  // The insertion after that finds neither a free record nor new room.
  delete_note(track, 0, nullptr);
  insert_note(track, -1, &n);
  EXPECT_EQ(track->NoteCount, NOTE_CAPACITY);
  EXPECT_EQ(expect_qexit([&] { insert_note(track, -1, &n); }), "MIDI_AllocNote : allocation failed\n");
}

TEST(NoteRecord, FieldsLieAtTheirOffsetsLittleEndian) {
  // The fields get differing values, negative ones and multi-byte ones among them, so that a
  // swapped field, a wrong width or a wrong byte order shows in the bytes.
  Note n{};
  n.Time = 0x01020304;
  n.Length = -2;
  n.Channel = 16;
  n.Pitch = -1;
  n.Velocity = 100;
  n.Bend = -3;
  n.Measure = 0x0302;
  n.Beat = 4;
  n.Tick96 = 5;
  n.Slot = 6;
  n.Step = -7;
  n.Head = 8;
  n.Flags = 0x8811;
  n.BeamPrev = -9;
  n.BeamNext = 10;
  n.Beam = 11;
  n.Tails = -12;
  n.TailDir = -1;
  n.Stem = -70;
  n.XOffset = 0x1234;
  n.Link = -5;
  n.DrawX = 300;
  n.DrawY = -400;
  uint8_t record[NOTE_RECORD_SIZE];
  encode_note(&n, record);
  // Multi-byte values have the low byte first: -70 is 0xFFBA, stored as BA FF, and -400 is 0xFE70,
  // stored as 70 FE. Pointers mean nothing in a file, so their eight bytes are zero.
  const uint8_t expected[NOTE_RECORD_SIZE] = {
      0, 0, 0, 0, 0, 0, 0, 0,                      // Next, Prev
      0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,  // Time, Length
      16, 0xFF, 100, 0xFD,                         // Channel, Pitch, Velocity, Bend
      0x02, 0x03, 4, 5, 6, 0xF9, 8,                // Measure (2), Beat, Tick96, Slot, Step, Head
      0x11, 0x88, 0xF7, 10, 11, 0xF4, 0xFF,        // Flags (2), BeamPrev, BeamNext, Beam, Tails, TailDir
      0xBA, 0xFF, 0x34, 0x12, 0xFB, 0xFF,          // Stem, XOffset, Link
      0x2C, 0x01, 0x70, 0xFE,                      // DrawX, DrawY
  };
  for (int i = 0; i < NOTE_RECORD_SIZE; ++i) EXPECT_EQ(record[i], expected[i]) << "byte " << i;

  Note back{};
  // Set beforehand to show that decoding clears the pointer rather than leaving it.
  back.Next = &n;
  decode_note(record, &back);
  EXPECT_EQ(back.Next, nullptr);
  EXPECT_EQ(back.Time, n.Time);
  EXPECT_EQ(back.Length, n.Length);
  EXPECT_EQ(back.Pitch, n.Pitch);
  EXPECT_EQ(back.Bend, n.Bend);
  EXPECT_EQ(back.Measure, n.Measure);
  EXPECT_EQ(back.Step, n.Step);
  EXPECT_EQ(back.Flags, n.Flags);
  EXPECT_EQ(back.BeamPrev, n.BeamPrev);
  EXPECT_EQ(back.Tails, n.Tails);
  EXPECT_EQ(back.TailDir, n.TailDir);
  EXPECT_EQ(back.Stem, n.Stem);
  EXPECT_EQ(back.XOffset, n.XOffset);
  EXPECT_EQ(back.Link, n.Link);
  EXPECT_EQ(back.DrawX, n.DrawX);
  EXPECT_EQ(back.DrawY, n.DrawY);
}

// Adds a path for the work file in a temporary directory; the file is removed before the song
// state is torn down.
class NoteWorkFile : public NoteLists {
 protected:
  void SetUp() override {
    NoteLists::SetUp();
    path = make_temp_dir() + "/notes.tmp";
  }
  void TearDown() override {
    std::remove(path.c_str());
    NoteLists::TearDown();
  }
  std::string path;
};

TEST_F(NoteWorkFile, TracksRoundTripAtTheirOffsets) {
  Track* second = MIDI_AddTrack(1);
  std::vector<Note*> notes = fill({0, 480, 960});
  notes[2]->Link = -1;
  notes[1]->Pitch = 64;
  Note n = note_at(7);
  n.Pitch = 40;
  insert_note(second, 0, &n);
  track->NoteOffset = 0;
  // The second track's record lies behind the three of the first, yet it is written first: writing
  // must work beyond the end of the file, and the later write must keep what is already there.
  second->NoteOffset = 3 * NOTE_RECORD_SIZE;
  MIDI_WriteNote(path.c_str(), second);
  MIDI_WriteNote(path.c_str(), track);
  EXPECT_EQ(track->NoteList, nullptr);
  EXPECT_EQ(second->NoteList, nullptr);
  EXPECT_EQ(read_file(path).size(), size_t(4 * NOTE_RECORD_SIZE));

  // The tracks were emptied by writing but kept their NoteCount, which bounds the read: three
  // records here, although a fourth follows in the file. Prev and Next are rebuilt, as the records
  // do not hold them.
  MIDI_ReadNote(path.c_str(), track);
  MIDI_ReadNote(path.c_str(), second);
  ASSERT_EQ(MIDI_GetNote(track, 2)->Next, nullptr);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Time, 480);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Pitch, 64);
  EXPECT_EQ(MIDI_GetNote(track, 2)->Link, -1);
  EXPECT_EQ(MIDI_GetNote(track, 2)->Prev, MIDI_GetNote(track, 1));
  expect_consistent();
  ASSERT_NE(second->NoteList, nullptr);
  EXPECT_EQ(second->NoteList->Time, 7);
  EXPECT_EQ(second->NoteList->Pitch, 40);
  EXPECT_EQ(second->NoteList->Next, nullptr);
}

TEST_F(NoteWorkFile, EmptyTrackWritesNothing) {
  MIDI_WriteNote(path.c_str(), track);
  EXPECT_EQ(track->NoteList, nullptr);
  EXPECT_EQ(read_file(path).size(), 0u);
}

TEST_F(NoteWorkFile, ShortListEndsTheRun) {
  fill({0, 10});
  // The count claims one note more than the list has, so the writer runs out of notes and must end
  // the run with this message.
  track->NoteCount = 3;
  EXPECT_EQ(expect_qexit([&] { MIDI_WriteNote(path.c_str(), track); }),
            "MIDI_WriteNote : Notes and NoteCount mismatch. \n");
}

TEST_F(NoteWorkFile, TruncatedFileKeepsTheNotesReadBeforeIt) {
  fill({0, 10, 20});
  MIDI_WriteNote(path.c_str(), track);
  std::string bytes = read_file(path);
  // Two whole records and 10 bytes of the third: the partial one must not become a note.
  write_file(path, bytes.substr(0, 2 * NOTE_RECORD_SIZE + 10));
  MIDI_ReadNote(path.c_str(), track);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Time, 10);
  EXPECT_EQ(MIDI_GetNote(track, 1)->Next, nullptr);
  // The count still tells what was expected, not the two notes that were read.
  EXPECT_EQ(track->NoteCount, 3);
}

TEST_F(NoteWorkFile, LongTracksGoThroughTheFileInBlocks) {
  // 4,000 records take several blocks of the transfer; the track lies after
  // another one's records. Cut inside its 2,500th record, the file gives back
  // the 2,499 notes before it.
  constexpr int kNotes = 4000;
  std::vector<int32_t> times;
  for (int i = 0; i < kNotes; ++i) times.push_back(10 * i);
  fill(times);
  // The times are noted down first, because writing empties the list.
  std::vector<int32_t> written;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) written.push_back(n->Time);
  ASSERT_EQ(written.size(), size_t(kNotes));
  const int32_t offset = 5 * NOTE_RECORD_SIZE;
  // Five records of filler stand for another track's notes; they must come through the write
  // unchanged.
  write_file(path, std::string(size_t(offset), 'x'));
  track->NoteOffset = offset;
  MIDI_WriteNote(path.c_str(), track);
  std::string bytes = read_file(path);
  ASSERT_EQ(bytes.size(), size_t(offset + kNotes * NOTE_RECORD_SIZE));
  EXPECT_EQ(bytes.substr(0, size_t(offset)), std::string(size_t(offset), 'x'));

  track->NoteCount = kNotes;
  MIDI_ReadNote(path.c_str(), track);
  std::vector<int32_t> read_back;
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) read_back.push_back(n->Time);
  EXPECT_EQ(read_back, written);
  expect_consistent();

  MIDI_WriteNote(path.c_str(), track);
  write_file(path, read_file(path).substr(0, size_t(offset + 2499 * NOTE_RECORD_SIZE + 20)));
  track->NoteCount = kNotes;
  MIDI_ReadNote(path.c_str(), track);
  read_back.clear();
  for (Note* n = track->NoteList; n != nullptr; n = n->Next) read_back.push_back(n->Time);
  EXPECT_EQ(read_back, std::vector<int32_t>(written.begin(), written.begin() + 2499));
}

TEST_F(NoteWorkFile, TransfersAreReportedWithTheTrack) {
  fill({0, 10, 20});
  std::strcpy(track->Name1, "Violin");
  // Made before the transfers so that it catches both. Each is reported with its title, the
  // track's name and its note count, followed by an end line.
  ProgressLog log;
  MIDI_WriteNote(path.c_str(), track);
  MIDI_ReadNote(path.c_str(), track);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"transfer Writing notes to Workfile | Violin | 3", "transfer end",
                                                   "transfer Reading notes from Workfile | Violin | 3",
                                                   "transfer end"}));
  EXPECT_EQ(MIDI_GetNote(track, 2)->Time, 20);
}

// A screen too full for the transfer window does not stop the transfer.
TEST_F(NoteWorkFile, TransferWithoutRoomForItsWindow) {
  fill({0, 10, 20});
  MIDI_WriteNote(path.c_str(), track);
  // Windows are opened until OpenTW gives null, which leaves none for the transfer; they are
  // closed last opened first.
  std::vector<TextWindow*> open;
  while (TextWindow* window = OpenTW(0, 0, 4, 3)) open.push_back(window);
  MIDI_ReadNote(path.c_str(), track);
  for (auto it = open.rbegin(); it != open.rend(); ++it) CloseTW(*it);
  ASSERT_NE(MIDI_GetNote(track, 2), nullptr);
  EXPECT_EQ(MIDI_GetNote(track, 2)->Time, 20);
  expect_consistent();
}

TEST_F(NoteWorkFile, MissingFileLeavesTheListAlone) {
  std::vector<Note*> notes = fill({0, 10});
  // The list may be replaced only once the file could be opened, so the notes in memory stay in
  // place here.
  MIDI_ReadNote((path + ".missing").c_str(), track);
  EXPECT_EQ(track->NoteList, notes[0]);
  EXPECT_EQ(notes[0]->Next, notes[1]);
}

}  // namespace
