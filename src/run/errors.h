// The one-line error box of a run: ErrorCheck shows a Japanese or English
// text and waits for a key, SystemErrorCheck shows a printer fault of the
// MessageData table. The box itself is drawn by the text UI, which installs
// it at start-up; without it the English text goes to standard error.
#pragma once
#include <cstdint>

// Japanese and English text of one printer fault message.
struct MessagePair {
  const char* japanese;
  const char* english;
};
extern const MessagePair MessageData[5];

using ErrorBox = void (*)(const char* japanese, const char* english);
void set_error_box(ErrorBox box);

int16_t ErrorCheck(const char* japanese, const char* english);
int16_t SystemErrorCheck(int16_t code);
