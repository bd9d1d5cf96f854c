#include "prefs/prefs.h"

namespace {

constexpr tKVPREFS PrefsTable_Factory() {
  tKVPREFS p{};
  p.cbSize = sizeof(tKVPREFS);
  p.version = KVPREFS_VERSION;
  p.reopenLastProject = 1;
  p.maxAlerts = 1;
  p.maxRecentFiles = 4;
  p.defaultTempo = 120.0;
  p.defaultTimeSignature = 0x00040004;
  p.defaultSampleRate = 44100;
  p.defaultFrameRate = 29.97;
  p.envelopeFollowSnapMin = 600000;
  p.pasteRepeatSpacing = 98304.0;
  p.defaultTrackHeight = 46;
  p.defaultMixerType = 1;
  p.maxExtraBuses = 26;
  p.frameFlags1 = 0xFFFFFFFFu;
  p.frameFlags2 = 0xFFFFFFFFu;
  p.mixerCircbufMultiplier = 4;
  p.mixerBuffer = 1000000;
  p.mixerCircbuf = 2000000;
  p.trackBuffer = 20000000;
  p.trackBufferInitial = 500000;
  p.readerPoolMin = 0x01000000;  // 16 MB
  p.maxFxPerGraph = 32;
  p.autoEdgeFades = 1;
  p.edgeFadeTime = 100000;  // 10 ms
  p.defaultTrackVolume = 1.0f;
  p.previewVolume = 1.0f;
  p.tempoRangeLow = 70;
  p.tempoRangeHigh = 200;
  p.oneShotLengthLimit = 500;
  p.loopLengthLimit = 30000;
  p.defaultChannels = 2;
  p.envVolumeCurve = 1;  // linear
  p.envPanCurve = 1;
  p.envFxCurve = 1;
  p.defaultStretchMode = 4;
  // Twenty envelope colours in use, eight track colours (0x00BBGGRR).
  constexpr DWORD env[20] = {0x000000FF, 0x00FF0000, 0x0000C000, 0x00C000C0, 0x0000C0C0, 0x00C0C000, 0x000080FF,
                             0x00FF8000, 0x008000FF, 0x0000FF80, 0x00808000, 0x00008080, 0x00800080, 0x004040FF,
                             0x00FF4040, 0x0040C040, 0x00A0A0A0, 0x00606060, 0x002080C0, 0x00C08020};
  for (int i = 0; i < 20; ++i) p.envelopeColours[i] = env[i];
  constexpr DWORD tracks[8] = {0x00D08040, 0x0040A0E0, 0x0050C050, 0x00C060C0,
                               0x004080F0, 0x00C0C040, 0x008060E0, 0x0060B0B0};
  for (int i = 0; i < 8; ++i) p.trackColours[i] = tracks[i];
  p.refreshPeriodMs = 33;
  p.splashTimeMs = 3000;
  p.defaultBitsPerSample = 16;
  p.engineWord96 = 2048;
  p.meterPeakSampleSize = 512;
  p.engineWord112 = 1;
  p.autoRecordLatency = 1;
  p.transportCreationFlags = 0xF0000000u;
  p.mixerCreationFlags = 0x10000;
  p.mixerAudioCreationFlags = 3;
  p.mixerMidiCreationFlags = 0x1300;
  p.mixFormatTag = 3;  // IEEE float
  p.mixSampleBits = 32;
  p.midiDriverType = 1;  // the MME MIDI driver
  p.enableHostDevices = 1;
  p.hogMidiOutputs = 1;
  p.hogMidiInputs = 1;
  p.mixerStreaming = 1;
  p.midiAlwaysActive = 1;
  p.normalPeakRatio = 256;
  p.superPeakRatio = 16384;
  p.ramOneShotThreshold = 100000000;  // 10 s
  p.timestretchQuality = 0.75f;
  p.readBehindMs = 250;
  p.readAheadMs = 1000;
  p.bytesBeforeRiff64 = 2000000000;
  p.metronomeUseInternal = 1;
  p.mtcInputSmpteFormat = 1;
  p.mtcInputFrameOffset = 20000000;
  p.mtcInputFreeWheel = 1;
  p.mtcInputFreeWheelTime = 20000000;
  p.mtcInputFreeWheelSlack = 2000000;
  const char16_t comments[] = u"Made with Halvern TARN 5";
  for (size_t i = 0; i < sizeof(comments) / sizeof(comments[0]); ++i) p.summaryComments[i] = comments[i];
  return p;
}

#define PREFS_ROW(name, member, type, id) \
  { name, static_cast<DWORD>(offsetof(tKVPREFS, member)), static_cast<DWORD>(sizeof(tKVPREFS::member)), type, 0, id }

const _kvviewfield kPrefsRows[] = {
    PREFS_ROW(nullptr, version, KVPT_HEX | KVPF_KEEP, 10000),
    PREFS_ROW(u"Reset all settings on startup", resetOnStartup, KVPT_BOOL, 10049),
    PREFS_ROW(nullptr, hexWord10001, KVPT_HEX, 10001),
    PREFS_ROW(nullptr, reopenLastProject, KVPT_BOOL, 10004),
    PREFS_ROW(nullptr, runningMarker, KVPT_BOOL | KVPF_KEEP, 10005),
    PREFS_ROW(u"Maximum alerts per session", maxAlerts, KVPT_SIGNED, 10329),
    PREFS_ROW(u"Last open project", lastOpenProject, KVPT_TEXT, 10006),
    PREFS_ROW(u"Maximum Recent Files in Menu", maxRecentFiles, KVPT_UNSIGNED, 10053),
    PREFS_ROW(u"Skin ID (0 to 9)", skinId, KVPT_UNSIGNED, 10089),
    PREFS_ROW(u"", version, KVPT_RAW, KVPREFS_SEPARATORID),
    PREFS_ROW(u"Default Recorded Media Path", recordedMediaPath, KVPT_TEXT, 10075),
    PREFS_ROW(u"Default Mix To New Path", mixToNewPath, KVPT_TEXT, 10076),
    PREFS_ROW(u"Default Chop To New Path", chopToNewPath, KVPT_TEXT, 10077),
    PREFS_ROW(u"Default New MIDI Path", newMidiPath, KVPT_TEXT, 10078),
    PREFS_ROW(u"Default CD Extraction Path", cdExtractionPath, KVPT_TEXT, 10079),
    PREFS_ROW(u"Default Rendered Media Path", renderedMediaPath, KVPT_TEXT, 10080),
    PREFS_ROW(u"Default Single Media Path", singleMediaPath, KVPT_TEXT, 10548),
    PREFS_ROW(u"", version, KVPT_RAW, KVPREFS_SEPARATORID),
    PREFS_ROW(u"Default Time Format", defaultTimeFormat, KVPT_UNSIGNED, 10013),
    PREFS_ROW(u"Default Tempo", defaultTempo, KVPT_DOUBLE, 10014),
    PREFS_ROW(u"Default Time Signature", defaultTimeSignature, KVPT_HEX, 10015),
    PREFS_ROW(u"Default Sample Rate", defaultSampleRate, KVPT_UNSIGNED, 10087),
    PREFS_ROW(u"Default Frame Rate", defaultFrameRate, KVPT_DOUBLE, 10017),
    PREFS_ROW(u"Default Ruler Offset", defaultRulerOffset, KVPT_INT64, 10145),
    PREFS_ROW(u"Envelope Follow Snap Min", envelopeFollowSnapMin, KVPT_INT64, 10232),
    PREFS_ROW(u"Paste Repeat Default Spacing", pasteRepeatSpacing, KVPT_DOUBLE, 10157),
    PREFS_ROW(u"Default Track Height", defaultTrackHeight, KVPT_SIGNED, 10035),
    PREFS_ROW(nullptr, defaultMixerType, KVPT_UNSIGNED, 10098),
    PREFS_ROW(nullptr, maxExtraBuses, KVPT_UNSIGNED, 10100),
    PREFS_ROW(nullptr, frameFlags1, KVPT_HEX | KVPF_KEEP, 10102),
    PREFS_ROW(nullptr, frameFlags2, KVPT_HEX | KVPF_KEEP, 10103),
    PREFS_ROW(u"Mixer Circbuf Multiplier", mixerCircbufMultiplier, KVPT_UNSIGNED, 10261),
    PREFS_ROW(nullptr, mixerBuffer, KVPT_INT64, 10059),
    PREFS_ROW(nullptr, mixerCircbuf, KVPT_INT64, 10170),
    PREFS_ROW(nullptr, trackBuffer, KVPT_INT64, 10106),
    PREFS_ROW(nullptr, trackBufferInitial, KVPT_INT64, 10107),
    PREFS_ROW(u"Reader pool min  size (bytes)", readerPoolMin, KVPT_HEX, 10172),
    PREFS_ROW(u"Max number of FX per Graph", maxFxPerGraph, KVPT_UNSIGNED, 10179),
    PREFS_ROW(u"Default Track Pan Type", defaultTrackPanType, KVPT_SIGNED, 10271),
    PREFS_ROW(nullptr, tempFilesRoot, KVPT_TEXT, 10043),
    PREFS_ROW(nullptr, autoEdgeFades, KVPT_BOOL, 10158),
    PREFS_ROW(nullptr, edgeFadeTime, KVPT_INT64, 10159),
    PREFS_ROW(nullptr, mixOption, KVPT_UNSIGNED, 10246),
    PREFS_ROW(nullptr, shellChangeRefresh, KVPT_BOOL, 10253),
    PREFS_ROW(nullptr, createBackups, KVPT_BOOL, 10262),
    PREFS_ROW(nullptr, eventKeepRate, KVPT_BOOL, 10263),
    PREFS_ROW(u"Default Track Volume", defaultTrackVolume, KVPT_FLOAT, 10264),
    PREFS_ROW(u"Preview Volume", previewVolume, KVPT_FLOAT, 10366),
    PREFS_ROW(nullptr, tempoRangeLow, KVPT_SIGNED, 10274),
    PREFS_ROW(nullptr, tempoRangeHigh, KVPT_SIGNED, 10275),
    PREFS_ROW(nullptr, oneShotLengthLimit, KVPT_SIGNED, 10372),
    PREFS_ROW(nullptr, loopLengthLimit, KVPT_SIGNED, 10373),
    PREFS_ROW(u"Video Frame Num Format", videoFrameNumFormat, KVPT_SIGNED, 10350),
    PREFS_ROW(nullptr, defaultChannels, KVPT_UNSIGNED, 10419),
    PREFS_ROW(nullptr, usePreviewVolume, KVPT_BOOL, 10431),
    PREFS_ROW(nullptr, trackMix[0], KVPT_FLOAT, 10432),
    PREFS_ROW(nullptr, trackMix[1], KVPT_FLOAT, 10433),
    PREFS_ROW(nullptr, trackMix[2], KVPT_FLOAT, 10434),
    PREFS_ROW(nullptr, trackSpeakerWord, KVPT_HEX, 10436),
    PREFS_ROW(nullptr, projectWord1, KVPT_UNSIGNED, 10454),
    PREFS_ROW(nullptr, projectWord2, KVPT_UNSIGNED, 10455),
    PREFS_ROW(nullptr, envelopeColours, KVPT_RAW | KVPF_KEEP, 10463),
    PREFS_ROW(u"Default Audio Volume Envelope Type", envVolumeCurve, KVPT_SIGNED, 10470),
    PREFS_ROW(u"Default Audio Pan Envelope Type", envPanCurve, KVPT_SIGNED, 10471),
    PREFS_ROW(u"Default FX Automation Envelope Type", envFxCurve, KVPT_SIGNED, 10472),
    PREFS_ROW(nullptr, projectWord3, KVPT_UNSIGNED, 10477),
    PREFS_ROW(nullptr, defaultStretchMode, KVPT_SIGNED, 10482),
    PREFS_ROW(nullptr, summaryEngineer, KVPT_TEXT, 10069),
    PREFS_ROW(nullptr, summaryTitle, KVPT_TEXT, 10070),
    PREFS_ROW(nullptr, summaryArtist, KVPT_TEXT, 10071),
    PREFS_ROW(nullptr, summaryCopyright, KVPT_TEXT, 10072),
    PREFS_ROW(nullptr, summaryComments, KVPT_TEXT, 10073),
    PREFS_ROW(nullptr, defaultProjectFolder, KVPT_TEXT, 10074),
    PREFS_ROW(u"Groove Path", groovePath, KVPT_TEXT, 10531),
    PREFS_ROW(nullptr, trackColours, KVPT_RAW | KVPF_KEEP, 10535),
    PREFS_ROW(u"Use single path for project media save defaults", useSingleMediaPath, KVPT_BOOL, 10549),
    PREFS_ROW(u"Save Project Data in Renders", saveProjectDataInRenders, KVPT_UNSIGNED, 10555),
    PREFS_ROW(u"Ctrl+drag with Groove Tool & Groove Erase Tool uses 'fill' logic", grooveFillLogic, KVPT_BOOL,
              10569),
    PREFS_ROW(nullptr, postGrooveSnapping, KVPT_BOOL, 10570),
    PREFS_ROW(u"Meter Refresh Rate (ms)", refreshPeriodMs, KVPT_SIGNED, 10008),
    PREFS_ROW(nullptr, splashTimeMs, KVPT_SIGNED, 10041),
    PREFS_ROW(nullptr, hideSplash, KVPT_BOOL, 10042),
    PREFS_ROW(nullptr, defaultBitsPerSample, KVPT_UNSIGNED, 10086),
    PREFS_ROW(nullptr, engineWord96, KVPT_UNSIGNED, 10095),
    PREFS_ROW(u"Meter Peak Sample size", meterPeakSampleSize, KVPT_UNSIGNED, 10096),
    PREFS_ROW(nullptr, defaultExtraStereoBuses, KVPT_UNSIGNED, 10099),
    PREFS_ROW(nullptr, engineWord112, KVPT_UNSIGNED, 10134),
    PREFS_ROW(nullptr, engineWord113, KVPT_UNSIGNED, 10136),
    PREFS_ROW(nullptr, engineFlag128, KVPT_BOOL, 10138),
    PREFS_ROW(nullptr, engineFlag129, KVPT_BOOL, 10139),
    PREFS_ROW(u"Keep Audio Ports Open", keepAudioPortsOpen, KVPT_BOOL, 10142),
    PREFS_ROW(u"GroupFxWithBuses", groupFxWithBuses, KVPT_BOOL, 10171),
    PREFS_ROW(u"Try 24 bit Packed first on Play", try24PackedPlay, KVPT_BOOL, 10174),
    PREFS_ROW(nullptr, engineFlag115, KVPT_BOOL, 10175),
    PREFS_ROW(u"Try 24 bit Packed first on Rec ", try24PackedRec, KVPT_BOOL, 10176),
    PREFS_ROW(nullptr, autoRecordLatency, KVPT_BOOL, 10251),
    PREFS_ROW(nullptr, recordLatency, KVPT_INT64, 10252),
    PREFS_ROW(u"Mixer Driver Model", mixerDriverModel, KVPT_SIGNED, 10269),
    PREFS_ROW(u"Mixer Driver Model Name", mixerDriverModelName, KVPT_TEXT, 10270),
    PREFS_ROW(u"MIDI Driver Type", midiDriverType, KVPT_UNSIGNED, 10272),
    PREFS_ROW(u"Only play loop region when looping is enabled", loopRegionOnly, KVPT_BOOL, 10342),
    PREFS_ROW(u"Default Master Port", defaultMasterPort, KVPT_SIGNED, 10361),
    PREFS_ROW(u"Transport Creation Flags", transportCreationFlags, KVPT_HEX, 10362),
    PREFS_ROW(u"Mixer Creation Flags", mixerCreationFlags, KVPT_HEX, 10363),
    PREFS_ROW(u"Mixer Audio Creation Flags", mixerAudioCreationFlags, KVPT_HEX, 10364),
    PREFS_ROW(u"Mixer MIDI Creation Flags", mixerMidiCreationFlags, KVPT_HEX, 10365),
    PREFS_ROW(nullptr, mixFormatTag, KVPT_UNSIGNED, 10420),
    PREFS_ROW(nullptr, mixSampleBits, KVPT_UNSIGNED, 10421),
    PREFS_ROW(u"Default Rear Surround Port", defaultRearPort, KVPT_SIGNED, 10465),
    PREFS_ROW(u"Default Center/LFE Port", defaultCenterLfePort, KVPT_SIGNED, 10467),
    PREFS_ROW(u"Enable ReWire Devices", enableHostDevices, KVPT_BOOL, 10517),
    PREFS_ROW(u"Hog MIDI Output ports", hogMidiOutputs, KVPT_BOOL, 10521),
    PREFS_ROW(u"Hog MIDI Input ports", hogMidiInputs, KVPT_BOOL, 10522),
    PREFS_ROW(u"Mixer Streaming", mixerStreaming, KVPT_BOOL, 10524),
    PREFS_ROW(u"MIDI Always Active", midiAlwaysActive, KVPT_BOOL, 10525),
    PREFS_ROW(u"Build 8 Bit Peak Files", build8BitPeaks, KVPT_BOOL, 10113),
    PREFS_ROW(u"Normal Peak Ratio", normalPeakRatio, KVPT_SIGNED, 10117),
    PREFS_ROW(u"Super Peak Ratio", superPeakRatio, KVPT_SIGNED, 10118),
    PREFS_ROW(nullptr, keepPitchForNewTracks, KVPT_BOOL, 10382),
    PREFS_ROW(u"Ram One Shot Threshold (nanos)", ramOneShotThreshold, KVPT_INT64, 10399),
    PREFS_ROW(u"Timestretch Quality", timestretchQuality, KVPT_FLOAT, 10512),
    PREFS_ROW(u"Always wait for Disk Reads", alwaysWaitForDiskReads, KVPT_SIGNED, 10513),
    PREFS_ROW(u"playback disk read behind (mS)", readBehindMs, KVPT_SIGNED, 10519),
    PREFS_ROW(u"playback disk read ahead (mS)", readAheadMs, KVPT_SIGNED, 10520),
    PREFS_ROW(u"Bytes Before Writing RIFF64", bytesBeforeRiff64, KVPT_INT64, 10108),
    PREFS_ROW(u"Metronome Use Internal sounds", metronomeUseInternal, KVPT_BOOL, 10368),
    PREFS_ROW(u"Metronome Normal Tick", metronomeNormalTick, KVPT_TEXT, 10369),
    PREFS_ROW(u"Metronome Accent Tick", metronomeAccentTick, KVPT_TEXT, 10370),
    PREFS_ROW(u"MTC Input Device Name", mtcInputDeviceName, KVPT_TEXT, 10197),
    PREFS_ROW(u"MTC Input SMPTE Format", mtcInputSmpteFormat, KVPT_UNSIGNED, 10198),
    PREFS_ROW(u"MTC Input Offset", mtcInputOffset, KVPT_INT64, 10199),
    PREFS_ROW(u"MTC Input FrameOffSet", mtcInputFrameOffset, KVPT_INT64, 10200),
    PREFS_ROW(u"MTC Input FreeWheel", mtcInputFreeWheel, KVPT_BOOL, 10201),
    PREFS_ROW(u"MTC Input FreeWheel Time", mtcInputFreeWheelTime, KVPT_INT64, 10202),
    PREFS_ROW(u"MTC Input FreeWheel Slack", mtcInputFreeWheelSlack, KVPT_INT64, 10203),
    PREFS_ROW(u"MTC Input Use as Mst Clk", mtcInputMasterClock, KVPT_BOOL, 10204),
    PREFS_ROW(u"MTC Input Chase", mtcInputChase, KVPT_BOOL, 10205),
    PREFS_ROW(u"MTC Input Always Listen", mtcInputAlwaysListen, KVPT_BOOL, 10206),
    PREFS_ROW(u"MTC Input Ignore FF Msgs", mtcInputIgnoreFF, KVPT_BOOL, 10207),
    PREFS_ROW(u"MTC Input QuarterFrame adjust", mtcInputQuarterFrameAdjust, KVPT_UNSIGNED, 10405),
    PREFS_ROW(u"MTC Input QuarterFrame to Lock", mtcInputQuarterFrameToLock, KVPT_UNSIGNED, 10406),
};

}  // namespace

constinit const tKVPREFS g_kvPrefsDefaults = PrefsTable_Factory();
tKVPREFS g_kvPrefs = PrefsTable_Factory();

const _kvviewfield* Prefs_Rows(int* count) {
  if (count) *count = static_cast<int>(sizeof(kPrefsRows) / sizeof(kPrefsRows[0]));
  return kPrefsRows;
}

const _kvviewfield* Prefs_FindRow(LONG id) {
  if (id < KVPREFS_FIRSTID || id > KVPREFS_LASTID) return nullptr;
  for (const _kvviewfield& row : kPrefsRows)
    if (row.id == id) return &row;
  return nullptr;
}
