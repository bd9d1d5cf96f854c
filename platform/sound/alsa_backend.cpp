// The ALSA backend: PCMs for the wave devices (the setting TARN_ALSA_PCMS,
// else the default PCM as the mapper and every card's devices as ALSA's
// walk over the cards finds them), and the
// sequencer for MIDI (platform/sound/alsa_seq.cpp). No card means no
// devices, not a failure.
#include <alsa/asoundlib.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/sound/alsa_pcm.h"
#include "platform/sound/alsa_seq.h"
#include "platform/unicode.h"

namespace {

struct AlsaPcm {
  std::string pcm;  // the ALSA name opened
  std::u16string name;
};

// ALSA's own walk over the cards: every PCM device of a direction that the
// card's control answers for.
std::vector<PlatAlsaCardPcm> WalkCards(bool input) {
  std::vector<PlatAlsaCardPcm> found;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) {
    char ctlName[32];
    snprintf(ctlName, sizeof ctlName, "hw:%d", card);
    snd_ctl_t* ctl;
    if (snd_ctl_open(&ctl, ctlName, 0) < 0) continue;
    snd_ctl_card_info_t* cardInfo;
    snd_ctl_card_info_alloca(&cardInfo);
    std::string cardName = snd_ctl_card_info(ctl, cardInfo) >= 0 ? snd_ctl_card_info_get_name(cardInfo) : "";
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
      snd_pcm_info_t* info;
      snd_pcm_info_alloca(&info);
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, input ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK);
      if (snd_ctl_pcm_info(ctl, info) < 0) continue;
      found.push_back({card, device, cardName, snd_pcm_info_get_name(info)});
    }
    snd_ctl_close(ctl);
  }
  return found;
}

std::vector<AlsaPcm> ListPcms(const PlatAlsaCardWalk& walk, bool input) {
  std::vector<AlsaPcm> list;
  if (const char* names = std::getenv("TARN_ALSA_PCMS"); names && *names) {
    std::string all = names;
    size_t start = 0;
    while (start <= all.size()) {
      size_t end = all.find(',', start);
      if (end == std::string::npos) end = all.size();
      std::string one = all.substr(start, end - start);
      if (!one.empty()) list.push_back({one, Plat_FromUtf8(one)});
      start = end + 1;
    }
    return list;
  }
  for (const PlatAlsaCardPcm& pcm : walk(input)) {
    char pcmName[48];
    snprintf(pcmName, sizeof pcmName, "plughw:%d,%d", pcm.card, pcm.device);
    list.push_back({pcmName, Plat_FromUtf8(pcm.cardName + ": " + pcm.pcmName)});
  }
  // The default PCM serves as the mapper, ahead of the cards.
  if (!list.empty()) list.insert(list.begin(), {"default", u"Default Device"});
  return list;
}

class AlsaBackend final : public PlatSoundBackend {
 public:
  explicit AlsaBackend(const PlatAlsaCardWalk& walk) : outs_(ListPcms(walk, false)), ins_(ListPcms(walk, true)) {}

  UINT WaveCount(bool input) override { return static_cast<UINT>((input ? ins_ : outs_).size()); }
  bool WaveInfo(bool input, UINT index, PlatWaveDeviceInfo* info) override {
    const auto& list = input ? ins_ : outs_;
    if (index >= list.size()) return false;
    info->name = list[index].name;
    info->channels = 2;
    info->formats = WAVE_FORMAT_4S16 | WAVE_FORMAT_4M16 | WAVE_FORMAT_48S16 | WAVE_FORMAT_48M16 | WAVE_FORMAT_96S16 |
                    WAVE_FORMAT_96M16;
    info->support = WAVECAPS_SAMPLEACCURATE;
    info->positionUnits = TIME_SAMPLES | TIME_BYTES;
    return true;
  }
  MMRESULT OpenWave(bool input, UINT index, const PlatPcmFormat& format, bool query,
                    std::unique_ptr<PlatPcmStream>* stream) override {
    const auto& list = input ? ins_ : outs_;
    if (index >= list.size()) return MMSYSERR_BADDEVICEID;
    return Plat_AlsaOpenPcm(list[index].pcm, input, format, query, stream);
  }

  UINT MidiCount(bool input) override { return Seq() ? Seq()->Count(input) : 0; }
  bool MidiInfo(bool input, UINT index, PlatMidiDeviceInfo* info) override {
    return Seq() && Seq()->Info(input, index, info);
  }
  MMRESULT OpenMidiOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) override {
    return Seq() ? Seq()->OpenOut(index, port) : MMSYSERR_BADDEVICEID;
  }
  MMRESULT OpenMidiIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) override {
    return Seq() ? Seq()->OpenIn(index, sink, port) : MMSYSERR_BADDEVICEID;
  }

 private:
  // The sequencer, opened on first use; null where there is none.
  PlatAlsaSeq* Seq() {
    std::call_once(seqOnce_, [&] { seq_ = PlatAlsaSeq::Open(); });
    return seq_.get();
  }

  const std::vector<AlsaPcm> outs_, ins_;
  std::once_flag seqOnce_;
  std::unique_ptr<PlatAlsaSeq> seq_;
};

// The library's own messages (a missing sequencer, a busy card) would go
// to the terminal; failures reach the caller as results instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

std::shared_ptr<PlatSoundBackend> Plat_MakeAlsaBackend() { return Plat_MakeAlsaBackendOver(WalkCards); }

std::shared_ptr<PlatSoundBackend> Plat_MakeAlsaBackendOver(const PlatAlsaCardWalk& walk) {
  snd_lib_error_set_handler(Quiet);
  return std::make_shared<AlsaBackend>(walk);
}
