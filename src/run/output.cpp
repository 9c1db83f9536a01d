/*
 * Routes the results of the page layout to their receivers: one page sink, replaced by
 * set_page_sink, and a list of notation sinks called in the order added. While no page sink is
 * set, a table of empty functions stands in, so callers need no null check.
 */
#include "run/output.h"

#include <algorithm>
#include <vector>

uint8_t PrintType = 0;

namespace {

void no_page(int16_t) {}
void no_attributes(uint32_t) {}
int16_t no_text(const char*) { return 0; }
void no_image(int16_t) {}
void nothing() {}

constexpr PageSink NO_PAGES = {nothing, no_page, no_attributes, no_text, no_image, nothing, nothing};

const PageSink* current_page_sink = &NO_PAGES;

std::vector<const NotationSink*>& notation_sinks() {
  static std::vector<const NotationSink*> sinks;
  return sinks;
}

}  // namespace

void set_page_sink(const PageSink* sink) { current_page_sink = sink == nullptr ? &NO_PAGES : sink; }

const PageSink& page_sink() { return *current_page_sink; }

// Sinks are told apart by address and kept as pointers, so a sink must outlive its place in the
// list.
void add_notation_sink(const NotationSink* sink) {
  std::vector<const NotationSink*>& sinks = notation_sinks();
  if (std::find(sinks.begin(), sinks.end(), sink) == sinks.end()) sinks.push_back(sink);
}

void clear_notation_sinks() { notation_sinks().clear(); }

void start_notation_sinks() {
  for (const NotationSink* sink : notation_sinks()) sink->start();
}

void notation_staff_system(int16_t number, int32_t first, int32_t count) {
  for (const NotationSink* sink : notation_sinks()) sink->staff_system(number, first, count);
}

void finish_notation_sinks() {
  for (const NotationSink* sink : notation_sinks()) sink->finish();
}
