/*
 * Checks which system sound KvBeep asks for. A hook takes the place of the listener and notes each
 * request, so the kind, the sound name and the flags can be compared. Kinds 1 to 4 have their own
 * sounds; 0, 5 and -1 fall back to the default.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sound/system_sounds.h"
#include "tarnk/core/text/beep.h"

namespace {

struct Heard {
  PlatSystemSoundCall call;
  std::u16string sound;
  DWORD flags;
};

// Copies the name, so the record does not depend on the caller's string. A null name is kept as
// empty text.
void CALLBACK Listen(void* context, PlatSystemSoundCall call, LPCWSTR sound, DWORD flags) {
  static_cast<std::vector<Heard>*>(context)->push_back({call, sound ? sound : u"", flags});
}

TEST(KvBeep, PlaysTheKindsSystemSoundAsynchronously) {
  std::vector<Heard> heard;
  Plat_SetSystemSoundHook(Listen, &heard);
  const struct {
    int kind;
    const char16_t* sound;
  } cases[] = {{1, u"SystemExclamation"}, {2, u"SystemAsterisk"},        {3, u"SystemQuestion"},
               {4, u"Corvane_DoneProcessing"}, {0, u"SystemDefault"}, {5, u"SystemDefault"},
               {-1, u"SystemDefault"}};
  for (const auto& c : cases) {
    heard.clear();
    EXPECT_TRUE(KvBeep(c.kind)) << c.kind;
    ASSERT_EQ(heard.size(), 1u) << c.kind;
    EXPECT_EQ(heard[0].call, PlatSystemSoundCall::SndPlaySound);
    EXPECT_EQ(heard[0].sound, c.sound);
    EXPECT_EQ(heard[0].flags, static_cast<DWORD>(SND_ASYNC));
  }
  // The hook holds a pointer to the local vector, so it must be removed before the test returns.
  Plat_SetSystemSoundHook(nullptr, nullptr);
}

}  // namespace
