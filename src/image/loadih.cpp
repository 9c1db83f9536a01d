/*
 * Loads image files into newly allocated 1-bit images and decodes T.4 run-length rows. load_ih
 * lets read_ih find the file and its kind, then passes the path to the reader for that kind, which
 * opens the file again. The code trees are built at compile time from the tables, and mh_length
 * walks them bit by bit. Its position lives in the global mh_bit_counter, which mh2pix resets for
 * each row, so two rows cannot be decoded in alternation.
 */
#include "image/loadih.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "util/console.h"
#include "machine/countdown.h"
#include "util/endian.h"
#include "util/fileio.h"
#include "util/qalloc.h"
#include "util/sjis.h"

// Bits already consumed from the buffer given to mh_length. It must be set to 0 before a new
// buffer is started, as mh2pix does.
int32_t mh_bit_counter = 0;

namespace {

// ITU-T T.4 white run codes: terminating codes 0 .. 63, then make-up codes
// 64 .. 1728.
constexpr MhCode kWhiteCodes[] = {
    {0, "00110101"},
    {1, "000111"},
    {2, "0111"},
    {3, "1000"},
    {4, "1011"},
    {5, "1100"},
    {6, "1110"},
    {7, "1111"},
    {8, "10011"},
    {9, "10100"},
    {10, "00111"},
    {11, "01000"},
    {12, "001000"},
    {13, "000011"},
    {14, "110100"},
    {15, "110101"},
    {16, "101010"},
    {17, "101011"},
    {18, "0100111"},
    {19, "0001100"},
    {20, "0001000"},
    {21, "0010111"},
    {22, "0000011"},
    {23, "0000100"},
    {24, "0101000"},
    {25, "0101011"},
    {26, "0010011"},
    {27, "0100100"},
    {28, "0011000"},
    {29, "00000010"},
    {30, "00000011"},
    {31, "00011010"},
    {32, "00011011"},
    {33, "00010010"},
    {34, "00010011"},
    {35, "00010100"},
    {36, "00010101"},
    {37, "00010110"},
    {38, "00010111"},
    {39, "00101000"},
    {40, "00101001"},
    {41, "00101010"},
    {42, "00101011"},
    {43, "00101100"},
    {44, "00101101"},
    {45, "00000100"},
    {46, "00000101"},
    {47, "00001010"},
    {48, "00001011"},
    {49, "01010010"},
    {50, "01010011"},
    {51, "01010100"},
    {52, "01010101"},
    {53, "00100100"},
    {54, "00100101"},
    {55, "01011000"},
    {56, "01011001"},
    {57, "01011010"},
    {58, "01011011"},
    {59, "01001010"},
    {60, "01001011"},
    {61, "00110010"},
    {62, "00110011"},
    {63, "00110100"},
    {64, "11011"},
    {128, "10010"},
    {192, "010111"},
    {256, "0110111"},
    {320, "00110110"},
    {384, "00110111"},
    {448, "01100100"},
    {512, "01100101"},
    {576, "01101000"},
    {640, "01100111"},
    {704, "011001100"},
    {768, "011001101"},
    {832, "011010010"},
    {896, "011010011"},
    {960, "011010100"},
    {1024, "011010101"},
    {1088, "011010110"},
    {1152, "011010111"},
    {1216, "011011000"},
    {1280, "011011001"},
    {1344, "011011010"},
    {1408, "011011011"},
    {1472, "010011000"},
    {1536, "010011001"},
    {1600, "010011010"},
    {1664, "011000"},
    {1728, "010011011"},
};

// T.4 black run codes, in the same order.
constexpr MhCode kBlackCodes[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// T.4 extended make-up codes, the same for both colours.
constexpr MhCode kExtendedCodes[] = {
    {1792, "00000001000"},
    {1856, "00000001100"},
    {1920, "00000001101"},
    {1984, "000000010010"},
    {2048, "000000010011"},
    {2112, "000000010100"},
    {2176, "000000010101"},
    {2240, "000000010110"},
    {2304, "000000010111"},
    {2368, "000000011100"},
    {2432, "000000011101"},
    {2496, "000000011110"},
    {2560, "000000011111"},
};

// In each node, entry 0 is the child for a 0 bit, entry 2 the child for a 1 bit, and entry 1 the
// leaf value. Zero means absent, which works because node 0 is the root and never a child; used
// therefore starts at 1.
struct BuiltTree {
  MhTree nodes{};
  int used = 1;
};

// Value of a code's leaf: run + 1 for a terminating code, 0x80 + run / 64
// for a make-up code.
constexpr uint8_t leaf_value(uint16_t run) { return uint8_t(run < 64 ? run + 1 : 0x80 | (run / 64)); }

// Follows the code from the root and creates the nodes that are not there yet, so codes with a
// common beginning share them. The leaf value is never 0: run 0 is stored as 1 and run 128 as
// 0x82.
constexpr void add_code(BuiltTree& tree, const MhCode& code) {
  int node = 0;
  for (const char* bit = code.bits; *bit != '\0'; ++bit) {
    int side = *bit == '1' ? 2 : 0;
    if (tree.nodes[node][side] == 0) tree.nodes[node][side] = uint8_t(tree.used++);
    node = tree.nodes[node][side];
  }
  tree.nodes[node][1] = leaf_value(code.run);
}

constexpr BuiltTree build_tree(std::span<const MhCode> codes) {
  BuiltTree tree;
  for (const MhCode& code : codes) add_code(tree, code);
  // The extended make-up codes go into both colours' trees, so mh_length needs just one tree per
  // call.
  for (const MhCode& code : kExtendedCodes) add_code(tree, code);
  return tree;
}

constexpr BuiltTree kWhiteTree = build_tree(kWhiteCodes);
constexpr BuiltTree kBlackTree = build_tree(kBlackCodes);
// An edit to a code table that changes the number of nodes stops the build here.
static_assert(kWhiteTree.used == MH_TREE_NODES && kBlackTree.used == MH_TREE_NODES);

constexpr uint16_t KIND_RAW = IH_MAGIC_WORKFILE;
constexpr uint16_t KIND_RAW_BM = IH_MAGIC_MEMORY;
constexpr uint16_t KIND_MH = 0x01D1;
constexpr uint16_t KIND_MH_TEXT = 0x484D;
constexpr uint16_t KIND_RUN_LIST = 0x04C0;
constexpr uint16_t KIND_BMP = 0x4D42;

// Tried in this order after the name as given; the first file that opens wins.
constexpr const char* kFallbackExtensions[] = {"img", "omg", "cmp", "bmp"};

// The short header is three little-endian words, with the width in the second and the height in
// the third.
constexpr int32_t SHORT_HEADER_SIZE = 6;
constexpr int32_t RUN_LIST_START = 20;
constexpr int32_t BMP_HEADERS_SIZE = 54;

// Inks dots from .. to - 1 of a row, whole bytes where the run covers them.
void ink_run(uint8_t* row, int32_t width, int32_t from, int32_t to) {
  // Cutting at the width keeps an overlong run out of the next row. Dots 5 to 19 then give 0x07,
  // 0xFF and 0xF0: single dots up to a byte boundary, whole bytes, and the remaining dots. An
  // empty or reversed run inks nothing.
  if (to > width) to = width;
  if (from < 0) from = 0;
  while (from < to && (from & 7) != 0) row[from >> 3] |= uint8_t(0x80 >> (from & 7)), ++from;
  while (from + 8 <= to) row[from >> 3] = 0xFF, from += 8;
  while (from < to) row[from >> 3] |= uint8_t(0x80 >> (from & 7)), ++from;
}

// Reads up to size bytes at offset; what the file lacks stays as it was.
void read_available(const char* path, int32_t offset, uint8_t* buffer, size_t size) {
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return;
  if (CheckAndSeek(stream, offset) == 0) {
    size_t got = std::fread(buffer, 1, size, stream);
    (void)got;
  }
  std::fclose(stream);
}

// Works in the caller's buffer, which afterwards holds the last name tried. On success that is the
// name of the open file, which load_ih needs to open it again; on failure it is the name reported
// as missing.
FILE* open_with_fallback(char* path, size_t capacity) {
  dos_resolve_case(path, capacity);
  FILE* stream = std::fopen(path, "rb");
  for (const char* extension : kFallbackExtensions) {
    if (stream != nullptr) break;
    make_fn(path, extension, capacity);
    stream = std::fopen(path, "rb");
  }
  return stream;
}

void report_missing_file(const char* path) {
  const char* format = sj("\nファイル（%s）がありません");
  int length = std::snprintf(nullptr, 0, format, path);
  if (length < 0) return;
  // The first snprintf call only measures. The extra byte takes the terminator of the second call
  // and is dropped again by resize.
  std::string text(size_t(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, path);
  text.resize(size_t(length));
  console_write(text);
}

bool is_header_kind(uint16_t kind) {
  return kind == KIND_RAW || kind == KIND_MH || kind == KIND_RUN_LIST || kind == KIND_MH_TEXT ||
         kind == KIND_RAW_BM;
}

// Only 1-bit, uncompressed, bottom-up BMPs are read.
bool is_readable_bmp(const uint8_t* file, int32_t size) {
  // The size test comes first because the fields read below lie within these 54 bytes.
  if (size < BMP_HEADERS_SIZE || endian::read16le(file) != KIND_BMP) return false;
  int32_t width = int32_t(endian::read32le(file + 18));
  int32_t height = int32_t(endian::read32le(file + 22));
  uint16_t bits_per_pixel = endian::read16le(file + 28);
  uint32_t compression = endian::read32le(file + 30);
  // A width of 32736 is the largest multiple of 32 that fits the 16-bit width field, and load_bmp
  // rounds up to such a multiple. A negative height would mean rows stored top-down, so it is
  // refused.
  return width > 0 && width <= 32736 && height > 0 && height <= INT16_MAX && bits_per_pixel == 1 &&
         compression == 0;
}

}  // namespace

const std::span<const MhCode> mh_white_codes{kWhiteCodes};
const std::span<const MhCode> mh_black_codes{kBlackCodes};
const std::span<const MhCode> mh_extended_codes{kExtendedCodes};
const MhTree mh_white_tree = kWhiteTree.nodes;
const MhTree mh_black_tree = kBlackTree.nodes;

// Returns the length of one run in dots, or -1 when the data ends before a terminating code. The
// tree passed in decides the colour, so the caller must alternate the two trees.
int32_t mh_length(const uint8_t* coded, size_t size, const MhTree& tree) {
  int32_t pending = 0;
  int node = 0;
  while (size_t(mh_bit_counter >> 3) < size) {
    int bit = (coded[mh_bit_counter >> 3] >> (7 - (mh_bit_counter & 7))) & 1;
    ++mh_bit_counter;
    // A bit with no branch leads to child 0, the root, so the search for a code starts again with
    // the next bit.
    node = tree[size_t(node)][bit ? 2 : 0];
    uint8_t value = tree[size_t(node)][1];
    if (node == 0 || value == 0) continue;
    node = 0;
    // Runs of 2560 and more take several make-up codes before the terminating one.
    if (value & 0x80) {
      // The white codes 11011 and 1000 give leaf values 0x81 and 4: pending becomes 64, and the
      // result is 64 + 4 - 1 = 67.
      pending += (value & 0x7F) * 64;
      continue;
    }
    return pending + value - 1;
  }
  return -1;
}

// Decodes one row and returns how many of its dots the runs did not reach, 0 for a full row.
// consumed receives the offset at which the next row starts.
int16_t mh2pix(int16_t width, int32_t* consumed, const uint8_t* coded, size_t size, uint8_t* row) {
  mh_bit_counter = 0;
  int32_t column = 0;
  while (column < width) {
    // A row opens with a white run; one that begins with ink has a white run of 0 in front.
    int32_t white = mh_length(coded, size, mh_white_tree);
    if (white < 0) break;
    column += white;
    if (column >= width) break;
    int32_t black = mh_length(coded, size, mh_black_tree);
    if (black < 0) break;
    ink_run(row, width, column, column + black);
    column += black;
  }
  *consumed = int32_t(size);
  // The next row starts after the byte pair 00 01, or at the end of the data if there is none. The
  // pair holds fifteen zero bits before its 1, and T.4 run codes never produce more than ten in
  // succession, so it cannot occur inside the coded runs.
  for (size_t i = 0; i + 1 < size; ++i) {
    if (coded[i] == 0x00 && coded[i + 1] == 0x01) {
      *consumed = int32_t(i + 2);
      break;
    }
  }
  return int16_t(width - (column < width ? column : width));
}

// Returns 0 even when the file cannot be loaded; the pixels then stay as they were. pixels must
// hold height rows of width / 8 bytes.
int16_t read_mhfile(const char* path, uint8_t* pixels, int16_t width, int16_t height) {
  int32_t size = 0;
  char* file = loadfile(path, &size);
  if (file == nullptr) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file);
  int32_t offset = IH_HEADER_SIZE;
  int32_t row_bytes = width / 8;
  for (int32_t y = 0; y < height && offset < size; ++y) {
    qCountDown(int16_t(height - y));
    int32_t consumed = 0;
    mh2pix(width, &consumed, bytes + offset, size_t(size - offset), pixels + y * row_bytes);
    // consumed is at least 2 or else the whole remainder, so the loop moves forward on every row.
    // Data that ends early leaves the lower rows untouched.
    offset += consumed;
  }
  qfree(file);
  return 0;
}

// After the start offset come records of a row number, a boundary count and the boundaries, each a
// little-endian word, with row 0xFFFF as the end. Rows that are not listed keep their pixels. The
// result is 0 here too, whether or not the file could be loaded.
int16_t read_cmpfile(const char* path, uint8_t* pixels, int16_t width, int16_t height) {
  int32_t size = 0;
  char* file = loadfile(path, &size);
  if (file == nullptr) return 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file);
  int32_t row_bytes = width / 8;
  int32_t at = RUN_LIST_START;
  while (at + 4 <= size) {
    uint16_t y = endian::read16le(bytes + at);
    if (y == 0xFFFF) break;
    int32_t boundaries = endian::read16le(bytes + at + 2);
    at += 4;
    qCountDown(int16_t(height - y - 1));
    // Boundaries are taken in pairs of start and end, the end not included. A count of 3 with 8,
    // 16 and 40 on a width of 80 inks dots 8 to 15 and 40 to 79. Even a last single boundary takes
    // up four bytes.
    for (int32_t k = 0; k < boundaries && at + 4 <= size; k += 2, at += 4) {
      int32_t start = endian::read16le(bytes + at);
      // With an odd count the last run reaches the end of the row.
      int32_t end = k + 1 < boundaries ? endian::read16le(bytes + at + 2) : width;
      // Records for rows below the image are still walked through, so that the position stays in
      // step with the next record.
      if (y < height) ink_run(pixels + y * row_bytes, width, start, end);
    }
  }
  qfree(file);
  return 0;
}

// Returns null when the file cannot be loaded, is not a readable kind or is too large for
// alloc_ih. Otherwise the caller owns the image, whose width is the padded one.
ImageHandle* load_bmp(const char* path) {
  int32_t size = 0;
  char* file = loadfile(path, &size);
  if (file == nullptr) return nullptr;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(file);
  ImageHandle* ih = nullptr;
  if (is_readable_bmp(bytes, size)) {
    uint32_t pixel_offset = endian::read32le(bytes + 10);
    int32_t width = int32_t(endian::read32le(bytes + 18));
    int32_t height = int32_t(endian::read32le(bytes + 22));
    // BMP rows are padded to 4 bytes. Giving the image the same padding lets rows be copied byte
    // for byte: a width of 100 becomes 128, or 16 bytes.
    int32_t padded = (width + 31) & ~31;
    ih = alloc_ih(uint16_t(padded), uint16_t(height));
    int32_t row_bytes = padded / 8;
    for (int32_t i = 0; ih != nullptr && i < height; ++i) {
      // Computed in 64 bits so that a large pixel offset cannot wrap past the size test.
      uint64_t from = pixel_offset + uint64_t(i) * uint64_t(row_bytes);
      // Rows come bottom first, so a file cut short lacks the upper rows; the rows read up to then
      // are kept.
      if (from + uint64_t(row_bytes) > uint64_t(size)) break;
      uint8_t* row = ih->data + (height - 1 - i) * row_bytes;
      // Every bit is inverted, so the file's 0 bits become ink; the colour table is not consulted.
      for (int32_t b = 0; b < row_bytes; ++b) row[b] = uint8_t(~bytes[from + uint64_t(b)]);
    }
  }
  qfree(file);
  return ih;
}

// Returns -1 when no file opens, 1 for a BMP, with header left untouched, and 0 when header has
// been filled in. path may be changed to the name found, and capacity is the size of its buffer.
int16_t read_ih(char* path, size_t capacity, ImageHandle* header) {
  FILE* stream = open_with_fallback(path, capacity);
  if (stream == nullptr) {
    report_missing_file(path);
    return -1;
  }
  // Zeroed so that a file shorter than the header gives zero sizes, which load_ih refuses.
  uint8_t bytes[IH_HEADER_SIZE] = {};
  size_t got = std::fread(bytes, 1, sizeof bytes, stream);
  (void)got;
  std::fclose(stream);
  uint16_t kind = endian::read16le(bytes);
  if (kind == KIND_BMP) return 1;
  if (is_header_kind(kind)) {
    decode_ih_header(bytes, header);
  } else {
    // A magic of 0 marks the short header and sends load_ih to its default case.
    header->magic = 0;
    header->width = int16_t(endian::read16le(bytes + 2));
    header->height = int16_t(endian::read16le(bytes + 4));
  }
  // Rounded up so that width / 8 bytes hold all dots of a row: 100 becomes 104. From 32761 on the
  // result wraps to a negative number, which load_ih refuses.
  header->width = int16_t((header->width + 7) & ~7);
  return 0;
}

// The caller owns the image returned. Null means no file, unusable sizes or no memory; pixel data
// that is short or cannot be read still gives an image.
ImageHandle* load_ih(char* path, size_t capacity) {
  ImageHandle header{};
  int16_t found = read_ih(path, capacity, &header);
  if (found == -1) return nullptr;
  if (found == 1) return load_bmp(path);
  // Must come before alloc_ih, whose unsigned parameters would turn a negative size into a large
  // one.
  if (header.width <= 0 || header.height <= 0) return nullptr;
  ImageHandle* ih = alloc_ih(uint16_t(header.width), uint16_t(header.height));
  if (ih == nullptr) return nullptr;
  size_t pixel_bytes = size_t(header.height) * size_t(header.width / 8);
  switch (header.magic) {
    case KIND_RAW:
    case KIND_RAW_BM:
      read_available(path, IH_HEADER_SIZE, ih->data, pixel_bytes);
      break;
    case KIND_MH:
    case KIND_MH_TEXT:
      read_mhfile(path, ih->data, header.width, header.height);
      break;
    case KIND_RUN_LIST:
      read_cmpfile(path, ih->data, header.width, header.height);
      break;
    default:
      read_available(path, SHORT_HEADER_SIZE, ih->data, pixel_bytes);
      break;
  }
  // The result is marked as a memory image whatever the file's kind, and the origins stored in the
  // file are not taken over.
  set_ih(ih, IH_MAGIC_MEMORY, header.width, header.height);
  return ih;
}
