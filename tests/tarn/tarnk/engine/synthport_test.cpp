// The synth port on its own: how it routes the program's MIDI to the
// instrument, where its name comes from, and the texts it stores.
#include <gtest/gtest.h>

#include <string>

#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

using synth_test::FakeInstrument;

struct SynthPortFixture {
  PlatComPtr<FakeInstrument> device = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  PlatComPtr<kvengine::CKvSynthPort> port =
      PlatComPtr<kvengine::CKvSynthPort>::Adopt(new kvengine::CKvSynthPort(nullptr, device.get(), 3));
};

// A note-on goes to the note slot, whose second argument every instrument
// reads as a note length: a live note goes with 0 so no note-off follows.
TEST(SynthPort, NoteOnsGoWithoutLengthOtherMessagesInMilliseconds) {
  SynthPortFixture f;
  const int64_t t = 12'345'678;  // 100 ns
  ASSERT_EQ(f.port->SendShortMessage(t, 0x7F3C90), S_OK);  // note-on
  ASSERT_EQ(f.port->SendShortMessage(t, 0x403C80), S_OK);  // note-off
  ASSERT_EQ(f.port->SendShortMessage(t, 0x0007B3), S_OK);  // controller
  const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  ASSERT_EQ(f.port->SendLongMessage(t, sysex, sizeof sysex), S_OK);
  ASSERT_EQ(f.device->calls.size(), 4u);
  EXPECT_EQ(f.device->calls[0].kind, 'T');
  EXPECT_EQ(f.device->calls[0].time, 0);
  for (int i : {1, 2}) {
    EXPECT_EQ(f.device->calls[i].kind, 'S');
    EXPECT_EQ(f.device->calls[i].time, 1234);
  }
  EXPECT_EQ(f.device->calls[2].message, 0x0007B3u);
  EXPECT_EQ(f.device->calls[3].bytes, std::vector<BYTE>(sysex, sysex + sizeof sysex));

  // Without an instrument the messages go nowhere, without failing.
  kvengine::CKvSynthPort empty(nullptr, nullptr, 0);
  EXPECT_EQ(empty.SendShortMessage(t, 0x7F3C90), S_OK);
  EXPECT_EQ(empty.SendLongMessage(t, sysex, sizeof sysex), S_OK);
}

TEST(SynthPort, NameComesFromTheInstrumentThenThePortThenTheDevice) {
  struct Case {
    std::u16string text1, text2, portName, expected;
  };
  const Case cases[] = {
      {u"Lead", u"Alt", u"Mine", u"Lead"},
      {u"", u"Alt", u"Mine", u"Alt"},
      {u"", u"", u"Mine", u"Mine"},
      {u"", u"", u"", u"Fake Device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected.begin(), c.expected.end()));
    SynthPortFixture f;
    f.device->texts[0] = u"zero";  // handed out unasked: freed all the same
    f.device->texts[1] = c.text1;
    f.device->texts[2] = c.text2;
    f.device->texts[3] = u"three";
    f.port->SetName(c.portName.c_str());
    WCHAR name[64] = {};
    EXPECT_EQ(f.port->GetName(name, 64), S_OK);
    EXPECT_EQ(std::u16string(name), c.expected);
  }
  // A short buffer gets a terminated prefix.
  SynthPortFixture f;
  f.device->texts[1] = u"Grand Piano";
  WCHAR small[6] = {};
  f.port->GetName(small, 6);
  EXPECT_EQ(std::u16string(small), u"Grand");
}

TEST(SynthPort, TextsStoreAtMost258Characters) {
  SynthPortFixture f;
  const std::u16string longText(300, u'x');
  WCHAR out[300] = {};
  f.port->SetLabel(longText.c_str());
  f.port->GetLabel(out, 300);
  EXPECT_EQ(std::u16string(out).size(), 258u);
  f.port->SetLabel(nullptr);
  f.port->GetLabel(out, 300);
  EXPECT_EQ(out[0], 0);
}

TEST(SynthPort, IdsRolesAndWhatItPassesToTheInstrument) {
  SynthPortFixture f;
  EXPECT_EQ(f.port->GetPortId(), 3);
  EXPECT_EQ(f.port->GetPortIndex(), -1);
  EXPECT_EQ(f.port->IsInactive(), S_FALSE);
  EXPECT_EQ(f.port->SetActive(TRUE), S_OK);
  EXPECT_EQ(f.port->IsInactive(), S_OK);

  f.device->caps = 3;
  EXPECT_EQ(f.port->SetPreviewTarget(TRUE), S_OK);
  EXPECT_EQ(f.port->State() & kvengine::kSynthPreviewTarget, kvengine::kSynthPreviewTarget);
  EXPECT_EQ(f.port->Caps(), 3u);
  EXPECT_EQ(f.port->SetPreviewTarget(FALSE), S_OK);
  EXPECT_EQ(f.port->State() & kvengine::kSynthPreviewTarget, 0u);

  GUID id{};
  EXPECT_EQ(f.port->GetDeviceId(&id), S_OK);
  EXPECT_EQ(id.Data1, 0x11223344u);
  // The instrument is a MIDI output port: the port hands it out as one.
  PlatComPtr<IKvMIDIOutPort> out;
  EXPECT_EQ(f.port->QueryInterface(IID_IKvMIDIOutPort, out.putVoid()), S_OK);
  EXPECT_EQ(out.get(), static_cast<IKvMIDIOutPort*>(f.device.get()));
  PlatComPtr<IKvSoftSynthDevice> through;
  EXPECT_EQ(f.port->QueryInternalInterface(IID_IKvSoftSynthDevice, through.putVoid()), S_OK);
  EXPECT_EQ(through.get(), f.device.get());
}

}  // namespace
