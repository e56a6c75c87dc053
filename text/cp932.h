// Code page 932 (the modules' text) to UTF-8, through the system's iconv,
// and back: what the host shows as UTF-8 reaches a module as the bytes it
// wrote. The converter to UTF-8 allocates nothing: it hands its output on
// piece by piece, so that the platform layer can show a module's question
// with it.
#ifndef KCX_TEXT_CP932_H
#define KCX_TEXT_CP932_H

#include <string>
#include <string_view>

namespace kcx::text {

// Where converted text goes.
class Cp932Sink {
 public:
  // A run of converted text, whole UTF-8 characters.
  virtual void Utf8(std::string_view text) = 0;
  // A byte that starts no code page 932 character (an unassigned code, a
  // lead byte without its trail); conversion goes on after it.
  virtual void Unconverted(unsigned char byte) = 0;

 protected:
  ~Cp932Sink() = default;
};

// Converts `cp932` into `sink`. False, with nothing handed on, if the system
// has no code page 932 converter.
bool ConvertCp932(std::string_view cp932, Cp932Sink& sink);

// What typed UTF-8 is in code page 932, appended to `cp932`: each
// well-formed UTF-8 character as its code (for a character with several,
// the one the system's converter gives: U+FFE2 as 81 CA, never EE F9 or
// FA 54). A text that is not well-formed UTF-8 throughout is appended as it
// is, so that bytes typed in code page 932 pass unchanged. False on a
// character code page 932 does not hold, with `unheld` its UTF-8 (the
// appended text then stops before it), or with `unheld` empty when the
// system has no converter (nothing appended).
bool Utf8ToCp932(std::string_view utf8, std::string& cp932, std::string_view& unheld);

}  // namespace kcx::text

#endif  // KCX_TEXT_CP932_H
