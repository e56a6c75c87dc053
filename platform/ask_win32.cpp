// The platform layer on Windows, the question and the formatting: user32's
// functions, called with the arguments the modules pass and nothing added
// but the question's conversion from code page 932 to the UTF-16 the box
// shows.
#include <windows.h>

#include <cstdarg>

#include "platform.h"

namespace kcx::platform {

namespace {

// The question's texts are code page 932 whatever the system's own ANSI code
// page is; MessageBoxA would read them in the latter, so they are converted
// here. A code page 932 character of one or two bytes is one UTF-16 unit, so
// a text of n bytes with its NUL needs at most n + 1 units.
constexpr UINT kTextCodePage = 932;
constexpr int kQuestionUnits = 56;  // the longest question, 54 bytes, and its NUL
constexpr int kCaptionUnits = 16;   // the caption, 8 bytes, and its NUL

// False for a text that does not fit `units` units with its NUL.
bool ToUtf16(const char* text, wchar_t* wide, int units) {
  return MultiByteToWideChar(kTextCodePage, 0, text, -1, wide, units) != 0;
}

}  // namespace

bool AskYesNo(void* ownerWindow, const char* question, const char* caption) {
  wchar_t wideQuestion[kQuestionUnits];
  wchar_t wideCaption[kCaptionUnits];
  if (!ToUtf16(question, wideQuestion, kQuestionUnits) ||
      !ToUtf16(caption, wideCaption, kCaptionUnits)) {
    return false;
  }
  // Without a desktop the box cannot be shown and the result is 0 or -1: No.
  return MessageBoxW(static_cast<HWND>(ownerWindow), wideQuestion, wideCaption, MB_YESNO) == IDYES;
}

int FormatDecimal(char* buffer, std::size_t capacity, const char* format, ...) {
  // wvsprintfA writes at most 1024 characters and knows no capacity, so it
  // writes into a buffer of its own limit and the result is cut to ours.
  char whole[1025];
  va_list numbers;
  va_start(numbers, format);
  wvsprintfA(whole, format, numbers);
  va_end(numbers);
  lstrcpynA(buffer, whole, static_cast<int>(capacity));
  return lstrlenA(buffer);
}

}  // namespace kcx::platform
