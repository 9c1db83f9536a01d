/*
 * Converts text between UTF-8, Shift-JIS and the locale's character set, with a single iconv loop
 * behind all the conversions. sj keeps its results in a locked cache, and sjis_to_locale first
 * settles the target name and skips the loop when the text already has that encoding.
 */
#include "util/sjis.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace {

// Converts with iconv; bytes that cannot be converted are kept as '?'.
std::string convert(std::string_view text, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  // An encoding name that iconv does not know leaves the text unconverted.
  if (cd == iconv_t(-1)) return std::string(text);
  std::string out;
  out.resize(text.size() * 4 + 16);
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out.data();
  size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left) != size_t(-1)) break;
    if (errno == E2BIG) {
      // Resizing can move the string's storage, so the write position is kept as an offset and the
      // pointer is rebuilt from it.
      size_t used = size_t(out_ptr - out.data());
      out.resize(out.size() * 2);
      out_ptr = out.data() + used;
      out_left = out.size() - used;
      continue;
    }
    // An invalid or incomplete sequence: keep a placeholder and step over a byte.
    if (out_left == 0) continue;
    *out_ptr++ = '?';
    --out_left;
    ++in_ptr;
    --in_left;
  }
  // A call without input writes whatever closing sequence a stateful target encoding needs.
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  iconv_close(cd);
  out.resize(size_t(out_ptr - out.data()));
  return out;
}

}  // namespace

std::string utf8_to_sjis(std::string_view utf8) { return convert(utf8, "CP932", "UTF-8"); }
std::string sjis_to_utf8(std::string_view sjis) { return convert(sjis, "UTF-8", "CP932"); }

// The key is the pointer, not the text, so a reused buffer would get the first text's conversion.
// Map entries do not move when others are added, which keeps returned pointers valid.
const char* sj(const char* utf8_literal) {
  static std::map<const char*, std::string> cache;
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(utf8_literal);
  if (it == cache.end()) it = cache.emplace(utf8_literal, utf8_to_sjis(utf8_literal)).first;
  return it->second.c_str();
}

bool is_utf8_with_non_ascii(std::string_view bytes) {
  bool non_ascii = false;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t extra;
    if (c < 0x80) { ++i; continue; }
    // The bytes 0xC0 and 0xC1 could only start overlong forms and are refused, as are stray
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (size_t k = 1; k <= extra; ++k) {
      // A sequence cut off by the end of the text makes the whole text invalid.
      if (i + k >= bytes.size()) return false;
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    non_ascii = true;
    i += extra + 1;
  }
  return non_ascii;
}

std::string sjis_to_locale(std::string_view sjis) {
  const char* codeset = nl_langinfo(CODESET);
  std::string target = codeset != nullptr && *codeset != '\0' ? codeset : "UTF-8";
  // The C locale reports plain ASCII; show Japanese text as UTF-8 there.
  if (target == "ANSI_X3.4-1968" || target == "ASCII") target = "UTF-8";
  if (target == "CP932" || target == "SHIFT_JIS" || target == "SJIS") return std::string(sjis);
  return convert(sjis, target.c_str(), "CP932");
}
