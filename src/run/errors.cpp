/*
 * Sends every message pair through one replaceable function pointer, which starts out as a plain
 * writer to standard error.
 */
#include "run/errors.h"

#include "util/console.h"
#include "util/sjis.h"

const MessagePair MessageData[5] = {
    {sj("プリンタに異常が発生しました"), "Something wrong"},
    {sj("プリンタの電源が入っていません"), "Printer Power Off"},
    {sj("プリンタがオフラインになっています"), "Off Line"},
    {sj("用紙をセットしてください"), "Please set sheet"},
    {nullptr, nullptr},
};

namespace {

void error_to_standard_error(const char*, const char* english) {
  console_error(english);
  console_error("\n");
}

ErrorBox error_box = error_to_standard_error;

}  // namespace

// Null brings back the default, so error_box can be called without a check.
void set_error_box(ErrorBox box) { error_box = box == nullptr ? error_to_standard_error : box; }

int16_t ErrorCheck(const char* japanese, const char* english) {
  error_box(japanese, english);
  return 0;
}

int16_t SystemErrorCheck(int16_t code) {
  // Other codes become 0, which keeps the null end row out of reach: 7 shows "Something wrong".
  if (code < 0 || code > 3) code = 0;
  return ErrorCheck(MessageData[code].japanese, MessageData[code].english);
}
