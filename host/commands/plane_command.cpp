// kcxhost plane: a slice of a model's values drawn as a PNG picture.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "commands/command_entries.h"
#include "commands/command_host.h"
#include "commands/plane.h"
#include "commands/png_writer.h"
#include "commands/usage_words.h"
#include "modules/model_description.h"
#include "modules/models.h"
#include "system/host_system.h"
#include "system/path_text.h"

namespace kcx::host {

namespace {

namespace fs = std::filesystem;

// The plane command's help: the layout of each known model comes from its
// description, as the picture itself does.
std::string PlaneFooter() {
  // The text is put together in three parts: a fixed introduction, one line for each described
  // model, then the "other" line with the examples. The last two must stay lined up with the
  // padding done in the loop.
  std::string footer =
      R"text(The picture is a slice of the model's values: two of its numbers run across
(low to high, left to right) and down (high at the top), the others are held,
and each pixel is the colour the model's XtoRGB gives for its value; a value it
refuses shows as a grey checker. The ranges are those of the values the model
gives over all colours.
)text";
  for (const KnownModel& known : KnownModels()) {
    const ModelDescription* description = known.description;
    if (description == nullptr) continue;
    const auto& labels = description->labels;
    // Both axis numbers are checked against the labels before they index them below; a description
    // whose labels do not reach its axes adds no line.
    if (description->across >= labels.size() || description->down >= labels.size()) continue;
    std::string heldNames;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // The labels that are on neither axis are joined with " and ". With only two labels nothing
      // is left over, and the "held at the" part is dropped.
      if (i == description->across || i == description->down) continue;
      heldNames += std::string(heldNames.empty() ? "" : " and ") + labels[i];
    }
    std::string line = "  " + std::string(known.name);
    // Pads the name so that the descriptions start in one column: "  HLS" is 5 characters and
    // grows to 9, the width of "  other  " below. A name that fills the column still gets one
    // blank, as 9 characters grow to 10.
    line.resize(std::max<std::size_t>(line.size() + 1, 9), ' ');
    line += std::string(labels[description->across]) + " across, " + labels[description->down] +
            " down";
    if (!heldNames.empty()) {
      line += ", " + heldNames + " held at the " +
              (description->held == ModelDescription::Held::kLow      ? "lowest"
               : description->held == ModelDescription::Held::kMiddle ? "middle"
                                                                      : "top");
    }
    footer += line + "\n";
  }
  footer += R"text(  other  the first number across, the second down, the rest at the middle

Examples:
  kcxhost plane HLS --out hls.png
                                hue across, lightness down, full saturation
  kcxhost plane HLS --at 128 --scale 2 --out hls-128.png
                                half saturation, each value 2 by 2 pixels
  kcxhost plane CMYK --at 0,100 --out cmyk.png
                                cyan across, magenta down, black 100
)text";
  return footer;
}

struct PlaneArgs : CommandArgs {
  std::string model;
  std::string out;
  std::string at;
  uint32_t scale = 1;
};

// CLI11 keeps references to the fields of `args` and fills them while parsing, so the record lives
// on the heap and must outlast this call; the caller receives its ownership.
std::unique_ptr<CommandArgs> AddOptions(CLI::App& app, Host&, ValueHints& hints) {
  auto args = std::make_unique<PlaneArgs>();
  app.footer(PlaneFooter());
  CLI::Option* model =
      app.add_option("MODEL", args->model, "the model to draw")->type_name("")->required();
  hints[model] = {ValueHint::kModel, {}};
  CLI::Option* out =
      app.add_option("--out", args->out, "the PNG file to write")->type_name("FILE")->required();
  hints[out] = {ValueHint::kFile, {"*.png", "*.PNG"}};
  app.add_option("--at", args->at, "the values of the numbers held, comma-separated")
      ->type_name("LIST");
  // The scale counts on both axes: 16 turns each value into 256 pixels, and an axis of 1024 values
  // into 16384 pixels.
  app.add_option("--scale", args->scale, "pixels per value, across and down")
      ->type_name("N")
      ->check(NumberFrom(1, 16, true));
  return args;
}

// Why `name` cannot be written as the picture, or "": told before the
// drawing, not after. The name says what the file is: refused rather than
// renamed, so that the file written is the one named.
std::string OutputProblem(const std::string& name) {
  std::error_code failure;
  // "-" has no extension or folder to check, so it is settled before the path rules below.
  if (name == "-") {
    return StdoutIsTerminal() ? "--out -: standard output is a terminal, not a file" : "";
  }
  // Made absolute so that a bare name such as hls.png has a parent folder to test; its own
  // parent_path would be empty, which is_directory does not accept as a folder.
  const fs::path out = fs::absolute(PathOf(name), failure);
  if (fs::is_directory(out, failure)) return name + " is a folder";
  std::string extension = TextOf(out.extension());
  // Lower case for the comparison, so that .PNG passes too. The cast to unsigned char is needed
  // because tolower is undefined for a negative char, which a byte of a UTF-8 name can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".png") {
    // The suggestion adds to the name and replaces nothing: hls.jpg is answered with hls.jpg.png.
    return name + ": the picture is a PNG file; name it " + TextOf(out.filename()) +
           ".png, or - for standard output";
  }
  if (!fs::is_directory(out.parent_path(), failure)) {
    return name + ": folder " + TextOf(out.parent_path()) + " does not exist";
  }
  return "";
}

int Draw(const PlaneArgs& args, Model& model, Host& host) {
  Slice slice;
  std::string error;
  if (!PlanSlice(model, args.at, slice, error)) {
    // The start of PlanSlice's message chooses the exit status: one that begins with "--at" is a
    // usage error, another is bad input. Rewording those messages can therefore change the status.
    return Fail(error.rfind("--at", 0) == 0 ? kExitUsage : kExitBadInput, "plane: " + error);
  }
  uint64_t shownValues = 0;
  const Picture picture = DrawSlice(model, slice, args.scale, &shownValues);
  // A picture of nothing but checker is not written. A crash can also leave the count at 0, but
  // that is no refusal: the picture is still written, and Run passes the crash on to
  // ReportCrashes.
  if (shownValues == 0 && !model.crashed()) {
    return Fail(kExitBadInput, "plane: " + ShownName(model) + " refuses every value of this slice" +
                                   (args.at.empty() ? std::string() : " (--at " + args.at + ")") +
                                   "; nothing drawn");
  }
  // Standard output written here is checked here, and told once.
  host.outputChecked = args.out == "-";
  if (!WritePng(args.out, picture, error)) return Fail(kExitUsage, "plane: " + error);
  return kExitOk;
}

int Run(CommandArgs* parsed, Host& host) {
  // The cast holds because PlaneCommand pairs this function with AddOptions, which makes a
  // PlaneArgs; the two must change together.
  const PlaneArgs& args = static_cast<const PlaneArgs&>(*parsed);
  LoadedSession loaded;
  int status = kExitOk;
  if (!LoadSession(host, loaded, status)) return status;
  Session& session = *loaded.session;
  Model* model = FindModel(session.models(), args.model);
  if (model == nullptr) {
    return Fail(kExitUsage, "plane: " + UnknownModelMessage(session.models(), args.model));
  }
  // This and the check of the name come before Draw, so that no model is asked for a whole slice
  // of colours that could not be written.
  if (!CanWritePng()) return Fail(kExitUsage, "plane: this kcxhost was built without libpng");
  const std::string problem = OutputProblem(args.out);
  if (!problem.empty()) return Fail(kExitUsage, "plane: " + problem);
  status = Draw(args, *model, host);
  // A failed drawing keeps its own status; crashes are looked at here only once the picture has
  // been written.
  return status != kExitOk ? status : ReportCrashes(session, loaded.status);
}

}  // namespace

CommandEntry PlaneCommand() {
  return {"plane",
          "MODEL --out FILE",
          "draw a slice of a model's values as a PNG",
          CommandEntry::kSubcommand,
          AddOptions,
          nullptr,
          Run};
}

}  // namespace kcx::host
