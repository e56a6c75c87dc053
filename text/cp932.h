// Code page 932 (the modules' text) to UTF-8, through the system's iconv.
// The converter allocates nothing: it hands its output on piece by piece,
// so that the platform layer can show a module's question with it.
#ifndef KCX_TEXT_CP932_H
#define KCX_TEXT_CP932_H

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

}  // namespace kcx::text

#endif  // KCX_TEXT_CP932_H
