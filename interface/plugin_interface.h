/*
 * The contract between a host colour tool and a colour-model plug-in (.KCX).
 *
 * A plug-in is one shared library named after its model ("HLS.KCX") that
 * exports, by these exact undecorated names:
 *
 *   int32_t PluginInfo(PluginInfoRecord*)        identity; always 1
 *   int32_t RGBtoX(const RGBColor*, XValue*)     colour to notation; always 1
 *   int32_t XtoRGB(const XValue*, RGBColor*)     notation to colour; 1, or 0
 *                                                for a value the model refuses
 *   int32_t PluginInitialize(const PluginHostInfo*)   optional; always 1
 *   int32_t ColorSetting(const PluginHostInfo*)       optional; always 1
 *
 * Every record belongs to the host and is lent for one call. Strings and
 * statics that a module hands out belong to the module and stay valid while
 * it is loaded. Modules never allocate, never report errors beyond the 0 of
 * XtoRGB, and do not test pointers for null.
 *
 * This header is C and C++: a sixth model can be written against it in
 * either language. Its names keep the ABI's American "Color" (RGBColor,
 * ColorSetting); the project's own code and text say "colour".
 */
#ifndef KCX_PLUGIN_INTERFACE_H
#define KCX_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

/*
 * KCX_CALL is the calling convention of every export and KCX_EXPORT marks a
 * definition as exported. The 32-bit Windows host calls its plug-ins with
 * __stdcall, like the Windows API, so the convention is pinned here rather
 * than left to a build option: two DLLs of one name with different
 * conventions would crash whichever host guessed wrong. On Windows the
 * undecorated export names come from each module's .def file, so nothing is
 * marked dllexport (which would export the decorated spelling as well).
 */
#if defined(_WIN32) && !defined(_WIN64)
#define KCX_CALL __stdcall
#define KCX_EXPORT
#elif defined(_WIN32)
#define KCX_CALL
#define KCX_EXPORT
#else
#define KCX_CALL
#define KCX_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define KCX_INLINE constexpr inline
extern "C" {
#else
#define KCX_INLINE static inline
#endif

/* The host's colour. Modules read all three channels; the host passes 0..255. */
typedef struct RGBColor {
  uint32_t red;
  uint32_t green;
  uint32_t blue;
} RGBColor;

/* Which fields of an XValue carry the value. Text is 4, not 3. */
#ifdef __cplusplus
enum XValueKind : int32_t { SingleNumber = 1, ThreeNumbers = 2, Text = 4 };
#else
typedef int32_t XValueKind;
enum { SingleNumber = 1, ThreeNumbers = 2, Text = 4 };
#endif

/*
 * The colour in a model's notation. RGBtoX writes kind and exactly the fields
 * the kind names; every other field keeps what the host left in it. XtoRGB
 * never reads kind, only the fields its model uses.
 */
typedef struct XValue {
  XValueKind kind;
  int32_t component1;
  int32_t component2;
  int32_t component3;
  const char* text; /* NUL-terminated code page 932 text */
} XValue;

/* Filled by PluginInfo with constants. */
typedef struct PluginInfoRecord {
  uint32_t reserved; /* always 0 */
  uint32_t versions; /* two 16-bit halves: bits 0-15 and bits 16-31 */
  const char* name;  /* the model name, the module's file name without ".KCX" */
  const char* author;
  void* extra; /* null, or a 4-byte static of the module that stays 0 */
} PluginInfoRecord;

/* What the host hands to PluginInitialize and ColorSetting. */
typedef struct PluginHostInfo {
  void* ownerWindow;   /* owns any dialog the plug-in shows (a window handle) */
  uintptr_t reserved1; /* not read by any plug-in */
  uintptr_t reserved2; /* not read by any plug-in */
  const char* iniPath; /* full path of the host's settings file */
} PluginHostInfo;

/* Results of the exports. */
enum { KCX_REFUSED = 0, KCX_DONE = 1 };

/* The two halves of PluginInfoRecord.versions. */
KCX_INLINE uint32_t KcxVersions(uint32_t lowHalf, uint32_t highHalf) {
  return (highHalf << 16) | (lowHalf & 0xFFFFu);
}

/*
 * The rounding rule every model shares: a quantity computed in tenths is
 * rounded to a whole number as (t + 5) / 10, truncating toward zero.
 * For t >= 0 that rounds halves up (25 -> 3, 24 -> 2). For negative t it is
 * deliberately not symmetric: t + 5 is truncated toward zero, so the tenths
 * from 10k - 14 to 10k - 5 give k, for every k < 0, and -14 to 4 give 0. A
 * whole negative number comes out one toward zero (-10 -> 0, -20 -> -1), and
 * so do halves (-15 -> -1, -25 -> -2); -24 -> -1, -26 -> -2. Callers keep t
 * well inside +-2^31 - 5.
 */
KCX_INLINE int32_t TenthsRound(int32_t tenths) {
  return (tenths + 5) / 10;
}

/* Pointer types of the exports, for hosts that bind them by name. */
typedef int32_t(KCX_CALL* PluginInfoFunction)(PluginInfoRecord* info);
typedef int32_t(KCX_CALL* RGBtoXFunction)(const RGBColor* color, XValue* value);
typedef int32_t(KCX_CALL* XtoRGBFunction)(const XValue* value, RGBColor* color);
typedef int32_t(KCX_CALL* PluginInitializeFunction)(const PluginHostInfo* host);
typedef int32_t(KCX_CALL* ColorSettingFunction)(const PluginHostInfo* host);

/* The exports, as each module defines them. */
KCX_EXPORT int32_t KCX_CALL PluginInfo(PluginInfoRecord* info);
KCX_EXPORT int32_t KCX_CALL RGBtoX(const RGBColor* color, XValue* value);
KCX_EXPORT int32_t KCX_CALL XtoRGB(const XValue* value, RGBColor* color);
KCX_EXPORT int32_t KCX_CALL PluginInitialize(const PluginHostInfo* host);
KCX_EXPORT int32_t KCX_CALL ColorSetting(const PluginHostInfo* host);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is the ABI: natural C alignment, 32-bit and 64-bit targets. */
#ifdef __cplusplus
#define KCX_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define KCX_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

KCX_STATIC_ASSERT(sizeof(XValueKind) == 4, "XValueKind is 32 bits");
KCX_STATIC_ASSERT(sizeof(RGBColor) == 12, "RGBColor is three 32-bit channels");
KCX_STATIC_ASSERT(offsetof(RGBColor, green) == 4 && offsetof(RGBColor, blue) == 8,
                  "RGBColor field order");
KCX_STATIC_ASSERT(offsetof(XValue, component1) == 4 && offsetof(XValue, component2) == 8 &&
                      offsetof(XValue, component3) == 12 && offsetof(XValue, text) == 16,
                  "XValue field order");
KCX_STATIC_ASSERT(offsetof(PluginInfoRecord, versions) == 4 &&
                      offsetof(PluginInfoRecord, name) == 8,
                  "PluginInfoRecord field order");
#if UINTPTR_MAX == 0xFFFFFFFFu
KCX_STATIC_ASSERT(sizeof(XValue) == 20, "XValue on a 32-bit target");
KCX_STATIC_ASSERT(offsetof(PluginInfoRecord, author) == 12 &&
                      offsetof(PluginInfoRecord, extra) == 16 && sizeof(PluginInfoRecord) == 20,
                  "PluginInfoRecord on a 32-bit target");
KCX_STATIC_ASSERT(offsetof(PluginHostInfo, reserved1) == 4 &&
                      offsetof(PluginHostInfo, reserved2) == 8 &&
                      offsetof(PluginHostInfo, iniPath) == 12 && sizeof(PluginHostInfo) == 16,
                  "PluginHostInfo on a 32-bit target");
#else
KCX_STATIC_ASSERT(sizeof(XValue) == 24, "XValue on a 64-bit target");
KCX_STATIC_ASSERT(offsetof(PluginInfoRecord, author) == 16 &&
                      offsetof(PluginInfoRecord, extra) == 24 && sizeof(PluginInfoRecord) == 32,
                  "PluginInfoRecord on a 64-bit target");
KCX_STATIC_ASSERT(offsetof(PluginHostInfo, reserved1) == 8 &&
                      offsetof(PluginHostInfo, reserved2) == 16 &&
                      offsetof(PluginHostInfo, iniPath) == 24 && sizeof(PluginHostInfo) == 32,
                  "PluginHostInfo on a 64-bit target");
#endif

#ifdef __cplusplus
/* The edges of TenthsRound, above: where each result starts and ends. */
static_assert(TenthsRound(0) == 0 && TenthsRound(4) == 0 && TenthsRound(5) == 1 &&
                  TenthsRound(14) == 1 && TenthsRound(15) == 2 && TenthsRound(25) == 3,
              "non-negative tenths round halves up");
static_assert(TenthsRound(-1) == 0 && TenthsRound(-10) == 0 && TenthsRound(-14) == 0 &&
                  TenthsRound(-15) == -1 && TenthsRound(-20) == -1 && TenthsRound(-24) == -1 &&
                  TenthsRound(-25) == -2 && TenthsRound(-34) == -2 && TenthsRound(-35) == -3 &&
                  TenthsRound(-600) == -59 && TenthsRound(-605) == -60,
              "negative tenths from 10k - 14 to 10k - 5 give k");
#endif

#endif /* KCX_PLUGIN_INTERFACE_H */
