// A ReWire device's channels as soft-synth outputs.
#include "softsynths/rewire/rwoutputs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A zeroed device record with channels named A, B, C and so on feeds RwOutputs_Layout, and the
// tests read the list of outputs it returns. Each test sets the pair and default bits before the
// layout runs, since these bits decide how channels are grouped and what the first output carries.
std::unique_ptr<RwDeviceInfoBlock> RwOutputsTest_Device(uint32_t channels) {
  auto info = std::make_unique<RwDeviceInfoBlock>();
  std::memset(info.get(), 0, sizeof *info);
  info->size = sizeof *info;
  std::strcpy(info->name, "Dev");
  info->channelCount = channels;
  for (uint32_t c = 0; c < channels; ++c) info->channelNames[c][0] = static_cast<char>('A' + c);
  return info;
}

TEST(RwOutputs, PairsMonoChannelsAndTheFirstOutputsDefaults) {
  auto info = RwOutputsTest_Device(6);
  RwBit_Set(info->stereoPairs, 0);     // A and B
  RwBit_Set(info->stereoPairs, 1);     // C and D
  RwBit_Set(info->defaultChannels, 0);
  RwBit_Set(info->defaultChannels, 1);
  auto outs = RwOutputs_Layout(*info);
  ASSERT_EQ(outs.size(), 4u);
  EXPECT_EQ(outs[0].name, u"Dev: A\\B");
  EXPECT_EQ(outs[0].longName, u"Dev:Dev: A\\B");
  EXPECT_EQ(outs[0].channels, 2u);
  EXPECT_EQ(outs[1].firstChannel, 2u);
  EXPECT_EQ(outs[1].channels, 2u);
  // Channels 4 and 5 have no pair bit, so E and F become mono outputs of their own.
  EXPECT_EQ(outs[2].name, u"Dev: E");
  EXPECT_EQ(outs[3].firstChannel, 5u);
  EXPECT_EQ(outs[3].channels, 1u);
}

TEST(RwOutputs, AFirstOutputWithoutDefaultsStaysEmpty) {
  auto info = RwOutputsTest_Device(4);
  RwBit_Set(info->stereoPairs, 1);     // C and D
  RwBit_Set(info->defaultChannels, 2);  // offered, but not first
  auto outs = RwOutputs_Layout(*info);
  ASSERT_EQ(outs.size(), 4u);
  EXPECT_EQ(outs[0].channels, 0u);
  EXPECT_EQ(outs[0].name, u"Dev");
  EXPECT_EQ(outs[1].name, u"Dev: A");
  EXPECT_EQ(outs[2].name, u"Dev: B");
  EXPECT_EQ(outs[3].name, u"Dev: C\\D");
  EXPECT_EQ(outs[3].channels, 2u);

  info->channelCount = 9999;  // held to the record's 256 channels
  // At most 256 mono outputs plus one empty first output, hence 257.
  EXPECT_LE(RwOutputs_Layout(*info).size(), 257u);
}

}  // namespace
