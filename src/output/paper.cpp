/*
 * Keeps the paper sizes in one table that the name lookup, the default and the joined name list
 * all read.
 */
#include "output/paper.h"

#include <cstring>
#include <string>

namespace {

// Millimetres become points: 210 / 25.4 * 72 is about 595.3. The first row is the default.
constexpr Paper PAPERS[] = {
    {"a4", 210 / 25.4 * 72, 297 / 25.4 * 72},
    {"letter", 8.5 * 72, 11 * 72},
};

}  // namespace

const Paper* find_paper(const char* name) {
  for (const Paper& paper : PAPERS)
    if (std::strcmp(paper.name, name) == 0) return &paper;
  return nullptr;
}

const Paper& default_paper() { return PAPERS[0]; }

const char* paper_names() {
  static const std::string names = [] {
    std::string joined;
    for (const Paper& paper : PAPERS) joined += (joined.empty() ? "" : "|") + std::string(paper.name);
    return joined;
  }();
  return names.c_str();
}
