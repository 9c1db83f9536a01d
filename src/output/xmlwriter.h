// A streaming XML writer on tinyxml2's printer: elements, attributes and
// text go to a file in document order, escaped by the library, and fragments
// written beside it are copied in as they are. What the printer makes is
// gathered and written out in large pieces, so that a writer holds little
// memory however long its file grows. A fragment is held in memory while it
// is short and goes on in a work file of its own once it grows, so that a
// short document's fragments never touch the disk. A failed write is kept
// instead of being reported at once; xml_close and xml_end_fragment tell
// whether all went out.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

struct XmlStream;  // the library's printer and the file it fills

struct XmlWriter {
  XmlStream* stream = nullptr;
};

// Starts a whole document (declaration and document type) on an open stream,
// which stays open.
void xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id);
// Starts a fragment of elements; `make_file` makes its work file, empty,
// once it is needed and gives its name (null when it cannot).
void xml_open_fragment(XmlWriter* xml, std::function<const char*()> make_file);
// The element's name is kept until the element ends: a name lives as long
// as the program (the names are literals).
void xml_start(XmlWriter* xml, const char* name);
void xml_attribute(XmlWriter* xml, const char* name, std::string_view value);
void xml_attribute(XmlWriter* xml, const char* name, int64_t value);
// Ends the innermost open element (as <name/> when it holds nothing).
void xml_end(XmlWriter* xml);
void xml_text(XmlWriter* xml, std::string_view text);
void xml_element(XmlWriter* xml, const char* name, std::string_view text);
void xml_element(XmlWriter* xml, const char* name, int64_t value);
void xml_empty(XmlWriter* xml, const char* name);
// Ends every open element of the fragment and, when it is in its work file,
// writes it out and closes the file; false when any write since the opening
// failed. The fragment is kept for xml_copy_fragment.
bool xml_end_fragment(XmlWriter* fragment);
// Appends the elements of a fragment ended before, each fragment on lines of
// its own, and frees the fragment (its work file is the caller's to remove).
void xml_copy_fragment(XmlWriter* xml, XmlWriter* fragment);
// Ends every open element of a document, writes out what is gathered and
// frees the writer; false when any write since the opening failed.
bool xml_close(XmlWriter* xml);
// Frees the writer without caring for its file (an abandoned run): what is
// gathered and not written out yet is dropped.
void xml_discard(XmlWriter* xml);

// Text that XML may hold: each valid UTF-8 character that XML 1.0 allows,
// every other byte or character as '?'.
std::string xml_safe_text(std::string_view utf8);
