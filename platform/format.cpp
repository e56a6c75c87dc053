// Decimal formatting in place of wsprintfA.
#include <cstdarg>
#include <cstdio>

#include "platform.h"

namespace kcx::platform {

// The formats passed here are the modules' own constants with "%d"
// conversions only, each consuming one int32_t, which is int on every target
// this layer builds for; vsnprintf bounds the output and always terminates it.
static_assert(sizeof(int) == sizeof(int32_t));

int FormatDecimal(char* buffer, std::size_t capacity, const char* format, ...) {
  if (capacity == 0) return 0;
  va_list arguments;
  va_start(arguments, format);
  const int wanted = std::vsnprintf(buffer, capacity, format, arguments);
  va_end(arguments);
  if (wanted < 0) {
    buffer[0] = '\0';
    return 0;
  }
  // On truncation vsnprintf reports the length it would have written.
  const std::size_t written =
      static_cast<std::size_t>(wanted) < capacity ? static_cast<std::size_t>(wanted) : capacity - 1;
  return static_cast<int>(written);
}

}  // namespace kcx::platform
