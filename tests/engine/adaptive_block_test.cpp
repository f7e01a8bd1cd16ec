// The adaptive modules' state is made when a module first takes the
// adaptive method: a classic Processor has none, and one made late runs
// exactly as one made before the settings were given.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/processor.h"
#include "tests/engine/test_support.h"

namespace quellix {
namespace {

std::vector<uint8_t> material() {
  test::Noise noise(5);
  std::vector<float> x(static_cast<size_t>(test::kRate) * 2);
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i / 2) / test::kRate;
    // Clicks of many sizes, so that the click threshold decides which are repaired.
    const double click = i % 997 == 99 ? 0.01 * static_cast<double>(i / 997 % 40) : 0.0;
    x[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) + 0.02 * noise.next() + click);
  }
  return test::toPcm16Bytes(x);
}

void moduleSettings(Processor& p) {
  p.SetThreshold(40);
  p.SetAttenuation(90);
  p.SetSensitivity(0);
  p.SetPopOn(1);
  p.SetNoiseReductionOn(1);
  p.SetFiltersOn(1);
  p.SetHum60On(1);
}

void adaptiveMethods(Processor& p) {
  p.SetPopMethod(kMethodAdaptive);
  p.SetNoiseReductionMethod(kMethodAdaptive);
  p.SetFiltersMethod(kMethodAdaptive);
}

TEST(AdaptiveBlock, AProcessorWhoseMethodsStayClassicHasNone) {
  auto p = test::makeProcessor(2, 16);
  moduleSettings(*p);
  p->SetPopMethod(kMethodClassic);
  p->SetNoiseReductionMethod(kMethodClassic);
  p->SetFiltersMethod(kMethodClassic);
  std::vector<uint8_t> data = material();
  p->Process(data.data(), 4096, data.data());
  p->Reset();
  EXPECT_EQ(p->adaptive, nullptr);
}

// Each method alone makes the block; the settings given before it reach the
// modules as they do when they are given after it.
TEST(AdaptiveBlock, OneMadeAfterTheSettingsProcessesAsOneMadeBefore) {
  const std::vector<uint8_t> in = material();
  struct Case {
    const char* name;
    int32_t (Processor::*method)(int32_t);
  };
  const Case cases[] = {{"pop", &Processor::SetPopMethod},
                        {"noise reduction", &Processor::SetNoiseReductionMethod},
                        {"filters", &Processor::SetFiltersMethod}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto early = test::makeProcessor(2, 16);
    (early.get()->*c.method)(kMethodAdaptive);
    ASSERT_NE(early->adaptive, nullptr);
    moduleSettings(*early);
    auto late = test::makeProcessor(2, 16);
    moduleSettings(*late);
    EXPECT_EQ(late->adaptive, nullptr);
    (late.get()->*c.method)(kMethodAdaptive);
    ASSERT_NE(late->adaptive, nullptr);
    EXPECT_TRUE(test::processInCalls(*late, in, 4096) == test::processInCalls(*early, in, 4096));
  }
}

// A method stored straight into its field, as some callers do, gets the
// block at the first pass, and the same bytes as through the setter.
TEST(AdaptiveBlock, AMethodStoredIntoItsFieldGetsTheBlockAtTheFirstPass) {
  const std::vector<uint8_t> in = material();
  auto set = test::makeProcessor(2, 16);
  moduleSettings(*set);
  adaptiveMethods(*set);
  auto stored = test::makeProcessor(2, 16);
  moduleSettings(*stored);
  stored->noiseReductionMethod = kMethodAdaptive;
  stored->popMethod = kMethodAdaptive;
  stored->filtersMethod = kMethodAdaptive;
  EXPECT_TRUE(test::processInCalls(*stored, in, 4096) == test::processInCalls(*set, in, 4096));
  EXPECT_NE(stored->adaptive, nullptr);
}

TEST(AdaptiveBlock, SwitchingBackToClassicKeepsItAndResetClearsIt) {
  const std::vector<uint8_t> in = material();
  auto p = test::makeProcessor(2, 16);
  moduleSettings(*p);
  adaptiveMethods(*p);
  const std::vector<uint8_t> first = test::processInCalls(*p, in, 4096);
  const AdaptiveModules* block = p->adaptive.get();
  p->SetPopMethod(kMethodClassic);
  p->SetPopMethod(kMethodAdaptive);
  EXPECT_EQ(p->adaptive.get(), block) << "made once, never replaced";
  p->Reset();
  EXPECT_TRUE(test::processInCalls(*p, in, 4096) == first);
}

}  // namespace
}  // namespace quellix
