#include "prefs/prefs.h"

namespace {

template <size_t N>
constexpr void PrefsTable_SetText(WCHAR (&field)[N], const char16_t* text) {
  for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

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
  // Settings added with the full table.
  p.defaultProjectKey = 127;  // no key
  p.mtcInputDevice = -1;      // no port
  p.mtcOutputDevice = -1;
  p.mclkOutputDevice = -1;
  p.confirmMediaDelete = 1;
  p.metronomeUseInternalSounds = 1;
  p.emptyTrackColor = 0x400000F;
  p.eventOutlineColor = 0x404040;
  p.snapEnabled = 1;
  p.drawEventContents = 1;
  p.autodetectKVEditors = 1;
  p.autoMeterloomWizard = 1;
  PrefsTable_SetText(p.lastRenderExtension, u"wav");
  p.trackListWidth = 250;
  p.minTrackHeightForEnvelopes = 25;
  p.slaveLoopToSelection = 1;
  p.showTrackEnvelopes = 1;
  p.showXFadeMode = 2;
  p.autosaveEnabled = 1;
  p.burnDriveHost = -1;
  p.burnDriveTarget = -1;
  p.burnDriveLun = -1;
  p.bytesBeforeWritingRIFF64 = 2000000000;
  p.previewNotify = 1;
  p.mtcInputSMPTEFormat = 1;
  p.mtcInputFrameOffSet = 20000000;
  p.mtcInputFreeWheel = 1;
  p.mtcInputFreeWheelTime = 20000000;
  p.mtcInputFreeWheelSlack = 2000000;
  p.mtcOutputSMPTEFormat = 1;
  p.mtcOutputSendFFMsgs = 1;
  p.mclkOutputStartMsg = 251;
  p.mclkOutputStartSPP = 242;
  p.lastOpenTypeIndex = 1;
  p.renderAsClass = -1;
  p.renderToNewClass = -1;
  p.recordMonitor = 1;
  p.recordFollowTempo = 1;
  p.readerMaxOutstandingIOs = 32;
  p.readerBufferSizeBytes = 98304;
  p.readerPoolGrowSizeBytes = 3145728;
  p.readerPoolLimitBytes = 67108864;
  p.fxParamUndos = 1;
  p.cdExtractHost = -1;
  p.cdExtractTarget = -1;
  p.cdExtractLun = -1;
  p.saveMarkers = 1;
  p.ignoreThirdPartyDVCodecs = 1;
  p.useWMF9ReaderInPreferenceToWMF8 = 1;
  p.ignoreFactChunkInCompressedWav = 1;
  p.showPitchOnEventsAndTrackHeaders = 1;
  p.allowEventReverse = 1;
  p.drawTrackNumbersOnTrackHeaders = 1;
  p.cdUseSpti = 1;
  p.previewLoopRepeats = 1;
  p.previewMeterloomMeasures = 4;
  p.previewOneShotSeconds = 5;
  p.useFastVideoScaling = 1;
  p.dialogCoversFrame = 1;
  p.confirmGrooveDelete = 1;
  p.staticGainAmountForMIDIMetronome = 2.0f;
  p.minUsableXFrameSize = 426;
  p.minUsableYFrameSize = 320;
  const char16_t comments[] = u"Made with Halvern TARN 5";
  for (size_t i = 0; i < sizeof(comments) / sizeof(comments[0]); ++i) p.summaryComments[i] = comments[i];
  return p;
}

#define PREFS_SEP() { u"", 0, 0, KVPT_RAW, 0, KVPREFS_SEPARATORID }
#define PREFS_ROW(name, member, type, id) \
  { name, static_cast<DWORD>(offsetof(tKVPREFS, member)), static_cast<DWORD>(sizeof(tKVPREFS::member)), type, 0, id }

// "own id": no earlier release stored the setting under an id, so it takes a
// free one. "reserved": rows that keep the table's size; never shown, never set.
const _kvviewfield kPrefsRows[] = {
    PREFS_ROW(nullptr, version, KVPT_HEX | KVPF_KEEP, 10000),
    PREFS_ROW(u"Reset all settings on startup", resetOnStartup, KVPT_BOOL, 10049),
    PREFS_ROW(nullptr, hexWord10001, KVPT_HEX, 10001),
    PREFS_ROW(u"Always Show Time Selection Boxes", alwaysShowTimeSelectionBoxes, KVPT_BOOL, 10052),  // own id
    PREFS_ROW(u"Maximum alerts per session", maxAlerts, KVPT_SIGNED, 10329),
    PREFS_ROW(u"Show Tip of the Day", showTipOfTheDay, KVPT_BOOL, 10330),  // own id
    PREFS_ROW(u"Current Tip of the Day", currentTipOfTheDay, KVPT_UNSIGNED, 10332),  // own id
    PREFS_ROW(u"Min Splash Time (ms)", minSplashTimeMs, KVPT_UNSIGNED, 10333),  // own id
    PREFS_ROW(u"Use Multi Monitor API's", useMultiMonitorAPIs, KVPT_BOOL, 10334),  // own id
    PREFS_ROW(u"Use ScrollWindowEx", useScrollWindowEx, KVPT_BOOL, 10335),  // own id
    PREFS_ROW(u"Pass on exceptions", passOnExceptions, KVPT_BOOL, 10336),  // own id
    PREFS_ROW(u"Aggressive Project Locks", aggressiveProjectLocks, KVPT_BOOL, 10337),  // own id
    PREFS_ROW(u"Always use windows clipboard", alwaysUseWindowsClipboard, KVPT_BOOL, 10338),  // own id
    PREFS_ROW(u"Last open project", lastOpenProject, KVPT_TEXT, 10006),
    PREFS_SEP(),
    PREFS_ROW(u"External Editor 1", externalEditor1, KVPT_TEXT, 10009),  // own id
    PREFS_ROW(u"External Editor 2", externalEditor2, KVPT_TEXT, 10055),
    PREFS_ROW(u"Enable Recent Files Menu", enableRecentFilesMenu, KVPT_BOOL, 10050),
    PREFS_ROW(u"Show Full Paths for Recent Files", showFullPathsForRecentFiles, KVPT_BOOL, 10051),
    PREFS_ROW(u"Maximum Recent Files in Menu", maxRecentFiles, KVPT_UNSIGNED, 10053),
    PREFS_ROW(u"Language Identifier", languageIdentifier, KVPT_TEXT, 10192),
    PREFS_ROW(nullptr, generalFlag194, KVPT_BOOL, 10194),
    PREFS_ROW(nullptr, confirmMediaDelete, KVPT_BOOL, 10195),
    PREFS_ROW(u"Skin ID (0 to 9)", skinId, KVPT_UNSIGNED, 10089),
    PREFS_ROW(u"Skin Option Flags", skinOptionFlags, KVPT_UNSIGNED, 10090),  // own id
    PREFS_ROW(u"Insert Effect 1", insertEffect1, KVPT_TEXT, 10091),  // own id
    PREFS_ROW(u"Insert Effect 2", insertEffect2, KVPT_TEXT, 10092),  // own id
    PREFS_ROW(u"Insert Effect 3", insertEffect3, KVPT_TEXT, 10093),  // own id
    PREFS_ROW(u"Insert Effect 4", insertEffect4, KVPT_TEXT, 10094),  // own id
    PREFS_ROW(nullptr, engineWord96, KVPT_UNSIGNED, 10095),
    PREFS_ROW(u"Default Recorded Media Path", recordedMediaPath, KVPT_TEXT, 10075),
    PREFS_SEP(),
    PREFS_ROW(u"Default Mix To New Path", mixToNewPath, KVPT_TEXT, 10076),
    PREFS_ROW(u"Default Chop To New Path", chopToNewPath, KVPT_TEXT, 10077),
    PREFS_ROW(u"Default New MIDI Path", newMidiPath, KVPT_TEXT, 10078),
    PREFS_ROW(u"Default CD Extraction Path", cdExtractionPath, KVPT_TEXT, 10079),
    PREFS_ROW(u"Default Rendered Media Path", renderedMediaPath, KVPT_TEXT, 10080),
    PREFS_ROW(nullptr, defaultBitsPerSample, KVPT_UNSIGNED, 10086),
    PREFS_ROW(u"Default Single Media Path", singleMediaPath, KVPT_TEXT, 10548),
    PREFS_ROW(u"Minimum visible grid", minimumVisibleGrid, KVPT_SIGNED, 10112),
    PREFS_ROW(u"Snap Cursor to grid", snapCursorToGrid, KVPT_BOOL, 10046),
    PREFS_ROW(u"Paint Trackview Direct", paintTrackviewDirect, KVPT_BOOL, 10007),
    PREFS_ROW(u"Cache Peaks On Events", cachePeaksOnEvents, KVPT_BOOL, 10010),  // own id
    PREFS_ROW(u"Meter Refresh Rate (ms)", refreshPeriodMs, KVPT_SIGNED, 10008),
    PREFS_ROW(u"CPU Meter Throttle (ms)", cpuMeterThrottleMs, KVPT_UNSIGNED, 10016),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Smooth Scroll Trackview", smoothScrollTrackview, KVPT_BOOL, 10019),  // own id
    PREFS_ROW(nullptr, reserved10020, KVPT_UNSIGNED, 10020),  // reserved
    PREFS_ROW(nullptr, reserved10021, KVPT_UNSIGNED, 10021),  // reserved
    PREFS_ROW(nullptr, reserved10022, KVPT_UNSIGNED, 10022),  // reserved
    PREFS_ROW(nullptr, reserved10023, KVPT_UNSIGNED, 10023),  // reserved
    PREFS_ROW(nullptr, reserved10024, KVPT_UNSIGNED, 10024),  // reserved
    PREFS_ROW(nullptr, reserved10025, KVPT_UNSIGNED, 10025),  // reserved
    PREFS_ROW(nullptr, reserved10026, KVPT_UNSIGNED, 10026),  // reserved
    PREFS_ROW(nullptr, reserved10027, KVPT_UNSIGNED, 10027),  // reserved
    PREFS_ROW(nullptr, reserved10028, KVPT_INT64, 10028),  // reserved
    PREFS_ROW(u"Metronome Active", metronomeActive, KVPT_BOOL, 10367),
    PREFS_ROW(u"Metronome Use Internal sounds", metronomeUseInternalSounds, KVPT_BOOL, 10368),  // own id
    PREFS_ROW(u"Metronome Normal Tick", metronomeNormalTick, KVPT_TEXT, 10369),
    PREFS_ROW(u"Metronome Accent Tick", metronomeAccentTick, KVPT_TEXT, 10370),
    PREFS_ROW(u"Don't Warn if not Adminstrator", dontWarnIfNotAdminstrator, KVPT_BOOL, 10396),
    PREFS_ROW(nullptr, exportFolder, KVPT_TEXT, 10397),
    PREFS_ROW(u"Test Write Before Burn", testWriteBeforeBurn, KVPT_BOOL, 10400),  // own id
    PREFS_ROW(u"Enable Burn Proof", enableBurnProof, KVPT_BOOL, 10402),  // own id
    PREFS_ROW(u"Allow wide SCSI CD devices", allowWideSCSICDDevices, KVPT_BOOL, 10291),
    PREFS_ROW(u"Event Sat,Lum (Normal mode)", eventSatLumNormalMode, KVPT_UNSIGNED, 10292),  // own id
    PREFS_ROW(u"Event Sat,Lum (Env mode)", eventSatLumEnvMode, KVPT_UNSIGNED, 10293),  // own id
    PREFS_ROW(u"Envelope Sat,Lum (Normal mode)", envelopeSatLumNormalMode, KVPT_UNSIGNED, 10294),  // own id
    PREFS_ROW(u"Envelope Sat,Lum (Env mode)", envelopeSatLumEnvMode, KVPT_UNSIGNED, 10295),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Empty Track color", emptyTrackColor, KVPT_HEX, 10033),
    PREFS_ROW(u"Event Outline color", eventOutlineColor, KVPT_HEX, 10109),
    PREFS_ROW(nullptr, snapEnabled, KVPT_BOOL, 10110),
    PREFS_ROW(u"Font for Time display", fontForTimeDisplay, KVPT_TEXT, 10114),  // own id
    PREFS_ROW(u"Time Text Color", timeTextColor, KVPT_HEX, 10115),  // own id
    PREFS_ROW(u"Time Background Color", timeBackgroundColor, KVPT_HEX, 10116),  // own id
    PREFS_ROW(u"Default Time Format", defaultTimeFormat, KVPT_UNSIGNED, 10013),
    PREFS_ROW(u"Default Tempo", defaultTempo, KVPT_DOUBLE, 10014),
    PREFS_ROW(u"Default Time Signature", defaultTimeSignature, KVPT_HEX, 10015),
    PREFS_ROW(u"Default Sample Rate", defaultSampleRate, KVPT_UNSIGNED, 10087),
    PREFS_ROW(u"Default Frame Rate", defaultFrameRate, KVPT_DOUBLE, 10017),
    PREFS_ROW(nullptr, drawEventContents, KVPT_BOOL, 10018),
    PREFS_ROW(u"Default Ruler Offset", defaultRulerOffset, KVPT_INT64, 10145),
    PREFS_ROW(nullptr, timeDisplayKind, KVPT_SIGNED, 10146),
    PREFS_ROW(u"Truncate Time Display", truncateTimeDisplay, KVPT_BOOL, 10147),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"TimeDisplayLazyPaint", timeDisplayLazyPaint, KVPT_BOOL, 10148),  // own id
    PREFS_ROW(nullptr, generalFlag149, KVPT_BOOL, 10149),
    PREFS_ROW(u"TimeDisplayPaintOffscreen", timeDisplayPaintOffscreen, KVPT_BOOL, 10151),  // own id
    PREFS_ROW(u"TimeDisplayWidth (chars)", timeDisplayWidthChars, KVPT_UNSIGNED, 10152),  // own id
    PREFS_ROW(u"Ripple Markers", rippleMarkers, KVPT_BOOL, 10153),  // own id
    PREFS_ROW(u"Envelope Follow Type", envelopeFollowType, KVPT_SIGNED, 10154),  // own id
    PREFS_ROW(u"Envelope Follow Snap Min", envelopeFollowSnapMin, KVPT_INT64, 10232),
    PREFS_ROW(u"Drag Transparency", dragTransparency, KVPT_FLOAT, 10233),  // own id
    PREFS_ROW(u"Draw Event Data", drawEventData, KVPT_BOOL, 10234),  // own id
    PREFS_ROW(u"Build 8 Bit Peak Files", build8BitPeaks, KVPT_BOOL, 10113),
    PREFS_ROW(u"Normal Peak Ratio", normalPeakRatio, KVPT_SIGNED, 10117),
    PREFS_ROW(u"Super Peak Ratio", superPeakRatio, KVPT_SIGNED, 10118),
    PREFS_ROW(nullptr, fxChainSelTrack, KVPT_SIGNED, 10121),
    PREFS_ROW(u"Paste Repeat Maximum Count", pasteRepeatMaximumCount, KVPT_UNSIGNED, 10180),
    PREFS_ROW(u"Show Post Record Dialog", showPostRecordDialog, KVPT_BOOL, 10181),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"GroupFxWithBuses", groupFxWithBuses, KVPT_BOOL, 10171),
    PREFS_ROW(u"Allow TARN FX", allowTARNFX, KVPT_BOOL, 10178),  // own id
    PREFS_ROW(u"Master Show Preview Fader", masterShowPreviewFader, KVPT_BOOL, 10126),
    PREFS_ROW(u"Master Show FX", masterShowFX, KVPT_BOOL, 10127),
    PREFS_ROW(u"Master Show Mono", masterShowMono, KVPT_BOOL, 10128),
    PREFS_ROW(nullptr, engineWord112, KVPT_UNSIGNED, 10134),
    PREFS_ROW(nullptr, engineWord113, KVPT_UNSIGNED, 10136),
    PREFS_ROW(nullptr, engineFlag128, KVPT_BOOL, 10138),
    PREFS_ROW(nullptr, engineFlag129, KVPT_BOOL, 10139),
    PREFS_ROW(u"Default Master Port", defaultMasterPort, KVPT_SIGNED, 10361),
    PREFS_ROW(u"Default Master Port Label", defaultMasterPortLabel, KVPT_TEXT, 10360),
    PREFS_ROW(u"Default Rear Surround Port", defaultRearPort, KVPT_SIGNED, 10465),
    PREFS_ROW(u"Default Rear Surround", defaultRearSurround, KVPT_SIGNED, 10464),
    PREFS_ROW(u"Default Center/LFE Port", defaultCenterLfePort, KVPT_SIGNED, 10467),
    PREFS_ROW(nullptr, generalFlag468, KVPT_BOOL, 10468),
    PREFS_ROW(nullptr, generalFlag469, KVPT_BOOL, 10469),
    PREFS_ROW(u"Default Center/LFE", defaultCenterLFE, KVPT_SIGNED, 10466),
    PREFS_ROW(u"Default Record Type", defaultRecordType, KVPT_UNSIGNED, 10357),
    PREFS_SEP(),
    PREFS_ROW(u"Default Record Port", defaultRecordPort, KVPT_SIGNED, 10173),
    PREFS_ROW(u"Default Record Port Label", defaultRecordPortLabel, KVPT_TEXT, 10150),
    PREFS_ROW(u"Default Record MIDI Port Label", defaultRecordMIDIPortLabel, KVPT_TEXT, 10358),
    PREFS_ROW(u"MIDI Thru Port", midiThruPort, KVPT_SIGNED, 10371),  // own id
    PREFS_ROW(nullptr, oneShotLengthLimit, KVPT_SIGNED, 10372),
    PREFS_ROW(nullptr, loopLengthLimit, KVPT_SIGNED, 10373),
    PREFS_ROW(nullptr, chopperGrid, KVPT_SIGNED, 10374),
    PREFS_ROW(u"MIDI Thru Port Name", midiThruPortName, KVPT_TEXT, 10377),  // own id
    PREFS_ROW(u"Bound Note Offs to Loop", boundNoteOffsToLoop, KVPT_BOOL, 10378),  // own id
    PREFS_ROW(u"Paste Repeat Even Spacing", pasteRepeatEvenSpacing, KVPT_BOOL, 10379),  // own id
    PREFS_ROW(u"Paste Repeat Default Format", pasteRepeatDefaultFormat, KVPT_SIGNED, 10380),  // own id
    PREFS_ROW(nullptr, generalFlag387, KVPT_BOOL, 10387),
    PREFS_ROW(nullptr, keepPitchForNewTracks, KVPT_BOOL, 10382),
    PREFS_ROW(nullptr, autoMeterloomWizard, KVPT_BOOL, 10383),
    PREFS_ROW(u"Paste Repeat Object Count", pasteRepeatObjectCount, KVPT_UNSIGNED, 10384),  // own id
    PREFS_ROW(u"Paste Repeat Default Spacing", pasteRepeatSpacing, KVPT_DOUBLE, 10157),
    PREFS_ROW(nullptr, autoEdgeFades, KVPT_BOOL, 10158),
    PREFS_ROW(nullptr, edgeFadeTime, KVPT_INT64, 10159),
    PREFS_ROW(nullptr, lastDialogFolder, KVPT_TEXT, 10160),
    PREFS_ROW(nullptr, lastRenderExtension, KVPT_TEXT, 10161),
    PREFS_ROW(u"Min project display length", minProjectDisplayLength, KVPT_SIGNED, 10056),
    PREFS_ROW(u"Extra display length", extraDisplayLength, KVPT_SIGNED, 10057),  // own id
    PREFS_ROW(nullptr, trackListWidth, KVPT_SIGNED, 10058),
    PREFS_ROW(nullptr, mixerBuffer, KVPT_INT64, 10059),
    PREFS_ROW(nullptr, layoutWord60, KVPT_SIGNED, 10060),
    PREFS_ROW(nullptr, layoutWord61, KVPT_SIGNED, 10061),
    PREFS_ROW(nullptr, layoutWord62, KVPT_SIGNED, 10062),
    PREFS_ROW(nullptr, layoutWord63, KVPT_SIGNED, 10063),
    PREFS_ROW(nullptr, layoutWord64, KVPT_SIGNED, 10064),
    PREFS_ROW(u"Play past end of project (1=AUTO)", playPastEndOfProject1AUTO, KVPT_SIGNED, 10065),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"MixerMeterFloor", mixerMeterFloor, KVPT_SIGNED, 10188),
    PREFS_ROW(u"MixerMeterStyle", mixerMeterStyle, KVPT_SIGNED, 10189),
    PREFS_ROW(u"Default Track Height", defaultTrackHeight, KVPT_SIGNED, 10035),
    PREFS_ROW(u"Min Track Height for Envelopes", minTrackHeightForEnvelopes, KVPT_SIGNED, 10036),
    PREFS_ROW(nullptr, splashTimeMs, KVPT_SIGNED, 10041),
    PREFS_ROW(nullptr, hideSplash, KVPT_BOOL, 10042),
    PREFS_ROW(nullptr, tempFilesRoot, KVPT_TEXT, 10043),
    PREFS_ROW(nullptr, snapTargets, KVPT_UNSIGNED, 10044),
    PREFS_ROW(nullptr, snapGrid, KVPT_INT64, 10045),
    PREFS_ROW(u"Snap Width (in pixels)", snapWidthInPixels, KVPT_UNSIGNED, 10097),
    PREFS_ROW(nullptr, defaultMixerType, KVPT_UNSIGNED, 10098),
    PREFS_ROW(nullptr, defaultExtraStereoBuses, KVPT_UNSIGNED, 10099),
    PREFS_ROW(nullptr, maxExtraBuses, KVPT_UNSIGNED, 10100),
    PREFS_ROW(u"Default horz zoom", defaultHorzZoom, KVPT_FLOAT, 10101),  // own id
    PREFS_ROW(nullptr, frameFlags1, KVPT_HEX | KVPF_KEEP, 10102),
    PREFS_ROW(nullptr, frameFlags2, KVPT_HEX | KVPF_KEEP, 10103),
    PREFS_ROW(u"DragScroll Rate", dragScrollRate, KVPT_UNSIGNED, 10105),  // own id
    PREFS_ROW(nullptr, trackBuffer, KVPT_INT64, 10106),
    PREFS_ROW(nullptr, trackBufferInitial, KVPT_INT64, 10107),
    PREFS_ROW(u"Slave Loop to Selection", slaveLoopToSelection, KVPT_BOOL, 10104),
    PREFS_ROW(u"Show Markers", showMarkers, KVPT_BOOL, 10011),
    PREFS_ROW(u"Show Regions", showRegions, KVPT_BOOL, 10012),
    PREFS_ROW(u"Show Track Envelopes", showTrackEnvelopes, KVPT_BOOL, 10067),
    PREFS_ROW(u"Show ASR's", showASRs, KVPT_BOOL, 10034),
    PREFS_SEP(),
    PREFS_ROW(u"Show XFade Mode", showXFadeMode, KVPT_UNSIGNED, 10140),
    PREFS_ROW(u"Show Snap Marks", showSnapMarks, KVPT_BOOL, 10068),
    PREFS_ROW(nullptr, summaryEngineer, KVPT_TEXT, 10069),
    PREFS_ROW(nullptr, summaryTitle, KVPT_TEXT, 10070),
    PREFS_ROW(nullptr, summaryArtist, KVPT_TEXT, 10071),
    PREFS_ROW(nullptr, summaryCopyright, KVPT_TEXT, 10072),
    PREFS_ROW(nullptr, summaryComments, KVPT_TEXT, 10073),
    PREFS_ROW(nullptr, defaultProjectFolder, KVPT_TEXT, 10074),
    PREFS_ROW(u"Transport Creation Flags", transportCreationFlags, KVPT_HEX, 10362),
    PREFS_ROW(u"Mixer Creation Flags", mixerCreationFlags, KVPT_HEX, 10363),
    PREFS_ROW(u"Mixer Audio Creation Flags", mixerAudioCreationFlags, KVPT_HEX, 10364),
    PREFS_ROW(u"Mixer MIDI Creation Flags", mixerMidiCreationFlags, KVPT_HEX, 10365),
    PREFS_ROW(u"Enable ReWire Devices", enableHostDevices, KVPT_BOOL, 10517),
    PREFS_ROW(u"Mixer Circbuf Multiplier", mixerCircbufMultiplier, KVPT_UNSIGNED, 10261),
    PREFS_ROW(nullptr, createBackups, KVPT_BOOL, 10262),
    PREFS_ROW(nullptr, eventKeepRate, KVPT_BOOL, 10263),
    PREFS_ROW(u"Track Render Buffering/Latency", trackRenderBufferingLatency, KVPT_SIGNED, 10273),  // own id
    PREFS_ROW(nullptr, tempoRangeLow, KVPT_SIGNED, 10274),
    PREFS_ROW(nullptr, tempoRangeHigh, KVPT_SIGNED, 10275),
    PREFS_ROW(u"Puller Buffer Before Start", pullerBufferBeforeStart, KVPT_SIGNED, 10276),  // own id
    PREFS_ROW(nullptr, autosaveEnabled, KVPT_BOOL, 10277),
    PREFS_ROW(nullptr, burnRecorderText, KVPT_TEXT, 10278),
    PREFS_ROW(nullptr, burnWriteSpeed, KVPT_SIGNED, 10279),
    PREFS_ROW(nullptr, burnDriveVendor, KVPT_TEXT, 10280),
    PREFS_ROW(nullptr, burnDriveProduct, KVPT_TEXT, 10281),
    PREFS_ROW(nullptr, burnDriveRevision, KVPT_TEXT, 10282),
    PREFS_ROW(nullptr, burnDriveHost, KVPT_SIGNED, 10283),
    PREFS_ROW(nullptr, burnDriveTarget, KVPT_SIGNED, 10284),
    PREFS_ROW(nullptr, burnDriveLun, KVPT_SIGNED, 10285),
    PREFS_ROW(u"Track Buffer Initial Size", trackBufferInitialSize, KVPT_SIGNED, 10473),
    PREFS_ROW(u"Mixer Driver Model", mixerDriverModel, KVPT_SIGNED, 10269),
    PREFS_SEP(),
    PREFS_ROW(u"Mixer Driver Model Name", mixerDriverModelName, KVPT_TEXT, 10270),
    PREFS_ROW(u"Allow use of Surround Mapper", allowUseOfSurroundMapper, KVPT_BOOL, 10286),  // own id
    PREFS_ROW(u"Keep Audio Ports Open", keepAudioPortsOpen, KVPT_BOOL, 10142),
    PREFS_ROW(u"Live Monitor Enabled", liveMonitorEnabled, KVPT_BOOL, 10143),  // own id
    PREFS_ROW(u"Route MIDI input automatically", routeMIDIInputAutomatically, KVPT_BOOL, 10509),
    PREFS_ROW(u"Allow Multiple Auto Routes", allowMultipleAutoRoutes, KVPT_BOOL, 10510),
    PREFS_ROW(u"Try 24 bit Packed first on Play", try24PackedPlay, KVPT_BOOL, 10174),
    PREFS_ROW(nullptr, engineFlag115, KVPT_BOOL, 10175),
    PREFS_ROW(u"Try 24 bit Packed first on Rec ", try24PackedRec, KVPT_BOOL, 10176),
    PREFS_ROW(nullptr, monitorKeepsPlayRequest, KVPT_BOOL, 10177),
    PREFS_ROW(u"Max number of FX per Graph", maxFxPerGraph, KVPT_UNSIGNED, 10179),
    PREFS_ROW(u"Mixer Ignore Flushes", mixerIgnoreFlushes, KVPT_BOOL, 10182),  // own id
    PREFS_ROW(nullptr, generalFlag183, KVPT_BOOL, 10183),
    PREFS_ROW(u"Record Path", recordPath, KVPT_TEXT, 10111),
    PREFS_ROW(u"Bytes Before Writing RIFF64", bytesBeforeWritingRIFF64, KVPT_INT64, 10108),
    PREFS_ROW(u"Allow any FX as track insert", allowAnyFXAsTrackInsert, KVPT_BOOL, 10260),
    PREFS_SEP(),
    PREFS_ROW(u"MIDI Driver Type", midiDriverType, KVPT_UNSIGNED, 10272),
    PREFS_ROW(u"MIDI Driver Type Name", midiDriverTypeName, KVPT_TEXT, 10287),  // own id
    PREFS_ROW(nullptr, cdExtractLevel, KVPT_SIGNED, 10288),
    PREFS_ROW(nullptr, cdExtractAutoName, KVPT_BOOL, 10290),
    PREFS_ROW(u"MIDI Default Softsynth Type", midiDefaultSoftsynthType, KVPT_SIGNED, 10448),
    PREFS_ROW(u"MIDI Default Softsynth Name", midiDefaultSoftsynthName, KVPT_TEXT, 10449),  // own id
    PREFS_ROW(nullptr, previewNotify, KVPT_BOOL, 10450),
    PREFS_ROW(u"Hog MIDI Output ports", hogMidiOutputs, KVPT_BOOL, 10521),
    PREFS_ROW(u"Hog MIDI Input ports", hogMidiInputs, KVPT_BOOL, 10522),
    PREFS_ROW(u"Allow Bus to Bus Assignments", allowBusToBusAssignments, KVPT_BOOL, 10266),
    PREFS_ROW(u"Max level of Bus indirection", maxLevelOfBusIndirection, KVPT_UNSIGNED, 10416),
    PREFS_ROW(u"Meter Peak Sample size", meterPeakSampleSize, KVPT_UNSIGNED, 10096),
    PREFS_ROW(u"Default Track Pan Type", defaultTrackPanType, KVPT_SIGNED, 10271),
    PREFS_ROW(u"Ram One Shot Threshold (nanos)", ramOneShotThreshold, KVPT_INT64, 10399),
    PREFS_ROW(u"Transport Uses Passive Clock", transportUsesPassiveClock, KVPT_BOOL, 10403),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Mixer Streaming", mixerStreaming, KVPT_BOOL, 10524),
    PREFS_ROW(u"MIDI Always Active", midiAlwaysActive, KVPT_BOOL, 10525),
    PREFS_ROW(u"MTC Input Device Name", mtcInputDeviceName, KVPT_TEXT, 10197),
    PREFS_ROW(u"MTC Input Device", mtcInputDevice, KVPT_SIGNED, 10559),
    PREFS_ROW(u"MTC Input SMPTE Format", mtcInputSMPTEFormat, KVPT_UNSIGNED, 10198),
    PREFS_ROW(u"MTC Input Offset", mtcInputOffset, KVPT_INT64, 10199),
    PREFS_ROW(u"MTC Input FrameOffSet", mtcInputFrameOffSet, KVPT_INT64, 10200),
    PREFS_ROW(u"MTC Input FreeWheel", mtcInputFreeWheel, KVPT_BOOL, 10201),
    PREFS_ROW(u"MTC Input FreeWheel Time", mtcInputFreeWheelTime, KVPT_INT64, 10202),
    PREFS_ROW(u"MTC Input FreeWheel Slack", mtcInputFreeWheelSlack, KVPT_INT64, 10203),
    PREFS_ROW(u"MTC Input Use as Mst Clk", mtcInputUseAsMstClk, KVPT_BOOL, 10204),
    PREFS_ROW(u"MTC Input Chase", mtcInputChase, KVPT_BOOL, 10205),
    PREFS_ROW(u"MTC Input Always Listen", mtcInputAlwaysListen, KVPT_BOOL, 10206),
    PREFS_SEP(),
    PREFS_ROW(u"MTC Input Ignore FF Msgs", mtcInputIgnoreFFMsgs, KVPT_BOOL, 10207),
    PREFS_ROW(u"MTC Input QuarterFrame adjust", mtcInputQuarterFrameAdjust, KVPT_SIGNED, 10405),
    PREFS_ROW(u"MTC Input QuarterFrame to Lock", mtcInputQuarterFrameToLock, KVPT_SIGNED, 10406),
    PREFS_ROW(u"MTC Input Port ID", mtcInputPortID, KVPT_SIGNED, 10407),  // own id
    PREFS_ROW(u"MTC Output Device Name", mtcOutputDeviceName, KVPT_TEXT, 10208),
    PREFS_ROW(u"MTC Output Device", mtcOutputDevice, KVPT_SIGNED, 10560),
    PREFS_ROW(u"MTC Output SMPTE Format", mtcOutputSMPTEFormat, KVPT_UNSIGNED, 10209),
    PREFS_ROW(u"MTC Output Offset", mtcOutputOffset, KVPT_SIGNED, 10210),  // own id
    PREFS_ROW(u"MTC Output Use Internal Timer", mtcOutputUseInternalTimer, KVPT_BOOL, 10211),
    PREFS_ROW(u"MTC Output Send FF Msgs", mtcOutputSendFFMsgs, KVPT_BOOL, 10212),
    PREFS_ROW(u"MTC Output Gen on Rec", mtcOutputGenOnRec, KVPT_BOOL, 10213),
    PREFS_ROW(u"MTC Output Always Open", mtcOutputAlwaysOpen, KVPT_BOOL, 10214),
    PREFS_SEP(),
    PREFS_ROW(u"MTC Output TimerRes", mtcOutputTimerRes, KVPT_UNSIGNED, 10215),
    PREFS_ROW(u"MTC Output TimerPer", mtcOutputTimerPer, KVPT_UNSIGNED, 10216),
    PREFS_ROW(u"MCLK Output Device Name", mclkOutputDeviceName, KVPT_TEXT, 10217),
    PREFS_ROW(u"MCLK Output Device", mclkOutputDevice, KVPT_SIGNED, 10561),
    PREFS_ROW(u"MCLK Output Tempo", mclkOutputTempo, KVPT_UNSIGNED, 10218),
    PREFS_ROW(u"MCLK Output Start Msg", mclkOutputStartMsg, KVPT_UNSIGNED, 10219),
    PREFS_ROW(u"MCLK Output Start SPP", mclkOutputStartSPP, KVPT_SIGNED, 10220),
    PREFS_ROW(u"MCLK Output Send SPP", mclkOutputSendSPP, KVPT_BOOL, 10221),
    PREFS_ROW(u"MCLK Output Always Open", mclkOutputAlwaysOpen, KVPT_BOOL, 10222),
    PREFS_ROW(u"MCLK Output Use Internal Timer", mclkOutputUseInternalTimer, KVPT_BOOL, 10223),
    PREFS_ROW(u"MCLK Output TimerRes", mclkOutputTimerRes, KVPT_UNSIGNED, 10224),
    PREFS_ROW(u"MCLK Output TimerPer", mclkOutputTimerPer, KVPT_UNSIGNED, 10225),
    PREFS_ROW(u"MCLK Output Gen on Rec", mclkOutputGenOnRec, KVPT_BOOL, 10226),  // own id
    PREFS_ROW(nullptr, lastOpenFolder, KVPT_TEXT, 10227),
    PREFS_ROW(nullptr, lastOpenTypeIndex, KVPT_SIGNED, 10228),
    PREFS_SEP(),
    PREFS_ROW(u"Ctrl Surface Hardware", ctrlSurfaceHardware, KVPT_TEXT, 10231),  // own id
    PREFS_ROW(u"Ctrl Surface Map", ctrlSurfaceMap, KVPT_TEXT, 10235),  // own id
    PREFS_ROW(u"Ctrl Surface Input Device Name", ctrlSurfaceInputDeviceName, KVPT_TEXT, 10237),  // own id
    PREFS_ROW(u"Ctrl Surface Input Device", ctrlSurfaceInputDevice, KVPT_SIGNED, 10236),
    PREFS_ROW(u"Ctrl Surface Output Device Name", ctrlSurfaceOutputDeviceName, KVPT_TEXT, 10240),  // own id
    PREFS_ROW(nullptr, multimediaKeys, KVPT_BOOL, 10241),
    PREFS_ROW(nullptr, renderLargeWaveAsW64, KVPT_BOOL | KVPF_FILEIO, 10242),
    PREFS_ROW(nullptr, nameMarkersOnInsert, KVPT_BOOL, 10245),
    PREFS_ROW(nullptr, mixOption, KVPT_UNSIGNED, 10246),
    PREFS_ROW(nullptr, renderAsClass, KVPT_SIGNED, 10247),
    PREFS_ROW(nullptr, renderAsTemplate, KVPT_TEXT, 10248),
    PREFS_ROW(nullptr, renderToNewClass, KVPT_SIGNED, 10249),
    PREFS_ROW(nullptr, renderToNewTemplate, KVPT_TEXT, 10250),
    PREFS_ROW(nullptr, autoRecordLatency, KVPT_BOOL, 10251),
    PREFS_ROW(nullptr, recordLatency, KVPT_INT64, 10252),
    PREFS_ROW(nullptr, shellChangeRefresh, KVPT_BOOL, 10253),
    PREFS_ROW(nullptr, recordWord254, KVPT_SIGNED, 10254),
    PREFS_ROW(nullptr, recordMonitor, KVPT_BOOL, 10255),
    PREFS_ROW(nullptr, recordFollowTempo, KVPT_BOOL, 10256),
    PREFS_ROW(nullptr, recordFlag257, KVPT_BOOL, 10257),
    PREFS_ROW(nullptr, renderLoopOnly, KVPT_BOOL, 10258),
    PREFS_ROW(nullptr, renderFlag259, KVPT_BOOL, 10259),
    PREFS_ROW(u"Ctrl Surface Output Device", ctrlSurfaceOutputDevice, KVPT_SIGNED, 10238),
    PREFS_ROW(nullptr, closeMediaInBackground, KVPT_BOOL, 10239),
    PREFS_ROW(u"Reader Max Outstanding IO's", readerMaxOutstandingIOs, KVPT_UNSIGNED, 10163),
    PREFS_ROW(u"Reader buffer size (bytes)", readerBufferSizeBytes, KVPT_UNSIGNED, 10164),
    PREFS_ROW(u"Reader pool min  size (bytes)", readerPoolMin, KVPT_UNSIGNED, 10172),
    PREFS_ROW(u"Reader pool grow size (bytes)", readerPoolGrowSizeBytes, KVPT_UNSIGNED, 10165),
    PREFS_ROW(u"Reader pool limit (bytes)", readerPoolLimitBytes, KVPT_UNSIGNED, 10166),
    PREFS_ROW(u"Reader Disable OverlappedIO", readerDisableOverlappedIO, KVPT_BOOL, 10167),
    PREFS_ROW(nullptr, fxChainSelAssignable, KVPT_SIGNED, 10168),
    PREFS_ROW(nullptr, fxChainSelBus, KVPT_SIGNED, 10169),
    PREFS_ROW(nullptr, mixerCircbuf, KVPT_INT64, 10170),
    PREFS_SEP(),
    PREFS_ROW(u"Obsolete", obsolete, KVPT_UNSIGNED, 10184),  // own id
    PREFS_ROW(u"Obsolete", obsolete2, KVPT_BOOL, 10185),  // own id
    PREFS_ROW(u"Obsolete", obsolete3, KVPT_BOOL, 10186),  // own id
    PREFS_ROW(nullptr, fxParamUndos, KVPT_BOOL, 10187),
    PREFS_ROW(u"Amount to prebuffer on playback start", amountToPrebufferOnPlaybackStart, KVPT_SIGNED, 10481),
    PREFS_ROW(u"Default time stretch mode", defaultStretchMode, KVPT_SIGNED, 10482),
    PREFS_ROW(nullptr, cdExtractVendor, KVPT_TEXT, 10483),
    PREFS_ROW(nullptr, cdExtractProduct, KVPT_TEXT, 10484),
    PREFS_ROW(nullptr, cdExtractRevision, KVPT_TEXT, 10485),
    PREFS_ROW(nullptr, cdExtractHost, KVPT_SIGNED, 10486),
    PREFS_ROW(nullptr, cdExtractTarget, KVPT_SIGNED, 10487),
    PREFS_ROW(nullptr, cdExtractLun, KVPT_SIGNED, 10488),
    PREFS_ROW(u"Accommodate asymmetric DX filters", accommodateAsymmetricDXFilters, KVPT_BOOL, 10489),  // own id
    PREFS_ROW(nullptr, cdExtractOptions, KVPT_UNSIGNED, 10490),
    PREFS_ROW(nullptr, reserved10491, KVPT_UNSIGNED, 10491),  // reserved
    PREFS_ROW(nullptr, reserved10492, KVPT_UNSIGNED, 10492),  // reserved
    PREFS_ROW(u"Maximum Track Buffer Size", maximumTrackBufferSize, KVPT_SIGNED, 10503),
    PREFS_ROW(nullptr, burnAction, KVPT_SIGNED, 10504),
    PREFS_ROW(u"Initialize CLR Host", initializeCLRHost, KVPT_BOOL, 10505),  // own id
    PREFS_ROW(u"Save Markers", saveMarkers, KVPT_BOOL, 10229),
    PREFS_ROW(nullptr, lockEnvelopesToEvents, KVPT_BOOL, 10230),
    PREFS_ROW(u"Save Project Data in Renders", saveProjectDataInRenders, KVPT_UNSIGNED, 10555),
    PREFS_ROW(u"Show Launch Dialog for Edit Source Project", showLaunchDialogForEditSourceProject, KVPT_BOOL, 10556),
    PREFS_ROW(nullptr, mediaLibraryUsage, KVPT_BOOL, 10557),
    PREFS_ROW(u"Explorer move/copy/delete handles related files", explorerHandlesRelatedFiles, KVPT_BOOL, 10568),
    PREFS_ROW(u"Enable Advanced Mouse Wheel Support", enableAdvancedMouseWheelSupport, KVPT_BOOL, 10002),  // own id
    PREFS_ROW(nullptr, reserved10003, KVPT_UNSIGNED, 10003),  // reserved
    PREFS_ROW(nullptr, reopenLastProject, KVPT_BOOL, 10004),
    PREFS_ROW(nullptr, runningMarker, KVPT_BOOL | KVPF_KEEP, 10005),
    PREFS_SEP(),
    PREFS_ROW(u"Ignore third party DV codecs", ignoreThirdPartyDVCodecs, KVPT_BOOL | KVPF_FILEIO, 10493),
    PREFS_ROW(u"Strictly conform to AVI2 specification",
              strictlyConformToAVI2Specification, KVPT_BOOL | KVPF_FILEIO, 10494),
    PREFS_ROW(nullptr, reserved10495, KVPT_UNSIGNED, 10495),  // reserved
    PREFS_ROW(u"Disable multi-processor AVI rendering",
              disableMultiProcessorAVIRendering, KVPT_BOOL | KVPF_FILEIO, 10499),
    PREFS_ROW(u"Load FF plugins from all hives", loadFFPluginsFromAllHives, KVPT_BOOL | KVPF_FILEIO, 10496),
    PREFS_ROW(u"Write encode statistics to text file", writeEncodeStatisticsToTextFile, KVPT_BOOL | KVPF_FILEIO, 10497),
    PREFS_ROW(u"Save WMF9 render profile to PRX file", saveWMF9RenderProfileToPRXFile, KVPT_BOOL | KVPF_FILEIO, 10523),
    PREFS_ROW(u"Use Microsoft DV codec", useMicrosoftDVCodec, KVPT_BOOL | KVPF_FILEIO, 10498),
    PREFS_ROW(u"Refresh fileio plugin cache on app restart",
              refreshFileioPluginCacheOnAppRestart, KVPT_BOOL | KVPF_FILEIO, 10500),
    PREFS_ROW(nullptr, reserved10501, KVPT_UNSIGNED, 10501),  // reserved
    PREFS_ROW(nullptr, reserved10502, KVPT_UNSIGNED, 10502),  // reserved
    PREFS_ROW(u"Use WMF9 reader in preference to WMF8",
              useWMF9ReaderInPreferenceToWMF8, KVPT_BOOL | KVPF_FILEIO, 10506),
    PREFS_ROW(u"Ignore fact chunk when opening compressed WAV files",
              ignoreFactChunkInCompressedWav, KVPT_BOOL | KVPF_FILEIO, 10507),
    PREFS_ROW(nullptr, reserved10508, KVPT_UNSIGNED, 10508),  // reserved
    PREFS_ROW(u"MP3 markers/regions saved to external .KVL file",
              mp3MarkersInExternalKvl, KVPT_BOOL | KVPF_FILEIO, 10571),
    PREFS_ROW(u"Refresh network drive if auto-refresh on", refreshNetworkDriveIfAutoRefreshOn, KVPT_BOOL, 10265),
    PREFS_SEP(),
    PREFS_ROW(u"Default Track Volume", defaultTrackVolume, KVPT_FLOAT, 10264),
    PREFS_ROW(u"Preview Volume", previewVolume, KVPT_FLOAT, 10366),
    PREFS_ROW(u"Show Pitch on Events and Track Headers", showPitchOnEventsAndTrackHeaders, KVPT_BOOL, 10267),
    PREFS_ROW(nullptr, generalFlag268, KVPT_BOOL, 10268),
    PREFS_ROW(u"Auto Hide Event Properties", autoHideEventProperties, KVPT_BOOL, 10375),
    PREFS_ROW(u"Allow Event Reverse", allowEventReverse, KVPT_BOOL, 10511),
    PREFS_ROW(u"fRealTimeRuler", fRealTimeRuler, KVPT_BOOL, 10518),  // own id
    PREFS_ROW(u"uIdAppgrade", uIdAppgrade, KVPT_SIGNED, 10526),  // own id
    PREFS_ROW(u"Video Preview Show Toolbar", videoPreviewShowToolbar, KVPT_BOOL, 10315),
    PREFS_ROW(u"Video Preview Show Statusbar", videoPreviewShowStatusbar, KVPT_BOOL, 10316),
    PREFS_ROW(u"Video Preview Stretch Mode", videoPreviewStretchMode, KVPT_SIGNED, 10317),
    PREFS_ROW(u"Video Preview Background", videoPreviewBackground, KVPT_UNSIGNED, 10318),
    PREFS_ROW(u"Video Preview Square Pixels", videoPreviewSquarePixels, KVPT_BOOL, 10319),
    PREFS_SEP(),
    PREFS_ROW(u"Enable External Monitor", enableExternalMonitor, KVPT_BOOL, 10320),
    PREFS_ROW(u"External Monitor Device GUID", externalMonitorDeviceGUID, KVPT_TEXT, 10321),
    PREFS_ROW(u"Fast DV Decode", fastDVDecode, KVPT_BOOL, 10322),  // own id
    PREFS_ROW(u"Video SeekScrub Update Interval", videoSeekScrubUpdateInterval, KVPT_UNSIGNED, 10325),
    PREFS_ROW(u"Video Ruler Height", videoRulerHeight, KVPT_SIGNED, 10326),
    PREFS_ROW(u"Video Ruler Visible", videoRulerVisible, KVPT_BOOL, 10327),
    PREFS_ROW(nullptr, newsbell, KVPT_BOOL, 10328),
    PREFS_ROW(u"Draw Video Frame Nums", drawVideoFrameNums, KVPT_BOOL, 10349),
    PREFS_ROW(u"Video Frame Num Format", videoFrameNumFormat, KVPT_SIGNED, 10350),
    PREFS_ROW(nullptr, projectWord351, KVPT_UNSIGNED, 10351),
    PREFS_ROW(u"Draw Track Numbers on Track Headers", drawTrackNumbersOnTrackHeaders, KVPT_BOOL, 10331),
    PREFS_ROW(u"Preview Chopper Insertions", previewChopperInsertions, KVPT_BOOL, 10339),  // own id
    PREFS_ROW(u"Editor 1 Name", editor1Name, KVPT_TEXT, 10344),  // own id
    PREFS_ROW(u"Editor 2 Name", editor2Name, KVPT_TEXT, 10345),  // own id
    PREFS_ROW(u"Editor 3 Name", editor3Name, KVPT_TEXT, 10346),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Editor 4 Name", editor4Name, KVPT_TEXT, 10347),  // own id
    PREFS_ROW(u"Editor 3 Exe", editor3Exe, KVPT_TEXT, 10340),
    PREFS_ROW(u"Editor 4 Exe", editor4Exe, KVPT_TEXT, 10341),
    PREFS_ROW(u"Editor 1 Type", editor1Type, KVPT_SIGNED, 10348),  // own id
    PREFS_ROW(u"Editor 2 Type", editor2Type, KVPT_SIGNED, 10352),  // own id
    PREFS_ROW(u"Editor 3 Type", editor3Type, KVPT_SIGNED, 10355),  // own id
    PREFS_ROW(nullptr, waveformShadow, KVPT_BOOL, 10356),
    PREFS_ROW(u"Editor 4 Type", editor4Type, KVPT_SIGNED, 10385),  // own id
    PREFS_ROW(nullptr, autoNameMidiTracks, KVPT_BOOL, 10386),
    PREFS_ROW(u"Autodetect KV Editors", autodetectKVEditors, KVPT_BOOL, 10381),
    PREFS_ROW(nullptr, chopperLoopPlay, KVPT_BOOL, 10388),
    PREFS_ROW(nullptr, generalFlag389, KVPT_BOOL, 10389),
    PREFS_ROW(nullptr, trackListCollapsed, KVPT_BOOL, 10390),
    PREFS_ROW(u"Only play loop region when looping is enabled", loopRegionOnly, KVPT_BOOL, 10342),
    PREFS_ROW(u"Left edge edits reveal underlying data", leftEdgeEditsRevealUnderlyingData, KVPT_BOOL, 10343),
    PREFS_ROW(u"Allow Vertical Big Time", allowVerticalBigTime, KVPT_BOOL, 10393),  // own id
    PREFS_ROW(nullptr, slowerEditUpdates, KVPT_BOOL, 10394),
    PREFS_ROW(nullptr, generalFlag395, KVPT_BOOL, 10395),
    PREFS_ROW(u"Show Status Bar Circbuf", showStatusBarCircbuf, KVPT_BOOL, 10404),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Tempo Lines On Hover", tempoLinesOnHover, KVPT_BOOL, 10408),  // own id
    PREFS_ROW(u"Default Project Key", defaultProjectKey, KVPT_SIGNED, 10409),  // own id
    PREFS_ROW(nullptr, cdLayerSwitch1, KVPT_BOOL, 10410),
    PREFS_ROW(nullptr, cdUseAspi, KVPT_BOOL, 10411),
    PREFS_ROW(nullptr, cdUseSpti, KVPT_BOOL, 10412),
    PREFS_ROW(u"Raster Operation for ASR halftoning", rasterOperationForASRHalftoning, KVPT_UNSIGNED, 10413),  // own id
    PREFS_ROW(u"Disable Quickfades on events created in Chopper", noQuickfadesOnChopperEvents, KVPT_BOOL, 10353),
    PREFS_ROW(nullptr, zipLevel, KVPT_SIGNED, 10354),
    PREFS_ROW(u"Show Time & PExplore Windows (Must Restart)",
              showTimePExploreWindowsMustRestart, KVPT_BOOL, 10414),  // own id
    PREFS_ROW(u"Paint Whole Oneshot", paintWholeOneshot, KVPT_BOOL, 10359),
    PREFS_ROW(u"RAM Only Peaks Threshold (Seconds)", ramOnlyPeaksThresholdSeconds, KVPT_SIGNED, 10376),
    PREFS_ROW(u"Create Audio Proxy Files", createAudioProxyFiles, KVPT_BOOL, 10391),
    PREFS_ROW(nullptr, folder392, KVPT_TEXT, 10392),
    PREFS_ROW(u"Inhibit Loopbar Drag Seeks", inhibitLoopbarDragSeeks, KVPT_BOOL, 10415),  // own id
    PREFS_ROW(u"Close Render Dialog on Complete", closeRenderDialogOnComplete, KVPT_BOOL, 10398),
    PREFS_ROW(u"Reset FPU Paranoia", resetFPUParanoia, KVPT_BOOL, 10401),
    PREFS_ROW(u"Cache TrkView On Focus Loss", cacheTrkViewOnFocusLoss, KVPT_BOOL, 10422),  // own id
    PREFS_ROW(u"Enable Performance Hacks", enablePerformanceHacks, KVPT_BOOL, 10428),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Played Zephyl Tutorial", playedZephylTutorial, KVPT_BOOL, 10430),  // own id
    PREFS_ROW(nullptr, usePreviewVolume, KVPT_BOOL, 10431),
    PREFS_ROW(nullptr, trackMix[0], KVPT_FLOAT, 10432),
    PREFS_ROW(nullptr, trackMix[1], KVPT_FLOAT, 10433),
    PREFS_ROW(nullptr, trackMix[2], KVPT_FLOAT, 10434),
    PREFS_ROW(u"Filter Envelopes", filterEnvelopes, KVPT_BOOL, 10435),  // own id
    PREFS_ROW(nullptr, trackSpeakerWord, KVPT_HEX, 10436),
    PREFS_ROW(nullptr, newBusPan1, KVPT_FLOAT, 10437),
    PREFS_ROW(nullptr, newBusPan2, KVPT_SIGNED, 10438),
    PREFS_ROW(nullptr, newBusPan3, KVPT_SIGNED, 10439),
    PREFS_ROW(u"Render Timeout (milliseconds)", renderTimeoutMilliseconds, KVPT_UNSIGNED, 10440),  // own id
    PREFS_ROW(nullptr, newBusPan4, KVPT_SIGNED, 10441),
    PREFS_ROW(u"Throttle TrackRender Flushes", throttleTrackRenderFlushes, KVPT_BOOL, 10442),  // own id
    PREFS_ROW(u"Zephyl Tutorial", zephylTutorial, KVPT_TEXT, 10443),  // own id
    PREFS_ROW(u"msAutoSaveInterval", msAutoSaveInterval, KVPT_UNSIGNED, 10444),  // own id
    PREFS_ROW(u"Bus Track Ruler Height", busTrackRulerHeight, KVPT_SIGNED, 10417),
    PREFS_ROW(u"Bus Track Ruler Visible", busTrackRulerVisible, KVPT_BOOL, 10418),
    PREFS_ROW(nullptr, defaultChannels, KVPT_UNSIGNED, 10419),
    PREFS_ROW(nullptr, mixFormatTag, KVPT_UNSIGNED, 10420),
    PREFS_ROW(nullptr, mixSampleBits, KVPT_UNSIGNED, 10421),
    PREFS_ROW(u"Keyframe Hold color", keyframeHoldColor, KVPT_HEX, 10423),
    PREFS_ROW(u"Keyframe Linear color", keyframeLinearColor, KVPT_HEX, 10424),
    PREFS_ROW(u"Keyframe Fast color", keyframeFastColor, KVPT_HEX, 10425),
    PREFS_ROW(u"Keyframe Slow color", keyframeSlowColor, KVPT_HEX, 10426),
    PREFS_SEP(),
    PREFS_ROW(u"Keyframe Smooth color", keyframeSmoothColor, KVPT_HEX, 10427),
    PREFS_ROW(u"Draw Keyframe Gradients", drawKeyframeGradients, KVPT_BOOL, 10445),  // own id
    PREFS_ROW(u"Show Surround Automation Envelopes", showSurroundAutomationEnvelopes, KVPT_BOOL, 10429),
    PREFS_ROW(u"VIZ View 1", vizView1, KVPT_TEXT, 10446),  // own id
    PREFS_ROW(u"VIZ View 2", vizView2, KVPT_TEXT, 10447),  // own id
    PREFS_ROW(u"VIZ View 3", vizView3, KVPT_TEXT, 10453),  // own id
    PREFS_ROW(nullptr, projectWord1, KVPT_UNSIGNED, 10454),
    PREFS_ROW(nullptr, projectWord2, KVPT_UNSIGNED, 10455),
    PREFS_ROW(nullptr, previewLoopRepeats, KVPT_SIGNED, 10456),
    PREFS_ROW(nullptr, previewMeterloomMeasures, KVPT_SIGNED, 10457),
    PREFS_ROW(nullptr, previewOneShotSeconds, KVPT_SIGNED, 10458),
    PREFS_ROW(u"VIZ View 4", vizView4, KVPT_TEXT, 10459),  // own id
    PREFS_ROW(u"VIZ FX 1", vizFX1, KVPT_TEXT, 10460),  // own id
    PREFS_ROW(u"VIZ FX 2", vizFX2, KVPT_TEXT, 10474),  // own id
    PREFS_ROW(nullptr, burnOptions, KVPT_UNSIGNED, 10475),
    PREFS_ROW(nullptr, cdExtractAction, KVPT_SIGNED, 10476),
    PREFS_ROW(nullptr, projectWord3, KVPT_UNSIGNED, 10477),
    PREFS_ROW(u"VIZ FX 3", vizFX3, KVPT_TEXT, 10478),  // own id
    PREFS_ROW(nullptr, reserved10479, KVPT_TEXT, 10479),  // reserved
    PREFS_ROW(nullptr, reserved10480, KVPT_TEXT, 10480),  // reserved
    PREFS_ROW(u"Don't show warning on disable of parameter in FX Automation Chooser.",
              noWarnOnFxParamDisable, KVPT_BOOL, 10451),
    PREFS_ROW(u"Don't show warning on removal of automatable plugin in Plug-In Chooser.",
              noWarnOnAutomatablePlugInRemoval, KVPT_BOOL, 10452),
    PREFS_ROW(u"playback disk read behind (mS)", readBehindMs, KVPT_SIGNED, 10519),
    PREFS_SEP(),
    PREFS_ROW(u"playback disk read ahead (mS)", readAheadMs, KVPT_SIGNED, 10520),
    PREFS_ROW(u"Do not letter box when rendering video", doNotLetterBoxWhenRenderingVideo, KVPT_BOOL, 10461),
    PREFS_ROW(u"Use fast video scaling", useFastVideoScaling, KVPT_BOOL, 10462),
    PREFS_ROW(nullptr, envelopeColours, KVPT_RAW | KVPF_KEEP, 10463),
    PREFS_ROW(u"Dim Mixer Output", dimMixerOutput, KVPT_BOOL, 10552),
    PREFS_ROW(u"Dim Attenuation", dimAttenuation, KVPT_FLOAT, 10553),
    PREFS_ROW(nullptr, dialogCoversFrame, KVPT_BOOL, 10554),
    PREFS_ROW(u"Use new menus", useNewMenus, KVPT_BOOL, 10562),  // own id
    PREFS_ROW(u"Default Audio Volume Envelope Type", envVolumeCurve, KVPT_SIGNED, 10470),
    PREFS_ROW(u"Default Audio Pan Envelope Type", envPanCurve, KVPT_SIGNED, 10471),
    PREFS_ROW(u"Default FX Automation Envelope Type", envFxCurve, KVPT_SIGNED, 10472),
    PREFS_ROW(u"Timestretch Quality", timestretchQuality, KVPT_FLOAT, 10512),
    PREFS_ROW(u"Always wait for Disk Reads", alwaysWaitForDiskReads, KVPT_SIGNED, 10513),
    PREFS_ROW(u"5.1->Stereo Downmix front ratio", n51StereoDownmixFrontRatio, KVPT_FLOAT, 10514),
    PREFS_SEP(),
    PREFS_ROW(u"5.1->Stereo Downmix rear ratio", n51StereoDownmixRearRatio, KVPT_FLOAT, 10515),
    PREFS_ROW(u"5.1->Stereo Downmix center ratio", n51StereoDownmixCenterRatio, KVPT_FLOAT, 10516),
    PREFS_ROW(u"Expose SQA Tools", exposeSQATools, KVPT_BOOL, 10527),  // own id
    PREFS_ROW(u"Save even NOPERSIST key bindings", saveEvenNOPERSISTKeyBindings, KVPT_BOOL, 10528),  // own id
    PREFS_ROW(u"tvDeferKey delay (millisec)", tvDeferKeyDelayMillisec, KVPT_UNSIGNED, 10529),  // own id
    PREFS_ROW(nullptr, reserved10530, KVPT_UNSIGNED, 10530),  // reserved
    PREFS_ROW(u"Groove Path", groovePath, KVPT_TEXT, 10531),
    PREFS_ROW(nullptr, confirmGrooveDelete, KVPT_BOOL, 10532),
    PREFS_ROW(nullptr, skinTintB, KVPT_FLOAT, 10533),
    PREFS_ROW(nullptr, skinTintA, KVPT_FLOAT, 10534),
    PREFS_ROW(nullptr, trackColours, KVPT_RAW | KVPF_KEEP, 10535),
    PREFS_ROW(u"Frame Dock at the Top", frameDockAtTheTop, KVPT_BOOL, 10536),  // own id
    PREFS_ROW(u"Don't show create project folders warning",
              dontShowCreateProjectFoldersWarning, KVPT_BOOL, 10537),  // own id
    PREFS_ROW(u"Static gain amount for MIDI Metronome", staticGainAmountForMIDIMetronome, KVPT_FLOAT, 10538),
    PREFS_ROW(nullptr, keepBypassedFxRunning, KVPT_BOOL, 10539),
    PREFS_ROW(u"Draw Envelope Highlights", drawEnvelopeHighlights, KVPT_BOOL, 10540),  // own id
    PREFS_ROW(u"Envelope Line Width", envelopeLineWidth, KVPT_FLOAT, 10541),  // own id
    PREFS_ROW(u"Selected Envelope Line Width", selectedEnvelopeLineWidth, KVPT_FLOAT, 10542),  // own id
    PREFS_ROW(nullptr, themeSupport, KVPT_BOOL, 10543),
    PREFS_ROW(u"Show Tutor HTML Filenames", showTutorHTMLFilenames, KVPT_BOOL, 10544),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Min Usable X Frame Size", minUsableXFrameSize, KVPT_SIGNED, 10545),
    PREFS_ROW(u"Min Usable Y Frame Size", minUsableYFrameSize, KVPT_SIGNED, 10546),  // own id
    PREFS_ROW(u"Show Getting Started Tutor", showGettingStartedTutor, KVPT_BOOL, 10547),  // own id
    PREFS_ROW(u"Use single path for project media save defaults", useSingleMediaPath, KVPT_BOOL, 10549),
    PREFS_ROW(u"Daox UI bits", daoxUIBits, KVPT_UNSIGNED, 10550),  // own id
    PREFS_ROW(u"Daox Action", daoxAction, KVPT_SIGNED, 10551),  // own id
    PREFS_ROW(u"Show groove strips", showGrooveStrips, KVPT_BOOL, 10558),
    PREFS_ROW(u"Beat Marker color", beatMarkerColor, KVPT_HEX, 10563),  // own id
    PREFS_ROW(u"Stretch Marker color", stretchMarkerColor, KVPT_HEX, 10564),  // own id
    PREFS_ROW(u"Groove Destination Marker color", grooveDestinationMarkerColor, KVPT_HEX, 10565),  // own id
    PREFS_ROW(u"Playback Mode in Track Properties", playbackModeInTrackProperties, KVPT_SIGNED, 10566),  // own id
    PREFS_ROW(nullptr, cratelog, KVPT_BOOL, 10567),
    PREFS_ROW(u"Ctrl+drag with Groove Tool & Groove Erase Tool uses 'fill' logic", grooveFillLogic, KVPT_BOOL, 10569),
    PREFS_ROW(nullptr, postGrooveSnapping, KVPT_BOOL, 10570),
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
