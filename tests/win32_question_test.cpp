// HLS.KCX's question on Windows, end to end: ColorSetting raises a real
// message box, and a WH_CBT hook on this thread finds the box; once the box
// waits for input, the test looks at it (text, caption, buttons, default
// button, icon, owner) and presses Yes or No in it as a user would. The
// answer's effect is checked through RGBtoX and the settings file.
//
// The box must read as Japanese whatever the system's code page: ctest runs
// the program on a Japanese system (code page 932) and once more on an
// English one (1252), where code page 932 bytes read in the system's code
// page would be mojibake. KCX_CODE_PAGE, where set, is the code page the run
// was asked for, so that a run in the wrong locale fails instead of passing.
//
// Under wine the box needs a display (xvfb-run). Without one the box
// returns -1 at once, which must read as No; ctest runs that case once more
// with DISPLAY unset.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using kcx::test::LoadModule;

// The question for each direction, and the caption, as code page 932 bytes
// and as the text a Japanese system shows.
constexpr char kAskFullToPercent[] =
    "L, S\x82\xCC\x94\xCD\x88\xCD\x82\xF0\x8C\xBB\x8D\xDD\x82\xCC[0\x81\x60"
    "255]\x82\xA9\x82\xE7[0\x81\x60"
    "100]\x82\xC9\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";
constexpr char kAskPercentToFull[] =
    "L, S\x82\xCC\x94\xCD\x88\xCD\x82\xF0\x8C\xBB\x8D\xDD\x82\xCC[0\x81\x60"
    "100]\x82\xA9\x82\xE7[0\x81\x60"
    "255]\x82\xC9\x95\xCF\x8D\x58\x82\xB5\x82\xDC\x82\xB7\x82\xA9\x81\x48";
static_assert(sizeof(kAskFullToPercent) == 54 + 1 && sizeof(kAskPercentToFull) == 54 + 1);
// "L, Sの範囲を現在の[0～255]から[0～100]に変更しますか？" and the other way round.
constexpr wchar_t kShownFullToPercent[] =
    L"L, S\u306E\u7BC4\u56F2\u3092\u73FE\u5728\u306E[0\uFF5E255]\u304B\u3089[0\uFF5E100]"
    L"\u306B\u5909\u66F4\u3057\u307E\u3059\u304B\uFF1F";
constexpr wchar_t kShownPercentToFull[] =
    L"L, S\u306E\u7BC4\u56F2\u3092\u73FE\u5728\u306E[0\uFF5E100]\u304B\u3089[0\uFF5E255]"
    L"\u306B\u5909\u66F4\u3057\u307E\u3059\u304B\uFF1F";
constexpr char kCaption[] = "\x90\xDD\x92\xE8\x95\xCF\x8D\x58";
constexpr wchar_t kShownCaption[] = L"\u8A2D\u5B9A\u5909\u66F4";  // 設定変更

// The static control that holds a message box's text.
constexpr int kMessageTextId = 0xFFFF;

// What the hook found in one message box.
struct Box {
  std::string text;  // read back in the system's own code page
  std::string caption;
  std::wstring shownText;  // as the system shows them
  std::wstring shownCaption;
  HWND owner = nullptr;
  bool ownerEnabled = true;  // while the box was up
  std::vector<int> buttons;  // IDs of the visible buttons, in window order
  int defaultButton = 0;     // the button drawn as the default
  int focusButton = 0;       // the button with the focus
  bool icon = false;         // an icon is shown
  bool topmost = false;      // MB_SYSTEMMODAL or MB_TOPMOST
};

// The hook's state: this thread's boxes and the answer to give each.
std::vector<Box> boxes;
int answer = IDNO;
HHOOK hook = nullptr;
constexpr UINT_PTR kLookTimer = 1;

BOOL CALLBACK LookAtChild(HWND child, LPARAM boxIndex) {
  Box& box = boxes[static_cast<std::size_t>(boxIndex)];
  char className[32];
  GetClassNameA(child, className, sizeof className);
  const LONG style = GetWindowLongA(child, GWL_STYLE);
  if ((style & WS_VISIBLE) == 0) return TRUE;
  const std::string kind = className;
  if (kind == "Button") {
    box.buttons.push_back(GetDlgCtrlID(child));
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) box.defaultButton = GetDlgCtrlID(child);
  } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    box.icon = box.icon || SendMessageA(child, STM_GETICON, 0, 0) != 0;
  }
  return TRUE;
}

// Runs in the box's own message loop, once it is set up and waits for the
// user (at activation its default button is not chosen yet): records the box,
// then clicks the answer.
void CALLBACK LookAndAnswer(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  Box box;
  char text[256];
  wchar_t shown[256];
  box.text.assign(text, GetDlgItemTextA(window, kMessageTextId, text, sizeof text));
  box.shownText.assign(shown, GetDlgItemTextW(window, kMessageTextId, shown, 256));
  box.caption.assign(text, GetWindowTextA(window, text, sizeof text));
  box.shownCaption.assign(shown, GetWindowTextW(window, shown, 256));
  box.owner = GetWindow(window, GW_OWNER);
  box.ownerEnabled = box.owner != nullptr && IsWindowEnabled(box.owner);
  box.topmost = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  box.focusButton = GetDlgCtrlID(GetFocus());
  boxes.push_back(box);
  EnumChildWindows(window, LookAtChild, static_cast<LPARAM>(boxes.size() - 1));
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, answer)));
}

LRESULT CALLBACK WatchForBoxes(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE) {
    const auto window = reinterpret_cast<HWND>(wParam);
    char className[32];
    GetClassNameA(window, className, sizeof className);
    // The dialog class: the owner's own activation afterwards is no box.
    if (std::string(className) == "#32770") SetTimer(window, kLookTimer, 0, LookAndAnswer);
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// No box can appear: wine without a display. Windows itself always has one.
bool WithoutDisplay() {
  const bool underWine =
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return underWine && GetEnvironmentVariableA("DISPLAY", nullptr, 0) == 0;
}

// A fresh HLS.KCX, a settings file in a folder of the test's own, a window
// that owns the box, and the hook.
class HlsQuestionBox : public testing::Test {
 protected:
  void SetUp() override {
    char asked[16];
    const DWORD length = GetEnvironmentVariableA("KCX_CODE_PAGE", asked, sizeof asked);
    if (length > 0 && length < sizeof asked) {
      ASSERT_EQ(std::to_string(GetACP()), asked) << "the run is not in the locale asked for";
    }
    char temp[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof temp, temp), 0u);
    folder_ = std::string(temp) + "kcx-question-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr)) << folder_;
    ini_ = folder_ + "\\kcxhost.ini";
    owner_ = CreateWindowExA(0, "STATIC", "kcx test host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    boxes.clear();
    hook = SetWindowsHookExA(WH_CBT, WatchForBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    module_ = LoadModule("HLS");
    ASSERT_NE(module_, nullptr);
    ASSERT_NE(module_->colorSetting, nullptr);
  }
  void TearDown() override {
    module_.reset();
    if (hook != nullptr) UnhookWindowsHookEx(hook);
    hook = nullptr;
    if (owner_ != nullptr) DestroyWindow(owner_);
    DeleteFileA(ini_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  void PutIni(const std::string& bytes) {
    std::ofstream out(ini_, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string IniBytes() const {
    std::ifstream in(ini_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string Stored(const char* section, const char* key) const {
    char value[64];
    GetPrivateProfileStringA(section, key, "(missing)", value, sizeof value, ini_.c_str());
    return value;
  }

  PluginHostInfo Host() const { return {owner_, 0, 0, ini_.c_str()}; }
  void Initialize() {
    const PluginHostInfo host = Host();
    ASSERT_EQ(module_->pluginInitialize(&host), 1);
  }
  // Runs ColorSetting with `reply` pressed in whatever box it shows.
  int32_t Ask(int reply) {
    answer = reply;
    const PluginHostInfo host = Host();
    return module_->colorSetting(&host);
  }
  // Lightness and saturation of pure red, which tell the scale in use.
  std::pair<int32_t, int32_t> Red() {
    const RGBColor red{255, 0, 0};
    XValue value{};
    EXPECT_EQ(module_->rgbToX(&red, &value), 1);
    return {value.component2, value.component3};
  }

  std::string folder_;
  std::string ini_;
  HWND owner_ = nullptr;
  std::unique_ptr<kcx::host::PluginModule> module_;
};

// The box ColorSetting shows is exactly a message box (owner, question,
// caption, MB_YESNO): Yes and No, Yes the default, no icon, modal to the
// owner, not topmost. (Of the other style bits, wine shows nothing of
// MB_RIGHT, MB_RTLREADING and MB_TOPMOST.)
void ExpectTheQuestion(const Box& box, const char* text, const wchar_t* shown, HWND owner) {
  EXPECT_TRUE(box.shownText == shown)
      << "the text is not the Japanese question in code page " << GetACP();
  EXPECT_TRUE(box.shownCaption == kShownCaption)
      << "the caption is not the Japanese caption in code page " << GetACP();
  // Read back in a code page 932 system's own code page, they are the bytes.
  if (GetACP() == 932) {
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, kCaption);
  }
  EXPECT_EQ(box.owner, owner);
  EXPECT_FALSE(box.ownerEnabled) << "the box is not modal to its owner";
  EXPECT_EQ(box.buttons, (std::vector<int>{IDYES, IDNO}));
  EXPECT_EQ(box.defaultButton, IDYES);
  EXPECT_EQ(box.focusButton, IDYES);
  EXPECT_FALSE(box.icon);
  EXPECT_FALSE(box.topmost);
}

struct QuestionCase {
  const char* name;
  const char* stored;       // the key's value in the file, or null for no key
  int reply;                // IDYES or IDNO
  bool fromFull;            // the question proposes 255 -> 100 (else 100 -> 255)
  bool percentAfter;        // the scale RGBtoX uses afterwards
  const char* storedAfter;  // the key's value afterwards, or null: file untouched
};

const QuestionCase kQuestionCases[] = {
    // name                 stored   reply  fromFull percentAfter storedAfter
    {"NoKeyYes", nullptr, IDYES, true, true, "1"},
    {"NoKeyNo", nullptr, IDNO, true, false, nullptr},
    {"FullScaleYes", "0", IDYES, true, true, "1"},
    {"PercentScaleYes", "1", IDYES, false, false, "0"},
    {"PercentScaleNo", "1", IDNO, false, true, nullptr},
    {"HandEnteredTwoYes", "2", IDYES, false, false, "0"},
    {"HandEnteredTwoNo", "2", IDNO, false, true, nullptr},
};

class HlsQuestionAnswer : public HlsQuestionBox,
                          public testing::WithParamInterface<QuestionCase> {};

TEST_P(HlsQuestionAnswer, DecidesTheScaleAndTheStoredValue) {
  if (WithoutDisplay()) GTEST_SKIP() << "no display for the box: run under xvfb-run";
  const QuestionCase& c = GetParam();
  // Another program's section and a second key of ours stay as they are.
  std::string file = "[Other]\r\nA=1\r\n[Plug-in]\r\nKept=yes\r\n";
  if (c.stored != nullptr) file += std::string("HlsRange0to100=") + c.stored + "\r\n";
  PutIni(file);
  Initialize();

  EXPECT_EQ(Ask(c.reply), 1);

  ASSERT_EQ(boxes.size(), 1u);
  ExpectTheQuestion(boxes[0], c.fromFull ? kAskFullToPercent : kAskPercentToFull,
                    c.fromFull ? kShownFullToPercent : kShownPercentToFull, owner_);
  const auto expectedRed = c.percentAfter ? std::pair(50, 100) : std::pair(127, 255);
  EXPECT_EQ(Red(), expectedRed);
  if (c.storedAfter == nullptr) {
    EXPECT_EQ(IniBytes(), file) << "No must write nothing";
  } else {
    EXPECT_EQ(Stored("Plug-in", "HlsRange0to100"), c.storedAfter);
    EXPECT_EQ(Stored("Plug-in", "Kept"), "yes");
    EXPECT_EQ(Stored("Other", "A"), "1");
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, HlsQuestionAnswer, testing::ValuesIn(kQuestionCases),
                         [](const testing::TestParamInfo<QuestionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(HlsQuestionBox, TwoYesAnswersGoThereAndBackAndCreateTheFile) {
  if (WithoutDisplay()) GTEST_SKIP() << "no display for the box: run under xvfb-run";
  // No PluginInitialize and no file: the module starts on the full scale.
  EXPECT_EQ(Ask(IDYES), 1);
  EXPECT_EQ(Red(), std::pair(50, 100));
  EXPECT_EQ(Stored("Plug-in", "HlsRange0to100"), "1");
  EXPECT_EQ(Ask(IDYES), 1);
  EXPECT_EQ(Red(), std::pair(127, 255));
  EXPECT_EQ(Stored("Plug-in", "HlsRange0to100"), "0");
  ASSERT_EQ(boxes.size(), 2u);
  ExpectTheQuestion(boxes[0], kAskFullToPercent, kShownFullToPercent, owner_);
  ExpectTheQuestion(boxes[1], kAskPercentToFull, kShownPercentToFull, owner_);
}

TEST_F(HlsQuestionBox, WithoutADisplayTheAnswerIsNo) {
  if (!WithoutDisplay()) GTEST_SKIP() << "a display is there: ctest runs this with DISPLAY unset";
  const std::string file = "[Plug-in]\r\nHlsRange0to100=0\r\n";
  PutIni(file);
  Initialize();
  // Were a box shown after all, Yes would be pressed, and the test fail.
  EXPECT_EQ(Ask(IDYES), 1);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(Red(), std::pair(127, 255));
  EXPECT_EQ(IniBytes(), file);
}

}  // namespace
