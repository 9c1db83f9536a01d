#include "output/xmlwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace {

// What the printer makes is written out once this many bytes are gathered;
// a fragment is held in memory up to FRAGMENT_MEMORY_BYTES.
constexpr size_t WRITE_BYTES = 32 * 1024;
constexpr size_t FRAGMENT_MEMORY_BYTES = 64 * 1024;
constexpr size_t COPY_BYTES = 64 * 1024;
constexpr size_t INDENT_BYTES = 2;
constexpr char SPACES[] = "                                                                ";

// Appends the text as XML may hold it (see xml_safe_text).
void append_safe_text(std::string* out, std::string_view utf8);

// Opens a fragment's work file without truncating it when it is empty
// already: ext4 writes a file truncated on opening out to the disk as soon as
// it is closed (its guard for files replaced that way), all cost for a work
// file that is read back and removed moments later.
FILE* open_work_file(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info;
  FILE* file = nullptr;
  if (::fstat(fd, &info) == 0 && (info.st_size == 0 || ::ftruncate(fd, 0) == 0)) file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

// The printer's output goes to a buffer of its own, written to the file in
// large pieces; each level of elements is indented by two spaces. A fragment
// has no file until it outgrows its memory; its work file is made then.
struct XmlStream : tinyxml2::XMLPrinter {
  FILE* file = nullptr;
  bool fragment = false;
  std::function<const char*()> make_file;  // a held fragment's, until it is asked for
  std::string work_path;                   // a fragment's work file, once made
  size_t write_at = WRITE_BYTES;
  bool failed = false;
  int open_elements = 0;
  std::string gathered;
  std::string text;  // the text being written, made safe and ended by a NUL

  XmlStream() { gathered.reserve(WRITE_BYTES + 256); }

  // A fragment that cannot have its file drops what it gathers from then on.
  bool has_file() {
    if (file != nullptr) return true;
    if (make_file == nullptr) return false;
    const char* path = make_file();
    if (path != nullptr) work_path = path;
    make_file = nullptr;  // what it gave may be its own: copied first
    if (work_path.empty() || (file = open_work_file(work_path.c_str())) == nullptr) {
      work_path.clear();
      return false;
    }
    write_at = WRITE_BYTES;
    return true;
  }

  void write_out() {
    if (gathered.empty()) return;
    if (!has_file() || std::fwrite(gathered.data(), 1, gathered.size(), file) != gathered.size()) failed = true;
    gathered.clear();
  }

  const char* safe(std::string_view given) {
    text.clear();
    append_safe_text(&text, given);
    return text.c_str();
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
    if (gathered.size() >= write_at) write_out();
  }
  void Putc(char c) override { gathered.push_back(c); }
  void PrintSpace(int depth) override {
    for (size_t left = size_t(depth) * INDENT_BYTES; left > 0;) {
      const size_t part = std::min(left, sizeof SPACES - 1);
      gathered.append(SPACES, part);
      left -= part;
    }
  }
};

namespace {

// The number in decimal, as the printer would write it, without its
// formatted printing.
struct Decimal {
  char digits[24];
  explicit Decimal(int64_t value) { *std::to_chars(digits, digits + sizeof digits - 1, value).ptr = '\0'; }
};

// A fragment's bytes, all but the line end that closes it: the writer's own
// next line end follows instead.
void copy_fragment_bytes(XmlStream* stream, const char* bytes, size_t size, bool* line_end_held) {
  if (size == 0) return;
  if (*line_end_held) stream->raw("\n", 1);
  *line_end_held = bytes[size - 1] == '\n';
  stream->raw(bytes, size - (*line_end_held ? 1 : 0));
}

void copy_work_file(XmlStream* stream, const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    stream->failed = true;
    return;
  }
  std::vector<char> buffer(COPY_BYTES);
  bool line_end_held = false;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    copy_fragment_bytes(stream, buffer.data(), got, &line_end_held);
  if (std::ferror(in)) stream->failed = true;
  std::fclose(in);
}

// Closes a fragment's work file; false when it could not be closed.
bool close_work_file(XmlStream* stream) {
  if (!stream->fragment || stream->file == nullptr) return true;
  const bool closed = std::fclose(stream->file) == 0;
  stream->file = nullptr;
  return closed;
}

void free_stream(XmlWriter* xml) {
  close_work_file(xml->stream);
  delete xml->stream;
  xml->stream = nullptr;
}

void end_open_elements(XmlWriter* xml) {
  while (xml->stream->open_elements > 0) xml_end(xml);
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

void xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id) {
  xml->stream = new XmlStream;
  xml->stream->file = stream;
  xml->stream->PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"");
  const std::string doctype = std::string("DOCTYPE ") + root + "\nPUBLIC \"" + public_id + "\"\n       \"" +
                              system_id + "\"";
  xml->stream->PushUnknown(doctype.c_str());
}

void xml_open_fragment(XmlWriter* xml, std::function<const char*()> make_file) {
  xml->stream = new XmlStream;
  xml->stream->fragment = true;
  xml->stream->make_file = std::move(make_file);
  xml->stream->write_at = FRAGMENT_MEMORY_BYTES;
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

bool xml_end_fragment(XmlWriter* fragment) {
  XmlStream* stream = fragment->stream;
  if (stream == nullptr) return false;
  end_open_elements(fragment);
  if (stream->file != nullptr) {
    stream->write_out();
    if (!close_work_file(stream)) stream->failed = true;
  }
  return !stream->failed;
}

void xml_copy_fragment(XmlWriter* xml, XmlWriter* fragment) {
  if (xml->stream == nullptr || fragment->stream == nullptr) return;
  XmlStream* part = fragment->stream;
  xml->stream->raw("\n", 1);
  if (!part->work_path.empty()) copy_work_file(xml->stream, part->work_path.c_str());
  bool line_end_held = false;
  copy_fragment_bytes(xml->stream, part->gathered.data(), part->gathered.size(), &line_end_held);
  xml_discard(fragment);
}

bool xml_close(XmlWriter* xml) {
  if (xml->stream == nullptr) return false;
  end_open_elements(xml);
  xml->stream->write_out();
  const bool written = !xml->stream->failed;
  free_stream(xml);
  return written;
}

void xml_discard(XmlWriter* xml) {
  if (xml->stream != nullptr) free_stream(xml);
}

std::string xml_safe_text(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  append_safe_text(&safe, utf8);
  return safe;
}
