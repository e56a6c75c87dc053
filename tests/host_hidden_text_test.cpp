// Text that would hide or reorder part of a message, as a user types it to
// kcxhost: every bidirectional control and zero-width mark in what the
// message repeats comes back escaped, so the line reads as it was typed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_harness.h"

namespace {

using namespace kcx::test;

struct HiddenInput {
  const char* name;
  std::vector<std::string> args;
  const char* error;  // the one line on standard error
};

const HiddenInput kHiddenInputs[] = {
    // name, arguments, error
    {"OverrideInAModelValue",
     {"HLS 1\xE2\x80\xAE 2 3"},
     "kcxhost: HLS \"1\\xE2\\x80\\xAE 2 3\": \"1\\xE2\\x80\\xAE\" is not a whole number\n"},
    {"IsolatesAroundAColour",
     {"\xE2\x81\xA6red\xE2\x81\xA9"},
     "kcxhost: RGB \"\\xE2\\x81\\xA6red\\xE2\\x81\\xA9\": expected 3 numbers, found 1\n"},
    {"MarkInAModelName",
     {"--settings", "HL\xE2\x80\x8FS"},
     "kcxhost: no model named \"HL\\xE2\\x80\\x8FS\" (did you mean HLS?)\n"},
    {"ByteOrderMarkAndZeroWidthSpace",
     {"CMY=\xEF\xBB\xBF\xE2\x80\x8B"
      "1,2,3"},
     nullptr},
};

class HostHiddenTextTest : public HostTest, public testing::WithParamInterface<HiddenInput> {};

TEST_P(HostHiddenTextTest, IsEscapedInTheMessage) {
  const HiddenInput& c = GetParam();
  const RunResult run = Run(c.args);
  EXPECT_NE(run.status, 0) << run.err;
  if (c.error != nullptr) {
    EXPECT_EQ(run.err, c.error);
  } else {
    ExpectOneErrorLine(run, "kcxhost: ", c.name);
  }
  for (const char* hidden : {"\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8F",
                             "\xEF\xBB\xBF", "\xE2\x80\x8B"}) {
    EXPECT_EQ(run.err.find(hidden), std::string::npos) << "shown as it is:\n" << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostHiddenTextTest, testing::ValuesIn(kHiddenInputs),
                         [](const testing::TestParamInfo<HiddenInput>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
