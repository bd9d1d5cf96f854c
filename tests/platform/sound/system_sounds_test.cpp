/*
 * Checks that PlaySoundW, sndPlaySoundW and MessageBeep report success with and without a hook,
 * and that an installed hook hears each call in order with its flags. The hook appends to a vector
 * passed as its context, which the test reads once the hook is removed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/sound/system_sounds.h"

namespace {

// Holds a copy of the name; named tells a null pointer from an empty string, as both leave sound
// empty.
struct Heard {
  PlatSystemSoundCall call;
  std::u16string sound;
  bool named;
  DWORD flags;
};

void CALLBACK Listen(void* context, PlatSystemSoundCall call, LPCWSTR sound, DWORD flags) {
  static_cast<std::vector<Heard>*>(context)->push_back({call, sound ? sound : u"", sound != nullptr, flags});
}

TEST(SystemSounds, PlayNothingSucceedAndReachTheHook) {
  EXPECT_TRUE(MessageBeep(MB_OK));  // no hook: still a success
  std::vector<Heard> heard;
  Plat_SetSystemSoundHook(Listen, &heard);
  EXPECT_TRUE(PlaySoundW(u"SystemHand", nullptr, SND_ALIAS | SND_ASYNC));
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, SND_PURGE));
  // Four bytes with no terminator, so reading them as a string would run past the array.
  const BYTE riff[4] = {'R', 'I', 'F', 'F'};
  EXPECT_TRUE(sndPlaySoundW(reinterpret_cast<LPCWSTR>(riff), SND_MEMORY | SND_ASYNC));
  EXPECT_TRUE(sndPlaySoundW(u"C:\\missing.wav", SND_ASYNC | SND_NODEFAULT));
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  // The beep after this must not be recorded: the count stays at 5.
  Plat_SetSystemSoundHook(nullptr, nullptr);
  EXPECT_TRUE(MessageBeep(MB_SIMPLEBEEP));
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard[0].call, PlatSystemSoundCall::PlaySound);
  EXPECT_EQ(heard[0].sound, u"SystemHand");
  EXPECT_EQ(heard[0].flags, static_cast<DWORD>(SND_ALIAS | SND_ASYNC));
  EXPECT_FALSE(heard[1].named);
  EXPECT_FALSE(heard[2].named);  // sound data in memory is not passed on as a name
  EXPECT_EQ(heard[3].call, PlatSystemSoundCall::SndPlaySound);
  EXPECT_EQ(heard[3].sound, u"C:\\missing.wav");
  EXPECT_EQ(heard[4].call, PlatSystemSoundCall::MessageBeep);
  EXPECT_EQ(heard[4].flags, static_cast<DWORD>(MB_ICONEXCLAMATION));
}

}  // namespace
