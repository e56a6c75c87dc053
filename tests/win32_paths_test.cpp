// kcxhost.exe unpacked into a folder named in another language, as a user
// with a Japanese Downloads folder has it: the release's files in a folder
// named in Latin-1 or in Japanese, and the user's own folders (APPDATA,
// LOCALAPPDATA, the temporary folder) in it too. The program is started
// through the system's UTF-16 calls, as a shell starts it, and must find its
// modules, read the files it is given, name every path whole (UTF-8 on its
// output) and keep the HLS scale in a settings file there.
//
// ctest runs the program on a Japanese system (code page 932) and on an
// English one (1252); KCX_CODE_PAGE is the code page the row asked for, so
// that a run in the wrong locale fails instead of passing. Each name fits
// one of the two code pages and not the other, so both rows see a path that
// the ANSI code page can hold and one that it cannot.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_harness.h"
#include "system/path_text_win32.h"

namespace {

namespace fs = std::filesystem;
using kcx::host::PathOf;
using kcx::host::TextOf;
using kcx::test::AddModules;
using kcx::test::Environment;
using kcx::test::Lines;
using kcx::test::ReadFile;
using kcx::test::RunResult;
using kcx::test::ScratchFolder;
using kcx::test::WriteFile;

struct FolderCase {
  const char* name;
  const char* folder;  // UTF-8
};

const FolderCase kFolders[] = {
    // name        folder
    {"Latin1",
     "Caf\xC3\xA9 \xC3\x9Cn\xC3\xAF"
     "code"},                                                          // Café Ünïcode
    {"Japanese", "\xE8\x89\xB2\xE3\x83\x84\xE3\x83\xBC\xE3\x83\xAB"},  // 色ツール
};

// 色見本.txt, a file of colours, and 設定 ファイル.ini, a settings file.
constexpr char kColourFile[] = "\xE8\x89\xB2\xE8\xA6\x8B\xE6\x9C\xAC.txt";
constexpr char kIniFile[] =
    "\xE8\xA8\xAD\xE5\xAE\x9A \xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.ini";

// The display of 10,20,30 on each of HLS's scales.
constexpr char kHlsFull[] =
    "HLS    211, 20, 128   (L, S 0\xE2\x80\x93"
    "255)";
constexpr char kHlsPercent[] =
    "HLS    211, 8, 50     (L, S 0\xE2\x80\x93"
    "100)";

// Whether `text` can be written in this process's ANSI code page and read
// back as it was.
bool FitsCodePage(const std::string& text) {
  const std::wstring wide = kcx::host::WideOf(text);
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_ACP, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), size, ansi.data(), length, nullptr, nullptr);
  const int back = MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), length, again.data(), back);
  return again == wide;
}

// Presses Yes in HLS's question box (caption 設定変更) whenever one shows,
// in whatever process, until destroyed; counts the boxes answered.
class YesSayer {
 public:
  YesSayer()
      : thread_([this] {
          while (!stop_) {
            if (HWND box = FindWindowW(L"#32770", L"\u8A2D\u5B9A\u5909\u66F4")) {
              if (IsWindowVisible(box) && PostMessageW(box, WM_COMMAND, IDYES, 0)) ++answered_;
              std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~YesSayer() {
    stop_ = true;
    thread_.join();
  }
  int answered() const { return answered_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

class NamedFolder : public testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    if (const char* asked = std::getenv("KCX_CODE_PAGE")) {
      ASSERT_EQ(GetACP(), static_cast<UINT>(std::atoi(asked))) << "the run's code page";
    }
    ASSERT_FALSE(scratch_.path().empty()) << "no temporary folder";
    outside_ = scratch_.path();
    root_ = outside_ / PathOf(GetParam().folder);
    appData_ = root_ / "AppData" / "Roaming";
    localAppData_ = root_ / "AppData" / "Local";
    const fs::path temp = root_ / "Temp";
    for (const fs::path& folder : {root_, appData_, localAppData_, temp})
      fs::create_directories(folder);
    // The release's layout: the program and the modules in one folder.
    fs::copy_file(PathOf(KCX_HOST_PATH), root_ / "kcxhost.exe");
    AddModules(root_);
    environment_ = {{"APPDATA", TextOf(appData_)},
                    {"LOCALAPPDATA", TextOf(localAppData_)},
                    {"TEMP", TextOf(temp)},
                    {"TMP", TextOf(temp)},
                    {"NO_COLOR", "1"}};
  }

  // `program` with `args` (UTF-8), started in `folder`.
  RunResult Run(const fs::path& program, const std::vector<std::string>& args,
                const fs::path& folder) {
    std::vector<std::string> argv = {TextOf(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path input = outside_ / "stdin.txt";
    WriteFile(input, "");
    RunResult result;
    result.status = kcx::test::RunProcess(argv, environment_, input, outside_ / "stdout.txt",
                                          outside_ / "stderr.txt", folder);
    result.out = ReadFile(outside_ / "stdout.txt");
    result.err = ReadFile(outside_ / "stderr.txt");
    return result;
  }
  // The copy of kcxhost.exe in the named folder.
  RunResult RunHere(const std::vector<std::string>& args) {
    return Run(root_ / "kcxhost.exe", args, root_);
  }

  fs::path DefaultIni() const { return appData_ / "kcxhost" / "kcxhost.ini"; }

  ScratchFolder scratch_{"kcx-paths"};
  fs::path outside_;  // the scratch folder, named in ASCII
  fs::path root_;     // the named folder in it
  fs::path appData_;
  fs::path localAppData_;
  Environment environment_;
};

// Every model of the release, 10,20,30 on HLS's 0-255 scale.
void ExpectFullDisplay(const RunResult& run, const std::string& what) {
  EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
  EXPECT_EQ(run.err, "") << what;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << what << "\n" << run.out;
  EXPECT_EQ(lines[1], kHlsFull) << what;
  EXPECT_EQ(lines[5].rfind("CMY    245, 235, 225", 0), 0u) << what << "\n" << run.out;
}

TEST_P(NamedFolder, ShowsTheColourWithTheModulesBesideIt) {
  ExpectFullDisplay(RunHere({"10,20,30"}), "run in its folder");
  ExpectFullDisplay(Run(root_ / "kcxhost.exe", {"10,20,30"}, outside_), "run from outside");
}

// --plugins naming a folder of two modules inside the named folder, in each
// way a user writes a path. The program is the build's, whose own folder
// holds every module: only the named folder gives exactly these two.
TEST_P(NamedFolder, PluginsOptionInEveryForm) {
  const fs::path plugins = root_ / "Plug-ins";
  fs::create_directory(plugins);
  AddModules(plugins, {"HLS", "CMY"});
  std::string slashes = TextOf(plugins);
  for (char& c : slashes) c = c == '\\' ? '/' : c;
  const std::string name = GetParam().folder;
  struct Form {
    const char* what;
    std::string path;
    fs::path folder;  // where the program starts
  };
  const std::vector<Form> forms = {
      // what                        path                      folder
      {"absolute, with \\", TextOf(plugins), outside_},
      {"absolute, with /", slashes, outside_},
      {"relative, with \\", name + "\\Plug-ins", outside_},
      {"relative, with /", name + "/Plug-ins", outside_},
      {"relative, in the named folder", "Plug-ins", root_},
      {"the current folder", ".", plugins},
  };
  for (const Form& form : forms) {
    const RunResult run =
        Run(PathOf(KCX_HOST_PATH), {"--plugins", form.path, "10,20,30"}, form.folder);
    const std::string what = std::string(form.what) + ": --plugins " + form.path;
    EXPECT_EQ(run.status, 0) << what << "\n" << run.err;
    EXPECT_EQ(run.err, "") << what;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << what << "\n" << run.out;
    // The names' column is as wide as the longest name shown.
    EXPECT_EQ(lines[1], "HLS  " + std::string(kHlsFull).substr(7)) << what;
    EXPECT_EQ(lines[2].rfind("CMY  245, 235, 225", 0), 0u) << what << "\n" << run.out;
  }
}

TEST_P(NamedFolder, ListNamesTheFolderAndTheFilesWhole) {
  const RunResult run = RunHere({"--list"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string& row :
       {std::string("HLS.KCX    HLS"), "plug-in folder  " + TextOf(root_) + "\n",
        "settings file   " + TextOf(DefaultIni()) + " (not written yet)\n",
        "history file    " + TextOf(localAppData_ / "kcxhost" / "history") + "\n"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << "expected: " << row << "\nin:\n" << run.out;
  }
}

TEST_P(NamedFolder, ConvertReadsAFileWithAJapaneseName) {
  WriteFile(root_ / PathOf(kColourFile), "10,20,30\n#FFFFFF\n");
  for (const std::string& file : {std::string(kColourFile), TextOf(root_ / PathOf(kColourFile))}) {
    const RunResult run = RunHere({"convert", "--to", "HLS", file});
    EXPECT_EQ(run.status, 0) << file << "\n" << run.err;
    EXPECT_EQ(run.out, "211,20,128\n0,255,0\n") << file << "\n" << run.err;
  }
}

TEST_P(NamedFolder, ChecksAModuleWhosePathHasTheName) {
  // The check's own settings files go into the temporary folder, named too.
  // (ColorSetting's check is a skip on Windows, which would make it status 3.)
  const std::string module = TextOf(root_ / "HLS.KCX");
  const RunResult run =
      Run(root_ / "kcxhost.exe", {"check", "--skip", "color-setting", module}, outside_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("HLS.KCX conforms"), std::string::npos) << run.out << run.err;
}

// The settings file in the named folder: the default one (in APPDATA) and one
// with a Japanese name of its own given by --ini.
struct SettingsCase {
  const char* name;
  bool iniOption;
};
const SettingsCase kSettingsCases[] = {{"DefaultFile", false}, {"IniOption", true}};

TEST_P(NamedFolder, SettingsKeepTheScaleThere) {
  for (const SettingsCase& c : kSettingsCases) {
    const fs::path ini = c.iniOption ? root_ / PathOf(kIniFile) : DefaultIni();
    std::vector<std::string> options;
    if (c.iniOption) options = {"--ini", TextOf(ini)};
    std::vector<std::string> ask = options;
    ask.insert(ask.end(), {"--settings", "HLS"});
    RunResult run;
    int answered = 0;
    {
      YesSayer yes;
      run = RunHere(ask);
      answered = yes.answered();
    }
    ASSERT_EQ(answered, 1) << c.name << ": no question box was answered\n" << run.out << run.err;
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
    EXPECT_NE(run.err.find("kcxhost: HLS: changed, saved in " + TextOf(ini)), std::string::npos)
        << c.name << "\n"
        << run.out << run.err;
    EXPECT_EQ(GetPrivateProfileIntW(L"Plug-in", L"HlsRange0to100", 0, ini.c_str()), 1) << c.name;
    // The next run's module reads it back.
    std::vector<std::string> show = options;
    show.push_back("10,20,30");
    const RunResult next = RunHere(show);
    EXPECT_EQ(next.status, 0) << c.name << "\n" << next.err;
    const std::vector<std::string> lines = Lines(next.out);
    ASSERT_GE(lines.size(), 2u) << c.name << "\n" << next.out << next.err;
    EXPECT_EQ(lines[1], kHlsPercent) << c.name;
  }
}

// A volume without short names (NTFS volumes other than the system's, by
// default) where the path does not fit the code page: the module cannot be
// handed the file, which one line says, and the display goes on.
TEST_P(NamedFolder, WithoutShortNamesTheDisplayGoesOn) {
  fs::create_directories(DefaultIni().parent_path());
  ASSERT_TRUE(
      WritePrivateProfileStringW(L"Plug-in", L"HlsRange0to100", L"1", DefaultIni().c_str()));
  environment_["KCX_TEST_NO_SHORT_NAMES"] = "1";
  const std::string ini = TextOf(DefaultIni());
  const RunResult run = RunHere({"10,20,30"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 6u) << run.out << run.err;
  if (FitsCodePage(ini)) {
    // The path itself is the module's.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines[1], kHlsPercent);
    return;
  }
  const std::string notKept = "the module's setting cannot be kept in " + ini + ": ";
  const std::vector<std::string> errors = Lines(run.err);
  ASSERT_EQ(errors.size(), 1u) << run.err;
  EXPECT_EQ(errors[0].rfind("kcxhost: warning: ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find(notKept), std::string::npos) << errors[0];
  EXPECT_EQ(lines[1], kHlsFull);
  // Its settings command is refused with the same line, and no box is shown.
  const RunResult ask = RunHere({"--settings", "HLS"});
  EXPECT_EQ(ask.status, 2) << ask.out << ask.err;
  EXPECT_NE(ask.err.find(notKept), std::string::npos) << ask.err;
  // The check's settings files, in the temporary folder, cannot be handed
  // over either: that is the check's trouble, not the module's.
  const RunResult check = RunHere({"check", "HLS.KCX"});
  EXPECT_EQ(check.status, 2) << check.out << check.err;
  EXPECT_NE(check.err.find("kcxhost: check: no settings file in the temporary folder " +
                           TextOf(root_ / "Temp") + " can be handed to a module: "),
            std::string::npos)
      << check.err;
}

INSTANTIATE_TEST_SUITE_P(Folders, NamedFolder, testing::ValuesIn(kFolders),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
