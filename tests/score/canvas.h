// Drawing tests: a synthetic font image (a fixed pseudo-random pattern with
// the solid patches the drawing code needs), the page image and image work
// file of a real run, and pixel access to the drawn staff system.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "image/band.h"
#include "image/glyphs.h"
#include "image/image.h"
#include "main/frame.h"
#include "song/bars.h"
#include "song/notes.h"
#include "support/fixture.h"

// Ink of the synthetic font at (x, y): a hash, so that every glyph box holds
// its own pattern; the solid patch of glyphs 0 and 38 is all ink.
inline bool font_pattern(int x, int y) {
  if (x >= 224 && x < 232 && y >= 0 && y < 5) return true;
  uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return (h & 1) != 0;
}

inline bool pixel(const ImageHandle* ih, int x, int y) {
  return (ih->data[y * (ih->width / 8) + x / 8] & (0x80 >> (x % 8))) != 0;
}

class ScoreCanvas : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    dir_ = make_temp_dir();
    std::snprintf(imagetmp, sizeof imagetmp, "%s/image.tmp", dir_.c_str());
    font_ih = alloc_ih(576, 910);
    for (int y = 0; y < 910; ++y)
      for (int x = 0; x < 576; ++x)
        if (font_pattern(x, y)) font_ih->data[y * 72 + x / 8] |= uint8_t(0x80 >> (x % 8));
    gSystem->PageImage = alloc_ih(65520, 8);
  }

  void TearDown() override {
    std::remove(imagetmp);
    SongTest::TearDown();
  }

  // One 4/4 measure per entry of widths, C major, at most 13 per system.
  void make_measures(std::initializer_list<int32_t> widths) {
    add_common_time_in_c();
    set_measure(int32_t(widths.size()) * 1920);
    int32_t m = 0;
    for (int32_t width : widths) {
      MIDI_GetMeasure(m)->Width = width;
      MIDI_SetMeasurePerDan(m++, 13);
    }
  }

  // Staves of five lines, each its own group.
  void make_staves(int16_t count, uint8_t lines = 5) {
    MIDI_InitDan(count);
    for (int16_t i = 0; i < count; ++i) {
      Dan* dan = MIDI_GetDan(i);
      dan->Lines = lines;
      dan->Clef = 'G';
      dan->DanFlags = DAN_GROUP_FIRST | DAN_GROUP_LAST;
    }
  }

  Track* add_track(int8_t dan) {
    Track* track = MIDI_AddTrack(1);
    track->DanNo = dan;
    return track;
  }

  Note* add_note(Track* track, const Note& note) {
    int32_t index = insert_note(track, 0, &note);
    return MIDI_GetNote(track, index);
  }

  // Starts drawing into a blank system image of the given height.
  void begin(int16_t height) {
    gSystem->DanHeight = height;
    clear_imagefile();
    fp_imgwork = std::fopen(imagetmp, "r+b");
    ASSERT_NE(fp_imgwork, nullptr);
  }

  // Flushes the band and takes the system image from the work file.
  void finish() {
    MIDI_WriteImage(gSystem->PageImage);
    std::fclose(fp_imgwork);
    fp_imgwork = nullptr;
    bytes_ = read_file(imagetmp);
  }

  bool ink(int x, int y) const {
    size_t at = 16 + size_t(y) * (gSystem->PageWidth / 8) + size_t(x / 8);
    return at < bytes_.size() && (uint8_t(bytes_[at]) & (0x80 >> (x % 8))) != 0;
  }

  int ink_count(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += ink(x, y) ? 1 : 0;
    return n;
  }

  // True when the rectangle (x, y, w, h) of the system holds exactly what
  // `draw` puts into a blank image at the same place. `draw` is given the
  // offset from system to image coordinates; it must stay within 64 dots of
  // the rectangle.
  bool looks_like(int x, int y, int w, int h, const std::function<void(ImageHandle*, int, int)>& draw) const {
    constexpr int margin = 64;
    ImageHandle* expected = alloc_ih(uint16_t(w + 2 * margin), uint16_t(h + 2 * margin));
    draw(expected, margin - x, margin - y);
    bool same = true;
    for (int j = 0; j < h && same; ++j)
      for (int i = 0; i < w && same; ++i) same = pixel(expected, i + margin, j + margin) == ink(x + i, y + j);
    free_ih(expected);
    return same;
  }

  // The glyph placed unscaled with its top-left corner at (x, y).
  bool glyph_at(int16_t glyph, int x, int y) const {
    const GlyphBox box = *get_font_ptr(0, 0, glyph);
    for (int j = 0; j < box.h; ++j)
      for (int i = 0; i < box.w; ++i)
        if (font_pattern(box.x + i, box.y + j) != ink(x + i, y + j)) return false;
    return true;
  }

  std::string dir_;
  std::string bytes_;
};
