#include "print/escp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "machine/printer_port.h"
#include "machine/qcommon.h"
#include "ui/event.h"
#include "util/endian.h"
#include "util/sjis.h"

uint8_t escp_ExtenedFlag = 0;
int16_t escp_LFHeight = 30;
int16_t pcpr_LFHeight = 30;

namespace {

using namespace text_attribute;

constexpr uint32_t PCPR_NOT_RESET = 0xFFFFFFFF;

uint32_t escp_state = 0;
uint32_t pcpr_state = PCPR_NOT_RESET;

void send(std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) qcommon.printer_int(byte);
}

// An on/off attribute of the ESC/P table: its bit and its two sequences.
struct EscpSwitch {
  uint32_t bit;
  std::initializer_list<uint8_t> on;
  std::initializer_list<uint8_t> off;
};

// Attributes after alignment and pitch, in the order they are sent.
const EscpSwitch escp_switches[] = {
    {PROPORTIONAL, {0x1B, 0x70, 0x31}, {0x1B, 0x70, 0x30}},
    {CONDENSED, {0x0F}, {0x12}},
    {BOLD, {0x1B, 0x45}, {0x1B, 0x46}},
    {DOUBLE_HEIGHT, {0x1B, 0x77, 0x31}, {0x1B, 0x77, 0x30}},
    {DOUBLE_WIDTH, {0x1B, 0x57, 0x31}, {0x1B, 0x57, 0x30}},
    {ITALIC, {0x1B, 0x34}, {0x1B, 0x35}},
    {UNDERLINE, {0x1B, 0x2D, 0x31}, {0x1B, 0x2D, 0x30}},
};

bool text_mode_changed(uint32_t changed) { return (changed & (TEXT_MODE | RESET_WORD)) != 0; }

// Sends text: CR LF pairs add line_height to the result; Shift-JIS characters
// go as JIS codes between the kanji-on and kanji-off sequences.
int16_t send_text(const char* text, int16_t line_height, std::initializer_list<uint8_t> kanji_on,
                  std::initializer_list<uint8_t> kanji_off) {
  int16_t advance = 0;
  bool kanji = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    uint16_t jis = is_sjis_lead(p[0]) && p[1] != 0 ? ms_jis(uint16_t((p[0] << 8) | p[1])) : 0;
    if (jis != 0) {
      if (!kanji) send(kanji_on);
      kanji = true;
      send({uint8_t(jis >> 8), uint8_t(jis)});
      p += 2;
      continue;
    }
    if (kanji) send(kanji_off);
    kanji = false;
    if (p[0] == '\r' && p[1] == '\n') advance = int16_t(advance + line_height);
    send({p[0]});
    ++p;
  }
  if (kanji) send(kanji_off);
  return advance;
}

// Turns an 8 x 8 block of dots into columns. Byte k of the word, from the
// most significant, is row k (its leftmost dot in the most significant bit);
// byte c of the result is column c, row 0 in the most significant bit. Three
// exchanges of ever larger sub-blocks across the block's diagonal.
uint64_t transpose8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

enum class TopDot : uint8_t { HighBit, LowBit };

// The column data of one pass: for each of the band's `width` dot columns,
// byte_rows bytes of 8 dots each from row `top` down, the top dot in the high
// or low bit of the first byte as the printer family wants it; rows past
// `rows` and columns past the band's whole bytes are paper. Returns the end
// of what was written.
// The 8 x 8 bytes of eight words (word k's byte j counted from the most
// significant) turned round: word j's byte k. Three exchanges of ever smaller
// sub-blocks between word pairs.
void transpose_bytes(uint64_t w[8]) {
  for (int k = 0; k < 4; ++k) {
    const uint64_t lo = w[k], hi = w[k + 4];
    w[k] = (lo & 0xFFFFFFFF00000000ull) | (hi >> 32);
    w[k + 4] = (lo << 32) | (hi & 0x00000000FFFFFFFFull);
  }
  for (int k : {0, 1, 4, 5}) {
    const uint64_t lo = w[k], hi = w[k + 2];
    w[k] = (lo & 0xFFFF0000FFFF0000ull) | ((hi >> 16) & 0x0000FFFF0000FFFFull);
    w[k + 2] = ((lo << 16) & 0xFFFF0000FFFF0000ull) | (hi & 0x0000FFFF0000FFFFull);
  }
  for (int k = 0; k < 8; k += 2) {
    const uint64_t lo = w[k], hi = w[k + 1];
    w[k] = (lo & 0xFF00FF00FF00FF00ull) | ((hi >> 8) & 0x00FF00FF00FF00FFull);
    w[k + 1] = ((lo << 8) & 0xFF00FF00FF00FF00ull) | (hi & 0x00FF00FF00FF00FFull);
  }
}

// The 8 columns of band byte xb: their byte b of each column's byte_rows.
void put_columns(uint64_t block, uint8_t* out, int xb, int b, int byte_rows) {
  const uint64_t columns = transpose8(block);
  uint8_t* group = out + size_t(xb) * 8 * size_t(byte_rows) + size_t(b);
  for (int c = 0; c < 8; ++c) group[size_t(c) * size_t(byte_rows)] = uint8_t(columns >> (56 - 8 * c));
}

uint8_t* put_pass_columns(const ImageHandle* band, int top, int rows, int byte_rows, TopDot top_dot, uint8_t* out) {
  const int row_bytes = band->width / 8;
  const size_t stride = size_t(ih_stride(band));
  const size_t column_bytes = size_t(band->width) * size_t(byte_rows);
  std::fill(out, out + column_bytes, 0);
  // The pass's rows in the order their bytes go into a transpose: for the low
  // bit each group of 8 from the bottom up; paper below the band.
  const std::vector<uint8_t> paper(size_t(std::max(row_bytes, 0)), 0);
  const uint8_t* row_at[64];
  for (int row = 0; row < byte_rows * 8; ++row) {
    const int k = top_dot == TopDot::HighBit ? row : (row & ~7) + 7 - (row & 7);
    row_at[k] = row < rows ? band->data + size_t(top + row) * stride : paper.data();
  }
  for (int b = 0; b < byte_rows; ++b) {
    const uint8_t* const* eight = row_at + b * 8;
    int xb = 0;
    // Eight bytes of each of the eight rows at a time: their 8 x 8 blocks of
    // dots come out of one turn of the bytes; blank stretches, most of a
    // score, are passed over.
    for (; xb + 8 <= row_bytes; xb += 8) {
      uint64_t words[8];
      uint64_t any = 0;
      for (int k = 0; k < 8; ++k) {
        words[k] = endian::read64be(eight[k] + xb);
        any |= words[k];
      }
      if (any == 0) continue;
      transpose_bytes(words);
      for (int j = 0; j < 8; ++j)
        if (words[j] != 0) put_columns(words[j], out, xb + j, b, byte_rows);
    }
    for (; xb < row_bytes; ++xb) {
      uint64_t block = 0;
      for (int k = 0; k < 8; ++k) block = (block << 8) | eight[k][xb];
      if (block != 0) put_columns(block, out, xb, b, byte_rows);
    }
  }
  return out + column_bytes;
}

uint8_t* put_bytes(uint8_t* at, std::initializer_list<uint8_t> bytes) {
  return std::copy(bytes.begin(), bytes.end(), at);
}

// One pass, from its header to its line feed, goes to the printer as a block.
void send_pass(const std::vector<uint8_t>& pass) { printer_send_block(pass.data(), pass.size()); }

}  // namespace

void escp_Extened() { escp_ExtenedFlag = 1; }

int16_t print_line(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) qcommon.printer_int(bytes[i]);
  return 0;
}

void escp_init(uint32_t attributes) {
  uint32_t changed = escp_state ^ attributes;
  if (changed == 0) return;
  if (text_mode_changed(changed)) {
    send({0x1B, 0x40});
    if ((attributes & TEXT_MODE) != 0) send({0x1B, 0x55, 0x30});
    else send({0x1B, 0x55, 0x01});
    escp_LFHeight = 30;
  }
  escp_state = attributes;
  if ((attributes & TEXT_MODE) == 0) return;
  if ((changed & (CENTRE | RIGHT)) != 0) {
    uint8_t alignment = (attributes & CENTRE) != 0 ? 0x01 : (attributes & RIGHT) != 0 ? 0x02 : 0x00;
    send({0x1B, 0x61, alignment});
  }
  if ((changed & PITCH_12) != 0) {
    if ((attributes & PITCH_12) != 0) {
      send({0x1B, 0x4D, 0x1B, 0x33, 0x14});
      escp_LFHeight = 20;
    } else {
      send({0x1B, 0x50, 0x1B, 0x33, 0x1E});
      escp_LFHeight = 30;
    }
  }
  for (const EscpSwitch& sw : escp_switches)
    if ((changed & sw.bit) != 0) send((attributes & sw.bit) != 0 ? sw.on : sw.off);
}

int16_t escp_out(const char* text) { return send_text(text, escp_LFHeight, {0x1C, 0x26}, {0x1C, 0x2E}); }

int16_t escp_ImageOut(ImageHandle* band) {
  if (band == nullptr) return 0;
  const bool extended = escp_ExtenedFlag != 0;
  const int width = std::max<int>(band->width, 0);
  const int pass_rows = extended ? 64 : 24;
  const uint16_t count = uint16_t(extended ? width * 8 : width);
  std::vector<uint8_t> pass((extended ? 4 : 3) + 2 + size_t(width) * size_t(pass_rows / 8) + 5);
  int16_t printed = 0;
  for (int top = 0; top < band->height; top += pass_rows) {
    const int rows = std::min(pass_rows, band->height - top);
    uint8_t* at = pass.data();
    at = extended ? put_bytes(at, {0x1B, 0x7C, 0x42, 0x40}) : put_bytes(at, {0x1B, 0x2A, 0x27});
    at = put_bytes(at, {uint8_t(count), uint8_t(count >> 8)});
    at = put_pass_columns(band, top, rows, pass_rows / 8, TopDot::HighBit, at);
    escp_LFHeight = int16_t(extended ? rows / 2 : rows);
    put_bytes(at, {0x1B, 0x33, uint8_t(escp_LFHeight), 0x0D, 0x0A});
    send_pass(pass);
    printed = int16_t(printed + rows);
    qgetch(0);
  }
  return printed;
}

void pcpr_init(uint32_t attributes) {
  if (pcpr_state == PCPR_NOT_RESET) {
    send({0x1B, 0x63, 0x31});
    pcpr_state = 0;
  }
  uint32_t changed = pcpr_state ^ attributes;
  if (changed == 0) return;
  if (text_mode_changed(changed)) pcpr_LFHeight = 30;
  if ((attributes & TEXT_MODE) != 0) {
    if ((changed & (DOUBLE_HEIGHT | DOUBLE_WIDTH)) != 0)
      send({0x1B, 0x65, uint8_t((attributes & DOUBLE_HEIGHT) != 0 ? '2' : '1'),
            uint8_t((attributes & DOUBLE_WIDTH) != 0 ? '2' : '1')});
  } else {
    send({0x1B, 0x65, 0x31, 0x31, 0x1B, 0x59});
  }
  pcpr_state = attributes;
}

int16_t pcpr_out(const char* text) {
  int length = int(std::strlen(text));
  if ((pcpr_state & (CENTRE | RIGHT)) != 0 && text[0] != '\r') {
    int spaces = 80 - length;
    if ((pcpr_state & CENTRE) != 0) spaces /= 2;
    if ((pcpr_state & DOUBLE_WIDTH) != 0) spaces /= 2;
    for (int i = 0; i < spaces; ++i) send({' '});
  }
  if ((pcpr_state & UNDERLINE) != 0) send({0x1B, 0x58});
  int16_t advance = send_text(text, pcpr_LFHeight, {0x1B, 0x4B}, {0x1B, 0x48});
  if ((pcpr_state & UNDERLINE) != 0) send({0x1B, 0x59});
  return advance;
}

int16_t pcpr_ImageOut(ImageHandle* band) {
  if (band == nullptr) return 0;
  const int width = std::max<int>(band->width, 0);
  std::vector<uint8_t> pass(6 + size_t(width) * 3 + 6);
  int16_t printed = 0;
  for (int top = 0; top < band->height; top += 24) {
    const int rows = std::min(24, band->height - top);
    uint8_t* at = put_bytes(pass.data(), {0x1B, 0x4A, uint8_t('0' + width / 1000 % 10), uint8_t('0' + width / 100 % 10),
                                          uint8_t('0' + width / 10 % 10), uint8_t('0' + width % 10)});
    at = put_pass_columns(band, top, rows, 3, TopDot::LowBit, at);
    pcpr_LFHeight = int16_t(rows);
    const int feed = rows * 3 / 4;
    put_bytes(at, {0x1B, 0x54, uint8_t('0' + feed / 10), uint8_t('0' + feed % 10), 0x0D, 0x0A});
    send_pass(pass);
    printed = int16_t(printed + rows);
    qgetch(0);
  }
  return printed;
}

void PrinterIntDummy(uint8_t) { qgetch(0); }

void reset_printer_state() {
  escp_ExtenedFlag = 0;
  escp_LFHeight = 30;
  pcpr_LFHeight = 30;
  escp_state = 0;
  pcpr_state = PCPR_NOT_RESET;
}
