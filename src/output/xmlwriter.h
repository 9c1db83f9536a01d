// A streaming XML writer on libxml2's text writer: elements, attributes and
// text go to a file in document order, escaped by the library, and fragments
// written to other files are copied in as they are. The calls are recorded
// and handed over in batches to a worker thread, which gives them to the
// library in the order they were made; different writers' calls, which go to
// different files, may be applied side by side. A failed call is kept in the
// record instead of being reported; xml_close waits for the writer's calls
// and tells whether all went out, so that its file can then be copied.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct XmlStream;  // the library's writer, touched by the worker thread only

struct XmlWriter {
  XmlStream* stream = nullptr;
  std::string recorded;  // calls not handed over yet
  uint64_t closing = 0;  // the number of the batch that ends it, once handed over
  size_t handing_over_at = 0;  // the bytes xml_hand_over waits for
};

// Starts a whole document (declaration and document type) on an open stream,
// which stays open, or opens a file for a fragment of elements; false when
// the writer cannot be made.
bool xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id);
bool xml_open_fragment(XmlWriter* xml, const char* path);
void xml_start(XmlWriter* xml, const char* name);
void xml_attribute(XmlWriter* xml, const char* name, std::string_view value);
void xml_attribute(XmlWriter* xml, const char* name, int64_t value);
// Ends the innermost open element (as <name/> when it holds nothing).
void xml_end(XmlWriter* xml);
void xml_text(XmlWriter* xml, std::string_view text);
void xml_element(XmlWriter* xml, const char* name, std::string_view text);
void xml_element(XmlWriter* xml, const char* name, int64_t value);
void xml_empty(XmlWriter* xml, const char* name);
// Appends the bytes of a file written by another XmlWriter, closed before.
void xml_copy_file(XmlWriter* xml, const char* path);
// Hands the calls recorded so far over, when they are enough to be worth a
// batch, so that the worker writes them while the caller goes on.
void xml_hand_over(XmlWriter* xml);
// Hands the writer's end over without waiting for it, so that several
// writers end side by side; calls after it are ignored.
void xml_begin_close(XmlWriter* xml);
// Ends every open element, flushes and frees the writer once its calls are
// done; false when any call since the opening failed.
bool xml_close(XmlWriter* xml);
// Frees the writer without caring for the file (an abandoned run): its calls
// not yet done are dropped, and it returns once the worker has let go.
void xml_discard(XmlWriter* xml);

// Text that XML may hold: each valid UTF-8 character that XML 1.0 allows,
// every other byte or character as '?'.
std::string xml_safe_text(std::string_view utf8);
