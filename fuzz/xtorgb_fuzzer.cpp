// Every module's XtoRGB fed arbitrary XValue fields, through the built
// modules as a host calls them, and every RGBtoX fed arbitrary channels.
//
// Input: component1, component2, component3 and kind as four little-endian
// 32-bit words, one byte of switches, then the text (bytes, ending at the
// input's end or its first NUL). Missing bytes read as 0.
//
// Properties, for every model the build makes, and once more for each one
// that keeps a setting with that setting on (HLS on its 0..100 scale):
// - XtoRGB returns 0 or 1; with 0 it writes nothing; with 1 every channel is
//   in 0..255;
// - the result does not depend on `kind`, nor for a text model on the
//   components;
// - only a text model (CMYK) reads `text`: the others get a pointer into a
//   page that cannot be read, so a read stops the run;
// - a value accepted comes back from RGBtoX of its colour as the same value
//   for the models that promise exact inverses (DWORD, CMY) and as a value
//   the module accepts again for the others;
// - RGBtoX of any channels, above 255 too, returns 1 with the module's kind
//   and leaves the fields its kind does not name as they were.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kcx_built_models.h"
#include "modules/models.h"

namespace {

using kcx::fuzz::Require;
using kcx::fuzz::Show;

// Never a channel value: a write of anything shows.
constexpr uint32_t kUnwritten = 0xA5A5A5A5u;
constexpr RGBColor kUnwrittenColour = {kUnwritten, kUnwritten, kUnwritten};

// Switches, in the byte after the four words.
constexpr uint8_t kNullText = 0x01;  // a text model gets a null text

struct Model {
  std::string name;
  int32_t kind;       // what RGBtoX writes
  bool exactInverse;  // RGBtoX(XtoRGB(v)) == v whenever XtoRGB accepts v
  bool readsText;
  std::unique_ptr<kcx::host::PluginModule> module;
};

std::vector<Model>* models = nullptr;
const char* unreadableText = nullptr;

// A model that keeps a setting a second time, from a copy of the file so that
// it is a second instance with a setting of its own, initialised from a
// settings file in which its key holds 1.
std::unique_ptr<kcx::host::PluginModule> LoadWithSettingOn(
    const kcx::built::BuiltModel& built, const kcx::host::ModelDescription& setting) {
  namespace fs = std::filesystem;
  const fs::path folder = kcx::fuzz::MakeScratchFolder("kcx-xtorgb-fuzz");
  const fs::path copy = folder / (std::string(built.name) + "-SETTING.KCX");
  fs::copy_file(built.path, copy);
  const fs::path ini = folder / "kcxhost.ini";
  std::ofstream(ini) << "[" << setting.settingsSection << "]\n" << setting.settingsKey << "=1\n";
  std::unique_ptr<kcx::host::PluginModule> module = kcx::fuzz::LoadBuiltModule(copy.string());
  PluginHostInfo host{};
  const std::string iniPath = ini.string();
  host.iniPath = iniPath.c_str();
  module->pluginInitialize(&host);
  return module;
}

// The kind the module writes, as RGBtoX of black gives it.
int32_t KindOf(const kcx::host::PluginModule& module) {
  XValue value{};
  const RGBColor black{0, 0, 0};
  module.rgbToX(&black, &value);
  return value.kind;
}

bool InRange(const RGBColor& c) {
  return c.red <= 255 && c.green <= 255 && c.blue <= 255;
}

// XtoRGB once, from a colour that shows any write.
int32_t Convert(const Model& model, const XValue& value, RGBColor& colour) {
  colour = kUnwrittenColour;
  XValue copy = value;
  const int32_t result = model.module->xToRgb(&copy, &colour);
  Require(std::memcmp(&copy, &value, sizeof value) == 0, "XtoRGB leaves the XValue as it was",
          model.name);
  return result;
}

void CheckXtoRGB(const Model& model, const XValue& value, const std::string& text) {
  RGBColor colour;
  const int32_t result = Convert(model, value, colour);
  Require(result == 0 || result == 1, "XtoRGB returns 0 or 1", model.name, " returned ", result);
  if (result == 0) {
    Require(colour == kUnwrittenColour, "XtoRGB writes nothing when it refuses", model.name,
            " wrote ", colour);
  } else {
    Require(InRange(colour), "XtoRGB gives channels in 0..255", model.name, " gave ", colour);
  }

  // The same value with another kind, and for CMYK other components.
  XValue other = value;
  other.kind = static_cast<XValueKind>(~value.kind);
  if (model.readsText) {
    other.component1 = ~value.component1;
    other.component2 = value.component2 ^ 0x55555555;
    other.component3 = value.component3 ^ 0x0F0F0F0F;
  }
  RGBColor otherColour;
  const int32_t otherResult = Convert(model, other, otherColour);
  Require(
      otherResult == result && otherColour == colour,
      model.readsText ? "XtoRGB reads neither kind nor components" : "XtoRGB does not read kind",
      model.name, ": ", result, " ", colour, " against ", otherResult, " ", otherColour, " text ",
      Show(text));

  if (result != 1) return;
  XValue back{};
  back.text = unreadableText;
  Require(model.module->rgbToX(&colour, &back) == 1, "RGBtoX returns 1", model.name);
  if (model.exactInverse) {
    const bool same = model.kind == SingleNumber ? back.component1 == value.component1
                                                 : back.component1 == value.component1 &&
                                                       back.component2 == value.component2 &&
                                                       back.component3 == value.component3;
    Require(same, "RGBtoX gives back the value that XtoRGB accepted", model.name, " value ",
            value.component1, ",", value.component2, ",", value.component3, " colour ", colour,
            " back ", back.component1, ",", back.component2, ",", back.component3);
  }
  RGBColor again;
  Require(Convert(model, back, again) == 1 && InRange(again),
          "XtoRGB accepts what RGBtoX writes for a colour in 0..255", model.name, " colour ",
          colour);
}

void CheckRGBtoX(const Model& model, const RGBColor& colour) {
  XValue value;
  std::memset(&value, 0x5A, sizeof value);
  const XValue before = value;
  Require(model.module->rgbToX(&colour, &value) == 1, "RGBtoX returns 1", model.name, " ", colour);
  Require(value.kind == model.kind, "RGBtoX writes the module's kind", model.name, " ", colour,
          " kind ", value.kind);
  const bool untouched = model.kind == Text
                             ? std::memcmp(&value.component1, &before.component1, 12) == 0
                         : model.kind == SingleNumber ? value.component2 == before.component2 &&
                                                            value.component3 == before.component3 &&
                                                            value.text == before.text
                                                      : value.text == before.text;
  Require(untouched, "RGBtoX leaves the fields its kind does not name", model.name, " ", colour);
  if (model.kind == Text) {
    Require(value.text != nullptr && std::strlen(value.text) <= 47,
            "the text is at most 47 characters", model.name, " ", colour);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A page that cannot be read: the text pointer of every model but CMYK.
  const long page = ::sysconf(_SC_PAGESIZE);
  void* guard = ::mmap(nullptr, static_cast<std::size_t>(page), PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  Require(guard != MAP_FAILED, "a page that cannot be read is mapped");
  unreadableText = static_cast<const char*>(guard);

  models = new std::vector<Model>();
  for (const kcx::built::BuiltModel& built : kcx::built::kModels) {
    auto add = [&](std::string name, std::unique_ptr<kcx::host::PluginModule> module) {
      const int32_t kind = KindOf(*module);
      models->push_back(
          {std::move(name), kind, built.exactInverse, kind == Text, std::move(module)});
    };
    add(built.name, kcx::fuzz::LoadBuiltModule(built.path));
    const kcx::host::ModelDescription* description = kcx::host::DescriptionOf(built.name);
    if (models->back().module->pluginInitialize != nullptr && description != nullptr &&
        description->settingsKey != nullptr) {
      add(std::string(built.name) + " (setting on)", LoadWithSettingOn(built, *description));
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kcx::fuzz::InputReader input(data, size);
  XValue value{};
  value.component1 = input.SignedWord();
  value.component2 = input.SignedWord();
  value.component3 = input.SignedWord();
  value.kind = static_cast<XValueKind>(input.SignedWord());
  const uint8_t switches = input.Byte();
  std::string text = input.Rest();
  text.resize(std::strlen(text.c_str()));  // the text ends at its first NUL
  // Exactly the text and its NUL, so that a read past the end is seen.
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  std::memcpy(exact.get(), text.c_str(), text.size() + 1);

  const RGBColor channels = {static_cast<uint32_t>(value.component1),
                             static_cast<uint32_t>(value.component2),
                             static_cast<uint32_t>(value.component3)};
  for (const Model& model : *models) {
    value.text =
        model.readsText ? ((switches & kNullText) != 0 ? nullptr : exact.get()) : unreadableText;
    CheckXtoRGB(model, value, text);
    CheckRGBtoX(model, channels);
  }
  return 0;
}
