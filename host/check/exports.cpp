// The file and exports checks (exports.h): the module file's recorded name
// and its export table against the contract's.
#include "check/exports.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "check/shared.h"
#include "modules/plugin_loader.h"
#include "notation/notation_text.h"
#include "text/ascii.h"
#include "text/escape.h"

namespace kcx::host::check {
namespace {

// Names as a report line lists them, cut to a readable length: a long name
// shows its start, and past kLongestList bytes the rest is only counted.
// `total` is how many there are, where more than `names` holds.
std::string NameList(const std::vector<std::string>& names, uint64_t total = 0) {
  constexpr std::size_t kLongestShownName = 64;
  constexpr std::size_t kLongestList = 240;
  total = std::max<uint64_t>(total, names.size());
  std::string text;
  uint64_t shown = 0;
  for (const std::string& name : names) {
    std::string part = name.size() <= kLongestShownName
                           ? name
                           : name.substr(0, kLongestShownName - 3) + "... (" +
                                 std::to_string(name.size()) + " bytes)";
    if (!text.empty() && text.size() + 1 + part.size() > kLongestList) break;
    text += (text.empty() ? "" : " ") + part;
    ++shown;
  }
  if (shown < total)
    text +=
        " and " + std::to_string(total - shown) + " more (" + std::to_string(total) + " in all)";
  return text;
}

bool IsContractName(std::string_view name) {
  for (const ContractExport& contract : ContractExports()) {
    if (name == contract.name) return true;
  }
  return false;
}

// A file's exports against the contract's.
struct ExportNames {
  std::vector<std::string> found;      // the contract's, in the contract's order
  std::vector<std::string> missing;    // the contract's required ones not exported
  std::vector<std::string> decorated;  // the contract's, as a compiler decorates them
  std::vector<std::string> beyond;     // the rest
};

ExportNames SortExports(const ModuleFile& file) {
  auto exported = [&](std::string_view name) {
    return std::find(file.exports.begin(), file.exports.end(), name) != file.exports.end();
  };
  ExportNames names;
  for (const ContractExport& contract : ContractExports()) {
    if (exported(contract.name)) {
      names.found.emplace_back(contract.name);
    } else if (contract.required) {
      names.missing.emplace_back(contract.name);
    }
  }
  for (const std::string& name : file.exports) {
    if (IsContractName(name)) continue;
    // __stdcall names as a compiler decorates them: _RGBtoX@8, RGBtoX@8.
    std::string_view bare = name;
    if (!bare.empty() && bare[0] == '_') bare.remove_prefix(1);
    const std::size_t at = bare.find('@');
    if (at != std::string_view::npos && IsContractName(bare.substr(0, at))) {
      names.decorated.push_back(name);
    } else {
      names.beyond.push_back(name);
    }
  }
  return names;
}

// The file's own record of its name, which must be its file name.
void CheckLibraryName(const ModuleFile& file, const std::string& fileName, ReportLines& print) {
  if (file.libraryName.empty()) {
    print.Line("FAIL", "file",
               file.description + " that records no library name (expected " + fileName + ")");
  } else if (!text::EqualsIgnoreCase(file.libraryName, fileName)) {
    print.Line("FAIL", "file",
               file.description + " whose library name is " +
                   text::QuoteForMessage(file.libraryName.size() <= 64
                                             ? file.libraryName
                                             : file.libraryName.substr(0, 61) + "...") +
                   ", not " + fileName);
  } else {
    print.Line("ok", "file", file.description + ", library name " + file.libraryName);
  }
}

}  // namespace

void CheckExports(const ModuleFile& file, const std::string& fileName, ReportLines& print) {
  CheckLibraryName(file, fileName, print);
  const ExportNames names = SortExports(file);
  if (!names.missing.empty())
    print.Line("FAIL", "exports", "exports lack " + NameList(names.missing));
  if (!names.decorated.empty()) {
    print.Line("FAIL", "exports",
               "exports decorated names " + NameList(names.decorated) +
                   " (a host binds the undecorated ones)");
  }
  // Names past those the reader kept are beyond the contract too.
  const uint64_t kept = file.exports.size();
  const uint64_t beyondCount =
      names.beyond.size() + (file.exportCount > kept ? file.exportCount - kept : 0);
  if (beyondCount > 0) {
    print.Line("FAIL", "exports",
               "exports more than the contract: " + NameList(names.beyond, beyondCount));
  }
  if (file.unnamedExports > 0) {
    print.Line(
        "FAIL", "exports",
        "exports " + CountText(file.unnamedExports, "function", "functions") + " by ordinal only");
  }
  if (names.missing.empty() && names.decorated.empty() && beyondCount == 0 &&
      file.unnamedExports == 0) {
    print.Line("ok", "exports", "exports " + NameList(names.found) + " and nothing else");
  }
}

}  // namespace kcx::host::check
