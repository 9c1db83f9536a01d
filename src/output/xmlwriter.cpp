#include "output/xmlwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

// What the printer makes is written out once this many bytes are gathered.
constexpr size_t WRITE_BYTES = 32 * 1024;
constexpr size_t COPY_BYTES = 64 * 1024;
constexpr size_t INDENT_BYTES = 2;
constexpr char SPACES[] = "                                                                ";

// Appends the text as XML may hold it (see xml_safe_text).
void append_safe_text(std::string* out, std::string_view utf8);

}  // namespace

// The printer's output goes to a buffer of its own, written to the file in
// large pieces; each level of elements is indented by two spaces.
struct XmlStream : tinyxml2::XMLPrinter {
  FILE* file;
  bool owns_file;  // a fragment's: closed with the writer
  bool failed = false;
  int open_elements = 0;
  std::string gathered;
  std::string text;  // the text being written, made safe and ended by a NUL

  const char* safe(std::string_view given) {
    text.clear();
    append_safe_text(&text, given);
    return text.c_str();
  }

  XmlStream(FILE* out, bool owns) : file(out), owns_file(owns) { gathered.reserve(WRITE_BYTES + 256); }

  void write_out() {
    if (!gathered.empty() && std::fwrite(gathered.data(), 1, gathered.size(), file) != gathered.size())
      failed = true;
    gathered.clear();
  }

  // Raw bytes after the open tags, which are ended first.
  void raw(const char* data, size_t size) {
    SealElementIfJustOpened();
    Write(data, size);
  }

 protected:
  using tinyxml2::XMLPrinter::Write;
  void Write(const char* data, size_t size) override {
    gathered.append(data, size);
    if (gathered.size() >= WRITE_BYTES) write_out();
  }
  void Putc(char c) override { gathered.push_back(c); }
  void PrintSpace(int depth) override {
    for (size_t left = size_t(depth) * INDENT_BYTES; left > 0;) {
      const size_t part = std::min(left, sizeof SPACES - 1);
      gathered.append(SPACES, part);
      left -= part;
    }
  }
  void Print(const char* format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    char text[256];
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length > 0) Write(text, std::min(size_t(length), sizeof text - 1));
  }
};

namespace {

// The number in decimal, as the printer would write it, without its
// formatted printing.
struct Decimal {
  char digits[24];
  explicit Decimal(int64_t value) { *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0'; }
};

// Opens a fragment's file without truncating it when it is empty already:
// ext4 writes a file truncated on opening out to the disk as soon as it is
// closed (its guard for files replaced that way), all cost for a work file
// that is read back and removed moments later.
FILE* open_fragment_file(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  FILE* file = nullptr;
  if (::fstat(fd, &info) == 0 && (info.st_size == 0 || ::ftruncate(fd, 0) == 0)) file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

// Copies a fragment's bytes, all but the line end that closes it: the
// writer's own next line end follows instead.
void copy_fragment(XmlStream* stream, FILE* in) {
  std::vector<char> buffer(COPY_BYTES);
  bool line_end_held = false;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    if (line_end_held) stream->raw("\n", 1);
    line_end_held = buffer[got - 1] == '\n';
    stream->raw(buffer.data(), got - (line_end_held ? 1 : 0));
  }
  if (std::ferror(in)) stream->failed = true;
}

// Closes a fragment's file and frees the writer; false when the file could
// not be closed.
bool free_stream(XmlWriter* xml) {
  XmlStream* stream = xml->stream;
  const bool closed = !stream->owns_file || std::fclose(stream->file) == 0;
  delete stream;
  xml->stream = nullptr;
  return closed;
}

// The character that the bytes begin with, its length set; -1 when they do
// not begin with a whole UTF-8 character in its shortest form.
int32_t first_character(std::string_view bytes, size_t* length) {
  const auto byte = [&bytes](size_t i) { return uint8_t(bytes[i]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) {
    *length = 1;
    return lead;
  }
  size_t extra;
  int32_t c;
  int32_t least;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (bytes.size() <= extra) return -1;
  for (size_t i = 1; i <= extra; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return -1;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < least) return -1;
  *length = extra + 1;
  return c;
}

// The characters of XML 1.0 (surrogates are none of them).
bool xml_allows(int32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id) {
  xml->stream = new XmlStream(stream, false);
  xml->stream->PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"");
  const std::string doctype = std::string("DOCTYPE ") + root + "\nPUBLIC \"" + public_id + "\"\n       \"" +
                              system_id + "\"";
  xml->stream->PushUnknown(doctype.c_str());
  return true;
}

bool xml_open_fragment(XmlWriter* xml, const char* path) {
  *xml = XmlWriter{};
  FILE* file = open_fragment_file(path);
  if (file == nullptr) return false;
  xml->stream = new XmlStream(file, true);
  return true;
}

void xml_start(XmlWriter* xml, const char* name) {
  if (xml->stream == nullptr) return;
  xml->stream->OpenElement(name);
  ++xml->stream->open_elements;
}

void xml_attribute(XmlWriter* xml, const char* name, std::string_view value) {
  if (xml->stream != nullptr) xml->stream->PushAttribute(name, xml->stream->safe(value));
}

void xml_attribute(XmlWriter* xml, const char* name, int64_t value) {
  if (xml->stream != nullptr) xml->stream->PushAttribute(name, Decimal(value).digits);
}

void xml_end(XmlWriter* xml) {
  if (xml->stream == nullptr) return;
  if (xml->stream->open_elements == 0) {
    xml->stream->failed = true;
    return;
  }
  xml->stream->CloseElement();
  --xml->stream->open_elements;
}

void xml_text(XmlWriter* xml, std::string_view text) {
  if (xml->stream != nullptr) xml->stream->PushText(xml->stream->safe(text));
}

void xml_element(XmlWriter* xml, const char* name, std::string_view text) {
  xml_start(xml, name);
  xml_text(xml, text);
  xml_end(xml);
}

void xml_element(XmlWriter* xml, const char* name, int64_t value) {
  xml_start(xml, name);
  if (xml->stream != nullptr) xml->stream->PushText(Decimal(value).digits);
  xml_end(xml);
}

void xml_empty(XmlWriter* xml, const char* name) {
  xml_start(xml, name);
  xml_end(xml);
}

void xml_copy_file(XmlWriter* xml, const char* path) {
  if (xml->stream == nullptr) return;
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    xml->stream->failed = true;
    return;
  }
  xml->stream->raw("\n", 1);
  copy_fragment(xml->stream, in);
  std::fclose(in);
}

bool xml_close(XmlWriter* xml) {
  if (xml->stream == nullptr) return false;
  while (xml->stream->open_elements > 0) xml_end(xml);
  xml->stream->write_out();
  const bool written = !xml->stream->failed;
  return free_stream(xml) && written;
}

void xml_discard(XmlWriter* xml) {
  if (xml->stream != nullptr) free_stream(xml);
}

namespace {

// Printable ASCII and the line ends and tabs that XML allows as they are.
bool plain_ascii(uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n' || c == '\r'; }

void append_safe_text(std::string* out, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    size_t plain = i;
    while (plain < utf8.size() && plain_ascii(uint8_t(utf8[plain]))) ++plain;
    out->append(utf8.data() + i, plain - i);
    i = plain;
    if (i == utf8.size()) break;
    size_t length = 0;
    const int32_t c = first_character(utf8.substr(i), &length);
    if (c < 0 || !xml_allows(c)) {
      *out += '?';
      ++i;
      continue;
    }
    out->append(utf8.data() + i, length);
    i += length;
  }
}

}  // namespace

std::string xml_safe_text(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  append_safe_text(&safe, utf8);
  return safe;
}
