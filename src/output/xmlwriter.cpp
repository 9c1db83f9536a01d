#include "output/xmlwriter.h"

#include <fcntl.h>
#include <libxml/chvalid.h>
#include <libxml/parser.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlwriter.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "util/workers.h"

namespace {

// A writer's calls are handed over once this many bytes of them are
// recorded; the main thread waits while more than PENDING_LIMIT bytes are on
// their way, so that the memory they take stays bounded.
constexpr size_t BATCH_BYTES = 32 * 1024;
constexpr size_t PENDING_LIMIT = 8 * BATCH_BYTES;
// A batch handed over early (xml_hand_over) holds at least this many bytes
// at first, twice as many each time up to BATCH_BYTES: a short piece's calls
// go to the worker as they come, a long piece's in few batches, each handing
// over costing a wake-up of a worker thread.
constexpr size_t FIRST_EARLY_BATCH_BYTES = 8 * 1024;
constexpr size_t COPY_BYTES = 64 * 1024;

// A recorded call: one byte of this kind, then its arguments: a name as its
// bytes and a NUL, a text as four bytes of length (host order) and its bytes,
// a number as eight bytes (host order).
enum class Call : uint8_t { Start, Attribute, AttributeNumber, End, Text, Element, ElementNumber, CopyFile };

// What the worker does with a writer after a batch of its calls.
enum class BatchEnd : uint8_t { None, Close, Free };

struct Batch {
  std::string calls;
  BatchEnd end;
};

}  // namespace

// Each writer's batches are applied by one worker job at a time, in the
// order they were handed over; the batches of different writers, which go
// to different files, are applied side by side.
struct XmlStream {
  xmlTextWriterPtr writer = nullptr;
  FILE* file = nullptr;  // the stream the library writes to
  bool owns_file = false;  // a fragment's: closed with the writer
  bool failed = false;
  std::atomic<bool> dropped = false;  // its calls not done yet are skipped
  // Under the pipeline's lock:
  std::deque<Batch> batches;
  bool draining = false;  // a worker job is applying them
  uint64_t handed = 0;    // batches handed over, and applied
  uint64_t applied = 0;
};

namespace {

// What every writer shares: the lock over the batches and the bytes of calls
// on their way.
struct Pipeline {
  std::mutex lock;
  std::condition_variable progress;
  size_t pending_bytes = 0;
};

// Never freed, like the worker threads that use it.
Pipeline& pipeline() {
  static Pipeline* const line = new Pipeline;
  return *line;
}

const xmlChar* chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

void check(XmlStream* stream, int result) {
  if (result < 0) stream->failed = true;
}

// ---- the worker's side ----

struct CallReader {
  const char* at;
  const char* end;
};

Call read_call(CallReader* reader) { return Call(uint8_t(*reader->at++)); }

const xmlChar* read_name(CallReader* reader) {
  const char* name = reader->at;
  reader->at += std::strlen(name) + 1;
  return chars(name);
}

std::string read_text(CallReader* reader) {
  uint32_t length;
  std::memcpy(&length, reader->at, sizeof length);
  reader->at += sizeof length;
  std::string safe = xml_safe_text(std::string_view(reader->at, length));
  reader->at += length;
  return safe;
}

std::string read_number(CallReader* reader) {
  int64_t value;
  std::memcpy(&value, reader->at, sizeof value);
  reader->at += sizeof value;
  return std::to_string(value);
}

// Copied bytes go to the writer's stream in large writes, past the
// library's small buffer: the library is told of raw text first (it ends a
// start tag left open and stops indenting, as for any raw text) and flushed.
void copy_file(XmlStream* stream, const char* path) {
  FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    stream->failed = true;
    return;
  }
  check(stream, xmlTextWriterWriteRawLen(stream->writer, chars(""), 0));
  check(stream, xmlTextWriterFlush(stream->writer));
  std::vector<char> buffer(COPY_BYTES);
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
    if (std::fwrite(buffer.data(), 1, got, stream->file) != got) stream->failed = true;
  if (std::ferror(in)) stream->failed = true;
  std::fclose(in);
}

void apply_calls(XmlStream* stream, const std::string& calls) {
  xmlTextWriterPtr writer = stream->writer;
  CallReader reader{calls.data(), calls.data() + calls.size()};
  while (reader.at < reader.end) {
    switch (read_call(&reader)) {
      case Call::Start:
        check(stream, xmlTextWriterStartElement(writer, read_name(&reader)));
        break;
      case Call::Attribute: {
        const xmlChar* name = read_name(&reader);
        check(stream, xmlTextWriterWriteAttribute(writer, name, chars(read_text(&reader).c_str())));
        break;
      }
      case Call::AttributeNumber: {
        const xmlChar* name = read_name(&reader);
        check(stream, xmlTextWriterWriteAttribute(writer, name, chars(read_number(&reader).c_str())));
        break;
      }
      case Call::End:
        check(stream, xmlTextWriterEndElement(writer));
        break;
      case Call::Text:
        check(stream, xmlTextWriterWriteString(writer, chars(read_text(&reader).c_str())));
        break;
      case Call::Element: {
        const xmlChar* name = read_name(&reader);
        check(stream, xmlTextWriterWriteElement(writer, name, chars(read_text(&reader).c_str())));
        break;
      }
      case Call::ElementNumber: {
        const xmlChar* name = read_name(&reader);
        check(stream, xmlTextWriterWriteElement(writer, name, chars(read_number(&reader).c_str())));
        break;
      }
      case Call::CopyFile:
        copy_file(stream, reinterpret_cast<const char*>(read_name(&reader)));
        break;
    }
  }
}

void apply_batch(XmlStream* stream, const Batch& batch) {
  const bool dropped = stream->dropped;
  if (!dropped) apply_calls(stream, batch.calls);
  if (batch.end == BatchEnd::Close && !dropped) {
    // Ends the open elements (and the document, when one was started).
    check(stream, xmlTextWriterEndDocument(stream->writer));
    check(stream, xmlTextWriterFlush(stream->writer));
  }
  if (batch.end != BatchEnd::None) {
    xmlFreeTextWriter(stream->writer);
    stream->writer = nullptr;
    if (stream->owns_file && std::fclose(stream->file) != 0 && batch.end == BatchEnd::Close) stream->failed = true;
    stream->file = nullptr;
  }
}

void drain(XmlStream* stream) {
  Pipeline& line = pipeline();
  std::unique_lock<std::mutex> held(line.lock);
  while (!stream->batches.empty()) {
    Batch batch = std::move(stream->batches.front());
    stream->batches.pop_front();
    held.unlock();
    apply_batch(stream, batch);
    const size_t bytes = batch.calls.size();
    batch.calls = std::string();
    held.lock();
    line.pending_bytes -= bytes;
    ++stream->applied;
    line.progress.notify_all();
  }
  stream->draining = false;
}

// ---- the main thread's side ----

// Hands the writer's recorded calls over; gives the batch's number.
uint64_t hand_over(XmlWriter* xml, BatchEnd end) {
  Pipeline& line = pipeline();
  std::string calls = std::move(xml->recorded);
  xml->recorded = std::string();
  // The next batch is likely to be about as large as this one.
  if (end == BatchEnd::None) xml->recorded.reserve(calls.size() + calls.size() / 8);
  uint64_t number;
  bool start;
  {
    std::unique_lock<std::mutex> held(line.lock);
    line.progress.wait(held, [&line] { return line.pending_bytes <= PENDING_LIMIT; });
    line.pending_bytes += calls.size();
    XmlStream* stream = xml->stream;
    stream->batches.push_back(Batch{std::move(calls), end});
    number = ++stream->handed;
    start = !stream->draining;
    stream->draining = true;
  }
  if (start) post_to_workers([stream = xml->stream] { drain(stream); });
  return number;
}

void wait_until_applied(XmlStream* stream, uint64_t number) {
  Pipeline& line = pipeline();
  std::unique_lock<std::mutex> held(line.lock);
  line.progress.wait(held, [stream, number] { return stream->applied >= number; });
}

// Hands the calls over once a batch is full; false for a writer not open,
// or one whose close has begun.
bool recording(XmlWriter* xml) {
  if (xml->stream == nullptr || xml->closing != 0) return false;
  if (xml->recorded.size() >= BATCH_BYTES) hand_over(xml, BatchEnd::None);
  return true;
}

void record_call(XmlWriter* xml, Call call) { xml->recorded.push_back(char(call)); }

void record_name(XmlWriter* xml, const char* name) { xml->recorded.append(name, std::strlen(name) + 1); }

void record_text(XmlWriter* xml, std::string_view text) {
  const uint32_t length = uint32_t(text.size());
  xml->recorded.append(reinterpret_cast<const char*>(&length), sizeof length);
  xml->recorded.append(text);
}

void record_number(XmlWriter* xml, int64_t value) {
  xml->recorded.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// A text writer on the stream, which it flushes when freed and leaves open;
// null when it cannot be made.
xmlTextWriterPtr writer_on(FILE* file) {
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateFile(file, nullptr);
  if (buffer == nullptr) return nullptr;
  xmlTextWriterPtr writer = xmlNewTextWriter(buffer);
  if (writer == nullptr) xmlOutputBufferClose(buffer);
  return writer;
}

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

bool set_up(XmlWriter* xml, XmlStream* stream) {
  *xml = XmlWriter{};
  if (stream->writer == nullptr) {
    delete stream;
    return false;
  }
  xml->stream = stream;
  xmlTextWriterPtr writer = stream->writer;
  xml->handing_over_at = FIRST_EARLY_BATCH_BYTES;
  xml->recorded.reserve(FIRST_EARLY_BATCH_BYTES);
  check(xml->stream, xmlTextWriterSetIndent(writer, 1));
  check(xml->stream, xmlTextWriterSetIndentString(writer, chars("  ")));
  return true;
}

// The library sets up its shared tables on first use: here, on the main
// thread, before a worker may use them.
void init_library() {
  static const bool done = (xmlInitParser(), true);
  (void)done;
}

// A writer whose calls all fit in its first batch is done at its close on
// the caller's thread: less work than waking a worker for it.
bool nothing_handed_over(const XmlWriter* xml) { return xml->stream->handed == 0; }

// Hands the writer's last calls over with its end, once.
void hand_over_end(XmlWriter* xml, BatchEnd end) {
  if (xml->closing == 0) xml->closing = hand_over(xml, end);
}

// Frees the record once the worker is done with the writer; true when all
// its calls went out.
bool finish(XmlWriter* xml, BatchEnd end) {
  if (nothing_handed_over(xml)) {
    apply_batch(xml->stream, Batch{std::move(xml->recorded), end});
  } else {
    hand_over_end(xml, end);
    wait_until_applied(xml->stream, xml->closing);
  }
  const bool complete = !xml->stream->failed;
  delete xml->stream;
  *xml = XmlWriter{};
  return complete;
}

}  // namespace

bool xml_open_document(XmlWriter* xml, FILE* stream, const char* root, const char* public_id,
                       const char* system_id) {
  init_library();
  auto* record = new XmlStream;
  record->file = stream;
  record->writer = writer_on(stream);
  if (!set_up(xml, record)) return false;
  xmlTextWriterPtr writer = record->writer;
  // No call of this writer is on its way yet: these go to the library at once.
  check(xml->stream, xmlTextWriterStartDocument(writer, "1.0", "UTF-8", "no"));
  check(xml->stream, xmlTextWriterWriteDTD(writer, chars(root), chars(public_id), chars(system_id), nullptr));
  return true;
}

bool xml_open_fragment(XmlWriter* xml, const char* path) {
  init_library();
  *xml = XmlWriter{};
  FILE* file = open_fragment_file(path);
  if (file == nullptr) return false;
  auto* record = new XmlStream;
  record->file = file;
  record->owns_file = true;
  record->writer = writer_on(file);
  if (record->writer == nullptr) std::fclose(file);
  return set_up(xml, record);
}

void xml_start(XmlWriter* xml, const char* name) {
  if (!recording(xml)) return;
  record_call(xml, Call::Start);
  record_name(xml, name);
}

void xml_attribute(XmlWriter* xml, const char* name, std::string_view value) {
  if (!recording(xml)) return;
  record_call(xml, Call::Attribute);
  record_name(xml, name);
  record_text(xml, value);
}

void xml_attribute(XmlWriter* xml, const char* name, int64_t value) {
  if (!recording(xml)) return;
  record_call(xml, Call::AttributeNumber);
  record_name(xml, name);
  record_number(xml, value);
}

void xml_end(XmlWriter* xml) {
  if (!recording(xml)) return;
  record_call(xml, Call::End);
}

void xml_text(XmlWriter* xml, std::string_view text) {
  if (!recording(xml)) return;
  record_call(xml, Call::Text);
  record_text(xml, text);
}

void xml_element(XmlWriter* xml, const char* name, std::string_view text) {
  if (!recording(xml)) return;
  record_call(xml, Call::Element);
  record_name(xml, name);
  record_text(xml, text);
}

void xml_element(XmlWriter* xml, const char* name, int64_t value) {
  if (!recording(xml)) return;
  record_call(xml, Call::ElementNumber);
  record_name(xml, name);
  record_number(xml, value);
}

void xml_empty(XmlWriter* xml, const char* name) {
  xml_start(xml, name);
  xml_end(xml);
}

void xml_copy_file(XmlWriter* xml, const char* path) {
  if (!recording(xml)) return;
  record_call(xml, Call::CopyFile);
  record_name(xml, path);
}

void xml_hand_over(XmlWriter* xml) {
  if (xml->stream == nullptr || xml->closing != 0 || xml->recorded.size() < xml->handing_over_at) return;
  hand_over(xml, BatchEnd::None);
  xml->handing_over_at = std::min(2 * xml->handing_over_at, BATCH_BYTES);
}

void xml_begin_close(XmlWriter* xml) {
  if (xml->stream != nullptr && !nothing_handed_over(xml)) hand_over_end(xml, BatchEnd::Close);
}

bool xml_close(XmlWriter* xml) {
  if (xml->stream == nullptr) return false;
  return finish(xml, BatchEnd::Close);
}

void xml_discard(XmlWriter* xml) {
  if (xml->stream == nullptr) return;
  xml->stream->dropped = true;
  xml->recorded.clear();
  finish(xml, BatchEnd::Free);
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
