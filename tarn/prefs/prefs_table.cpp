/*
 * Holds the preferences as data: a structure of factory values, a table that describes its fields
 * row by row, and an index from a setting's id to its row. PrefsTable_Factory fills both the
 * constant defaults and the writable live copy, so the two start equal. A row carries an offset
 * and a size instead of a pointer, so one row serves either structure. PrefsTable_Index turns the
 * table into a lookup array while the program is built; Prefs_FindRow answers from that array
 * without a search, and Prefs_Rows hands out the table in its written order.
 */
#include "prefs/prefs.h"
#include "tarnk/engine/tempoticks.h"

#include <cstddef>
#include <cstdint>

namespace {

// Copies a text into a fixed field whose length N the compiler takes from the array itself, so no
// caller can pass a wrong size. It writes no terminator: the field must be zeroed beforehand, and
// the untouched units behind the text then end it. Used twice on one field, a shorter second text
// would leave the tail of the first behind it.
template <size_t N>
constexpr void PrefsTable_SetText(WCHAR (&field)[N], const char16_t* text) {
  // The bound i + 1 < N keeps the last unit free for the terminator. With N = 4 and the text
  // "wav", i runs over 0, 1 and 2, and field[3] stays zero. A longer text is cut to N - 1 units
  // without any sign, and an empty one writes nothing.
  for (size_t i = 0; i + 1 < N && text[i]; ++i) field[i] = text[i];
}

// Builds the whole set of factory values in a local and returns it by value. It has to stay usable
// in a constant expression, because g_kvPrefsDefaults demands constant initialisation; a run-time
// call in here would stop the build. A field that gets no line below keeps zero, which means a
// switch is off, a text is empty and a ratio such as dimAttenuation is 0.0. A new setting with
// another default therefore needs its own line here as well as a row in the table.
constexpr tKVPREFS PrefsTable_Factory() {
  // The empty braces zero every field. PrefsTable_SetText relies on this for its terminators, and
  // so do all the settings that are meant to start at zero and are not mentioned below.
  tKVPREFS p{};
  // Taken from the type, so it follows when fields are added to the structure. It has no row in
  // kPrefsRows, so code that walks the table does not come across it.
  p.cbSize = sizeof(tKVPREFS);
  // Unlike cbSize this field does have a row, the first one of the table, so its place in the
  // index is 0. That is why the index cannot use 0 as its sign for an absent id.
  p.version = KVPREFS_VERSION;
  // The switch starts on while lastOpenProject stays empty, so on factory settings there is a wish
  // to reopen but no path yet. Code that acts on the switch has to expect the empty text.
  p.reopenLastProject = 1;
  p.maxAlerts = 1;
  // This is only the length of the list. The switch for the menu, enableRecentFilesMenu, is a
  // setting of its own and keeps zero here, so changing the count does not turn the menu on.
  p.maxRecentFiles = 4;
  // The field is a double and its row says KVPT_DOUBLE. The three have to agree: a row's type is
  // written by hand, and nothing compares it with the type of the member.
  p.defaultTempo = 120.0;
  // Two 16-bit halves in one DWORD, each holding 4, so 4/4 looks the same whichever half is read
  // first. An uneven signature does not: 0x00030004 and 0x00040003 differ, so look up the order in
  // the code that reads the field before changing this.
  p.defaultTimeSignature = 0x00040004;
  p.defaultSampleRate = 44100;
  // This is the decimal 29.97 and not the exact NTSC ratio 30000/1001, which is about 29.97003. A
  // test for equality against the exact ratio would fail, so compare with a tolerance.
  p.defaultFrameRate = 29.97;
  // A project's video shows in its strip above the track rows.
  p.videoRulerVisible = 1;
  // Height and visibility are separate settings, so a hidden strip still has a height to come back
  // with. The similar pair for the bus tracks, busTrackRulerHeight and busTrackRulerVisible, gets
  // no values here and starts at zero.
  p.videoRulerHeight = 48;
  p.videoPreviewShowToolbar = 1;
  // A mode number and not a switch: its row is KVPT_SIGNED, whereas the toolbar setting above is
  // KVPT_BOOL. The status bar of the same window, videoPreviewShowStatusbar, is left at zero and
  // so starts off.
  p.videoPreviewStretchMode = 1;
  // The text form of a GUID without braces has 8 + 4 + 4 + 4 + 12 digits and 4 hyphens, 36
  // characters in all. The field needs room for at least 37 units, since PrefsTable_SetText would
  // cut a longer text without a sign.
  PrefsTable_SetText(p.externalMonitorDeviceGUID, u"00000000-0000-0000-0000-000000000000");
  p.envelopeFollowSnapMin = 600000;
  // Worked out from the tick constant, so the spacing stays one measure long if the resolution of
  // the tempo ticks is changed. The factor is written 4.0 to make the product a double, which is
  // what the KVPT_DOUBLE row of this field describes.
  p.pasteRepeatSpacing = 4.0 * KVTEMPO_TICKSPERQUARTER;  // a 4/4 measure
  // The Paste Repeat dialog's count goes up to this; none would allow one copy only.
  p.pasteRepeatMaximumCount = 1000;
  p.defaultTrackHeight = 46;
  p.defaultMixerType = 1;
  // A ceiling and not a starting number: defaultExtraStereoBuses, which has a row just before this
  // one, keeps zero.
  p.maxExtraBuses = 26;
  // All 32 bits are set, so a test of any single bit in this word or the next finds it on until it
  // is cleared. Zero, the value without these two lines, would mean the opposite for each bit.
  // Both rows carry KVPF_KEEP beside their type.
  p.frameFlags1 = 0xFFFFFFFFu;
  p.frameFlags2 = 0xFFFFFFFFu;
  // A plain factor with a KVPT_UNSIGNED row. It is not an amount like the two buffer settings that
  // follow, whose rows are KVPT_INT64.
  p.mixerCircbufMultiplier = 4;
  // The circular buffer on the next line is set to twice this value, 2 x 1000000 = 2000000. The
  // two are independent literals, so raising one does not move the other, and whoever changes the
  // ratio has to edit both.
  p.mixerBuffer = 1000000;
  p.mixerCircbuf = 2000000;
  // The initial amount on the next line is a fortieth of this: 20000000 / 40 = 500000. Keep it no
  // larger than the full buffer. Do not mix the pair up with trackBufferInitialSize and
  // maximumTrackBufferSize, which are other fields with rows of their own and stay at zero here.
  p.trackBuffer = 20000000;
  p.trackBufferInitial = 500000;
  // The first of three pool sizes that belong together. The growth step and the limit stand
  // further down, with the settings that were added later, so a change here should be checked
  // against readerPoolLimitBytes, which must not be smaller.
  p.readerPoolMin = 0x01000000;  // 16 MB
  p.maxFxPerGraph = 32;
  // The switch for the fades is kept apart from their length on the next line, so turning the
  // fades off does not lose the chosen time.
  p.autoEdgeFades = 1;
  // Counted in units of 100 ns, of which there are 10,000 in a millisecond: 10 x 10,000 = 100,000.
  // A fade of 25 ms would be 250000. The row is KVPT_INT64 to match.
  p.edgeFadeTime = 100000;  // 10 ms
  // Both volumes are set because the zeroed structure would otherwise give them a volume of 0.0.
  // They are floats with KVPT_FLOAT rows, and they can be changed independently of each other.
  p.defaultTrackVolume = 1.0f;
  p.previewVolume = 1.0f;
  // The low end has to stay below the high end on the next line. The default tempo of 120 lies
  // inside the range of 70 to 200; if the range is narrowed, check that this still holds.
  p.tempoRangeLow = 70;
  p.tempoRangeHigh = 200;
  // The limit for one-shots has to stay below the one for loops on the next line, or no length
  // would be left between the two. The distance here is wide, as 30000 is 60 times 500.
  p.oneShotLengthLimit = 500;
  p.loopLengthLimit = 30000;
  p.defaultChannels = 2;
  // The three envelope kinds (volume, pan and effect automation) use the same curve numbers but
  // have separate fields and rows, so one can be changed alone. Without these lines each would
  // hold 0, which is not the number of the linear curve.
  p.envVolumeCurve = 1;  // linear
  p.envPanCurve = 1;
  p.envFxCurve = 1;
  // A mode number, kept in a KVPT_SIGNED row. It picks the method only; the quality of the
  // stretching is the separate float timestretchQuality further down.
  p.defaultStretchMode = 4;
  // A new track sounds on every main speaker of a surround mix (not the
  // LFE): an empty mask silences a track once it is panned.
  p.trackSpeakerWord = 0x37;
  // 0x37 is binary 110111. In the usual Windows speaker mask the bits from the lowest are front
  // left, front right, centre, LFE, back left and back right, so all six would be 0x3F, and taking
  // away the LFE's 0x08 leaves 0x37. This row is KVPT_SIGNED while the one for trackSpeakerWord is
  // KVPT_HEX, though both hold the same kind of mask.
  p.newBusPan4 = 0x37;  // a new bus likewise
  // Twenty envelope colours in use, eight track colours (0x00BBGGRR).
  constexpr DWORD env[20] = {0x000000FF, 0x00FF0000, 0x0000C000, 0x00C000C0, 0x0000C0C0, 0x00C0C000, 0x000080FF,
                             0x00FF8000, 0x008000FF, 0x0000FF80, 0x00808000, 0x00008080, 0x00800080, 0x004040FF,
                             0x00FF4040, 0x0040C040, 0x00A0A0A0, 0x00606060, 0x002080C0, 0x00C08020};
  // The count 20 stands here and in the size of env, and both have to be changed together. Red is
  // the lowest byte, so entry 0, 0x000000FF, is pure red, and entry 1, 0x00FF0000, is pure blue.
  // The row of this field is KVPT_RAW and covers the whole array as one value.
  for (int i = 0; i < 20; ++i) p.envelopeColours[i] = env[i];
  // With fewer than eight values in the braces the compiler would fill the rest with zero, which
  // is black; with more than eight the build stops. So a colour dropped by mistake shows up only
  // on the screen.
  constexpr DWORD tracks[8] = {0x00D08040, 0x0040A0E0, 0x0050C050, 0x00C060C0,
                               0x004080F0, 0x00C0C040, 0x008060E0, 0x0060B0B0};
  // An element by element copy, because an array cannot be assigned to an array member. If the
  // field has more than eight places, the ones behind keep the zero from the start of the
  // function.
  for (int i = 0; i < 8; ++i) p.trackColours[i] = tracks[i];
  // A period and not a rate, although the label in the table speaks of a rate: 1000 / 33 is about
  // 30 refreshes a second, and a larger number makes the meters slower. Zero would leave no pause
  // at all, so the field needs a value here.
  p.refreshPeriodMs = 33;
  // Three seconds. The table also has minSplashTimeMs with its own id; that one is not set here
  // and stays at zero, so take care which of the two is meant.
  p.splashTimeMs = 3000;
  // A separate setting from mixSampleBits further down, which is 32. Changing the one has no
  // effect on the other.
  p.defaultBitsPerSample = 16;
  p.engineWord96 = 2048;
  p.meterPeakSampleSize = 512;
  p.engineWord112 = 1;
  // The automatic setting starts on, and the hand-set amount recordLatency, a KVPT_INT64 field,
  // keeps zero. Turning this switch off by default would therefore leave a latency of zero unless
  // an amount is given too.
  p.autoRecordLatency = 1;
  // This and the next three lines are bit masks, and their rows are KVPT_HEX. Here the top four of
  // the 32 bits are set, which as a signed number would be negative, so the value has to be kept
  // and compared as unsigned.
  p.transportCreationFlags = 0xF0000000u;
  p.mixerCreationFlags = 0x10000;
  p.mixerAudioCreationFlags = 3;
  // Three separate bits, 0x1000 + 0x200 + 0x100. To add or drop one, work on the bit and not on
  // the sum, and leave the masks of the mixer and its audio side above as they are, since each is
  // a field of its own.
  p.mixerMidiCreationFlags = 0x1300;
  // The wave format tag and the sample width on the next line describe one format and have to be
  // changed together. Tag 3 goes with 32-bit (or 64-bit) samples; 16-bit samples are integers and
  // need the PCM tag, which is 1.
  p.mixFormatTag = 3;  // IEEE float
  p.mixSampleBits = 32;
  p.midiDriverType = 1;  // the MME MIDI driver
  p.enableHostDevices = 1;
  // Inputs and outputs have separate switches, here and on the next line, so the program can keep
  // one direction to itself and share the other.
  p.hogMidiOutputs = 1;
  p.hogMidiInputs = 1;
  p.mixerStreaming = 1;
  p.midiAlwaysActive = 1;
  // The coarse ratio on the next line is 64 times this one: 16384 / 256 = 64. As a whole multiple,
  // each border of a coarse block is also a border of a fine one. Keep it a multiple when either
  // number is changed.
  p.normalPeakRatio = 256;
  p.superPeakRatio = 16384;
  // Counted in 100 ns units, like edgeFadeTime: 10 s x 10,000,000 = 100,000,000. One minute would
  // be 600000000, which still fits in 32 bits, but five minutes would not, and the KVPT_INT64 row
  // leaves room for that.
  p.ramOneShotThreshold = 100000000;  // 10 s
  // 0.75 is a sum of powers of two (0.5 + 0.25), so the float holds it exactly and a comparison
  // with 0.75f finds it unchanged.
  p.timestretchQuality = 0.75f;
  // Milliseconds, while edgeFadeTime and ramOneShotThreshold in the same structure count 100 ns
  // units. Code that sets these against such times has to convert: 250 ms is 2500000 units. The
  // amount read ahead, on the next line, is four times the amount kept behind.
  p.readBehindMs = 250;
  p.readAheadMs = 1000;
  // Settings added with the full table.
  p.defaultProjectKey = 127;  // no key
  // Device numbers in the MME MIDI interface start at 0, so the zeroed field would name the first
  // port instead of none. The value -1 needs a signed type, and the rows of the three device
  // fields set here are KVPT_SIGNED for that reason. The matching device names stay empty.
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
  // Stored without the leading dot, so code that joins it to a file name has to add one. The field
  // must have been zeroed before, as PrefsTable_SetText leaves the terminator to the zeros already
  // there.
  PrefsTable_SetText(p.lastRenderExtension, u"wav");
  // A width, signed in its row. The collapsed state of the list is kept apart in
  // trackListCollapsed, which starts at zero, so the width survives while the list is folded away.
  p.trackListWidth = 250;
  // Smaller than the default track height of 46, so a track of the default height is above this
  // minimum. If defaultTrackHeight is ever set below 25, new tracks would fall under it.
  p.minTrackHeightForEnvelopes = 25;
  p.slaveLoopToSelection = 1;
  p.showTrackEnvelopes = 1;
  // A mode number in spite of its name: the row is KVPT_UNSIGNED and not KVPT_BOOL, so the 2 must
  // not be reduced to on or off. Its neighbour showTrackEnvelopes is a real switch.
  p.showXFadeMode = 2;
  // The switch and the interval on the next line are two settings with two rows. Turning autosave
  // off keeps the interval, and a changed interval does not turn autosave on.
  p.autosaveEnabled = 1;
  p.msAutoSaveInterval = 300000;  // five minutes between autosaves
  // The three parts of a SCSI address. Host, target and unit numbers count from 0, so all zeros
  // would be a real address, and -1 in each stands for no drive chosen. Set and clear the three
  // together, since one part alone does not point at a drive. The vendor, product and revision
  // texts of the drive start empty.
  p.burnDriveHost = -1;
  p.burnDriveTarget = -1;
  p.burnDriveLun = -1;
  // Below the 4,294,967,295 bytes that the 32-bit size field of a RIFF file can express, and also
  // below 2,147,483,647, the largest signed 32-bit number. The field is 64 bits wide by its row,
  // so a larger threshold can be stored, but one above the RIFF limit would come too late for a
  // plain RIFF header.
  p.bytesBeforeWritingRIFF64 = 2000000000;
  p.previewNotify = 1;
  // Input and output each have their own format field, and both start with the same code, 1. They
  // are not linked, so a change to the format on one side has to be repeated for the other if they
  // are meant to agree.
  p.mtcInputSMPTEFormat = 1;
  p.mtcInputFrameOffSet = 20000000;
  // The switch for freewheeling, with its length and its slack in the two lines below. Both of
  // those are KVPT_INT64 amounts, and the slack is a tenth of the length: 20000000 / 10 = 2000000.
  // They keep their values while the switch is off.
  p.mtcInputFreeWheel = 1;
  p.mtcInputFreeWheelTime = 20000000;
  p.mtcInputFreeWheelSlack = 2000000;
  p.mtcOutputSMPTEFormat = 1;
  p.mtcOutputSendFFMsgs = 1;
  p.mclkOutputStartMsg = 251;
  p.mclkOutputStartSPP = 242;
  p.lastOpenTypeIndex = 1;
  // Here and on the next line -1 is used because the zeroed field would hold 0, a different value
  // from "no class". Both rows are KVPT_SIGNED, so the sign is kept. The template texts that go
  // with them, renderAsTemplate and renderToNewTemplate, start empty.
  p.renderAsClass = -1;
  p.renderToNewClass = -1;
  p.recordMonitor = 1;
  p.recordFollowTempo = 1;
  // This number, the buffer size and the growth step below fit together: 32 buffers of 98304 bytes
  // make 3145728 bytes, exactly one growth step of the pool. Changing one of the three alone
  // breaks that match.
  p.readerMaxOutstandingIOs = 32;
  // 96 x 1024 bytes. That is also a multiple of the common sector sizes, 192 sectors of 512 bytes
  // or 24 of 4096; reads that bypass the Windows file cache must be whole sectors long, so keep it
  // a multiple.
  p.readerBufferSizeBytes = 98304;
  // 3 x 1024 x 1024 bytes. From the minimum of 16 MB the pool reaches its limit of 64 MB after 16
  // full steps: 16 + 16 x 3 = 64, with no shorter step at the end.
  p.readerPoolGrowSizeBytes = 3145728;
  // 64 x 1024 x 1024 bytes, four times readerPoolMin. It has to stay at or above that minimum.
  p.readerPoolLimitBytes = 67108864;
  p.fxParamUndos = 1;
  // The drive for extracting audio has its own three address fields, apart from those for burning,
  // so the two jobs can use different drives. The meaning of -1 is the same as there, and here too
  // the three belong together.
  p.cdExtractHost = -1;
  p.cdExtractTarget = -1;
  p.cdExtractLun = -1;
  p.saveMarkers = 1;
  // The rows of this setting and of the two below it carry KVPF_FILEIO beside KVPT_BOOL. The flag
  // sits in the same field as the type, so it has to be masked off before the type is compared.
  p.ignoreThirdPartyDVCodecs = 1;
  p.useWMF9ReaderInPreferenceToWMF8 = 1;
  p.ignoreFactChunkInCompressedWav = 1;
  p.showPitchOnEventsAndTrackHeaders = 1;
  p.allowEventReverse = 1;
  p.drawTrackNumbersOnTrackHeaders = 1;
  // SPTI is the SCSI pass-through interface built into Windows. The switch for the other way,
  // cdUseAspi, keeps zero, so of these two only SPTI is on at the start. They are separate fields,
  // and nothing here stops both from being on or off together.
  p.cdUseSpti = 1;
  // The three preview lengths each count in another unit: this one in repeats of a loop, the next
  // in measures, and the third in seconds. A number must not be carried over from one to the
  // other.
  p.previewLoopRepeats = 1;
  p.previewMeterloomMeasures = 4;
  p.previewOneShotSeconds = 5;
  p.useFastVideoScaling = 1;
  p.dialogCoversFrame = 1;
  // Asking before a groove is deleted is a setting apart from confirmMediaDelete. Both start on;
  // without these lines they would be zero and the deletions would start out unconfirmed.
  p.confirmGrooveDelete = 1;
  // Written with the f suffix because the field is a float and its row is KVPT_FLOAT, four bytes
  // wide. Code that reads it through the row must take a float here and not a double, as it does
  // for defaultTempo.
  p.staticGainAmountForMIDIMetronome = 2.0f;
  // Together with the height on the next line this is close to 4:3, as 320 x 4 / 3 is 426.67 and
  // the fraction is dropped. Change the pair together to keep the shape.
  p.minUsableXFrameSize = 426;
  p.minUsableYFrameSize = 320;
  p.cratelog = 1;  // the media database starts when a component is registered
  // The array takes its length from the text, so the text can be edited without counting. It holds
  // 25 units now: 24 characters and the terminator.
  const char16_t comments[] = u"Made with Halvern TARN 5";
  // Unlike PrefsTable_SetText this loop copies the terminator too and does not look at the size of
  // the field. A text too long for summaryComments would write past its end, which is not allowed
  // in a constant expression, so the constinit object below would stop the build instead of the
  // text being cut.
  for (size_t i = 0; i < sizeof(comments) / sizeof(comments[0]); ++i) p.summaryComments[i] = comments[i];
  // Returned by value, so each caller gets a structure of its own and no pointer into shared data.
  return p;
}

// A row that describes no field: its size is 0, and the offset 0 must not be taken for the first
// member. Its name is an empty text and not a null pointer, unlike the rows written with nullptr.
// The separators share one id, so they cannot be told apart by id. Code that walks the table
// should recognise them before it reads or writes through the offset.
#define PREFS_SEP() { u"", 0, 0, KVPT_RAW, 0, KVPREFS_SEPARATORID }
// Offset and size come from the member itself, so fields can be moved or resized in tKVPREFS
// without touching the table. The type is given by hand and not checked, so changing a member from
// float to double means changing KVPT_FLOAT too. For a text the size is that of the whole array in
// bytes with its terminator: 64 units of two bytes would give 128. A single array element also
// works as the member, as in trackMix[0]. The fifth value of a row is 0.
#define PREFS_ROW(name, member, type, id) \
  { name, static_cast<DWORD>(offsetof(tKVPREFS, member)), static_cast<DWORD>(sizeof(tKVPREFS::member)), type, 0, id }

// "own id": no earlier release stored the setting under an id, so it takes a
// free one. "reserved": rows that keep the table's size; never shown, never set.
constexpr _kvviewfield kPrefsRows[] = {
    PREFS_ROW(nullptr, version, KVPT_HEX | KVPF_KEEP, kPrefVersion),
    PREFS_ROW(u"Reset all settings on startup", resetOnStartup, KVPT_BOOL, kPrefResetOnStartup),
    PREFS_ROW(nullptr, hexWord10001, KVPT_HEX, kPrefHexWord10001),
    PREFS_ROW(u"Always Show Time Selection Boxes", alwaysShowTimeSelectionBoxes, KVPT_BOOL, kPrefAlwaysShowTimeSelectionBoxes),  // own id
    PREFS_ROW(u"Maximum alerts per session", maxAlerts, KVPT_SIGNED, kPrefMaxAlerts),
    PREFS_ROW(u"Show Tip of the Day", showTipOfTheDay, KVPT_BOOL, kPrefShowTipOfTheDay),  // own id
    PREFS_ROW(u"Current Tip of the Day", currentTipOfTheDay, KVPT_UNSIGNED, kPrefCurrentTipOfTheDay),  // own id
    PREFS_ROW(u"Min Splash Time (ms)", minSplashTimeMs, KVPT_UNSIGNED, kPrefMinSplashTimeMs),  // own id
    PREFS_ROW(u"Use Multi Monitor API's", useMultiMonitorAPIs, KVPT_BOOL, kPrefUseMultiMonitorAPIs),  // own id
    PREFS_ROW(u"Use ScrollWindowEx", useScrollWindowEx, KVPT_BOOL, kPrefUseScrollWindowEx),  // own id
    PREFS_ROW(u"Pass on exceptions", passOnExceptions, KVPT_BOOL, kPrefPassOnExceptions),  // own id
    PREFS_ROW(u"Aggressive Project Locks", aggressiveProjectLocks, KVPT_BOOL, kPrefAggressiveProjectLocks),  // own id
    PREFS_ROW(u"Always use windows clipboard", alwaysUseWindowsClipboard, KVPT_BOOL, kPrefAlwaysUseWindowsClipboard),  // own id
    PREFS_ROW(u"Last open project", lastOpenProject, KVPT_TEXT, kPrefLastOpenProject),
    PREFS_SEP(),
    PREFS_ROW(u"External Editor 1", externalEditor1, KVPT_TEXT, kPrefExternalEditor1),  // own id
    PREFS_ROW(u"External Editor 2", externalEditor2, KVPT_TEXT, kPrefExternalEditor2),
    PREFS_ROW(u"Enable Recent Files Menu", enableRecentFilesMenu, KVPT_BOOL, kPrefEnableRecentFilesMenu),
    PREFS_ROW(u"Show Full Paths for Recent Files", showFullPathsForRecentFiles, KVPT_BOOL, kPrefShowFullPathsForRecentFiles),
    PREFS_ROW(u"Maximum Recent Files in Menu", maxRecentFiles, KVPT_UNSIGNED, kPrefMaxRecentFiles),
    PREFS_ROW(u"Language Identifier", languageIdentifier, KVPT_TEXT, kPrefLanguageIdentifier),
    PREFS_ROW(nullptr, generalFlag194, KVPT_BOOL, kPrefGeneralFlag194),
    PREFS_ROW(nullptr, confirmMediaDelete, KVPT_BOOL, kPrefConfirmMediaDelete),
    PREFS_ROW(u"Skin ID (0 to 9)", skinId, KVPT_UNSIGNED, kPrefSkinId),
    PREFS_ROW(u"Skin Option Flags", skinOptionFlags, KVPT_UNSIGNED, kPrefSkinOptionFlags),  // own id
    PREFS_ROW(u"Insert Effect 1", insertEffect1, KVPT_TEXT, kPrefInsertEffect1),  // own id
    PREFS_ROW(u"Insert Effect 2", insertEffect2, KVPT_TEXT, kPrefInsertEffect2),  // own id
    PREFS_ROW(u"Insert Effect 3", insertEffect3, KVPT_TEXT, kPrefInsertEffect3),  // own id
    PREFS_ROW(u"Insert Effect 4", insertEffect4, KVPT_TEXT, kPrefInsertEffect4),  // own id
    PREFS_ROW(nullptr, engineWord96, KVPT_UNSIGNED, kPrefEngineWord96),
    PREFS_ROW(u"Default Recorded Media Path", recordedMediaPath, KVPT_TEXT, kPrefRecordedMediaPath),
    PREFS_SEP(),
    PREFS_ROW(u"Default Mix To New Path", mixToNewPath, KVPT_TEXT, kPrefMixToNewPath),
    PREFS_ROW(u"Default Chop To New Path", chopToNewPath, KVPT_TEXT, kPrefChopToNewPath),
    PREFS_ROW(u"Default New MIDI Path", newMidiPath, KVPT_TEXT, kPrefNewMidiPath),
    PREFS_ROW(u"Default CD Extraction Path", cdExtractionPath, KVPT_TEXT, kPrefCdExtractionPath),
    PREFS_ROW(u"Default Rendered Media Path", renderedMediaPath, KVPT_TEXT, kPrefRenderedMediaPath),
    PREFS_ROW(nullptr, defaultBitsPerSample, KVPT_UNSIGNED, kPrefDefaultBitsPerSample),
    PREFS_ROW(u"Default Single Media Path", singleMediaPath, KVPT_TEXT, kPrefSingleMediaPath),
    PREFS_ROW(u"Minimum visible grid", minimumVisibleGrid, KVPT_SIGNED, kPrefMinimumVisibleGrid),
    PREFS_ROW(u"Snap Cursor to grid", snapCursorToGrid, KVPT_BOOL, kPrefSnapCursorToGrid),
    PREFS_ROW(u"Paint Trackview Direct", paintTrackviewDirect, KVPT_BOOL, kPrefPaintTrackviewDirect),
    PREFS_ROW(u"Cache Peaks On Events", cachePeaksOnEvents, KVPT_BOOL, kPrefCachePeaksOnEvents),  // own id
    PREFS_ROW(u"Meter Refresh Rate (ms)", refreshPeriodMs, KVPT_SIGNED, kPrefRefreshPeriodMs),
    PREFS_ROW(u"CPU Meter Throttle (ms)", cpuMeterThrottleMs, KVPT_UNSIGNED, kPrefCpuMeterThrottleMs),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Smooth Scroll Trackview", smoothScrollTrackview, KVPT_BOOL, kPrefSmoothScrollTrackview),  // own id
    PREFS_ROW(nullptr, reserved10020, KVPT_UNSIGNED, kPrefReserved10020),  // reserved
    PREFS_ROW(nullptr, reserved10021, KVPT_UNSIGNED, kPrefReserved10021),  // reserved
    PREFS_ROW(nullptr, reserved10022, KVPT_UNSIGNED, kPrefReserved10022),  // reserved
    PREFS_ROW(nullptr, reserved10023, KVPT_UNSIGNED, kPrefReserved10023),  // reserved
    PREFS_ROW(nullptr, reserved10024, KVPT_UNSIGNED, kPrefReserved10024),  // reserved
    PREFS_ROW(nullptr, reserved10025, KVPT_UNSIGNED, kPrefReserved10025),  // reserved
    PREFS_ROW(nullptr, reserved10026, KVPT_UNSIGNED, kPrefReserved10026),  // reserved
    PREFS_ROW(nullptr, reserved10027, KVPT_UNSIGNED, kPrefReserved10027),  // reserved
    PREFS_ROW(nullptr, reserved10028, KVPT_INT64, kPrefReserved10028),  // reserved
    PREFS_ROW(u"Metronome Active", metronomeActive, KVPT_BOOL, kPrefMetronomeActive),
    PREFS_ROW(u"Metronome Use Internal sounds", metronomeUseInternalSounds, KVPT_BOOL, kPrefMetronomeUseInternalSounds),  // own id
    PREFS_ROW(u"Metronome Normal Tick", metronomeNormalTick, KVPT_TEXT, kPrefMetronomeNormalTick),
    PREFS_ROW(u"Metronome Accent Tick", metronomeAccentTick, KVPT_TEXT, kPrefMetronomeAccentTick),
    PREFS_ROW(u"Don't Warn if not Adminstrator", dontWarnIfNotAdminstrator, KVPT_BOOL, kPrefDontWarnIfNotAdminstrator),
    PREFS_ROW(nullptr, exportFolder, KVPT_TEXT, kPrefExportFolder),
    PREFS_ROW(u"Test Write Before Burn", testWriteBeforeBurn, KVPT_BOOL, kPrefTestWriteBeforeBurn),  // own id
    PREFS_ROW(u"Enable Burn Proof", enableBurnProof, KVPT_BOOL, kPrefEnableBurnProof),  // own id
    PREFS_ROW(u"Allow wide SCSI CD devices", allowWideSCSICDDevices, KVPT_BOOL, kPrefAllowWideSCSICDDevices),
    PREFS_ROW(u"Event Sat,Lum (Normal mode)", eventSatLumNormalMode, KVPT_UNSIGNED, kPrefEventSatLumNormalMode),  // own id
    PREFS_ROW(u"Event Sat,Lum (Env mode)", eventSatLumEnvMode, KVPT_UNSIGNED, kPrefEventSatLumEnvMode),  // own id
    PREFS_ROW(u"Envelope Sat,Lum (Normal mode)", envelopeSatLumNormalMode, KVPT_UNSIGNED, kPrefEnvelopeSatLumNormalMode),  // own id
    PREFS_ROW(u"Envelope Sat,Lum (Env mode)", envelopeSatLumEnvMode, KVPT_UNSIGNED, kPrefEnvelopeSatLumEnvMode),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Empty Track color", emptyTrackColor, KVPT_HEX, kPrefEmptyTrackColor),
    PREFS_ROW(u"Event Outline color", eventOutlineColor, KVPT_HEX, kPrefEventOutlineColor),
    PREFS_ROW(nullptr, snapEnabled, KVPT_BOOL, kPrefSnapEnabled),
    PREFS_ROW(u"Font for Time display", fontForTimeDisplay, KVPT_TEXT, kPrefFontForTimeDisplay),  // own id
    PREFS_ROW(u"Time Text Color", timeTextColor, KVPT_HEX, kPrefTimeTextColor),  // own id
    PREFS_ROW(u"Time Background Color", timeBackgroundColor, KVPT_HEX, kPrefTimeBackgroundColor),  // own id
    PREFS_ROW(u"Default Time Format", defaultTimeFormat, KVPT_UNSIGNED, kPrefDefaultTimeFormat),
    PREFS_ROW(u"Default Tempo", defaultTempo, KVPT_DOUBLE, kPrefDefaultTempo),
    PREFS_ROW(u"Default Time Signature", defaultTimeSignature, KVPT_HEX, kPrefDefaultTimeSignature),
    PREFS_ROW(u"Default Sample Rate", defaultSampleRate, KVPT_UNSIGNED, kPrefDefaultSampleRate),
    PREFS_ROW(u"Default Frame Rate", defaultFrameRate, KVPT_DOUBLE, kPrefDefaultFrameRate),
    PREFS_ROW(nullptr, drawEventContents, KVPT_BOOL, kPrefDrawEventContents),
    PREFS_ROW(u"Default Ruler Offset", defaultRulerOffset, KVPT_INT64, kPrefDefaultRulerOffset),
    PREFS_ROW(nullptr, timeDisplayKind, KVPT_SIGNED, kPrefTimeDisplayKind),
    PREFS_ROW(u"Truncate Time Display", truncateTimeDisplay, KVPT_BOOL, kPrefTruncateTimeDisplay),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"TimeDisplayLazyPaint", timeDisplayLazyPaint, KVPT_BOOL, kPrefTimeDisplayLazyPaint),  // own id
    PREFS_ROW(nullptr, generalFlag149, KVPT_BOOL, kPrefGeneralFlag149),
    PREFS_ROW(u"TimeDisplayPaintOffscreen", timeDisplayPaintOffscreen, KVPT_BOOL, kPrefTimeDisplayPaintOffscreen),  // own id
    PREFS_ROW(u"TimeDisplayWidth (chars)", timeDisplayWidthChars, KVPT_UNSIGNED, kPrefTimeDisplayWidthChars),  // own id
    PREFS_ROW(u"Ripple Markers", rippleMarkers, KVPT_BOOL, kPrefRippleMarkers),  // own id
    PREFS_ROW(u"Envelope Follow Type", envelopeFollowType, KVPT_SIGNED, kPrefEnvelopeFollowType),  // own id
    PREFS_ROW(u"Envelope Follow Snap Min", envelopeFollowSnapMin, KVPT_INT64, kPrefEnvelopeFollowSnapMin),
    PREFS_ROW(u"Drag Transparency", dragTransparency, KVPT_FLOAT, kPrefDragTransparency),  // own id
    PREFS_ROW(u"Draw Event Data", drawEventData, KVPT_BOOL, kPrefDrawEventData),  // own id
    PREFS_ROW(u"Build 8 Bit Peak Files", build8BitPeaks, KVPT_BOOL, kPrefBuild8BitPeaks),
    PREFS_ROW(u"Normal Peak Ratio", normalPeakRatio, KVPT_SIGNED, kPrefNormalPeakRatio),
    PREFS_ROW(u"Super Peak Ratio", superPeakRatio, KVPT_SIGNED, kPrefSuperPeakRatio),
    PREFS_ROW(nullptr, fxChainSelTrack, KVPT_SIGNED, kPrefFxChainSelTrack),
    PREFS_ROW(u"Paste Repeat Maximum Count", pasteRepeatMaximumCount, KVPT_UNSIGNED, kPrefPasteRepeatMaximumCount),
    PREFS_ROW(u"Show Post Record Dialog", showPostRecordDialog, KVPT_BOOL, kPrefShowPostRecordDialog),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"GroupFxWithBuses", groupFxWithBuses, KVPT_BOOL, kPrefGroupFxWithBuses),
    PREFS_ROW(u"Allow TARN FX", allowTARNFX, KVPT_BOOL, kPrefAllowTARNFX),  // own id
    PREFS_ROW(u"Master Show Preview Fader", masterShowPreviewFader, KVPT_BOOL, kPrefMasterShowPreviewFader),
    PREFS_ROW(u"Master Show FX", masterShowFX, KVPT_BOOL, kPrefMasterShowFX),
    PREFS_ROW(u"Master Show Mono", masterShowMono, KVPT_BOOL, kPrefMasterShowMono),
    PREFS_ROW(nullptr, engineWord112, KVPT_UNSIGNED, kPrefEngineWord112),
    PREFS_ROW(nullptr, engineWord113, KVPT_UNSIGNED, kPrefEngineWord113),
    PREFS_ROW(nullptr, engineFlag128, KVPT_BOOL, kPrefEngineFlag128),
    PREFS_ROW(nullptr, engineFlag129, KVPT_BOOL, kPrefEngineFlag129),
    PREFS_ROW(u"Default Master Port", defaultMasterPort, KVPT_SIGNED, kPrefDefaultMasterPort),
    PREFS_ROW(u"Default Master Port Label", defaultMasterPortLabel, KVPT_TEXT, kPrefDefaultMasterPortLabel),
    PREFS_ROW(u"Default Rear Surround Port", defaultRearPort, KVPT_SIGNED, kPrefDefaultRearPort),
    PREFS_ROW(u"Default Rear Surround", defaultRearSurround, KVPT_SIGNED, kPrefDefaultRearSurround),
    PREFS_ROW(u"Default Center/LFE Port", defaultCenterLfePort, KVPT_SIGNED, kPrefDefaultCenterLfePort),
    PREFS_ROW(nullptr, generalFlag468, KVPT_BOOL, kPrefGeneralFlag468),
    PREFS_ROW(nullptr, generalFlag469, KVPT_BOOL, kPrefGeneralFlag469),
    PREFS_ROW(u"Default Center/LFE", defaultCenterLFE, KVPT_SIGNED, kPrefDefaultCenterLFE),
    PREFS_ROW(u"Default Record Type", defaultRecordType, KVPT_UNSIGNED, kPrefDefaultRecordType),
    PREFS_SEP(),
    PREFS_ROW(u"Default Record Port", defaultRecordPort, KVPT_SIGNED, kPrefDefaultRecordPort),
    PREFS_ROW(u"Default Record Port Label", defaultRecordPortLabel, KVPT_TEXT, kPrefDefaultRecordPortLabel),
    PREFS_ROW(u"Default Record MIDI Port Label", defaultRecordMIDIPortLabel, KVPT_TEXT, kPrefDefaultRecordMIDIPortLabel),
    PREFS_ROW(u"MIDI Thru Port", midiThruPort, KVPT_SIGNED, kPrefMidiThruPort),  // own id
    PREFS_ROW(nullptr, oneShotLengthLimit, KVPT_SIGNED, kPrefOneShotLengthLimit),
    PREFS_ROW(nullptr, loopLengthLimit, KVPT_SIGNED, kPrefLoopLengthLimit),
    PREFS_ROW(nullptr, chopperGrid, KVPT_SIGNED, kPrefChopperGrid),
    PREFS_ROW(u"MIDI Thru Port Name", midiThruPortName, KVPT_TEXT, kPrefMidiThruPortName),  // own id
    PREFS_ROW(u"Bound Note Offs to Loop", boundNoteOffsToLoop, KVPT_BOOL, kPrefBoundNoteOffsToLoop),  // own id
    PREFS_ROW(u"Paste Repeat Even Spacing", pasteRepeatEvenSpacing, KVPT_BOOL, kPrefPasteRepeatEvenSpacing),  // own id
    PREFS_ROW(u"Paste Repeat Default Format", pasteRepeatDefaultFormat, KVPT_SIGNED, kPrefPasteRepeatDefaultFormat),  // own id
    PREFS_ROW(nullptr, generalFlag387, KVPT_BOOL, kPrefGeneralFlag387),
    PREFS_ROW(nullptr, keepPitchForNewTracks, KVPT_BOOL, kPrefKeepPitchForNewTracks),
    PREFS_ROW(nullptr, autoMeterloomWizard, KVPT_BOOL, kPrefAutoMeterloomWizard),
    PREFS_ROW(u"Paste Repeat Object Count", pasteRepeatObjectCount, KVPT_UNSIGNED, kPrefPasteRepeatObjectCount),  // own id
    PREFS_ROW(u"Paste Repeat Default Spacing", pasteRepeatSpacing, KVPT_DOUBLE, kPrefPasteRepeatSpacing),
    PREFS_ROW(nullptr, autoEdgeFades, KVPT_BOOL, kPrefAutoEdgeFades),
    PREFS_ROW(nullptr, edgeFadeTime, KVPT_INT64, kPrefEdgeFadeTime),
    PREFS_ROW(nullptr, lastDialogFolder, KVPT_TEXT, kPrefLastDialogFolder),
    PREFS_ROW(nullptr, lastRenderExtension, KVPT_TEXT, kPrefLastRenderExtension),
    PREFS_ROW(u"Min project display length", minProjectDisplayLength, KVPT_SIGNED, kPrefMinProjectDisplayLength),
    PREFS_ROW(u"Extra display length", extraDisplayLength, KVPT_SIGNED, kPrefExtraDisplayLength),  // own id
    PREFS_ROW(nullptr, trackListWidth, KVPT_SIGNED, kPrefTrackListWidth),
    PREFS_ROW(nullptr, mixerBuffer, KVPT_INT64, kPrefMixerBuffer),
    PREFS_ROW(nullptr, layoutWord60, KVPT_SIGNED, kPrefLayoutWord60),
    PREFS_ROW(nullptr, layoutWord61, KVPT_SIGNED, kPrefLayoutWord61),
    PREFS_ROW(nullptr, layoutWord62, KVPT_SIGNED, kPrefLayoutWord62),
    PREFS_ROW(nullptr, layoutWord63, KVPT_SIGNED, kPrefLayoutWord63),
    PREFS_ROW(nullptr, layoutWord64, KVPT_SIGNED, kPrefLayoutWord64),
    PREFS_ROW(u"Play past end of project (1=AUTO)", playPastEndOfProject1AUTO, KVPT_SIGNED, kPrefPlayPastEndOfProject1AUTO),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"MixerMeterFloor", mixerMeterFloor, KVPT_SIGNED, kPrefMixerMeterFloor),
    PREFS_ROW(u"MixerMeterStyle", mixerMeterStyle, KVPT_SIGNED, kPrefMixerMeterStyle),
    PREFS_ROW(u"Default Track Height", defaultTrackHeight, KVPT_SIGNED, kPrefDefaultTrackHeight),
    PREFS_ROW(u"Min Track Height for Envelopes", minTrackHeightForEnvelopes, KVPT_SIGNED, kPrefMinTrackHeightForEnvelopes),
    PREFS_ROW(nullptr, splashTimeMs, KVPT_SIGNED, kPrefSplashTimeMs),
    PREFS_ROW(nullptr, hideSplash, KVPT_BOOL, kPrefHideSplash),
    PREFS_ROW(nullptr, tempFilesRoot, KVPT_TEXT, kPrefTempFilesRoot),
    PREFS_ROW(nullptr, snapTargets, KVPT_UNSIGNED, kPrefSnapTargets),
    PREFS_ROW(nullptr, snapGrid, KVPT_INT64, kPrefSnapGrid),
    PREFS_ROW(u"Snap Width (in pixels)", snapWidthInPixels, KVPT_UNSIGNED, kPrefSnapWidthInPixels),
    PREFS_ROW(nullptr, defaultMixerType, KVPT_UNSIGNED, kPrefDefaultMixerType),
    PREFS_ROW(nullptr, defaultExtraStereoBuses, KVPT_UNSIGNED, kPrefDefaultExtraStereoBuses),
    PREFS_ROW(nullptr, maxExtraBuses, KVPT_UNSIGNED, kPrefMaxExtraBuses),
    PREFS_ROW(u"Default horz zoom", defaultHorzZoom, KVPT_FLOAT, kPrefDefaultHorzZoom),  // own id
    PREFS_ROW(nullptr, frameFlags1, KVPT_HEX | KVPF_KEEP, kPrefFrameFlags1),
    PREFS_ROW(nullptr, frameFlags2, KVPT_HEX | KVPF_KEEP, kPrefFrameFlags2),
    PREFS_ROW(u"DragScroll Rate", dragScrollRate, KVPT_UNSIGNED, kPrefDragScrollRate),  // own id
    PREFS_ROW(nullptr, trackBuffer, KVPT_INT64, kPrefTrackBuffer),
    PREFS_ROW(nullptr, trackBufferInitial, KVPT_INT64, kPrefTrackBufferInitial),
    PREFS_ROW(u"Slave Loop to Selection", slaveLoopToSelection, KVPT_BOOL, kPrefSlaveLoopToSelection),
    PREFS_ROW(u"Show Markers", showMarkers, KVPT_BOOL, kPrefShowMarkers),
    PREFS_ROW(u"Show Regions", showRegions, KVPT_BOOL, kPrefShowRegions),
    PREFS_ROW(u"Show Track Envelopes", showTrackEnvelopes, KVPT_BOOL, kPrefShowTrackEnvelopes),
    PREFS_ROW(u"Show ASR's", showASRs, KVPT_BOOL, kPrefShowASRs),
    PREFS_SEP(),
    PREFS_ROW(u"Show XFade Mode", showXFadeMode, KVPT_UNSIGNED, kPrefShowXFadeMode),
    PREFS_ROW(u"Show Snap Marks", showSnapMarks, KVPT_BOOL, kPrefShowSnapMarks),
    PREFS_ROW(nullptr, summaryEngineer, KVPT_TEXT, kPrefSummaryEngineer),
    PREFS_ROW(nullptr, summaryTitle, KVPT_TEXT, kPrefSummaryTitle),
    PREFS_ROW(nullptr, summaryArtist, KVPT_TEXT, kPrefSummaryArtist),
    PREFS_ROW(nullptr, summaryCopyright, KVPT_TEXT, kPrefSummaryCopyright),
    PREFS_ROW(nullptr, summaryComments, KVPT_TEXT, kPrefSummaryComments),
    PREFS_ROW(nullptr, defaultProjectFolder, KVPT_TEXT, kPrefDefaultProjectFolder),
    PREFS_ROW(u"Transport Creation Flags", transportCreationFlags, KVPT_HEX, kPrefTransportCreationFlags),
    PREFS_ROW(u"Mixer Creation Flags", mixerCreationFlags, KVPT_HEX, kPrefMixerCreationFlags),
    PREFS_ROW(u"Mixer Audio Creation Flags", mixerAudioCreationFlags, KVPT_HEX, kPrefMixerAudioCreationFlags),
    PREFS_ROW(u"Mixer MIDI Creation Flags", mixerMidiCreationFlags, KVPT_HEX, kPrefMixerMidiCreationFlags),
    PREFS_ROW(u"Enable ReWire Devices", enableHostDevices, KVPT_BOOL, kPrefEnableHostDevices),
    PREFS_ROW(u"Mixer Circbuf Multiplier", mixerCircbufMultiplier, KVPT_UNSIGNED, kPrefMixerCircbufMultiplier),
    PREFS_ROW(nullptr, createBackups, KVPT_BOOL, kPrefCreateBackups),
    PREFS_ROW(nullptr, eventKeepRate, KVPT_BOOL, kPrefEventKeepRate),
    PREFS_ROW(u"Track Render Buffering/Latency", trackRenderBufferingLatency, KVPT_SIGNED, kPrefTrackRenderBufferingLatency),  // own id
    PREFS_ROW(nullptr, tempoRangeLow, KVPT_SIGNED, kPrefTempoRangeLow),
    PREFS_ROW(nullptr, tempoRangeHigh, KVPT_SIGNED, kPrefTempoRangeHigh),
    PREFS_ROW(u"Puller Buffer Before Start", pullerBufferBeforeStart, KVPT_SIGNED, kPrefPullerBufferBeforeStart),  // own id
    PREFS_ROW(nullptr, autosaveEnabled, KVPT_BOOL, kPrefAutosaveEnabled),
    PREFS_ROW(nullptr, burnRecorderText, KVPT_TEXT, kPrefBurnRecorderText),
    PREFS_ROW(nullptr, burnWriteSpeed, KVPT_SIGNED, kPrefBurnWriteSpeed),
    PREFS_ROW(nullptr, burnDriveVendor, KVPT_TEXT, kPrefBurnDriveVendor),
    PREFS_ROW(nullptr, burnDriveProduct, KVPT_TEXT, kPrefBurnDriveProduct),
    PREFS_ROW(nullptr, burnDriveRevision, KVPT_TEXT, kPrefBurnDriveRevision),
    PREFS_ROW(nullptr, burnDriveHost, KVPT_SIGNED, kPrefBurnDriveHost),
    PREFS_ROW(nullptr, burnDriveTarget, KVPT_SIGNED, kPrefBurnDriveTarget),
    PREFS_ROW(nullptr, burnDriveLun, KVPT_SIGNED, kPrefBurnDriveLun),
    PREFS_ROW(u"Track Buffer Initial Size", trackBufferInitialSize, KVPT_SIGNED, kPrefTrackBufferInitialSize),
    PREFS_ROW(u"Mixer Driver Model", mixerDriverModel, KVPT_SIGNED, kPrefMixerDriverModel),
    PREFS_SEP(),
    PREFS_ROW(u"Mixer Driver Model Name", mixerDriverModelName, KVPT_TEXT, kPrefMixerDriverModelName),
    PREFS_ROW(u"Allow use of Surround Mapper", allowUseOfSurroundMapper, KVPT_BOOL, kPrefAllowUseOfSurroundMapper),  // own id
    PREFS_ROW(u"Keep Audio Ports Open", keepAudioPortsOpen, KVPT_BOOL, kPrefKeepAudioPortsOpen),
    PREFS_ROW(u"Live Monitor Enabled", liveMonitorEnabled, KVPT_BOOL, kPrefLiveMonitorEnabled),  // own id
    PREFS_ROW(u"Route MIDI input automatically", routeMIDIInputAutomatically, KVPT_BOOL, kPrefRouteMIDIInputAutomatically),
    PREFS_ROW(u"Allow Multiple Auto Routes", allowMultipleAutoRoutes, KVPT_BOOL, kPrefAllowMultipleAutoRoutes),
    PREFS_ROW(u"Try 24 bit Packed first on Play", try24PackedPlay, KVPT_BOOL, kPrefTry24PackedPlay),
    PREFS_ROW(nullptr, engineFlag115, KVPT_BOOL, kPrefEngineFlag115),
    PREFS_ROW(u"Try 24 bit Packed first on Rec ", try24PackedRec, KVPT_BOOL, kPrefTry24PackedRec),
    PREFS_ROW(nullptr, monitorKeepsPlayRequest, KVPT_BOOL, kPrefMonitorKeepsPlayRequest),
    PREFS_ROW(u"Max number of FX per Graph", maxFxPerGraph, KVPT_UNSIGNED, kPrefMaxFxPerGraph),
    PREFS_ROW(u"Mixer Ignore Flushes", mixerIgnoreFlushes, KVPT_BOOL, kPrefMixerIgnoreFlushes),  // own id
    PREFS_ROW(nullptr, generalFlag183, KVPT_BOOL, kPrefGeneralFlag183),
    PREFS_ROW(u"Record Path", recordPath, KVPT_TEXT, kPrefRecordPath),
    PREFS_ROW(u"Bytes Before Writing RIFF64", bytesBeforeWritingRIFF64, KVPT_INT64, kPrefBytesBeforeWritingRIFF64),
    PREFS_ROW(u"Allow any FX as track insert", allowAnyFXAsTrackInsert, KVPT_BOOL, kPrefAllowAnyFXAsTrackInsert),
    PREFS_SEP(),
    PREFS_ROW(u"MIDI Driver Type", midiDriverType, KVPT_UNSIGNED, kPrefMidiDriverType),
    PREFS_ROW(u"MIDI Driver Type Name", midiDriverTypeName, KVPT_TEXT, kPrefMidiDriverTypeName),  // own id
    PREFS_ROW(nullptr, cdExtractLevel, KVPT_SIGNED, kPrefCdExtractLevel),
    PREFS_ROW(nullptr, cdExtractAutoName, KVPT_BOOL, kPrefCdExtractAutoName),
    PREFS_ROW(u"MIDI Default Softsynth Type", midiDefaultSoftsynthType, KVPT_SIGNED, kPrefMidiDefaultSoftsynthType),
    PREFS_ROW(u"MIDI Default Softsynth Name", midiDefaultSoftsynthName, KVPT_TEXT, kPrefMidiDefaultSoftsynthName),  // own id
    PREFS_ROW(nullptr, previewNotify, KVPT_BOOL, kPrefPreviewNotify),
    PREFS_ROW(u"Hog MIDI Output ports", hogMidiOutputs, KVPT_BOOL, kPrefHogMidiOutputs),
    PREFS_ROW(u"Hog MIDI Input ports", hogMidiInputs, KVPT_BOOL, kPrefHogMidiInputs),
    PREFS_ROW(u"Allow Bus to Bus Assignments", allowBusToBusAssignments, KVPT_BOOL, kPrefAllowBusToBusAssignments),
    PREFS_ROW(u"Max level of Bus indirection", maxLevelOfBusIndirection, KVPT_UNSIGNED, kPrefMaxLevelOfBusIndirection),
    PREFS_ROW(u"Meter Peak Sample size", meterPeakSampleSize, KVPT_UNSIGNED, kPrefMeterPeakSampleSize),
    PREFS_ROW(u"Default Track Pan Type", defaultTrackPanType, KVPT_SIGNED, kPrefDefaultTrackPanType),
    PREFS_ROW(u"Ram One Shot Threshold (nanos)", ramOneShotThreshold, KVPT_INT64, kPrefRamOneShotThreshold),
    PREFS_ROW(u"Transport Uses Passive Clock", transportUsesPassiveClock, KVPT_BOOL, kPrefTransportUsesPassiveClock),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Mixer Streaming", mixerStreaming, KVPT_BOOL, kPrefMixerStreaming),
    PREFS_ROW(u"MIDI Always Active", midiAlwaysActive, KVPT_BOOL, kPrefMidiAlwaysActive),
    PREFS_ROW(u"MTC Input Device Name", mtcInputDeviceName, KVPT_TEXT, kPrefMtcInputDeviceName),
    PREFS_ROW(u"MTC Input Device", mtcInputDevice, KVPT_SIGNED, kPrefMtcInputDevice),
    PREFS_ROW(u"MTC Input SMPTE Format", mtcInputSMPTEFormat, KVPT_UNSIGNED, kPrefMtcInputSMPTEFormat),
    PREFS_ROW(u"MTC Input Offset", mtcInputOffset, KVPT_INT64, kPrefMtcInputOffset),
    PREFS_ROW(u"MTC Input FrameOffSet", mtcInputFrameOffSet, KVPT_INT64, kPrefMtcInputFrameOffSet),
    PREFS_ROW(u"MTC Input FreeWheel", mtcInputFreeWheel, KVPT_BOOL, kPrefMtcInputFreeWheel),
    PREFS_ROW(u"MTC Input FreeWheel Time", mtcInputFreeWheelTime, KVPT_INT64, kPrefMtcInputFreeWheelTime),
    PREFS_ROW(u"MTC Input FreeWheel Slack", mtcInputFreeWheelSlack, KVPT_INT64, kPrefMtcInputFreeWheelSlack),
    PREFS_ROW(u"MTC Input Use as Mst Clk", mtcInputUseAsMstClk, KVPT_BOOL, kPrefMtcInputUseAsMstClk),
    PREFS_ROW(u"MTC Input Chase", mtcInputChase, KVPT_BOOL, kPrefMtcInputChase),
    PREFS_ROW(u"MTC Input Always Listen", mtcInputAlwaysListen, KVPT_BOOL, kPrefMtcInputAlwaysListen),
    PREFS_SEP(),
    PREFS_ROW(u"MTC Input Ignore FF Msgs", mtcInputIgnoreFFMsgs, KVPT_BOOL, kPrefMtcInputIgnoreFFMsgs),
    PREFS_ROW(u"MTC Input QuarterFrame adjust", mtcInputQuarterFrameAdjust, KVPT_SIGNED, kPrefMtcInputQuarterFrameAdjust),
    PREFS_ROW(u"MTC Input QuarterFrame to Lock", mtcInputQuarterFrameToLock, KVPT_SIGNED, kPrefMtcInputQuarterFrameToLock),
    PREFS_ROW(u"MTC Input Port ID", mtcInputPortID, KVPT_SIGNED, kPrefMtcInputPortID),  // own id
    PREFS_ROW(u"MTC Output Device Name", mtcOutputDeviceName, KVPT_TEXT, kPrefMtcOutputDeviceName),
    PREFS_ROW(u"MTC Output Device", mtcOutputDevice, KVPT_SIGNED, kPrefMtcOutputDevice),
    PREFS_ROW(u"MTC Output SMPTE Format", mtcOutputSMPTEFormat, KVPT_UNSIGNED, kPrefMtcOutputSMPTEFormat),
    PREFS_ROW(u"MTC Output Offset", mtcOutputOffset, KVPT_SIGNED, kPrefMtcOutputOffset),  // own id
    PREFS_ROW(u"MTC Output Use Internal Timer", mtcOutputUseInternalTimer, KVPT_BOOL, kPrefMtcOutputUseInternalTimer),
    PREFS_ROW(u"MTC Output Send FF Msgs", mtcOutputSendFFMsgs, KVPT_BOOL, kPrefMtcOutputSendFFMsgs),
    PREFS_ROW(u"MTC Output Gen on Rec", mtcOutputGenOnRec, KVPT_BOOL, kPrefMtcOutputGenOnRec),
    PREFS_ROW(u"MTC Output Always Open", mtcOutputAlwaysOpen, KVPT_BOOL, kPrefMtcOutputAlwaysOpen),
    PREFS_SEP(),
    PREFS_ROW(u"MTC Output TimerRes", mtcOutputTimerRes, KVPT_UNSIGNED, kPrefMtcOutputTimerRes),
    PREFS_ROW(u"MTC Output TimerPer", mtcOutputTimerPer, KVPT_UNSIGNED, kPrefMtcOutputTimerPer),
    PREFS_ROW(u"MCLK Output Device Name", mclkOutputDeviceName, KVPT_TEXT, kPrefMclkOutputDeviceName),
    PREFS_ROW(u"MCLK Output Device", mclkOutputDevice, KVPT_SIGNED, kPrefMclkOutputDevice),
    PREFS_ROW(u"MCLK Output Tempo", mclkOutputTempo, KVPT_UNSIGNED, kPrefMclkOutputTempo),
    PREFS_ROW(u"MCLK Output Start Msg", mclkOutputStartMsg, KVPT_UNSIGNED, kPrefMclkOutputStartMsg),
    PREFS_ROW(u"MCLK Output Start SPP", mclkOutputStartSPP, KVPT_SIGNED, kPrefMclkOutputStartSPP),
    PREFS_ROW(u"MCLK Output Send SPP", mclkOutputSendSPP, KVPT_BOOL, kPrefMclkOutputSendSPP),
    PREFS_ROW(u"MCLK Output Always Open", mclkOutputAlwaysOpen, KVPT_BOOL, kPrefMclkOutputAlwaysOpen),
    PREFS_ROW(u"MCLK Output Use Internal Timer", mclkOutputUseInternalTimer, KVPT_BOOL, kPrefMclkOutputUseInternalTimer),
    PREFS_ROW(u"MCLK Output TimerRes", mclkOutputTimerRes, KVPT_UNSIGNED, kPrefMclkOutputTimerRes),
    PREFS_ROW(u"MCLK Output TimerPer", mclkOutputTimerPer, KVPT_UNSIGNED, kPrefMclkOutputTimerPer),
    PREFS_ROW(u"MCLK Output Gen on Rec", mclkOutputGenOnRec, KVPT_BOOL, kPrefMclkOutputGenOnRec),  // own id
    PREFS_ROW(nullptr, lastOpenFolder, KVPT_TEXT, kPrefLastOpenFolder),
    PREFS_ROW(nullptr, lastOpenTypeIndex, KVPT_SIGNED, kPrefLastOpenTypeIndex),
    PREFS_SEP(),
    PREFS_ROW(u"Ctrl Surface Hardware", ctrlSurfaceHardware, KVPT_TEXT, kPrefCtrlSurfaceHardware),  // own id
    PREFS_ROW(u"Ctrl Surface Map", ctrlSurfaceMap, KVPT_TEXT, kPrefCtrlSurfaceMap),  // own id
    PREFS_ROW(u"Ctrl Surface Input Device Name", ctrlSurfaceInputDeviceName, KVPT_TEXT, kPrefCtrlSurfaceInputDeviceName),  // own id
    PREFS_ROW(u"Ctrl Surface Input Device", ctrlSurfaceInputDevice, KVPT_SIGNED, kPrefCtrlSurfaceInputDevice),
    PREFS_ROW(u"Ctrl Surface Output Device Name", ctrlSurfaceOutputDeviceName, KVPT_TEXT, kPrefCtrlSurfaceOutputDeviceName),  // own id
    PREFS_ROW(nullptr, multimediaKeys, KVPT_BOOL, kPrefMultimediaKeys),
    PREFS_ROW(nullptr, renderLargeWaveAsW64, KVPT_BOOL | KVPF_FILEIO, kPrefRenderLargeWaveAsW64),
    PREFS_ROW(nullptr, nameMarkersOnInsert, KVPT_BOOL, kPrefNameMarkersOnInsert),
    PREFS_ROW(nullptr, mixOption, KVPT_UNSIGNED, kPrefMixOption),
    PREFS_ROW(nullptr, renderAsClass, KVPT_SIGNED, kPrefRenderAsClass),
    PREFS_ROW(nullptr, renderAsTemplate, KVPT_TEXT, kPrefRenderAsTemplate),
    PREFS_ROW(nullptr, renderToNewClass, KVPT_SIGNED, kPrefRenderToNewClass),
    PREFS_ROW(nullptr, renderToNewTemplate, KVPT_TEXT, kPrefRenderToNewTemplate),
    PREFS_ROW(nullptr, autoRecordLatency, KVPT_BOOL, kPrefAutoRecordLatency),
    PREFS_ROW(nullptr, recordLatency, KVPT_INT64, kPrefRecordLatency),
    PREFS_ROW(nullptr, shellChangeRefresh, KVPT_BOOL, kPrefShellChangeRefresh),
    PREFS_ROW(nullptr, recordWord254, KVPT_SIGNED, kPrefRecordWord254),
    PREFS_ROW(nullptr, recordMonitor, KVPT_BOOL, kPrefRecordMonitor),
    PREFS_ROW(nullptr, recordFollowTempo, KVPT_BOOL, kPrefRecordFollowTempo),
    PREFS_ROW(nullptr, recordFlag257, KVPT_BOOL, kPrefRecordFlag257),
    PREFS_ROW(nullptr, renderLoopOnly, KVPT_BOOL, kPrefRenderLoopOnly),
    PREFS_ROW(nullptr, renderFlag259, KVPT_BOOL, kPrefRenderFlag259),
    PREFS_ROW(u"Ctrl Surface Output Device", ctrlSurfaceOutputDevice, KVPT_SIGNED, kPrefCtrlSurfaceOutputDevice),
    PREFS_ROW(nullptr, closeMediaInBackground, KVPT_BOOL, kPrefCloseMediaInBackground),
    PREFS_ROW(u"Reader Max Outstanding IO's", readerMaxOutstandingIOs, KVPT_UNSIGNED, kPrefReaderMaxOutstandingIOs),
    PREFS_ROW(u"Reader buffer size (bytes)", readerBufferSizeBytes, KVPT_UNSIGNED, kPrefReaderBufferSizeBytes),
    PREFS_ROW(u"Reader pool min  size (bytes)", readerPoolMin, KVPT_UNSIGNED, kPrefReaderPoolMin),
    PREFS_ROW(u"Reader pool grow size (bytes)", readerPoolGrowSizeBytes, KVPT_UNSIGNED, kPrefReaderPoolGrowSizeBytes),
    PREFS_ROW(u"Reader pool limit (bytes)", readerPoolLimitBytes, KVPT_UNSIGNED, kPrefReaderPoolLimitBytes),
    PREFS_ROW(u"Reader Disable OverlappedIO", readerDisableOverlappedIO, KVPT_BOOL, kPrefReaderDisableOverlappedIO),
    PREFS_ROW(nullptr, fxChainSelAssignable, KVPT_SIGNED, kPrefFxChainSelAssignable),
    PREFS_ROW(nullptr, fxChainSelBus, KVPT_SIGNED, kPrefFxChainSelBus),
    PREFS_ROW(nullptr, mixerCircbuf, KVPT_INT64, kPrefMixerCircbuf),
    PREFS_SEP(),
    PREFS_ROW(u"Obsolete", obsolete, KVPT_UNSIGNED, kPrefObsolete),  // own id
    PREFS_ROW(u"Obsolete", obsolete2, KVPT_BOOL, kPrefObsolete2),  // own id
    PREFS_ROW(u"Obsolete", obsolete3, KVPT_BOOL, kPrefObsolete3),  // own id
    PREFS_ROW(nullptr, fxParamUndos, KVPT_BOOL, kPrefFxParamUndos),
    PREFS_ROW(u"Amount to prebuffer on playback start", amountToPrebufferOnPlaybackStart, KVPT_SIGNED, kPrefAmountToPrebufferOnPlaybackStart),
    PREFS_ROW(u"Default time stretch mode", defaultStretchMode, KVPT_SIGNED, kPrefDefaultStretchMode),
    PREFS_ROW(nullptr, cdExtractVendor, KVPT_TEXT, kPrefCdExtractVendor),
    PREFS_ROW(nullptr, cdExtractProduct, KVPT_TEXT, kPrefCdExtractProduct),
    PREFS_ROW(nullptr, cdExtractRevision, KVPT_TEXT, kPrefCdExtractRevision),
    PREFS_ROW(nullptr, cdExtractHost, KVPT_SIGNED, kPrefCdExtractHost),
    PREFS_ROW(nullptr, cdExtractTarget, KVPT_SIGNED, kPrefCdExtractTarget),
    PREFS_ROW(nullptr, cdExtractLun, KVPT_SIGNED, kPrefCdExtractLun),
    PREFS_ROW(u"Accommodate asymmetric DX filters", accommodateAsymmetricDXFilters, KVPT_BOOL, kPrefAccommodateAsymmetricDXFilters),  // own id
    PREFS_ROW(nullptr, cdExtractOptions, KVPT_UNSIGNED, kPrefCdExtractOptions),
    PREFS_ROW(nullptr, reserved10491, KVPT_UNSIGNED, kPrefReserved10491),  // reserved
    PREFS_ROW(nullptr, reserved10492, KVPT_UNSIGNED, kPrefReserved10492),  // reserved
    PREFS_ROW(u"Maximum Track Buffer Size", maximumTrackBufferSize, KVPT_SIGNED, kPrefMaximumTrackBufferSize),
    PREFS_ROW(nullptr, burnAction, KVPT_SIGNED, kPrefBurnAction),
    PREFS_ROW(u"Initialize CLR Host", initializeCLRHost, KVPT_BOOL, kPrefInitializeCLRHost),  // own id
    PREFS_ROW(u"Save Markers", saveMarkers, KVPT_BOOL, kPrefSaveMarkers),
    PREFS_ROW(nullptr, lockEnvelopesToEvents, KVPT_BOOL, kPrefLockEnvelopesToEvents),
    PREFS_ROW(u"Save Project Data in Renders", saveProjectDataInRenders, KVPT_UNSIGNED, kPrefSaveProjectDataInRenders),
    PREFS_ROW(u"Show Launch Dialog for Edit Source Project", showLaunchDialogForEditSourceProject, KVPT_BOOL, kPrefShowLaunchDialogForEditSourceProject),
    PREFS_ROW(nullptr, mediaLibraryUsage, KVPT_BOOL, kPrefMediaLibraryUsage),
    PREFS_ROW(u"Explorer move/copy/delete handles related files", explorerHandlesRelatedFiles, KVPT_BOOL, kPrefExplorerHandlesRelatedFiles),
    PREFS_ROW(u"Enable Advanced Mouse Wheel Support", enableAdvancedMouseWheelSupport, KVPT_BOOL, kPrefEnableAdvancedMouseWheelSupport),  // own id
    PREFS_ROW(nullptr, reserved10003, KVPT_UNSIGNED, kPrefReserved10003),  // reserved
    PREFS_ROW(nullptr, reopenLastProject, KVPT_BOOL, kPrefReopenLastProject),
    PREFS_ROW(nullptr, runningMarker, KVPT_BOOL | KVPF_KEEP, kPrefRunningMarker),
    PREFS_SEP(),
    PREFS_ROW(u"Ignore third party DV codecs", ignoreThirdPartyDVCodecs, KVPT_BOOL | KVPF_FILEIO, kPrefIgnoreThirdPartyDVCodecs),
    PREFS_ROW(u"Strictly conform to the AVI2 format",
              strictlyConformToAVI2Format, KVPT_BOOL | KVPF_FILEIO, kPrefStrictlyConformToAVI2Format),
    PREFS_ROW(nullptr, reserved10495, KVPT_UNSIGNED, kPrefReserved10495),  // reserved
    PREFS_ROW(u"Disable multi-processor AVI rendering",
              disableMultiProcessorAVIRendering, KVPT_BOOL | KVPF_FILEIO, kPrefDisableMultiProcessorAVIRendering),
    PREFS_ROW(u"Load FF plugins from all hives", loadFFPluginsFromAllHives, KVPT_BOOL | KVPF_FILEIO, kPrefLoadFFPluginsFromAllHives),
    PREFS_ROW(u"Write encode statistics to text file", writeEncodeStatisticsToTextFile, KVPT_BOOL | KVPF_FILEIO, kPrefWriteEncodeStatisticsToTextFile),
    PREFS_ROW(u"Save WMF9 render profile to PRX file", saveWMF9RenderProfileToPRXFile, KVPT_BOOL | KVPF_FILEIO, kPrefSaveWMF9RenderProfileToPRXFile),
    PREFS_ROW(u"Use Microsoft DV codec", useMicrosoftDVCodec, KVPT_BOOL | KVPF_FILEIO, kPrefUseMicrosoftDVCodec),
    PREFS_ROW(u"Refresh fileio plugin cache on app restart",
              refreshFileioPluginCacheOnAppRestart, KVPT_BOOL | KVPF_FILEIO, kPrefRefreshFileioPluginCacheOnAppRestart),
    PREFS_ROW(nullptr, reserved10501, KVPT_UNSIGNED, kPrefReserved10501),  // reserved
    PREFS_ROW(nullptr, reserved10502, KVPT_UNSIGNED, kPrefReserved10502),  // reserved
    PREFS_ROW(u"Use WMF9 reader in preference to WMF8",
              useWMF9ReaderInPreferenceToWMF8, KVPT_BOOL | KVPF_FILEIO, kPrefUseWMF9ReaderInPreferenceToWMF8),
    PREFS_ROW(u"Ignore fact chunk when opening compressed WAV files",
              ignoreFactChunkInCompressedWav, KVPT_BOOL | KVPF_FILEIO, kPrefIgnoreFactChunkInCompressedWav),
    PREFS_ROW(nullptr, reserved10508, KVPT_UNSIGNED, kPrefReserved10508),  // reserved
    PREFS_ROW(u"MP3 markers/regions saved to external .KVL file",
              mp3MarkersInExternalKvl, KVPT_BOOL | KVPF_FILEIO, kPrefMp3MarkersInExternalKvl),
    PREFS_ROW(u"Refresh network drive if auto-refresh on", refreshNetworkDriveIfAutoRefreshOn, KVPT_BOOL, kPrefRefreshNetworkDriveIfAutoRefreshOn),
    PREFS_SEP(),
    PREFS_ROW(u"Default Track Volume", defaultTrackVolume, KVPT_FLOAT, kPrefDefaultTrackVolume),
    PREFS_ROW(u"Preview Volume", previewVolume, KVPT_FLOAT, kPrefPreviewVolume),
    PREFS_ROW(u"Show Pitch on Events and Track Headers", showPitchOnEventsAndTrackHeaders, KVPT_BOOL, kPrefShowPitchOnEventsAndTrackHeaders),
    PREFS_ROW(nullptr, generalFlag268, KVPT_BOOL, kPrefGeneralFlag268),
    PREFS_ROW(u"Auto Hide Event Properties", autoHideEventProperties, KVPT_BOOL, kPrefAutoHideEventProperties),
    PREFS_ROW(u"Allow Event Reverse", allowEventReverse, KVPT_BOOL, kPrefAllowEventReverse),
    PREFS_ROW(u"fRealTimeRuler", fRealTimeRuler, KVPT_BOOL, kPrefFRealTimeRuler),  // own id
    PREFS_ROW(u"uIdAppgrade", uIdAppgrade, KVPT_SIGNED, kPrefUIdAppgrade),  // own id
    PREFS_ROW(u"Video Preview Show Toolbar", videoPreviewShowToolbar, KVPT_BOOL, kPrefVideoPreviewShowToolbar),
    PREFS_ROW(u"Video Preview Show Statusbar", videoPreviewShowStatusbar, KVPT_BOOL, kPrefVideoPreviewShowStatusbar),
    PREFS_ROW(u"Video Preview Stretch Mode", videoPreviewStretchMode, KVPT_SIGNED, kPrefVideoPreviewStretchMode),
    PREFS_ROW(u"Video Preview Background", videoPreviewBackground, KVPT_UNSIGNED, kPrefVideoPreviewBackground),
    PREFS_ROW(u"Video Preview Square Pixels", videoPreviewSquarePixels, KVPT_BOOL, kPrefVideoPreviewSquarePixels),
    PREFS_SEP(),
    PREFS_ROW(u"Enable External Monitor", enableExternalMonitor, KVPT_BOOL, kPrefEnableExternalMonitor),
    PREFS_ROW(u"External Monitor Device GUID", externalMonitorDeviceGUID, KVPT_TEXT, kPrefExternalMonitorDeviceGUID),
    PREFS_ROW(u"Fast DV Decode", fastDVDecode, KVPT_BOOL, kPrefFastDVDecode),  // own id
    PREFS_ROW(u"Video SeekScrub Update Interval", videoSeekScrubUpdateInterval, KVPT_UNSIGNED, kPrefVideoSeekScrubUpdateInterval),
    PREFS_ROW(u"Video Ruler Height", videoRulerHeight, KVPT_SIGNED, kPrefVideoRulerHeight),
    PREFS_ROW(u"Video Ruler Visible", videoRulerVisible, KVPT_BOOL, kPrefVideoRulerVisible),
    PREFS_ROW(nullptr, newsbell, KVPT_BOOL, kPrefNewsbell),
    PREFS_ROW(u"Draw Video Frame Nums", drawVideoFrameNums, KVPT_BOOL, kPrefDrawVideoFrameNums),
    PREFS_ROW(u"Video Frame Num Format", videoFrameNumFormat, KVPT_SIGNED, kPrefVideoFrameNumFormat),
    PREFS_ROW(nullptr, projectWord351, KVPT_UNSIGNED, kPrefProjectWord351),
    PREFS_ROW(u"Draw Track Numbers on Track Headers", drawTrackNumbersOnTrackHeaders, KVPT_BOOL, kPrefDrawTrackNumbersOnTrackHeaders),
    PREFS_ROW(u"Preview Chopper Insertions", previewChopperInsertions, KVPT_BOOL, kPrefPreviewChopperInsertions),  // own id
    PREFS_ROW(u"Editor 1 Name", editor1Name, KVPT_TEXT, kPrefEditor1Name),  // own id
    PREFS_ROW(u"Editor 2 Name", editor2Name, KVPT_TEXT, kPrefEditor2Name),  // own id
    PREFS_ROW(u"Editor 3 Name", editor3Name, KVPT_TEXT, kPrefEditor3Name),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Editor 4 Name", editor4Name, KVPT_TEXT, kPrefEditor4Name),  // own id
    PREFS_ROW(u"Editor 3 Exe", editor3Exe, KVPT_TEXT, kPrefEditor3Exe),
    PREFS_ROW(u"Editor 4 Exe", editor4Exe, KVPT_TEXT, kPrefEditor4Exe),
    PREFS_ROW(u"Editor 1 Type", editor1Type, KVPT_SIGNED, kPrefEditor1Type),  // own id
    PREFS_ROW(u"Editor 2 Type", editor2Type, KVPT_SIGNED, kPrefEditor2Type),  // own id
    PREFS_ROW(u"Editor 3 Type", editor3Type, KVPT_SIGNED, kPrefEditor3Type),  // own id
    PREFS_ROW(nullptr, waveformShadow, KVPT_BOOL, kPrefWaveformShadow),
    PREFS_ROW(u"Editor 4 Type", editor4Type, KVPT_SIGNED, kPrefEditor4Type),  // own id
    PREFS_ROW(nullptr, autoNameMidiTracks, KVPT_BOOL, kPrefAutoNameMidiTracks),
    PREFS_ROW(u"Autodetect KV Editors", autodetectKVEditors, KVPT_BOOL, kPrefAutodetectKVEditors),
    PREFS_ROW(nullptr, chopperLoopPlay, KVPT_BOOL, kPrefChopperLoopPlay),
    PREFS_ROW(nullptr, generalFlag389, KVPT_BOOL, kPrefGeneralFlag389),
    PREFS_ROW(nullptr, trackListCollapsed, KVPT_BOOL, kPrefTrackListCollapsed),
    PREFS_ROW(u"Only play loop region when looping is enabled", loopRegionOnly, KVPT_BOOL, kPrefLoopRegionOnly),
    PREFS_ROW(u"Left edge edits reveal underlying data", leftEdgeEditsRevealUnderlyingData, KVPT_BOOL, kPrefLeftEdgeEditsRevealUnderlyingData),
    PREFS_ROW(u"Allow Vertical Big Time", allowVerticalBigTime, KVPT_BOOL, kPrefAllowVerticalBigTime),  // own id
    PREFS_ROW(nullptr, slowerEditUpdates, KVPT_BOOL, kPrefSlowerEditUpdates),
    PREFS_ROW(nullptr, generalFlag395, KVPT_BOOL, kPrefGeneralFlag395),
    PREFS_ROW(u"Show Status Bar Circbuf", showStatusBarCircbuf, KVPT_BOOL, kPrefShowStatusBarCircbuf),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Tempo Lines On Hover", tempoLinesOnHover, KVPT_BOOL, kPrefTempoLinesOnHover),  // own id
    PREFS_ROW(u"Default Project Key", defaultProjectKey, KVPT_SIGNED, kPrefDefaultProjectKey),  // own id
    PREFS_ROW(nullptr, cdLayerSwitch1, KVPT_BOOL, kPrefCdLayerSwitch1),
    PREFS_ROW(nullptr, cdUseAspi, KVPT_BOOL, kPrefCdUseAspi),
    PREFS_ROW(nullptr, cdUseSpti, KVPT_BOOL, kPrefCdUseSpti),
    PREFS_ROW(u"Raster Operation for ASR halftoning", rasterOperationForASRHalftoning, KVPT_UNSIGNED, kPrefRasterOperationForASRHalftoning),  // own id
    PREFS_ROW(u"Disable Quickfades on events created in Chopper", noQuickfadesOnChopperEvents, KVPT_BOOL, kPrefNoQuickfadesOnChopperEvents),
    PREFS_ROW(nullptr, zipLevel, KVPT_SIGNED, kPrefZipLevel),
    PREFS_ROW(u"Show Time & PExplore Windows (Must Restart)",
              showTimePExploreWindowsMustRestart, KVPT_BOOL, kPrefShowTimePExploreWindowsMustRestart),  // own id
    PREFS_ROW(u"Paint Whole Oneshot", paintWholeOneshot, KVPT_BOOL, kPrefPaintWholeOneshot),
    PREFS_ROW(u"RAM Only Peaks Threshold (Seconds)", ramOnlyPeaksThresholdSeconds, KVPT_SIGNED, kPrefRamOnlyPeaksThresholdSeconds),
    PREFS_ROW(u"Create Audio Proxy Files", createAudioProxyFiles, KVPT_BOOL, kPrefCreateAudioProxyFiles),
    PREFS_ROW(nullptr, folder392, KVPT_TEXT, kPrefFolder392),
    PREFS_ROW(u"Inhibit Loopbar Drag Seeks", inhibitLoopbarDragSeeks, KVPT_BOOL, kPrefInhibitLoopbarDragSeeks),  // own id
    PREFS_ROW(u"Close Render Dialog on Complete", closeRenderDialogOnComplete, KVPT_BOOL, kPrefCloseRenderDialogOnComplete),
    PREFS_ROW(u"Reset FPU Paranoia", resetFPUParanoia, KVPT_BOOL, kPrefResetFPUParanoia),
    PREFS_ROW(u"Cache TrkView On Focus Loss", cacheTrkViewOnFocusLoss, KVPT_BOOL, kPrefCacheTrkViewOnFocusLoss),  // own id
    PREFS_ROW(u"Enable Performance Hacks", enablePerformanceHacks, KVPT_BOOL, kPrefEnablePerformanceHacks),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Played Zephyl Tutorial", playedZephylTutorial, KVPT_BOOL, kPrefPlayedZephylTutorial),  // own id
    PREFS_ROW(nullptr, usePreviewVolume, KVPT_BOOL, kPrefUsePreviewVolume),
    PREFS_ROW(nullptr, trackMix[0], KVPT_FLOAT, kPrefTrackMix1),
    PREFS_ROW(nullptr, trackMix[1], KVPT_FLOAT, kPrefTrackMix2),
    PREFS_ROW(nullptr, trackMix[2], KVPT_FLOAT, kPrefTrackMix3),
    PREFS_ROW(u"Filter Envelopes", filterEnvelopes, KVPT_BOOL, kPrefFilterEnvelopes),  // own id
    PREFS_ROW(nullptr, trackSpeakerWord, KVPT_HEX, kPrefTrackSpeakerWord),
    PREFS_ROW(nullptr, newBusPan1, KVPT_FLOAT, kPrefNewBusPan1),
    PREFS_ROW(nullptr, newBusPan2, KVPT_SIGNED, kPrefNewBusPan2),
    PREFS_ROW(nullptr, newBusPan3, KVPT_SIGNED, kPrefNewBusPan3),
    PREFS_ROW(u"Render Timeout (milliseconds)", renderTimeoutMilliseconds, KVPT_UNSIGNED, kPrefRenderTimeoutMilliseconds),  // own id
    PREFS_ROW(nullptr, newBusPan4, KVPT_SIGNED, kPrefNewBusPan4),
    PREFS_ROW(u"Throttle TrackRender Flushes", throttleTrackRenderFlushes, KVPT_BOOL, kPrefThrottleTrackRenderFlushes),  // own id
    PREFS_ROW(u"Zephyl Tutorial", zephylTutorial, KVPT_TEXT, kPrefZephylTutorial),  // own id
    PREFS_ROW(u"msAutoSaveInterval", msAutoSaveInterval, KVPT_UNSIGNED, kPrefMsAutoSaveInterval),  // own id
    PREFS_ROW(u"Bus Track Ruler Height", busTrackRulerHeight, KVPT_SIGNED, kPrefBusTrackRulerHeight),
    PREFS_ROW(u"Bus Track Ruler Visible", busTrackRulerVisible, KVPT_BOOL, kPrefBusTrackRulerVisible),
    PREFS_ROW(nullptr, defaultChannels, KVPT_UNSIGNED, kPrefDefaultChannels),
    PREFS_ROW(nullptr, mixFormatTag, KVPT_UNSIGNED, kPrefMixFormatTag),
    PREFS_ROW(nullptr, mixSampleBits, KVPT_UNSIGNED, kPrefMixSampleBits),
    PREFS_ROW(u"Keyframe Hold color", keyframeHoldColor, KVPT_HEX, kPrefKeyframeHoldColor),
    PREFS_ROW(u"Keyframe Linear color", keyframeLinearColor, KVPT_HEX, kPrefKeyframeLinearColor),
    PREFS_ROW(u"Keyframe Fast color", keyframeFastColor, KVPT_HEX, kPrefKeyframeFastColor),
    PREFS_ROW(u"Keyframe Slow color", keyframeSlowColor, KVPT_HEX, kPrefKeyframeSlowColor),
    PREFS_SEP(),
    PREFS_ROW(u"Keyframe Smooth color", keyframeSmoothColor, KVPT_HEX, kPrefKeyframeSmoothColor),
    PREFS_ROW(u"Draw Keyframe Gradients", drawKeyframeGradients, KVPT_BOOL, kPrefDrawKeyframeGradients),  // own id
    PREFS_ROW(u"Show Surround Automation Envelopes", showSurroundAutomationEnvelopes, KVPT_BOOL, kPrefShowSurroundAutomationEnvelopes),
    PREFS_ROW(u"VIZ View 1", vizView1, KVPT_TEXT, kPrefVizView1),  // own id
    PREFS_ROW(u"VIZ View 2", vizView2, KVPT_TEXT, kPrefVizView2),  // own id
    PREFS_ROW(u"VIZ View 3", vizView3, KVPT_TEXT, kPrefVizView3),  // own id
    PREFS_ROW(nullptr, projectWord1, KVPT_UNSIGNED, kPrefProjectWord1),
    PREFS_ROW(nullptr, projectWord2, KVPT_UNSIGNED, kPrefProjectWord2),
    PREFS_ROW(nullptr, previewLoopRepeats, KVPT_SIGNED, kPrefPreviewLoopRepeats),
    PREFS_ROW(nullptr, previewMeterloomMeasures, KVPT_SIGNED, kPrefPreviewMeterloomMeasures),
    PREFS_ROW(nullptr, previewOneShotSeconds, KVPT_SIGNED, kPrefPreviewOneShotSeconds),
    PREFS_ROW(u"VIZ View 4", vizView4, KVPT_TEXT, kPrefVizView4),  // own id
    PREFS_ROW(u"VIZ FX 1", vizFX1, KVPT_TEXT, kPrefVizFX1),  // own id
    PREFS_ROW(u"VIZ FX 2", vizFX2, KVPT_TEXT, kPrefVizFX2),  // own id
    PREFS_ROW(nullptr, burnOptions, KVPT_UNSIGNED, kPrefBurnOptions),
    PREFS_ROW(nullptr, cdExtractAction, KVPT_SIGNED, kPrefCdExtractAction),
    PREFS_ROW(nullptr, projectWord3, KVPT_UNSIGNED, kPrefProjectWord3),
    PREFS_ROW(u"VIZ FX 3", vizFX3, KVPT_TEXT, kPrefVizFX3),  // own id
    PREFS_ROW(nullptr, reserved10479, KVPT_TEXT, kPrefReserved10479),  // reserved
    PREFS_ROW(nullptr, reserved10480, KVPT_TEXT, kPrefReserved10480),  // reserved
    PREFS_ROW(u"Don't show warning on disable of parameter in FX Automation Chooser.",
              noWarnOnFxParamDisable, KVPT_BOOL, kPrefNoWarnOnFxParamDisable),
    PREFS_ROW(u"Don't show warning on removal of automatable plugin in Plug-In Chooser.",
              noWarnOnAutomatablePlugInRemoval, KVPT_BOOL, kPrefNoWarnOnAutomatablePlugInRemoval),
    PREFS_ROW(u"playback disk read behind (mS)", readBehindMs, KVPT_SIGNED, kPrefReadBehindMs),
    PREFS_SEP(),
    PREFS_ROW(u"playback disk read ahead (mS)", readAheadMs, KVPT_SIGNED, kPrefReadAheadMs),
    PREFS_ROW(u"Do not letter box when rendering video", doNotLetterBoxWhenRenderingVideo, KVPT_BOOL, kPrefDoNotLetterBoxWhenRenderingVideo),
    PREFS_ROW(u"Use fast video scaling", useFastVideoScaling, KVPT_BOOL, kPrefUseFastVideoScaling),
    PREFS_ROW(nullptr, envelopeColours, KVPT_RAW | KVPF_KEEP, kPrefEnvelopeColours),
    PREFS_ROW(u"Dim Mixer Output", dimMixerOutput, KVPT_BOOL, kPrefDimMixerOutput),
    PREFS_ROW(u"Dim Attenuation", dimAttenuation, KVPT_FLOAT, kPrefDimAttenuation),
    PREFS_ROW(nullptr, dialogCoversFrame, KVPT_BOOL, kPrefDialogCoversFrame),
    PREFS_ROW(u"Use new menus", useNewMenus, KVPT_BOOL, kPrefUseNewMenus),  // own id
    PREFS_ROW(u"Default Audio Volume Envelope Type", envVolumeCurve, KVPT_SIGNED, kPrefEnvVolumeCurve),
    PREFS_ROW(u"Default Audio Pan Envelope Type", envPanCurve, KVPT_SIGNED, kPrefEnvPanCurve),
    PREFS_ROW(u"Default FX Automation Envelope Type", envFxCurve, KVPT_SIGNED, kPrefEnvFxCurve),
    PREFS_ROW(u"Timestretch Quality", timestretchQuality, KVPT_FLOAT, kPrefTimestretchQuality),
    PREFS_ROW(u"Always wait for Disk Reads", alwaysWaitForDiskReads, KVPT_SIGNED, kPrefAlwaysWaitForDiskReads),
    PREFS_ROW(u"5.1->Stereo Downmix front ratio", n51StereoDownmixFrontRatio, KVPT_FLOAT, kPrefN51StereoDownmixFrontRatio),
    PREFS_SEP(),
    PREFS_ROW(u"5.1->Stereo Downmix rear ratio", n51StereoDownmixRearRatio, KVPT_FLOAT, kPrefN51StereoDownmixRearRatio),
    PREFS_ROW(u"5.1->Stereo Downmix center ratio", n51StereoDownmixCenterRatio, KVPT_FLOAT, kPrefN51StereoDownmixCenterRatio),
    PREFS_ROW(u"Expose SQA Tools", exposeSQATools, KVPT_BOOL, kPrefExposeSQATools),  // own id
    PREFS_ROW(u"Save even NOPERSIST key bindings", saveEvenNOPERSISTKeyBindings, KVPT_BOOL, kPrefSaveEvenNOPERSISTKeyBindings),  // own id
    PREFS_ROW(u"tvDeferKey delay (millisec)", tvDeferKeyDelayMillisec, KVPT_UNSIGNED, kPrefTvDeferKeyDelayMillisec),  // own id
    PREFS_ROW(nullptr, reserved10530, KVPT_UNSIGNED, kPrefReserved10530),  // reserved
    PREFS_ROW(u"Groove Path", groovePath, KVPT_TEXT, kPrefGroovePath),
    PREFS_ROW(nullptr, confirmGrooveDelete, KVPT_BOOL, kPrefConfirmGrooveDelete),
    PREFS_ROW(nullptr, skinTintB, KVPT_FLOAT, kPrefSkinTintB),
    PREFS_ROW(nullptr, skinTintA, KVPT_FLOAT, kPrefSkinTintA),
    PREFS_ROW(nullptr, trackColours, KVPT_RAW | KVPF_KEEP, kPrefTrackColours),
    PREFS_ROW(u"Frame Dock at the Top", frameDockAtTheTop, KVPT_BOOL, kPrefFrameDockAtTheTop),  // own id
    PREFS_ROW(u"Don't show create project folders warning",
              dontShowCreateProjectFoldersWarning, KVPT_BOOL, kPrefDontShowCreateProjectFoldersWarning),  // own id
    PREFS_ROW(u"Static gain amount for MIDI Metronome", staticGainAmountForMIDIMetronome, KVPT_FLOAT, kPrefStaticGainAmountForMIDIMetronome),
    PREFS_ROW(nullptr, keepBypassedFxRunning, KVPT_BOOL, kPrefKeepBypassedFxRunning),
    PREFS_ROW(u"Draw Envelope Highlights", drawEnvelopeHighlights, KVPT_BOOL, kPrefDrawEnvelopeHighlights),  // own id
    PREFS_ROW(u"Envelope Line Width", envelopeLineWidth, KVPT_FLOAT, kPrefEnvelopeLineWidth),  // own id
    PREFS_ROW(u"Selected Envelope Line Width", selectedEnvelopeLineWidth, KVPT_FLOAT, kPrefSelectedEnvelopeLineWidth),  // own id
    PREFS_ROW(nullptr, themeSupport, KVPT_BOOL, kPrefThemeSupport),
    PREFS_ROW(u"Show Tutor HTML Filenames", showTutorHTMLFilenames, KVPT_BOOL, kPrefShowTutorHTMLFilenames),  // own id
    PREFS_SEP(),
    PREFS_ROW(u"Min Usable X Frame Size", minUsableXFrameSize, KVPT_SIGNED, kPrefMinUsableXFrameSize),
    PREFS_ROW(u"Min Usable Y Frame Size", minUsableYFrameSize, KVPT_SIGNED, kPrefMinUsableYFrameSize),  // own id
    PREFS_ROW(u"Show Getting Started Tutor", showGettingStartedTutor, KVPT_BOOL, kPrefShowGettingStartedTutor),  // own id
    PREFS_ROW(u"Use single path for project media save defaults", useSingleMediaPath, KVPT_BOOL, kPrefUseSingleMediaPath),
    PREFS_ROW(u"Daox UI bits", daoxUIBits, KVPT_UNSIGNED, kPrefDaoxUIBits),  // own id
    PREFS_ROW(u"Daox Action", daoxAction, KVPT_SIGNED, kPrefDaoxAction),  // own id
    PREFS_ROW(u"Show groove strips", showGrooveStrips, KVPT_BOOL, kPrefShowGrooveStrips),
    PREFS_ROW(u"Beat Marker color", beatMarkerColor, KVPT_HEX, kPrefBeatMarkerColor),  // own id
    PREFS_ROW(u"Stretch Marker color", stretchMarkerColor, KVPT_HEX, kPrefStretchMarkerColor),  // own id
    PREFS_ROW(u"Groove Destination Marker color", grooveDestinationMarkerColor, KVPT_HEX, kPrefGrooveDestinationMarkerColor),  // own id
    PREFS_ROW(u"Playback Mode in Track Properties", playbackModeInTrackProperties, KVPT_SIGNED, kPrefPlaybackModeInTrackProperties),  // own id
    PREFS_ROW(nullptr, cratelog, KVPT_BOOL, kPrefCratelog),
    PREFS_ROW(u"Ctrl+drag with Groove Tool & Groove Erase Tool uses 'fill' logic", grooveFillLogic, KVPT_BOOL, kPrefGrooveFillLogic),
    PREFS_ROW(nullptr, postGrooveSnapping, KVPT_BOOL, kPrefPostGrooveSnapping),
};

// Counts the separators and the reserved rows too, so it is larger than the number of settings a
// user could change. It follows the table by itself when rows are added.
constexpr size_t kPrefsRowCount = sizeof(kPrefsRows) / sizeof(kPrefsRows[0]);
// The index stores places as int16_t, whose largest value is 32767, or 0x7FFF. A bigger table
// would make the cast in PrefsTable_Index wrap to negative places, and Prefs_FindRow would then
// report existing rows as absent.
static_assert(kPrefsRowCount < 0x7FFF, "a row's place fits the index");

// Each id's place in the table, made when the program is built: settings are
// looked up by id for every track an open makes, and the table never changes.
struct PrefsRowIndex {
  // One place for each id from the first to the last, both included, hence the + 1: ids 5 to 8
  // would need 8 - 5 + 1 = 4 places. An id is found at its distance from KVPREFS_FIRSTID. The
  // array covers gaps in the numbering too, so its size depends on the range of the ids and not on
  // the number of rows.
  int16_t at[KVPREFS_LASTID - KVPREFS_FIRSTID + 1];
};

// Makes the index in two passes: first each place is marked as absent, then the rows write their
// own numbers over the marks. Running at build time, it costs nothing at start-up, and there is no
// moment at which Prefs_FindRow could see it half filled.
constexpr PrefsRowIndex PrefsTable_Index() {
  PrefsRowIndex index{};
  // Needed although the braces above already cleared the array, because 0 is the place of a real
  // row. Without this pass an id with no row would be answered with the first row of the table.
  // The reference in the loop is what makes the assignment reach the array and not a copy.
  for (int16_t& place : index.at) place = -1;
  // Backwards, so that the first row of an id is the one kept.
  for (size_t i = kPrefsRowCount; i-- > 0;) {
    // The loop has already lowered i when the body runs, so i goes from the last row down to 0 and
    // stays a valid place. Counting down with a test i >= 0 would not end, as size_t has no
    // negative values.
    const LONG id = kPrefsRows[i].id;
    // The range test keeps the write inside the array. A row whose id lies outside is skipped
    // without a message: it still appears in Prefs_Rows but cannot be found by id, so a new id
    // above the last one needs KVPREFS_LASTID raised. If rows 5 and 40 had the same id, 40 would
    // be written first and then replaced by 5.
    if (id >= KVPREFS_FIRSTID && id <= KVPREFS_LASTID) index.at[id - KVPREFS_FIRSTID] = static_cast<int16_t>(i);
  }
  return index;
}

// Being constexpr, this forces the function to run in the compiler, where a write outside the
// array would be an error. The data is constant afterwards, so several threads can look up rows at
// once without a lock.
constexpr PrefsRowIndex kPrefsRowIndex = PrefsTable_Index();

}  // namespace

// constinit guarantees that the values are in place before any constructor or initialiser runs at
// start-up, so global objects elsewhere can read them in any order. A const object at namespace
// scope is private to its source file unless an earlier declaration says extern, so other files
// depend on such a declaration.
constinit const tKVPREFS g_kvPrefsDefaults = PrefsTable_Factory();
// The writable copy, a separate object with the same starting values, so changing it leaves the
// defaults intact. One setting can be put back by copying the bytes that its row's offset and size
// describe from g_kvPrefsDefaults. There is no lock around it here, so threads that write while
// others read have to arrange that themselves.
tKVPREFS g_kvPrefs = PrefsTable_Factory();

// Gives the whole table for code that has to go through the settings in order, separators and
// reserved rows included. The rows are constant and live as long as the program, so the caller can
// keep the pointer and must not free it.
const _kvviewfield* Prefs_Rows(int* count) {
  // The count may be left out by passing null. The table has no end mark, though, so a caller that
  // walks it does need the number. The cast to int loses nothing, as the count was checked above
  // to be under 0x7FFF.
  if (count) *count = static_cast<int>(kPrefsRowCount);
  return kPrefsRows;
}

// Finds a row by id in one step, whatever the size of the table, by using the id as a position in
// kPrefsRowIndex. The answer is null both for an id outside the range and for one inside it that
// no row uses, so callers have to test it before use.
const _kvviewfield* Prefs_FindRow(LONG id) {
  // This has to come before the subtraction below: an id one under the first would give the
  // position -1, and one over the last would read just behind the array. Both ends of the range
  // are valid ids.
  if (id < KVPREFS_FIRSTID || id > KVPREFS_LASTID) return nullptr;
  // The same distance from the first id that PrefsTable_Index used when it wrote the place, so the
  // two expressions have to be changed together. The first id reads at[0].
  const int16_t place = kPrefsRowIndex.at[id - KVPREFS_FIRSTID];
  // A negative place is the mark for an id without a row. Otherwise the pointer leads into the
  // same array that Prefs_Rows returns, so subtracting that start from it gives the row's place in
  // the table. Where an id occurs more than once, this is the first row that has it.
  return place < 0 ? nullptr : &kPrefsRows[place];
}
