// The four system operations a module may use, behind one small interface.
//
// On Windows they are the system functions themselves (the settings-file
// functions, wsprintfA and MessageBoxW); elsewhere this layer stands in for
// them and behaves like them on the files and inputs users actually have.
// All text is NUL-terminated 8-bit code page 932 text.
#ifndef KCX_PLATFORM_H
#define KCX_PLATFORM_H

#include <cstddef>
#include <cstdint>

namespace kcx::platform {

// The integer value of `key` in `section` of the settings file `file`, read
// as GetPrivateProfileIntA reads it; `defaultValue` when the file, the
// section, the key or a value is missing. Never fails.
int32_t ReadIntSetting(const char* section, const char* key, int32_t defaultValue,
                       const char* file);

// Stores `text` as the value of `key` in `section` of `file`, creating what is
// missing. The file is replaced atomically: on any failure it is left exactly
// as it was and false is returned. Elsewhere than Windows every other byte of
// the file is kept, in its encoding (8-bit or UTF-16); a read-only file, a
// missing folder, a section, key or text with a line break, a file over
// 16 MiB, a file with other hard links (a replacement would split them), or
// one that cannot be rewritten in its encoding fails; a symbolic
// link's target is written; writers of one file take turns under a lock on
// it, and one that cannot have it within a few seconds fails.
bool WriteTextSetting(const char* section, const char* key, const char* text, const char* file);

// The largest settings file the layer rewrites, and how far into one it reads
// elsewhere than Windows: past it a file is not one a program keeps, and the
// rest reads as not there, so that a huge file costs no more than this.
inline constexpr uint64_t kSettingsFileMaxBytes = uint64_t{16} << 20;

// Asks the user `question` in a box titled `caption` and waits for the
// answer. True only for Yes; No, no answer possible, or any failure is false.
// On Windows the texts are shown as code page 932 whatever the system's code
// page; a question of more than 55 characters or a caption of more than 15
// is not asked (false).
// Elsewhere than Windows it is asked on the controlling terminal, in UTF-8
// with a "[y/N]" hint, and a program without one gets No at once.
bool AskYesNo(void* ownerWindow, const char* question, const char* caption);

// Writes `format` into `buffer` with each "%d" replaced by the signed decimal
// form of the next int32_t argument, truncated to `capacity` bytes and always
// NUL-terminated (capacity > 0). Returns the length written.
int FormatDecimal(char* buffer, std::size_t capacity, const char* format, ...);

}  // namespace kcx::platform

#endif  // KCX_PLATFORM_H
