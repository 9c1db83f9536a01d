// ListIndex: the records of one singly linked list of the song model (tracks,
// measures, key and time signatures) in order, each held as a Step that may
// carry running values over it and the records before it, so that the n-th
// record or a binary search over the list costs no walk. song/store.cpp keeps
// one index per list.
//
// The rule: an index answers for the list whose head it was last given, as
// long as that list changes only by records joining its end; the next look-up
// takes those in. After any other change to the list (a record inserted
// before the end, overwritten, moved or removed, the list freed) the owner
// calls forget(), and the next look-up builds the index again from the head.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "util/workcount.h"

// The plain step: the record alone.
template <typename T>
struct RecordStep {
  T* record;
  static RecordStep after(const RecordStep*, T* next) { return {next}; }
};

// Step holds `record` and is made by Step::after(before, record), `before`
// being null for the list's first record.
template <typename Step>
struct ListIndex {
  using Record = std::remove_pointer_t<decltype(Step::record)>;

  // The steps of the list from `list`, its first `count` records held (all of
  // them when it is shorter).
  const std::vector<Step>& over(Record* list, size_t count = SIZE_MAX) {
    if (list != head) {
      head = list;
      steps.clear();
    }
    if (list == nullptr || count == 0) return steps;
    if (steps.empty()) take(list);
    while (steps.size() < count && steps.back().record->Next != nullptr) {
      ++work_count.steps;
      take(steps.back().record->Next);
    }
    return steps;
  }

  // The n-th record of the list (the first for n of 0 or less); null past
  // its end.
  Record* nth(Record* list, int32_t n) {
    const size_t wanted = n < 0 ? 0 : size_t(n);
    const std::vector<Step>& held = over(list, wanted + 1);
    return wanted < held.size() ? held[wanted].record : nullptr;
  }

  void forget() {
    head = nullptr;
    steps.clear();
  }

 private:
  void take(Record* record) { steps.push_back(Step::after(steps.empty() ? nullptr : &steps.back(), record)); }

  Record* head = nullptr;
  std::vector<Step> steps;
};
