/*
 * Keeps one current colour and carries it between the user's text and the loaded models. A typed
 * value goes through PrepareValue, which fills the record, the model's own conversion, and
 * JudgeConverted, which words a refusal; the session's colour changes only after all three
 * succeed. Rendering then asks every model for its form of that colour. A settings change is
 * judged by snapshots taken around the module's dialog, because the host sees only the file and
 * the results. Whoever puts a crash into an error also takes its report, so that TakeCrashReports
 * does not tell it twice.
 */
#include "commands/session.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "commands/output.h"
#include "modules/model_setting.h"
#include "notation/css_colours.h"
#include "notation/kept_names.h"
#include "notation/packed_colour.h"
#include "system/host_system.h"
#include "system/path_text.h"
#include "text/ascii.h"
#include "text/escape.h"

namespace kcx::host {
namespace {

std::string Shown(const Model& model) {
  return ShownName(model);
}

// The fields of a text between commas and blanks ("20,10,0" is 3, "20 10, 0
// 225" is 4), as a count of its numbers.
std::size_t CountNumbers(std::string_view typed) {
  // Counts the starts of fields: a character that is no separator, at the beginning or after a
  // separator. A run of separators counts once, so "20,,10" gives 2, and a text of blanks gives 0.
  std::size_t count = 0;
  bool inField = false;
  for (char c : typed) {
    const bool separator = c == ',' || c == ' ' || c == '\t';
    if (!separator && !inField) ++count;
    inField = !separator;
  }
  return count;
}

}  // namespace

std::string ValueError(const Model& model, std::string_view typed, const std::string& what) {
  return ShownName(model) + " " + text::QuoteForMessage(typed) + ": " + what;
}

std::string ShownName(const Model& model) {
  // The name is held in code page 932 and is converted first, so that the terminal filter works on
  // UTF-8.
  return text::ForTerminal(Cp932ToUtf8(model.name()));
}

static std::string ModelNamesOf(const std::vector<std::unique_ptr<Model>>& models) {
  std::string names;
  for (const std::unique_ptr<Model>& model : models) {
    if (!names.empty()) names += ", ";
    names += ShownName(*model);
  }
  // With no models the caller's message reads "(loaded: none)" and not an empty parenthesis.
  return names.empty() ? "none" : names;
}

std::string UnknownWordMessage(const std::vector<std::unique_ptr<Model>>& models,
                               std::string_view word) {
  // Names as typed and shown: UTF-8.
  std::vector<std::string> shown;
  // All of `shown` is filled before any view of it is taken below: a later push_back could move
  // the strings and leave the views dangling.
  for (const std::unique_ptr<Model>& model : models) shown.push_back(ShownName(*model));
  std::vector<std::string_view> names;
  // CSS names and model names are searched together, because a single word may have been meant as
  // either.
  for (const NamedColour& named : CssColours()) names.push_back(named.name);
  for (const std::string& name : shown) names.push_back(name);
  std::string_view nearest = NearestName(word, names);
  std::string message = "unknown colour name " + text::QuoteForMessage(word);
  if (!nearest.empty()) message += " (did you mean " + text::QuoteForMessage(nearest) + "?)";
  return message;
}

std::string UnknownModelMessage(const std::vector<std::unique_ptr<Model>>& models,
                                std::string_view name) {
  std::vector<std::string> shown;
  for (const std::unique_ptr<Model>& model : models) shown.push_back(ShownName(*model));
  // These views point into `shown`, and so may `nearest`; the message copies the name before
  // `shown` is destroyed.
  std::vector<std::string_view> names(shown.begin(), shown.end());
  std::string_view nearest = NearestName(name, names);
  std::string message = "no model named " + text::QuoteForMessage(name);
  // The full list of models is given only when no name is near enough to suggest.
  if (!nearest.empty()) return message + " (did you mean " + std::string(nearest) + "?)";
  return message + " (loaded: " + ModelNamesOf(models) + ")";
}

std::string WithTakenNotation(std::string message, std::string_view typed,
                              const std::vector<std::unique_ptr<Model>>& models) {
  typed = TrimBlanks(typed);
  // The first word ends at "=" or a blank. Without either, find_first_of gives npos and min brings
  // it down to the whole length: "RGB=1,2,3" and "RGB" both give "RGB".
  const std::string_view name =
      typed.substr(0, std::min(typed.find_first_of("= \t"), typed.size()));
  const std::optional<KeptName> kept = KeptNameOf(name);
  // The note is added only if the word is a notation that takes values and also names a loaded
  // model; otherwise the message goes back unchanged.
  if (!kept || !kept->takesValues || name.empty()) return message;
  const Model* model = FindModel(models, name);
  if (model == nullptr) return message;
  // A kept name other than RGB itself can stand for the RGB notation; saying that the typed word
  // is the host's notation would then puzzle the reader, so the rule is told instead.
  const std::string notation = kept->notation == "RGB" && !text::EqualsIgnoreCase(name, "RGB")
                                   ? "a colour that starts with no letter is the host's own RGB"
                                   : std::string(kept->notation) + " is the host's own notation";
  return message + " (" + notation + ", not the model " + ShownName(*model) +
         "'s, whose values cannot be typed by its name)";
}

std::string WithNumberModel(std::string message,
                            const std::vector<std::unique_ptr<Model>>& models) {
  const std::size_t at = message.find("MODEL=0x");
  if (at == std::string::npos) return message;
  for (const std::unique_ptr<Model>& model : models) {
    const ModelDescription* description = DescriptionOf(model->name());
    if (description != nullptr && description->hexDigits > 0) {
      // Replaces only the five letters of "MODEL" and leaves "=0x": for a model named HLS,
      // "MODEL=0x" becomes "HLS=0x".
      return message.replace(at, 5, ShownName(*model));
    }
  }
  return message;
}

bool PrepareValue(Model& model, int32_t kind, std::string_view typed, std::string& textStore,
                  XValue& value, std::string& error) {
  // Cleared first, so that no field of an earlier value is left in a record that is used again for
  // a batch.
  value = XValue{};
  std::string reason;
  if (model.crashed()) {
    // Its kind is unknown now, and it is not called again.
    model.TakeCrashReport();
    error = ValueError(model, typed, model.crash());
    return false;
  }
  // For a Text value the record may rely on `textStore`, so the caller must keep that string alive
  // and unchanged until the model has been called.
  if (!FillXValue(kind, typed, textStore, value, reason)) {
    error = ValueError(model, typed, reason);
    return false;
  }
  return true;
}

bool JudgeConverted(Model& model, std::string_view typed, bool converted, const RGBColor& result,
                    std::string& error) {
  if (!converted) {
    // A crash also arrives as a failed conversion, so it is tested first; otherwise the user would
    // be told that the value is wrong.
    if (model.crashed()) {
      model.TakeCrashReport();
      error = ValueError(model, typed, model.crash());
      return false;
    }
    // The general refusal, which a more exact one may replace below; the accepted values are
    // appended afterwards to whichever of the two stands.
    error = ValueError(model, typed, "not a valid " + Shown(model) + " value");
    const ModelDescription* description = DescriptionOf(model.name());
    // A text of numbers between commas: how many there are, where that is
    // what is wrong.
    if (description != nullptr &&
        description->numbers == ModelDescription::Numbers::kCommaSeparated) {
      const std::size_t found = CountNumbers(typed);
      const std::size_t count = description->labels.size();
      // With four labels, "20,10,0" gives "expected 4 numbers, found 3". If the count is right,
      // the fault lies elsewhere and the general refusal stays.
      if (found != count) {
        error = ValueError(
            model, typed,
            "expected " + std::to_string(count) + " numbers, found " + std::to_string(found));
      }
    }
    // The values the model takes, from its description; a value right on one
    // scale is refused on the other, so the scale that holds follows.
    std::string takes;
    if (description != nullptr && description->ranges != nullptr) {
      takes = description->ranges;
    }
    // The words of the current setting follow the description's ranges after a comma, or stand
    // alone where there are no ranges.
    if (const char* words = model.settingWords()) {
      takes += (takes.empty() ? "" : ", ") + std::string(words);
    }
    if (!takes.empty()) error += " (" + takes + ")";
    return false;
  }
  // A model can report success and still give an impossible channel. 255 passes and 256 is
  // refused, before the result reaches the caller's colour.
  if (result.red > 255 || result.green > 255 || result.blue > 255) {
    error =
        ValueError(model, typed,
                   "the module gave channels outside 0..255 (" + std::to_string(result.red) + ", " +
                       std::to_string(result.green) + ", " + std::to_string(result.blue) + ")");
    return false;
  }
  return true;
}

bool ConvertValue(Model& model, int32_t kind, std::string_view typed, std::string& textStore,
                  RGBColor& colour, std::string& error) {
  XValue value{};
  if (!PrepareValue(model, kind, typed, textStore, value, error)) return false;
  // The model works on a copy that starts as the caller's colour, since it may read the record or
  // leave parts of it unset. The copy is handed back only after JudgeConverted accepts it.
  RGBColor result = colour;
  const bool converted = model.ToColour(value, result);
  if (!JudgeConverted(model, typed, converted, result, error)) return false;
  colour = result;
  return true;
}

bool DefaultSettingsPath(std::string& path, std::string& error) {
  std::string folder = UserConfigFolder();
  if (folder.empty()) {
    error = "no folder for the settings file (set HOME or use --ini FILE)";
    return false;
  }
  // Only names the path and makes nothing on disk; the folder is created later, by
  // SettingsFileUsable.
  path = TextOf(PathOf(folder) / "kcxhost" / "kcxhost.ini");
  return true;
}

std::string NotKeptLine(const SettingsFile& file) {
  return "the module's setting cannot be kept in " + file.path + ": " + file.whyNone;
}

Session::Session(std::vector<std::unique_ptr<Model>> models, SettingsFile file, bool makeIniFolder)
    : models_(std::move(models)), file_(std::move(file)), makeIniFolder_(makeIniFolder) {
  // Sorted once here; Render, List and the messages then walk the models in this order without
  // sorting again.
  SortForDisplay(models_);
}

std::string Session::Render(bool json, Swatch swatch) {
  // Every model works on the colour at the same time.
  for (const std::unique_ptr<Model>& model : models_) model->SendToValues({&colour_, 1});
  std::vector<ModelRow> rows;
  for (const std::unique_ptr<Model>& model : models_) {
    std::vector<Notation> shown;
    // A model that does not give exactly one value for the one colour sent, such as one that has
    // crashed, gets no row.
    if (model->AwaitToValues(shown) != 1) continue;
    Notation& notation = shown.front();
    const ModelDescription* description = DescriptionOf(model->name());
    rows.push_back({model->name(), std::move(notation), model->settingValue(),
                    model->settingWords(), description == nullptr ? 0 : description->hexDigits});
  }
  return json ? RenderJson(colour_, rows) : RenderText(colour_, rows, swatch);
}

bool Session::Apply(const ColourInput& input, std::string& error) {
  if (input.isRgb) {
    colour_ = input.rgb;
    return true;
  }
  Model* model = FindModel(models_, input.model);
  // A loaded model is looked for first, so it wins over a CSS colour of the same name.
  if (model == nullptr && input.cssWords != nullptr) {
    colour_ = FromRRGGBB(input.cssWords->rgb);
    return true;
  }
  if (model == nullptr) {
    error = input.hasValue ? UnknownModelMessage(models_, input.model)
                           : UnknownWordMessage(models_, input.model);
    return false;
  }
  // The kind is whatever RGBtoX gives now; a model is free to change it.
  const Notation shown = model->ToValue(colour_);
  if (model->crashed()) {
    model->TakeCrashReport();
    error = ValueError(*model, input.value, model->crash());
    return false;
  }
  RGBColor result = colour_;
  // Starts from the current colour, which the model finds in its output record; colour_ itself is
  // not touched until the conversion has succeeded.
  if (!ConvertValue(*model, model->kind(), input.value, textStore_, result, error)) {
    // The example is of one colour, whichever is current: a text's form is
    // plainer on 10,20,30 than on black's zeros.
    if (shown.kind == Text && !model->crashed()) {
      AddWrittenForm(*model, model->ToValue(kExampleColour), input.value, colour_, error);
    }
    return false;
  }
  colour_ = result;
  return true;
}

void AddWrittenForm(Model& model, const Notation& example, std::string_view typed,
                    const RGBColor& colour, std::string& error) {
  // The host cannot know a text model's grammar, but can show an example of
  // the form the module itself writes.
  if (example.kind != Text || model.crashed()) return;
  // Typed with blanks: the numbers between commas alone, if the module takes
  // that, are the example ("20 10 0 225" and "20, 10, 0, 225" as
  // "20,10,0,225").
  std::string joined;
  // A text without blanks leaves `joined` empty, and the module's own example is used.
  if (typed.find_first_of(" \t") != std::string_view::npos) {
    bool blank = false;
    for (char c : TrimBlanks(typed)) {
      if (c == ' ' || c == '\t') {
        blank = true;
        continue;
      }
      // A comma is added only where blanks alone part two numbers. In "20 10 , 0" the first gap
      // becomes a comma, while the blanks around the typed comma vanish, which gives "20,10,0".
      if (blank && c != ',' && !joined.empty() && joined.back() != ',') joined += ',';
      blank = false;
      joined += c;
    }
  }
  // The trial uses its own colour, text store and error, so that neither the caller's colour nor
  // the refusal being extended is changed by it.
  RGBColor unused = colour;
  std::string ignored;
  std::string store;
  const bool takesJoined = !joined.empty() &&
                           ConvertValue(model, Text, joined, store, unused, ignored) &&
                           !model.crashed();
  const std::string form =
      Shown(model) + " writes values like " +
      text::QuoteForMessage(takesJoined ? joined : text::ForTerminal(Cp932ToUtf8(example.text)));
  // Inside the refusal's parenthesis, where it has one.
  if (!error.empty() && error.back() == ')') {
    // Goes in before the closing parenthesis, so "(0-255)" becomes "(0-255; CMYK writes values
    // like ...)" and not a second pair.
    error.insert(error.size() - 1, "; " + form);
  } else {
    error += " (" + form + ")";
  }
}

namespace {

// The module writes the settings file but will not make the folder it lives
// in: the default file's folder is made, a named file's must be there.
bool SettingsFileUsable(const std::string& iniPath, bool makeFolder, std::string& error) {
  const std::filesystem::path folder = PathOf(iniPath).parent_path();
  std::error_code failure;
  if (makeFolder) {
    std::filesystem::create_directories(folder, failure);
    // The error code is tested and not the return value, because create_directories also returns
    // false when the folder is already there.
    if (failure) {
      error = TextOf(folder) + ": cannot make the settings folder (" + failure.message() + ")";
      return false;
    }
  } else if (!std::filesystem::is_directory(folder, failure)) {
    error = "--ini: folder " + TextOf(folder) + " does not exist";
    return false;
  }
  // A FIFO, a device or /dev/null has no setting to change and keep.
  const std::filesystem::file_status status = std::filesystem::status(PathOf(iniPath), failure);
  // A file that does not exist yet passes, so that the module can create it.
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = "--ini: " + iniPath + " is not a regular file";
    return false;
  }
  return true;
}

// What is about to be asked, where the description knows, or that nobody can
// be asked.
void TellQuestion(const Model& model, const ModelDescription* description,
                  const std::function<void(const std::string&)>& tell) {
  if (QuestionPlace().empty()) {
    tell("no terminal to ask on: the module's question gets No");
    return;
  }
  const ModelDescription::SettingState* state =
      model.settingValue() ? SettingStateOf(description, *model.settingValue()) : nullptr;
  // Without a known current state, or a question recorded for it, nothing is announced; the dialog
  // still runs.
  if (state == nullptr || state->question == nullptr) return;
  std::string line = Shown(model) + " asks";
  if (description->settingsLanguage != nullptr) {
    line += ", in " + std::string(description->settingsLanguage) + ",";
  }
  tell(line + " " + state->question + ": answer " + std::string(QuestionAnswers()));
}

// Changed in the module alone: of two states it is now the other; of more
// the host cannot tell which.
void GuessSettingValue(Model& model, const ModelDescription* description) {
  if (model.settingValue() && description->settingStates.size() == 2) {
    const auto& states = description->settingStates;
    // The pointers can be compared because SettingStateOf returns an entry of this same list. From
    // the first state the value moves to the second, and from anything else to the first.
    model.setSettingValue(SettingStateOf(description, *model.settingValue()) == &states[0]
                              ? states[1].value
                              : states[0].value);
  } else {
    // An empty value is preferred to an outdated one, which would put the wrong scale into later
    // messages.
    model.setSettingValue(std::nullopt);
  }
}

}  // namespace

int Session::Settings(std::string_view name, const std::function<void(const std::string&)>& tell,
                      std::string& error) {
  Model* model = FindModel(models_, name);
  if (model == nullptr) {
    error = UnknownModelMessage(models_, name);
    return kExitUsage;
  }
  if (!model->hasSettings()) {
    error = Shown(*model) + " has no settings";
    return kExitUsage;
  }
  // Refused before the dialog opens, since an answer given there could not be kept. It also means
  // that forModules holds a path when it is read further down.
  if (!file_.forModules) {
    error = Shown(*model) + ": " + NotKeptLine(file_);
    return kExitUsage;
  }
  if (!SettingsFileUsable(file_.path, makeIniFolder_, error)) return kExitUsage;
  const ModelDescription* description = DescriptionOf(model->name());
  TellQuestion(*model, description, tell);

  // Must be taken right before the dialog: it is the only record of the old results and file bytes
  // to compare with.
  const SettingSnapshot before = TakeSettingSnapshot(*model, file_.path);
  model->RunSettings(
      [&] { tell(Shown(*model) + " goes on after Ctrl-C: press Ctrl-C again to end it"); });
  // Tested before the second snapshot, which needs a working model. If the report was already
  // taken, the crash text itself serves as the error.
  if (model->crashed()) {
    error = model->TakeCrashReport();
    if (error.empty()) error = model->crash();
    return kExitBadInput;
  }
  const SettingSnapshot after = TakeSettingSnapshot(*model, file_.path);
  const bool resultsChanged = !SameResults(before, after);
  const bool fileChanged = before.file != after.file;
  const std::string file = text::EscapeForMessage(file_.path);
  if (!resultsChanged && !fileChanged) {
    tell(Shown(*model) + ": unchanged");
    return kExitOk;
  }
  // The file differs but the colours do not, so the change cannot be credited to the setting, and
  // no success is told.
  if (!resultsChanged) {
    error = Shown(*model) + ": " + file + " changed, but the module's results did not";
    return kExitUsage;
  }
  if (fileChanged) {
    // The stored value is read again from the file before settingWords is asked, so that "(now
    // ...)" describes the new setting.
    model->setSettingValue(ReadSettingValue(description, *file_.forModules));
    std::string line = Shown(*model) + ": changed, saved in " + file;
    if (const char* words = model->settingWords()) line += " (now " + std::string(words) + ")";
    tell(line);
    return kExitOk;
  }
  // The results changed but the file did not, so there is nothing to read the new value from; it
  // is worked out from the old one.
  GuessSettingValue(*model, description);
  error = Shown(*model) + ": changed for this run, but not saved in " + file;
  const std::string why = WhyNotSaved(file_.path);
  if (!why.empty()) error += " (" + why + ")";
  return kExitUsage;
}

std::string Session::List(bool json, const FilesInUse& files) const {
  // In display order, as everything else shows the models.
  std::vector<const Model*> models;
  // RenderList gets plain pointers; the session keeps ownership, and they are used only during
  // this call.
  for (const std::unique_ptr<Model>& model : models_) models.push_back(model.get());
  return RenderList(models, json, files);
}

std::vector<std::string> Session::TakeCrashReports() {
  std::vector<std::string> reports;
  for (const std::unique_ptr<Model>& model : models_) {
    std::string report = model->TakeCrashReport();
    // An empty report means that the model has not crashed or that its crash was already told, so
    // a second call returns only what is new.
    if (!report.empty()) reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace kcx::host
