/*
 * Turns attribute words, title text and one-bit image bands into the byte sequences of two printer
 * command sets, all sent through qcommon.printer_int. Each init function compares the wanted
 * attributes with the word it kept from the last call, so that word must match what the printer
 * was told. The text functions return the advance of the line ends they sent, counted with the
 * line height left by the last init or image pass. The image functions cut a band into passes and
 * return the rows printed.
 */
#include "print/escp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "machine/qcommon.h"
#include "ui/event.h"
#include "util/sjis.h"

uint8_t escp_ExtenedFlag = 0;
int16_t escp_LFHeight = 30;
int16_t pcpr_LFHeight = 30;

namespace {

using namespace text_attribute;

// Lies outside the defined attribute bits, so it can mark that pcpr_init has not yet sent its
// opening reset.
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
    // A lead byte at the very end goes out as a single byte; taking it as a pair would step over
    // the closing NUL.
    uint16_t jis = is_sjis_lead(p[0]) && p[1] != 0 ? ms_jis(uint16_t((p[0] << 8) | p[1])) : 0;
    if (jis != 0) {
      if (!kanji) send(kanji_on);
      kanji = true;
      send({uint8_t(jis >> 8), uint8_t(jis)});
      p += 2;
      continue;
    }
    // Kanji mode ends before a single byte, or the printer would take it as half of a two-byte
    // code.
    if (kanji) send(kanji_off);
    kanji = false;
    // Counted at the CR; the LF follows on the next turn and adds nothing. Two pairs at height 30
    // return 60.
    if (p[0] == '\r' && p[1] == '\n') advance = int16_t(advance + line_height);
    send({p[0]});
    ++p;
  }
  if (kanji) send(kanji_off);
  return advance;
}

// Takes rows as packed at width / 8 bytes, the form bitdown_ih leaves, with the leftmost dot in
// the top bit: x = 10 tests 0x20 of byte 1.
bool ink_at(const ImageHandle* band, int x, int y) {
  return (band->data[size_t(y) * size_t(band->width / 8) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
}

}  // namespace

void escp_Extened() { escp_ExtenedFlag = 1; }

int16_t print_line(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) qcommon.printer_int(bytes[i]);
  return 0;
}

void escp_init(uint32_t attributes) {
  // Going from TEXT_MODE to TEXT_MODE | BOLD leaves 0x0800, so only ESC E is sent.
  uint32_t changed = escp_state ^ attributes;
  if (changed == 0) return;
  if (text_mode_changed(changed)) {
    send({0x1B, 0x40});
    if ((attributes & TEXT_MODE) != 0) send({0x1B, 0x55, 0x30});
    else send({0x1B, 0x55, 0x01});
    escp_LFHeight = 30;
  }
  // Stored before the graphics return, so that the next text word differs in TEXT_MODE and resets
  // the printer again.
  escp_state = attributes;
  if ((attributes & TEXT_MODE) == 0) return;
  if ((changed & (CENTRE | RIGHT)) != 0) {
    uint8_t alignment = (attributes & CENTRE) != 0 ? 0x01 : (attributes & RIGHT) != 0 ? 0x02 : 0x00;
    send({0x1B, 0x61, alignment});
  }
  // The last byte of each sequence is the line spacing and must equal escp_LFHeight (0x14 is 20,
  // 0x1E is 30), or escp_out would report a wrong advance.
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
  int width = band->width;
  int pass_rows = escp_ExtenedFlag != 0 ? 64 : 24;
  // Extended mode counts bytes, eight to a column, and standard mode counts columns: width 1000
  // gives 8000 or 1000. The count has 16 bits, so an extended band must stay under 8192 dots wide.
  uint16_t count = uint16_t(escp_ExtenedFlag != 0 ? width * 8 : width);
  int16_t printed = 0;
  for (int top = 0; top < band->height; top += pass_rows) {
    int rows = std::min(pass_rows, band->height - top);
    if (escp_ExtenedFlag != 0) send({0x1B, 0x7C, 0x42, 0x40});
    else send({0x1B, 0x2A, 0x27});
    send({uint8_t(count), uint8_t(count >> 8)});
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < pass_rows / 8; ++b) {
        uint8_t column = 0;
        for (int bit = 0; bit < 8; ++bit) {
          int row = b * 8 + bit;
          // Rows past the end of the band stay blank, because a short last pass still sends full
          // columns.
          if (row < rows && ink_at(band, x, top + row)) column = uint8_t(column | (0x80 >> bit));
        }
        qcommon.printer_int(column);
      }
    }
    // Feeds only the rows covered, halved in extended mode: a 100-row band goes as 64 and 36 rows
    // with feeds of 32 and 18.
    escp_LFHeight = int16_t(escp_ExtenedFlag != 0 ? rows / 2 : rows);
    send({0x1B, 0x33, uint8_t(escp_LFHeight), 0x0D, 0x0A});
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
    // One command carries both sizes, so a change to either sends both.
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
  // Pads to 80 columns, counting bytes: 20 centred bytes get 30 spaces, or 15 at double width.
  // Longer text gets none.
  if ((pcpr_state & (CENTRE | RIGHT)) != 0 && text[0] != '\r') {
    int spaces = 80 - length;
    if ((pcpr_state & CENTRE) != 0) spaces /= 2;
    if ((pcpr_state & DOUBLE_WIDTH) != 0) spaces /= 2;
    for (int i = 0; i < spaces; ++i) send({' '});
  }
  // Switched on after the padding, so that the spaces are not underlined.
  if ((pcpr_state & UNDERLINE) != 0) send({0x1B, 0x58});
  int16_t advance = send_text(text, pcpr_LFHeight, {0x1B, 0x4B}, {0x1B, 0x48});
  if ((pcpr_state & UNDERLINE) != 0) send({0x1B, 0x59});
  return advance;
}

int16_t pcpr_ImageOut(ImageHandle* band) {
  if (band == nullptr) return 0;
  int width = band->width;
  int16_t printed = 0;
  for (int top = 0; top < band->height; top += 24) {
    int rows = std::min(24, band->height - top);
    // The width goes as four decimal digits, 960 as 0960, so it must stay below 10000.
    send({0x1B, 0x4A, uint8_t('0' + width / 1000 % 10), uint8_t('0' + width / 100 % 10),
          uint8_t('0' + width / 10 % 10), uint8_t('0' + width % 10)});
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < 3; ++b) {
        uint8_t column = 0;
        for (int bit = 0; bit < 8; ++bit) {
          int row = b * 8 + bit;
          // The top dot is the lowest bit here, the reverse of escp_ImageOut.
          if (row < rows && ink_at(band, x, top + row)) column = uint8_t(column | (1 << bit));
        }
        qcommon.printer_int(column);
      }
    }
    pcpr_LFHeight = int16_t(rows);
    // Three quarters of the rows, as two digits: 24 rows feed 18, 10 rows feed 07.
    int feed = rows * 3 / 4;
    send({0x1B, 0x54, uint8_t('0' + feed / 10), uint8_t('0' + feed % 10), 0x0D, 0x0A});
    printed = int16_t(printed + rows);
    qgetch(0);
  }
  return printed;
}

void PrinterIntDummy(uint8_t) { qgetch(0); }

// Sends nothing to the printer; the next pcpr_init starts with its reset sequence again.
void reset_printer_state() {
  escp_ExtenedFlag = 0;
  escp_LFHeight = 30;
  pcpr_LFHeight = 30;
  escp_state = 0;
  pcpr_state = PCPR_NOT_RESET;
}
