// kcxhost plane as a user runs it: the PNG file it writes, read back with
// libpng and compared pixel by pixel with the model's own XtoRGB; and the
// picture the build draws for the README.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/plane.h"
#include "host_harness.h"
#include "modules/models.h"
#include "test_support.h"

#ifdef KCX_HAVE_PNG
#include <png.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace kcx::test;

struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGB, rows from the top
  std::string error;
};

Decoded ReadPng(const fs::path& path) {
  Decoded decoded;
#ifdef KCX_HAVE_PNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) {
    decoded.error = image.message;
    return decoded;
  }
  image.format = PNG_FORMAT_RGB;
  decoded.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
    decoded.error = image.message;
    return decoded;
  }
  decoded.width = image.width;
  decoded.height = image.height;
#else
  decoded.error = "no libpng";
  (void)path;
#endif
  return decoded;
}

class PlaneTest : public HostTest {
 protected:
  void SetUp() override {
#ifndef KCX_HAVE_PNG
    GTEST_SKIP() << "built without libpng";
#endif
    HostTest::SetUp();
  }

  // Draws `args` into a file and reads it back.
  Decoded Draw(std::vector<std::string> args) {
    const fs::path file = temp_ / "plane.png";
    fs::remove(file);
    args.insert(args.begin(), "plane");
    args.push_back("--out");
    args.push_back(file.string());
    RunResult run = Run(args);
    EXPECT_EQ(run.status, 0) << Joined(args) << ": " << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    return ReadPng(file);
  }
};

struct Pixel {
  uint8_t red, green, blue;
};

Pixel At(const Decoded& picture, uint32_t x, uint32_t y) {
  const uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * picture.width + x) * 3;
  return {p[0], p[1], p[2]};
}

// What a pixel must be: the colour XtoRGB gives for `value`, or where it
// refuses, the checker's grey at that pixel.
Pixel Expected(kcx::host::PluginModule& module, const XValue& value, uint32_t px, uint32_t py) {
  RGBColor colour{0, 0, 0};
  if (module.xToRgb(&value, &colour) == KCX_DONE) {
    return {static_cast<uint8_t>(colour.red), static_cast<uint8_t>(colour.green),
            static_cast<uint8_t>(colour.blue)};
  }
  const bool light = (px / kcx::host::kCheckerSize + py / kcx::host::kCheckerSize) % 2 == 0;
  const uint8_t grey = light ? kcx::host::kCheckerLight : kcx::host::kCheckerDark;
  return {grey, grey, grey};
}

XValue Numbers(int32_t a, int32_t b, int32_t c) {
  XValue value{};
  value.kind = ThreeNumbers;
  value.component1 = a;
  value.component2 = b;
  value.component3 = c;
  return value;
}

// Compares every pixel of `picture`, `scale` pixels a value, with the value
// `valueAt` gives for each column and row of values.
template <typename ValueAt>
void ExpectPixels(const Decoded& picture, const std::string& model, uint32_t columns, uint32_t rows,
                  uint32_t scale, const ValueAt& valueAt) {
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.width, columns * scale);
  ASSERT_EQ(picture.height, rows * scale);
  std::unique_ptr<kcx::host::PluginModule> module = LoadModule(model);
  ASSERT_NE(module, nullptr);
  std::string text;
  uint64_t wrong = 0;
  for (uint32_t py = 0; py < picture.height; ++py) {
    for (uint32_t px = 0; px < picture.width; ++px) {
      const XValue value = valueAt(px / scale, py / scale, text);
      const Pixel expected = Expected(*module, value, px, py);
      const Pixel actual = At(picture, px, py);
      if (actual.red != expected.red || actual.green != expected.green ||
          actual.blue != expected.blue) {
        if (++wrong <= 5) {
          ADD_FAILURE() << model << " pixel " << px << "," << py << ": expected "
                        << int{expected.red} << "," << int{expected.green} << ","
                        << int{expected.blue} << ", actual " << int{actual.red} << ","
                        << int{actual.green} << "," << int{actual.blue};
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << model;
}

TEST_F(PlaneTest, HlsHueAcrossLightnessDownAtFullSaturation) {
  const Decoded picture = Draw({"HLS"});
  ExpectPixels(picture, "HLS", 360, 256, 1, [](uint32_t x, uint32_t y, std::string&) {
    return Numbers(static_cast<int32_t>(x), static_cast<int32_t>(255 - y), 255);
  });
}

TEST_F(PlaneTest, HeldValueAndScaleAsAsked) {
  const Decoded picture = Draw({"hls", "--at", "64", "--scale", "2"});
  ExpectPixels(picture, "HLS", 360, 256, 2, [](uint32_t x, uint32_t y, std::string&) {
    return Numbers(static_cast<int32_t>(x), static_cast<int32_t>(255 - y), 64);
  });
}

// U and V run over -128..128, the values RGBtoX gives.
TEST_F(PlaneTest, YuvUAcrossVDown) {
  const Decoded picture = Draw({"YUV", "--at", "200"});
  ExpectPixels(picture, "YUV", 257, 257, 1, [](uint32_t x, uint32_t y, std::string&) {
    return Numbers(200, static_cast<int32_t>(x) - 128, 128 - static_cast<int32_t>(y));
  });
}

// Held at 256, the third byte makes every DWORD value too large to take.
// A slice with values the model refuses shows them as a checker; drawn here
// through the host's own drawing, since no slice of a product model is
// refused in part, and the host refuses a slice refused whole.
TEST(DrawSlice, RefusedValuesShowAsAChecker) {
#ifdef _WIN32
  GTEST_SKIP() << "a module's worker is kcxhost.exe started again, which this program is not";
#endif
  std::string error;
  PluginHostInfo host{};
  host.iniPath = "";
  std::unique_ptr<kcx::host::Model> loaded = kcx::host::LoadModel(ModulePath("DWORD"), host, error);
  ASSERT_NE(loaded, nullptr) << error;
  kcx::host::Model& model = *loaded;
  kcx::host::Slice slice;
  ASSERT_TRUE(kcx::host::PlanSlice(model, "256", slice, error)) << error;
  uint64_t shown = 1;
  const kcx::host::Picture picture = kcx::host::DrawSlice(model, slice, 1, &shown);
  EXPECT_EQ(shown, 0u);
  ASSERT_EQ(picture.width, 256u);
  auto red = [&](uint32_t x, uint32_t y) { return picture.pixels[(y * picture.width + x) * 3]; };
  EXPECT_EQ(red(0, 0), kcx::host::kCheckerLight);
  EXPECT_EQ(red(kcx::host::kCheckerSize, 0), kcx::host::kCheckerDark);
  EXPECT_EQ(red(kcx::host::kCheckerSize, kcx::host::kCheckerSize), kcx::host::kCheckerLight);
}

// A held value for which every pixel is refused draws nothing and says so.
TEST_F(PlaneTest, SliceRefusedWholeIsBadInput) {
  const fs::path out = temp_ / "x.png";
  const RunResult run = Run({"plane", "DWORD", "--at", "256", "--out", out.string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "kcxhost: plane: DWORD refuses every value of this slice (--at 256); nothing drawn\n");
  EXPECT_FALSE(fs::exists(out));
}

// "--out -" writes the same picture to standard output; a name that is not
// a .png is refused, not changed.
TEST_F(PlaneTest, OutToStandardOutputOrAPngName) {
  const fs::path file = temp_ / "hls.PNG";
  RunResult run = Run({"plane", "HLS", "--out", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  run = Run({"plane", "HLS", "--out", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The bytes as they are: RunResult's text has its CR LF made LF.
  auto bytesOf = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string written = bytesOf(temp_ / "stdout.txt");
  const std::string bytes = bytesOf(file);
  EXPECT_TRUE(written == bytes) << "standard output holds " << written.size() << " bytes, the file "
                                << bytes.size();

  const fs::path named = temp_ / "hls.jpg";
  run = Run({"plane", "HLS", "--out", named.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kcxhost: plane: " + named.string() +
                         ": the picture is a PNG file; name it hls.jpg.png, or - for standard "
                         "output\n");
  EXPECT_FALSE(fs::exists(named));
}

#ifndef _WIN32
// A write that fails is one line, the system's reason; libpng's own message
// does not reach the user.
TEST_F(PlaneTest, WriteErrorIsOneLine) {
  environment_["LD_PRELOAD"] = std::string(KCX_HELPERS_DIR) + "/libkcx_fault_shim.so";
  environment_["KCX_FAULT"] = "stdout:ENOSPC";
  const RunResult run = Run({"plane", "HLS", "--out", "-"});
  EXPECT_EQ(run.status, 2);
  std::vector<std::string> errors = Lines(run.err);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "kcx-fault: stdout failed with ENOSPC") << "the fault library is in place";
  errors.erase(errors.begin());
  EXPECT_EQ(errors,
            std::vector<std::string>{
                "kcxhost: plane: standard output: cannot write (No space left on device)"})
      << run.err;
}
#endif

TEST_F(PlaneTest, CmykTextsAndDwordBytes) {
  Decoded picture = Draw({"CMYK", "--at", "0,100"});
  ExpectPixels(picture, "CMYK", 256, 256, 1, [](uint32_t x, uint32_t y, std::string& text) {
    text = std::to_string(x) + "," + std::to_string(255 - y) + ",0,100";
    XValue value{};
    value.kind = Text;
    value.text = text.c_str();
    return value;
  });
  picture = Draw({"DWORD", "--at", "7"});
  ExpectPixels(picture, "DWORD", 256, 256, 1, [](uint32_t x, uint32_t y, std::string&) {
    XValue value{};
    value.kind = SingleNumber;
    value.component1 = static_cast<int32_t>(x + 256 * (255 - y) + 65536 * 7);
    return value;
  });
}

TEST_F(PlaneTest, BadRequestsAreBadUsage) {
  const std::string out = (temp_ / "x.png").string();
  struct {
    std::vector<std::string> args;
    std::string error;  // the start of the one error line
  } const cases[] = {
      {{"plane", "HSL", "--out", out},
       "kcxhost: plane: no model named \"HSL\" (did you mean HLS?)"},
      {{"plane", "HLS", "--at", "1,2", "--out", out},
       "kcxhost: plane: --at: HLS holds 1 number (saturation), not 2"},
      {{"plane", "CMYK", "--at", "x,1", "--out", out},
       "kcxhost: plane: --at: \"x\" is not a whole number"},
      {{"plane", "HLS", "--out", (temp_ / "no-such-folder" / "x.png").string()},
       "kcxhost: plane: "},
      {{"plane", "HLS", "--out", temp_.string()},
       "kcxhost: plane: " + temp_.string() + " is a folder"},
      {{"plane", "HLS"}, "kcxhost: "},
      {{"plane", "HLS", "--scale", "0", "--out", out}, "kcxhost: "},
  };
  for (const auto& c : cases) {
    RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 2) << Joined(c.args) << ": " << run.err;
    ExpectOneErrorLine(run, c.error, Joined(c.args));
  }
  EXPECT_FALSE(fs::exists(out)) << "nothing is written for a bad request";
}

// An outside model whose values are no three numbers: the message says
// why plane cannot vary them and what shows them instead.
TEST_F(PlaneTest, AnOutsideTextOrSingleNumberModelIsToldWhyNot) {
  AddModules(plugins_, {"UNIT", "GREY"});
  const std::string out = (temp_ / "x.png").string();
  const struct {
    const char* model;
    const char* error;
  } cases[] = {
      {"UNIT",
       "kcxhost: plane: UNIT's values are texts, whose parts the host cannot tell apart: plane "
       "draws the models it knows and others whose values are three numbers; kcxhost convert "
       "--to UNIT shows its values instead"},
      {"GREY",
       "kcxhost: plane: GREY's values are single numbers, and a picture varies two: plane draws "
       "the models it knows and others whose values are three numbers; kcxhost convert --to "
       "GREY shows its values instead"},
  };
  for (const auto& c : cases) {
    const RunResult run = Run({"plane", c.model, "--out", out});
    EXPECT_EQ(run.status, 1) << c.model << ": " << run.err;
    ExpectOneErrorLine(run, c.error, c.model);
  }
  EXPECT_FALSE(fs::exists(out));
}

// A build without libpng says so, as bad usage.
TEST_F(HostTest, PlaneWithoutLibpngSaysSo) {
  RunResult version = Run({"--version"});
  if (version.out.find("pictures: libpng") != std::string::npos) {
    GTEST_SKIP() << "built with libpng";
  }
  RunResult run = Run({"plane", "HLS", "--out", (temp_ / "x.png").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "kcxhost: plane: this kcxhost was built without libpng\n");
}

// The build draws the README's picture with the built host and module; it
// is the one that kcxhost plane HLS draws, and the README shows that file.
TEST_F(PlaneTest, TheReadmeShowsThePictureTheBuildDraws) {
  const fs::path built = fs::path(KCX_MODULE_DIR) / "docs" / "hls-plane.png";
  ASSERT_TRUE(fs::exists(built)) << built;
  const Decoded fromBuild = ReadPng(built);
  const Decoded now = Draw({"HLS"});
  ASSERT_EQ(fromBuild.error, "");
  EXPECT_EQ(fromBuild.width, now.width);
  EXPECT_EQ(fromBuild.height, now.height);
  EXPECT_TRUE(fromBuild.pixels == now.pixels);

  std::ifstream readme(fs::path(KCX_SOURCE_DIR) / "README.md");
  const std::string text((std::istreambuf_iterator<char>(readme)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("](build/docs/hls-plane.png)"), std::string::npos)
      << "the README shows the picture from the dev build's docs folder";
}

}  // namespace
