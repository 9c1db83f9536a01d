#include "output/xmlwriter.h"

#include <libxml/chvalid.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

xmlTextWriterPtr text_writer(XmlWriter* xml) { return static_cast<xmlTextWriterPtr>(xml->writer); }

const xmlChar* chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

void check(XmlWriter* xml, int result) {
  if (result < 0) xml->failed = true;
}

bool set_up(XmlWriter* xml, xmlTextWriterPtr writer) {
  *xml = XmlWriter{};
  if (writer == nullptr) return false;
  xml->writer = writer;
  check(xml, xmlTextWriterSetIndent(writer, 1));
  check(xml, xmlTextWriterSetIndentString(writer, chars("  ")));
  return true;
}

}  // namespace

bool xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id) {
  // An output buffer on a stream flushes it when freed and leaves it open.
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateFile(stream, nullptr);
  if (buffer == nullptr) return false;
  xmlTextWriterPtr writer = xmlNewTextWriter(buffer);
  if (writer == nullptr) {
    xmlOutputBufferClose(buffer);
    return false;
  }
  if (!set_up(xml, writer)) return false;
  check(xml, xmlTextWriterStartDocument(text_writer(xml), "1.0", "UTF-8", "no"));
  check(xml, xmlTextWriterWriteDTD(text_writer(xml), chars(root), chars(public_id), chars(system_id), nullptr));
  return true;
}

bool xml_open_fragment(XmlWriter* xml, const char* path) { return set_up(xml, xmlNewTextWriterFilename(path, 0)); }

void xml_start(XmlWriter* xml, const char* name) {
  check(xml, xmlTextWriterStartElement(text_writer(xml), chars(name)));
}

void xml_attribute(XmlWriter* xml, const char* name, std::string_view value) {
  std::string text = xml_safe_text(value);
  check(xml, xmlTextWriterWriteAttribute(text_writer(xml), chars(name), chars(text.c_str())));
}

void xml_attribute(XmlWriter* xml, const char* name, int64_t value) {
  xml_attribute(xml, name, std::to_string(value));
}

void xml_end(XmlWriter* xml) { check(xml, xmlTextWriterEndElement(text_writer(xml))); }

void xml_text(XmlWriter* xml, std::string_view text) {
  std::string safe = xml_safe_text(text);
  check(xml, xmlTextWriterWriteString(text_writer(xml), chars(safe.c_str())));
}

void xml_element(XmlWriter* xml, const char* name, std::string_view text) {
  std::string safe = xml_safe_text(text);
  check(xml, xmlTextWriterWriteElement(text_writer(xml), chars(name), chars(safe.c_str())));
}

void xml_element(XmlWriter* xml, const char* name, int64_t value) { xml_element(xml, name, std::to_string(value)); }

void xml_empty(XmlWriter* xml, const char* name) {
  xml_start(xml, name);
  xml_end(xml);
}

void xml_copy_file(XmlWriter* xml, const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    xml->failed = true;
    return;
  }
  std::vector<char> buffer(1 << 16);
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    check(xml, xmlTextWriterWriteRawLen(text_writer(xml), reinterpret_cast<const xmlChar*>(buffer.data()), int(got)));
  if (std::ferror(in)) xml->failed = true;
  std::fclose(in);
}

bool xml_close(XmlWriter* xml) {
  if (xml->writer == nullptr) return false;
  // Ends the open elements (and the document, when one was started).
  check(xml, xmlTextWriterEndDocument(text_writer(xml)));
  check(xml, xmlTextWriterFlush(text_writer(xml)));
  xml_discard(xml);
  return !xml->failed;
}

void xml_discard(XmlWriter* xml) {
  if (xml->writer != nullptr) xmlFreeTextWriter(text_writer(xml));
  xml->writer = nullptr;
}

std::string xml_safe_text(std::string_view utf8) {
  std::string safe;
  safe.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    int length = int(std::min<size_t>(utf8.size() - i, 4));
    const int c = xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(utf8.data() + i), &length);
    if (c < 0 || length <= 0 || !xmlIsCharQ(c)) {
      safe += '?';
      ++i;
      continue;
    }
    safe.append(utf8.data() + i, size_t(length));
    i += size_t(length);
  }
  return safe;
}
