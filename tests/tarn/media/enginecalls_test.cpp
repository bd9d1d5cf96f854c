// The project's calls into the engine host answer neutrally without one.
#include <gtest/gtest.h>

#include "media/enginecalls.h"
#include "playback/enginehost.h"

namespace {

TEST(ProjectEngineCalls, WithoutAnEngineHostTheyAnswerNeutrally) {
  ASSERT_EQ(EngineHost_Get(), nullptr);
  WAVEFORMATEX format{};
  EXPECT_TRUE(Project_IsRenderUnprepared(nullptr));
  EXPECT_EQ(Project_PrepareEngineBuses(nullptr, &format, 0, 1, -1), E_UNEXPECTED);
  EXPECT_EQ(Project_EngineHostCall(nullptr, -1), E_UNEXPECTED);
  IKvReadAudioStream* stream = reinterpret_cast<IKvReadAudioStream*>(1);
  EXPECT_EQ(Project_RenderSourceCall(nullptr, &stream, -1, 0, 0, 1, &format, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(stream, nullptr);
}

}  // namespace
