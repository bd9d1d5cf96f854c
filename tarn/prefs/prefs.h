// The program's settings: one record read directly by the code that uses
// them, a defaults record of the same type, and the table of rows that says
// which fields live in the registry, under which id and with which type.
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "prefs/prefids.h"
#include "tarnk/core/settings/metric.h"

// Counts the terminator: a path field is 520 bytes, and loading cuts longer stored text to 259
// units.
#define KVPREFS_PATHCHARS 260
// Raising this makes Prefs_Load see a mismatch and reset all rows without KVPF_KEEP, so users lose
// those settings. Adding a row does not need it, because a value missing from the registry simply
// keeps its default.
#define KVPREFS_VERSION 123

// Low byte of a row's type and flags.
enum KvPrefType : DWORD {
  // Load and save treat all types other than KVPT_TEXT alike; for those the row's size alone picks
  // the registry kind.
  KVPT_RAW = 0,
  // Stored as REG_SZ whatever the size, and compared with the default only up to the first
  // terminator.
  KVPT_TEXT = 1,
  KVPT_SIGNED = 2,  // 32 or 64 bits
  KVPT_UNSIGNED = 3,
  KVPT_HEX = 4,
  KVPT_BOOL = 5,
  // Four bytes, stored as a DWORD that holds the bit pattern and not a rounded number.
  KVPT_FLOAT = 6,
  // Eight bytes, so the value goes to the registry as binary.
  KVPT_DOUBLE = 7,
  // Also binary. A stored value of any length other than the row's is refused and the factory
  // value used.
  KVPT_INT64 = 9,
};
// Flags must stay above the low byte, or they would change the type that load and save see.
#define KVPF_TYPEMASK 0xFFu
// Load and save skip such a row, yet a full reset still puts its factory value into the record
// unless KVPF_KEEP is set too.
#define KVPF_FILEIO 0x1000u  // held by the file-format plug-in manager, never in the registry
// Without it a value equal to its default is deleted at save. Load treats a missing version as 0
// and resets, so the flag matters for values whose absence has a meaning.
#define KVPF_KEEP 0x8000u    // always written, kept by a full reset

#define KVPREFS_FIRSTID 10000
// A stored row with a higher id is neither loaded nor saved. A new id past this one needs the
// limit raised and the separator's id moved.
#define KVPREFS_LASTID 10571
// Marks rows that stand for no field. The full reset skips them, since there is nothing to copy.
#define KVPREFS_SEPARATORID 10572

// The record. Fields keep the table's order; registry ids in the comments.
struct tKVPREFS {
  // Filled when Prefs_Load copies the whole factory record.
  DWORD cbSize;                                     // never stored
  // Set to 0 before the rows are read, so only a stored KVPREFS_VERSION avoids the full reset.
  // Prefs_Validate then sets it to the current version.
  DWORD version;                                    // 10000
  // Nonzero asks the next load for a full reset; Prefs_Load clears it while carrying that out, so
  // that it does not repeat at each start.
  BOOL resetOnStartup;                              // 10049
  // Anything above 0xFFFF is cut to 0xFFFF, not masked: 0x12345 becomes 0xFFFF, not 0x2345.
  DWORD hexWord10001;                               // 10001
  BOOL alwaysShowTimeSelectionBoxes;                // 10052
  // Held to at most 1 and not limited below, so a negative value stays.
  LONG maxAlerts;                                   // 10329 "Maximum alerts per session"
  BOOL showTipOfTheDay;                             // 10330
  DWORD currentTipOfTheDay;                         // 10332
  DWORD minSplashTimeMs;                            // 10333
  BOOL useMultiMonitorAPIs;                         // 10334
  BOOL useScrollWindowEx;                           // 10335
  BOOL passOnExceptions;                            // 10336
  BOOL aggressiveProjectLocks;                      // 10337
  BOOL alwaysUseWindowsClipboard;                   // 10338
  // Emptied by Prefs_Validate when runningMarker shows that the previous run never saved.
  WCHAR lastOpenProject[KVPREFS_PATHCHARS];         // 10006
  // Slot 1 of the editor detection. Prefs_Validate empties it when the file is gone, and with
  // autodetectKVEditors on it may put the newest registered editor here.
  WCHAR externalEditor1[KVPREFS_PATHCHARS];         // 10009
  // Slot 2. It takes part in the search for the newest editor only if slot 1 ended with none or
  // with an outside program.
  WCHAR externalEditor2[KVPREFS_PATHCHARS];         // 10055
  // Prefs_Validate forces this flag to 0 or 1: -1 becomes 0 and 5 becomes 1. It does so only for
  // the flags in its list; others, such as hideSplash, keep whatever was stored, so test them for
  // nonzero and do not compare them with TRUE.
  BOOL enableRecentFilesMenu;                       // 10050
  BOOL showFullPathsForRecentFiles;                 // 10051
  // Kept within 1 and 9. To show no list at all, enableRecentFilesMenu is the switch, since 0 here
  // becomes 1.
  DWORD maxRecentFiles;                             // 10053
  WCHAR languageIdentifier[KVPREFS_PATHCHARS];      // 10192
  BOOL generalFlag194;                              // 10194
  BOOL confirmMediaDelete;                          // 10195
  // Ends up within 0 and 9. Ids of 100 and more are reduced to their tens digit, so 250 becomes 5,
  // while 10 to 99 are simply cut to 9.
  DWORD skinId;                                     // 10089
  DWORD skinOptionFlags;                            // 10090
  WCHAR insertEffect1[KVPREFS_PATHCHARS];           // 10091
  WCHAR insertEffect2[KVPREFS_PATHCHARS];           // 10092
  WCHAR insertEffect3[KVPREFS_PATHCHARS];           // 10093
  WCHAR insertEffect4[KVPREFS_PATHCHARS];           // 10094
  DWORD engineWord96;                               // 10095
  WCHAR recordedMediaPath[KVPREFS_PATHCHARS];       // 10075
  WCHAR mixToNewPath[KVPREFS_PATHCHARS];            // 10076
  WCHAR chopToNewPath[KVPREFS_PATHCHARS];           // 10077
  WCHAR newMidiPath[KVPREFS_PATHCHARS];             // 10078
  WCHAR cdExtractionPath[KVPREFS_PATHCHARS];        // 10079
  WCHAR renderedMediaPath[KVPREFS_PATHCHARS];       // 10080
  DWORD defaultBitsPerSample;                       // 10086
  WCHAR singleMediaPath[KVPREFS_PATHCHARS];         // 10548
  LONG minimumVisibleGrid;                          // 10112
  BOOL snapCursorToGrid;                            // 10046
  BOOL paintTrackviewDirect;                        // 10007
  BOOL cachePeaksOnEvents;                          // 10010
  // Handed out by Prefs_RefreshPeriodMs as stored; Prefs_Validate sets no range for it.
  LONG refreshPeriodMs;                             // 10008 "Meter Refresh Rate (ms)"
  DWORD cpuMeterThrottleMs;                         // 10016
  BOOL smoothScrollTrackview;                       // 10019
  DWORD reserved10020;                              // 10020
  DWORD reserved10021;                              // 10021
  DWORD reserved10022;                              // 10022
  DWORD reserved10023;                              // 10023
  DWORD reserved10024;                              // 10024
  DWORD reserved10025;                              // 10025
  DWORD reserved10026;                              // 10026
  DWORD reserved10027;                              // 10027
  LONGLONG reserved10028;                           // 10028
  BOOL metronomeActive;                             // 10367
  BOOL metronomeUseInternalSounds;                  // 10368
  WCHAR metronomeNormalTick[KVPREFS_PATHCHARS];     // 10369
  WCHAR metronomeAccentTick[KVPREFS_PATHCHARS];     // 10370
  BOOL dontWarnIfNotAdminstrator;                   // 10396
  // Goes through Prefs_EnsureUserFolder at each validation, with the user's documents folder as
  // the base.
  WCHAR exportFolder[KVPREFS_PATHCHARS];            // 10397
  BOOL testWriteBeforeBurn;                         // 10400
  BOOL enableBurnProof;                             // 10402
  BOOL allowWideSCSICDDevices;                      // 10291
  DWORD eventSatLumNormalMode;                      // 10292
  DWORD eventSatLumEnvMode;                         // 10293
  DWORD envelopeSatLumNormalMode;                   // 10294
  DWORD envelopeSatLumEnvMode;                      // 10295
  DWORD emptyTrackColor;                            // 10033
  DWORD eventOutlineColor;                          // 10109
  BOOL snapEnabled;                                 // 10110
  WCHAR fontForTimeDisplay[KVPREFS_PATHCHARS];      // 10114
  DWORD timeTextColor;                              // 10115
  DWORD timeBackgroundColor;                        // 10116
  DWORD defaultTimeFormat;                          // 10013
  // A double takes 8 bytes and is therefore stored as binary. Prefs_Validate does not tie it to
  // tempoRangeLow and tempoRangeHigh.
  double defaultTempo;                              // 10014
  // Two numbers share this DWORD. A numerator of 4 puts 0x0004 in the upper 16 bits, so shift
  // right by 16 to read it.
  DWORD defaultTimeSignature;                       // 10015 numerator high word
  DWORD defaultSampleRate;                          // 10087
  double defaultFrameRate;                          // 10017
  BOOL drawEventContents;                           // 10018
  LONGLONG defaultRulerOffset;                      // 10145
  LONG timeDisplayKind;                             // 10146
  BOOL truncateTimeDisplay;                         // 10147
  BOOL timeDisplayLazyPaint;                        // 10148
  BOOL generalFlag149;                              // 10149
  BOOL timeDisplayPaintOffscreen;                   // 10151
  DWORD timeDisplayWidthChars;                      // 10152
  BOOL rippleMarkers;                               // 10153
  LONG envelopeFollowType;                          // 10154
  // A negative value becomes 0; there is no upper limit.
  LONGLONG envelopeFollowSnapMin;                   // 10232
  float dragTransparency;                           // 10233
  BOOL drawEventData;                               // 10234
  BOOL build8BitPeaks;                              // 10113
  // The sign carries meaning, so do not read this as unsigned or clamp it at 0.
  LONG normalPeakRatio;                             // 10117 frames per peak; negative: no peaks
  LONG superPeakRatio;                              // 10118 frames per overview peak
  LONG fxChainSelTrack;                             // 10121
  DWORD pasteRepeatMaximumCount;                    // 10180
  BOOL showPostRecordDialog;                        // 10181
  BOOL groupFxWithBuses;                            // 10171
  BOOL allowTARNFX;                                 // 10178
  BOOL masterShowPreviewFader;                      // 10126
  BOOL masterShowFX;                                // 10127
  BOOL masterShowMono;                              // 10128
  DWORD engineWord112;                              // 10134
  DWORD engineWord113;                              // 10136
  BOOL engineFlag128;                               // 10138
  BOOL engineFlag129;                               // 10139
  LONG defaultMasterPort;                           // 10361
  WCHAR defaultMasterPortLabel[KVPREFS_PATHCHARS];  // 10360
  LONG defaultRearPort;                             // 10465
  LONG defaultRearSurround;                         // 10464
  LONG defaultCenterLfePort;                        // 10467
  BOOL generalFlag468;                              // 10468
  // Normalised to 0 or 1 by Prefs_Validate, unlike generalFlag468 just above.
  BOOL generalFlag469;                              // 10469
  LONG defaultCenterLFE;                            // 10466
  DWORD defaultRecordType;                          // 10357
  LONG defaultRecordPort;                           // 10173
  WCHAR defaultRecordPortLabel[KVPREFS_PATHCHARS];  // 10150
  WCHAR defaultRecordMIDIPortLabel[KVPREFS_PATHCHARS];// 10358
  LONG midiThruPort;                                // 10371
  // Limited to 299900 in an unsigned comparison, so -1 also becomes 299900. Zero is allowed.
  LONG oneShotLengthLimit;                          // 10372 ms
  // Kept within 100 and 300000 after a cast to unsigned: 0 becomes 100, and -1 becomes 300000 and
  // not 100.
  LONG loopLengthLimit;                             // 10373 ms
  // Negative values down to -65 are legal, as for snapGrid, so this is not a plain length.
  // Anything lower becomes -65, and there is no upper limit.
  LONGLONG chopperGrid;                             // 10374
  WCHAR midiThruPortName[KVPREFS_PATHCHARS];        // 10377
  BOOL boundNoteOffsToLoop;                         // 10378
  BOOL pasteRepeatEvenSpacing;                      // 10379
  LONG pasteRepeatDefaultFormat;                    // 10380
  BOOL generalFlag387;                              // 10387
  BOOL keepPitchForNewTracks;                       // 10382
  BOOL autoMeterloomWizard;                         // 10383
  DWORD pasteRepeatObjectCount;                     // 10384
  double pasteRepeatSpacing;                        // 10157
  BOOL autoEdgeFades;                               // 10158
  // Kept within 0 and 20000000. The limits hold whether or not autoEdgeFades is on.
  LONGLONG edgeFadeTime;                            // 10159
  // Checked together with folder392, lastOpenFolder and exportFolder, all against the documents
  // folder.
  WCHAR lastDialogFolder[KVPREFS_PATHCHARS];        // 10160
  // Sixteen units with the terminator, so 15 are usable. Code that copies into it must not assume
  // the size of a path field.
  WCHAR lastRenderExtension[16];                    // 10161
  LONGLONG minProjectDisplayLength;                 // 10056
  LONGLONG extraDisplayLength;                      // 10057
  // Kept within 0 and 16384, the same range as layoutWord60 to layoutWord63.
  LONG trackListWidth;                              // 10058
  // Kept within 100000 and 5000000. It also sets the ceiling of mixerCircbuf, so lowering it can
  // lower that value at the next validation.
  LONGLONG mixerBuffer;                             // 10059
  LONG layoutWord60;                                // 10060
  LONG layoutWord61;                                // 10061
  LONG layoutWord62;                                // 10062
  LONG layoutWord63;                                // 10063
  // Limited to 0 or 1, unlike the four layout words above it.
  LONG layoutWord64;                                // 10064
  LONG playPastEndOfProject1AUTO;                   // 10065
  LONG mixerMeterFloor;                             // 10188
  LONG mixerMeterStyle;                             // 10189
  LONG defaultTrackHeight;                          // 10035
  LONG minTrackHeightForEnvelopes;                  // 10036
  LONG splashTimeMs;                                // 10041
  BOOL hideSplash;                                  // 10042
  // Root of the temporary folders, with the application data folder as the base. Prefs_Load checks
  // the drive's space and creates the run folder under it; Prefs_Save cleans it. Changing it
  // during a run means that the save cleans the new root and not the one the run started with.
  WCHAR tempFilesRoot[KVPREFS_PATHCHARS];           // 10043
  DWORD snapTargets;                                // 10044
  // Values from -65 to -1 are kept, so test the sign before using this as a distance. Anything
  // below -65 becomes -65.
  LONGLONG snapGrid;                                // 10045
  DWORD snapWidthInPixels;                          // 10097
  // Held to 1 or 2, and it governs defaultChannels: type 1 forces two channels and type 2 allows 3
  // to 6. Change both together, or the next validation will change the channel count.
  DWORD defaultMixerType;                           // 10098
  DWORD defaultExtraStereoBuses;                    // 10099
  // At most 256. defaultExtraStereoBuses is not checked against it by Prefs_Validate.
  DWORD maxExtraBuses;                              // 10100
  float defaultHorzZoom;                            // 10101
  DWORD frameFlags1;                                // 10102
  DWORD frameFlags2;                                // 10103
  DWORD dragScrollRate;                             // 10105
  // Kept within 100000 and 20000000, before trackBufferInitial is measured against it.
  LONGLONG trackBuffer;                             // 10106
  // At least 100000 and at most trackBuffer. With a trackBuffer of 500000, a value of 800000
  // becomes 500000.
  LONGLONG trackBufferInitial;                      // 10107
  BOOL slaveLoopToSelection;                        // 10104
  BOOL showMarkers;                                 // 10011
  BOOL showRegions;                                 // 10012
  BOOL showTrackEnvelopes;                          // 10067
  BOOL showASRs;                                    // 10034
  DWORD showXFadeMode;                              // 10140
  BOOL showSnapMarks;                               // 10068
  // Holds 127 units and the terminator; loading cuts a longer stored text, and saving adds a
  // terminator if the field is full.
  WCHAR summaryEngineer[128];                       // 10069
  WCHAR summaryTitle[128];                          // 10070
  WCHAR summaryArtist[128];                         // 10071
  WCHAR summaryCopyright[128];                      // 10072
  // Eight times as long as the other summary texts, with room for 1023 units.
  WCHAR summaryComments[1024];                      // 10073
  WCHAR defaultProjectFolder[KVPREFS_PATHCHARS];    // 10074
  DWORD transportCreationFlags;                     // 10362
  DWORD mixerCreationFlags;                         // 10363
  DWORD mixerAudioCreationFlags;                    // 10364
  DWORD mixerMidiCreationFlags;                     // 10365
  BOOL enableHostDevices;                           // 10517
  // Kept within 2 and 10. The minimum of 2 makes the ceiling of mixerCircbuf at least one whole
  // mixerBuffer, because that ceiling is half the product of the two.
  DWORD mixerCircbufMultiplier;                     // 10261
  BOOL createBackups;                               // 10262
  BOOL eventKeepRate;                               // 10263
  LONGLONG trackRenderBufferingLatency;             // 10273
  // Kept within 40 and 300, then used as the lower limit of tempoRangeHigh.
  LONG tempoRangeLow;                               // 10274
  // Never below tempoRangeLow after validation: a stored pair of 200 and 150 becomes 200 and 200.
  // Readers can rely on the range not being reversed.
  LONG tempoRangeHigh;                              // 10275
  LONGLONG pullerBufferBeforeStart;                 // 10276
  BOOL autosaveEnabled;                             // 10277
  // The burner's texts have 80 units, so 79 are usable, against 259 in a path field.
  WCHAR burnRecorderText[80];                       // 10278
  LONG burnWriteSpeed;                              // 10279
  WCHAR burnDriveVendor[80];                        // 10280
  WCHAR burnDriveProduct[80];                       // 10281
  WCHAR burnDriveRevision[80];                      // 10282
  LONG burnDriveHost;                               // 10283
  LONG burnDriveTarget;                             // 10284
  LONG burnDriveLun;                                // 10285
  // Not the same setting as trackBufferInitial: Prefs_Validate bounds that one and leaves this one
  // as stored.
  LONG trackBufferInitialSize;                      // 10473
  LONG mixerDriverModel;                            // 10269
  WCHAR mixerDriverModelName[KVPREFS_PATHCHARS];    // 10270
  BOOL allowUseOfSurroundMapper;                    // 10286
  BOOL keepAudioPortsOpen;                          // 10142
  BOOL liveMonitorEnabled;                          // 10143
  BOOL routeMIDIInputAutomatically;                 // 10509
  BOOL allowMultipleAutoRoutes;                     // 10510
  BOOL try24PackedPlay;                             // 10174
  BOOL engineFlag115;                               // 10175
  BOOL try24PackedRec;                              // 10176
  BOOL monitorKeepsPlayRequest;                     // 10177
  // Kept within 2 and 199.
  DWORD maxFxPerGraph;                              // 10179
  BOOL mixerIgnoreFlushes;                          // 10182
  BOOL generalFlag183;                              // 10183
  WCHAR recordPath[KVPREFS_PATHCHARS];              // 10111
  LONGLONG bytesBeforeWritingRIFF64;                // 10108
  BOOL allowAnyFXAsTrackInsert;                     // 10260
  DWORD midiDriverType;                             // 10272
  WCHAR midiDriverTypeName[KVPREFS_PATHCHARS];      // 10287
  LONG cdExtractLevel;                              // 10288
  BOOL cdExtractAutoName;                           // 10290
  LONG midiDefaultSoftsynthType;                    // 10448
  WCHAR midiDefaultSoftsynthName[KVPREFS_PATHCHARS];// 10449
  BOOL previewNotify;                               // 10450
  BOOL hogMidiOutputs;                              // 10521
  BOOL hogMidiInputs;                               // 10522
  BOOL allowBusToBusAssignments;                    // 10266
  DWORD maxLevelOfBusIndirection;                   // 10416
  DWORD meterPeakSampleSize;                        // 10096
  LONG defaultTrackPanType;                         // 10271
  // One second is 10000000 in this unit.
  LONGLONG ramOneShotThreshold;                     // 10399 100 ns
  BOOL transportUsesPassiveClock;                   // 10403
  BOOL mixerStreaming;                              // 10524
  BOOL midiAlwaysActive;                            // 10525
  WCHAR mtcInputDeviceName[KVPREFS_PATHCHARS];      // 10197
  LONG mtcInputDevice;                              // 10559
  DWORD mtcInputSMPTEFormat;                        // 10198
  // Signed and 8 bytes wide, so it is stored as binary and may be negative.
  LONGLONG mtcInputOffset;                          // 10199
  LONGLONG mtcInputFrameOffSet;                     // 10200
  BOOL mtcInputFreeWheel;                           // 10201
  LONGLONG mtcInputFreeWheelTime;                   // 10202
  LONGLONG mtcInputFreeWheelSlack;                  // 10203
  BOOL mtcInputUseAsMstClk;                         // 10204
  BOOL mtcInputChase;                               // 10205
  BOOL mtcInputAlwaysListen;                        // 10206
  BOOL mtcInputIgnoreFFMsgs;                        // 10207
  LONG mtcInputQuarterFrameAdjust;                  // 10405
  LONG mtcInputQuarterFrameToLock;                  // 10406
  LONG mtcInputPortID;                              // 10407
  WCHAR mtcOutputDeviceName[KVPREFS_PATHCHARS];     // 10208
  LONG mtcOutputDevice;                             // 10560
  DWORD mtcOutputSMPTEFormat;                       // 10209
  LONGLONG mtcOutputOffset;                         // 10210
  BOOL mtcOutputUseInternalTimer;                   // 10211
  BOOL mtcOutputSendFFMsgs;                         // 10212
  BOOL mtcOutputGenOnRec;                           // 10213
  BOOL mtcOutputAlwaysOpen;                         // 10214
  DWORD mtcOutputTimerRes;                          // 10215
  DWORD mtcOutputTimerPer;                          // 10216
  WCHAR mclkOutputDeviceName[KVPREFS_PATHCHARS];    // 10217
  LONG mclkOutputDevice;                            // 10561
  DWORD mclkOutputTempo;                            // 10218
  DWORD mclkOutputStartMsg;                         // 10219
  LONG mclkOutputStartSPP;                          // 10220
  BOOL mclkOutputSendSPP;                           // 10221
  BOOL mclkOutputAlwaysOpen;                        // 10222
  BOOL mclkOutputUseInternalTimer;                  // 10223
  DWORD mclkOutputTimerRes;                         // 10224
  DWORD mclkOutputTimerPer;                         // 10225
  BOOL mclkOutputGenOnRec;                          // 10226
  // Prepared by Prefs_EnsureUserFolder like lastDialogFolder; the two are separate and may differ.
  WCHAR lastOpenFolder[KVPREFS_PATHCHARS];          // 10227
  LONG lastOpenTypeIndex;                           // 10228
  WCHAR ctrlSurfaceHardware[KVPREFS_PATHCHARS];     // 10231
  WCHAR ctrlSurfaceMap[KVPREFS_PATHCHARS];          // 10235
  WCHAR ctrlSurfaceInputDeviceName[KVPREFS_PATHCHARS];// 10237
  LONG ctrlSurfaceInputDevice;                      // 10236
  WCHAR ctrlSurfaceOutputDeviceName[KVPREFS_PATHCHARS];// 10240
  BOOL multimediaKeys;                              // 10241
  BOOL renderLargeWaveAsW64;                        // 10242
  BOOL nameMarkersOnInsert;                         // 10245
  DWORD mixOption;                                  // 10246
  LONG renderAsClass;                               // 10247
  WCHAR renderAsTemplate[KVPREFS_PATHCHARS];        // 10248
  LONG renderToNewClass;                            // 10249
  WCHAR renderToNewTemplate[KVPREFS_PATHCHARS];     // 10250
  BOOL autoRecordLatency;                           // 10251
  // Kept within -10000000 and 10000000, which is one second either way. Negative values are legal.
  LONGLONG recordLatency;                           // 10252 100 ns
  // Prefs_Validate sets it to 0 each time, so a stored 1 does not survive a load. It can be on
  // only if something sets it later in the run.
  BOOL shellChangeRefresh;                          // 10253
  // Kept within 0 and 2, so it is not a flag although flags surround it.
  LONG recordWord254;                               // 10254
  BOOL recordMonitor;                               // 10255
  BOOL recordFollowTempo;                           // 10256
  BOOL recordFlag257;                               // 10257
  BOOL renderLoopOnly;                              // 10258
  BOOL renderFlag259;                               // 10259
  LONG ctrlSurfaceOutputDevice;                     // 10238
  BOOL closeMediaInBackground;                      // 10239
  DWORD readerMaxOutstandingIOs;                    // 10163
  DWORD readerBufferSizeBytes;                      // 10164
  // At least 4194304 (4 MB) and at most what Prefs_ReaderPoolLimit allows for this machine. The
  // same stored value can therefore load smaller on a machine with less memory, and the next save
  // writes the smaller one.
  DWORD readerPoolMin;                              // 10172 bytes
  DWORD readerPoolGrowSizeBytes;                    // 10165
  DWORD readerPoolLimitBytes;                       // 10166
  BOOL readerDisableOverlappedIO;                   // 10167
  LONG fxChainSelAssignable;                        // 10168
  LONG fxChainSelBus;                               // 10169
  // At least 100000 and at most half of mixerCircbufMultiplier times mixerBuffer. With both at
  // their largest, 10 and 5000000, the ceiling is 25000000.
  LONGLONG mixerCircbuf;                            // 10170
  DWORD obsolete;                                   // 10184
  BOOL obsolete2;                                   // 10185
  BOOL obsolete3;                                   // 10186
  BOOL fxParamUndos;                                // 10187
  LONG amountToPrebufferOnPlaybackStart;            // 10481
  LONG defaultStretchMode;                          // 10482
  // The extraction drive's texts follow the burner's: 80 units with the terminator.
  WCHAR cdExtractVendor[80];                        // 10483
  WCHAR cdExtractProduct[80];                       // 10484
  WCHAR cdExtractRevision[80];                      // 10485
  LONG cdExtractHost;                               // 10486
  LONG cdExtractTarget;                             // 10487
  LONG cdExtractLun;                                // 10488
  BOOL accommodateAsymmetricDXFilters;              // 10489
  DWORD cdExtractOptions;                           // 10490
  DWORD reserved10491;                              // 10491
  DWORD reserved10492;                              // 10492
  LONG maximumTrackBufferSize;                      // 10503
  LONG burnAction;                                  // 10504
  BOOL initializeCLRHost;                           // 10505
  BOOL saveMarkers;                                 // 10229
  BOOL lockEnvelopesToEvents;                       // 10230
  // Three values, 0 to 2. Anything larger becomes 0, not 2, so a value from a wider range does not
  // turn into the highest choice.
  DWORD saveProjectDataInRenders;                   // 10555
  BOOL showLaunchDialogForEditSourceProject;        // 10556
  BOOL mediaLibraryUsage;                           // 10557
  BOOL explorerHandlesRelatedFiles;                 // 10568
  BOOL enableAdvancedMouseWheelSupport;             // 10002
  DWORD reserved10003;                              // 10003
  // Works on lastOpenProject, which is already empty after a run that did not save, whatever this
  // flag says.
  BOOL reopenLastProject;                           // 10004
  // Read at load to learn how the last run ended, then cleared in the record. Prefs_Load writes 1
  // straight to the registry and Prefs_Save brings it back to 0, so the field itself does not show
  // that the program is running.
  BOOL runningMarker;                               // 10005
  BOOL ignoreThirdPartyDVCodecs;                    // 10493
  BOOL strictlyConformToAVI2Format;          // 10494
  DWORD reserved10495;                              // 10495
  BOOL disableMultiProcessorAVIRendering;           // 10499
  BOOL loadFFPluginsFromAllHives;                   // 10496
  BOOL writeEncodeStatisticsToTextFile;             // 10497
  BOOL saveWMF9RenderProfileToPRXFile;              // 10523
  BOOL useMicrosoftDVCodec;                         // 10498
  BOOL refreshFileioPluginCacheOnAppRestart;        // 10500
  DWORD reserved10501;                              // 10501
  DWORD reserved10502;                              // 10502
  BOOL useWMF9ReaderInPreferenceToWMF8;             // 10506
  BOOL ignoreFactChunkInCompressedWav;              // 10507
  DWORD reserved10508;                              // 10508
  BOOL mp3MarkersInExternalKvl;                     // 10571
  BOOL refreshNetworkDriveIfAutoRefreshOn;          // 10265
  // Kept within 0.0 and 2.0. A NaN becomes 1.0, since it would slip through both range
  // comparisons.
  float defaultTrackVolume;                         // 10264
  // Has the same range and NaN rule as defaultTrackVolume.
  float previewVolume;                              // 10366
  BOOL showPitchOnEventsAndTrackHeaders;            // 10267
  BOOL generalFlag268;                              // 10268
  BOOL autoHideEventProperties;                     // 10375
  BOOL allowEventReverse;                           // 10511
  BOOL fRealTimeRuler;                              // 10518
  LONG uIdAppgrade;                                 // 10526
  BOOL videoPreviewShowToolbar;                     // 10315
  BOOL videoPreviewShowStatusbar;                   // 10316
  LONG videoPreviewStretchMode;                     // 10317
  DWORD videoPreviewBackground;                     // 10318
  BOOL videoPreviewSquarePixels;                    // 10319
  BOOL enableExternalMonitor;                       // 10320
  WCHAR externalMonitorDeviceGUID[KVPREFS_PATHCHARS];// 10321
  BOOL fastDVDecode;                                // 10322
  DWORD videoSeekScrubUpdateInterval;               // 10325
  LONG videoRulerHeight;                            // 10326
  BOOL videoRulerVisible;                           // 10327
  BOOL newsbell;                                    // 10328
  BOOL drawVideoFrameNums;                          // 10349
  // Kept within 0 and 2.
  LONG videoFrameNumFormat;                         // 10350
  DWORD projectWord351;                             // 10351
  BOOL drawTrackNumbersOnTrackHeaders;              // 10331
  BOOL previewChopperInsertions;                    // 10339
  // The detection writes at most 70 units with the terminator, although the field has room for
  // 260. It is emptied with the path when the file is missing, while a name given to an outside
  // program is kept.
  WCHAR editor1Name[KVPREFS_PATHCHARS];             // 10344
  WCHAR editor2Name[KVPREFS_PATHCHARS];             // 10345
  WCHAR editor3Name[KVPREFS_PATHCHARS];             // 10346
  // Editor 4 has no part in EditorApps_DetectAll, so its name, path and type stay as stored even
  // if the file is gone.
  WCHAR editor4Name[KVPREFS_PATHCHARS];             // 10347
  // Slot 3 of the detection, though its path is named differently from those of slots 1 and 2. It
  // is searched for only when both earlier slots ended below KVEDITOR_FIRST.
  WCHAR editor3Exe[KVPREFS_PATHCHARS];              // 10340
  WCHAR editor4Exe[KVPREFS_PATHCHARS];              // 10341
  // Computed anew by each validation from the path beside it, so a value set by hand does not
  // last. The old value is passed in only to decide whether a found editor's name must be written.
  LONG editor1Type;                                 // 10348
  LONG editor2Type;                                 // 10352
  LONG editor3Type;                                 // 10355
  BOOL waveformShadow;                              // 10356
  LONG editor4Type;                                 // 10385
  BOOL autoNameMidiTracks;                          // 10386
  // Any nonzero value turns the search on. When it is 0, slots 1 to 3 are still recognised by file
  // name, and a missing file still clears its slot.
  BOOL autodetectKVEditors;                         // 10381
  BOOL chopperLoopPlay;                             // 10388
  BOOL generalFlag389;                              // 10389
  BOOL trackListCollapsed;                          // 10390
  BOOL loopRegionOnly;                              // 10342
  BOOL leftEdgeEditsRevealUnderlyingData;           // 10343
  BOOL allowVerticalBigTime;                        // 10393
  BOOL slowerEditUpdates;                           // 10394
  BOOL generalFlag395;                              // 10395
  BOOL showStatusBarCircbuf;                        // 10404
  BOOL tempoLinesOnHover;                           // 10408
  LONG defaultProjectKey;                           // 10409
  BOOL cdLayerSwitch1;                              // 10410
  BOOL cdUseAspi;                                   // 10411
  BOOL cdUseSpti;                                   // 10412
  DWORD rasterOperationForASRHalftoning;            // 10413
  BOOL noQuickfadesOnChopperEvents;                 // 10353
  // Kept within 0 and 3.
  LONG zipLevel;                                    // 10354
  BOOL showTimePExploreWindowsMustRestart;          // 10414
  BOOL paintWholeOneshot;                           // 10359
  // At most 300, with no lower limit, so negative values stay.
  LONG ramOnlyPeaksThresholdSeconds;                // 10376
  BOOL createAudioProxyFiles;                       // 10391
  // Validated as a user folder together with lastDialogFolder, lastOpenFolder and exportFolder.
  WCHAR folder392[KVPREFS_PATHCHARS];               // 10392
  BOOL inhibitLoopbarDragSeeks;                     // 10415
  BOOL closeRenderDialogOnComplete;                 // 10398
  BOOL resetFPUParanoia;                            // 10401
  BOOL cacheTrkViewOnFocusLoss;                     // 10422
  BOOL enablePerformanceHacks;                      // 10428
  BOOL playedZephylTutorial;                        // 10430
  BOOL usePreviewVolume;                            // 10431
  // One array under three ids, one for each float. An element can therefore be stored or dropped
  // as default apart from the other two.
  float trackMix[3];                                // 10432..10434
  BOOL filterEnvelopes;                             // 10435
  DWORD trackSpeakerWord;                           // 10436
  float newBusPan1;                                 // 10437
  LONG newBusPan2;                                  // 10438
  LONG newBusPan3;                                  // 10439
  DWORD renderTimeoutMilliseconds;                  // 10440
  LONG newBusPan4;                                  // 10441
  BOOL throttleTrackRenderFlushes;                  // 10442
  WCHAR zephylTutorial[KVPREFS_PATHCHARS];          // 10443
  DWORD msAutoSaveInterval;                         // 10444
  LONG busTrackRulerHeight;                         // 10417
  BOOL busTrackRulerVisible;                        // 10418
  // Depends on defaultMixerType: exactly 2 for type 1, and 3 to 6 for type 2. A stored 2 with
  // mixer type 2 becomes 3.
  DWORD defaultChannels;                            // 10419
  DWORD mixFormatTag;                               // 10420
  DWORD mixSampleBits;                              // 10421
  DWORD keyframeHoldColor;                          // 10423
  DWORD keyframeLinearColor;                        // 10424
  DWORD keyframeFastColor;                          // 10425
  DWORD keyframeSlowColor;                          // 10426
  DWORD keyframeSmoothColor;                        // 10427
  BOOL drawKeyframeGradients;                       // 10445
  BOOL showSurroundAutomationEnvelopes;             // 10429
  WCHAR vizView1[KVPREFS_PATHCHARS];                // 10446
  WCHAR vizView2[KVPREFS_PATHCHARS];                // 10447
  WCHAR vizView3[KVPREFS_PATHCHARS];                // 10453
  DWORD projectWord1;                               // 10454
  DWORD projectWord2;                               // 10455
  LONG previewLoopRepeats;                          // 10456
  LONG previewMeterloomMeasures;                    // 10457
  LONG previewOneShotSeconds;                       // 10458
  WCHAR vizView4[KVPREFS_PATHCHARS];                // 10459
  WCHAR vizFX1[KVPREFS_PATHCHARS];                  // 10460
  WCHAR vizFX2[KVPREFS_PATHCHARS];                  // 10474
  DWORD burnOptions;                                // 10475
  LONG cdExtractAction;                             // 10476
  DWORD projectWord3;                               // 10477
  WCHAR vizFX3[KVPREFS_PATHCHARS];                  // 10478
  WCHAR reserved10479[KVPREFS_PATHCHARS];           // 10479
  WCHAR reserved10480[KVPREFS_PATHCHARS];           // 10480
  BOOL noWarnOnFxParamDisable;                      // 10451
  BOOL noWarnOnAutomatablePlugInRemoval;            // 10452
  LONG readBehindMs;                                // 10519
  LONG readAheadMs;                                 // 10520
  BOOL doNotLetterBoxWhenRenderingVideo;            // 10461
  BOOL useFastVideoScaling;                         // 10462
  // One id for the whole array. Its 128 bytes are stored as binary and compared as a block, so
  // changing one colour stores all 32. A different element count would make stored values fail the
  // length check and fall back to the defaults.
  DWORD envelopeColours[32];                        // 10463
  BOOL dimMixerOutput;                              // 10552
  float dimAttenuation;                             // 10553
  BOOL dialogCoversFrame;                           // 10554
  BOOL useNewMenus;                                 // 10562
  // Signed and centred on 0, kept within -4 and 4.
  LONG envVolumeCurve;                              // 10470
  LONG envPanCurve;                                 // 10471
  // Has a narrower range than the volume and pan curves: -2 to 2.
  LONG envFxCurve;                                  // 10472
  float timestretchQuality;                         // 10512
  LONG alwaysWaitForDiskReads;                      // 10513
  float n51StereoDownmixFrontRatio;                 // 10514
  float n51StereoDownmixRearRatio;                  // 10515
  float n51StereoDownmixCenterRatio;                // 10516
  BOOL exposeSQATools;                              // 10527
  BOOL saveEvenNOPERSISTKeyBindings;                // 10528
  DWORD tvDeferKeyDelayMillisec;                    // 10529
  DWORD reserved10530;                              // 10530
  // Prepared by Prefs_EnsureGrooveFolder and not by the general folder check used for the other
  // folders.
  WCHAR groovePath[KVPREFS_PATHCHARS];              // 10531
  BOOL confirmGrooveDelete;                         // 10532
  // B comes before A here and in the ids, while Prefs_SkinTints hands out A first. Take care not
  // to swap them.
  float skinTintB;                                  // 10533
  float skinTintA;                                  // 10534
  // Stored as one block of 32 bytes under a single id, like envelopeColours.
  DWORD trackColours[8];                            // 10535
  BOOL frameDockAtTheTop;                           // 10536
  BOOL dontShowCreateProjectFoldersWarning;         // 10537
  float staticGainAmountForMIDIMetronome;           // 10538
  BOOL keepBypassedFxRunning;                       // 10539
  BOOL drawEnvelopeHighlights;                      // 10540
  float envelopeLineWidth;                          // 10541
  float selectedEnvelopeLineWidth;                  // 10542
  BOOL themeSupport;                                // 10543
  BOOL showTutorHTMLFilenames;                      // 10544
  LONG minUsableXFrameSize;                         // 10545
  LONG minUsableYFrameSize;                         // 10546
  BOOL showGettingStartedTutor;                     // 10547
  BOOL useSingleMediaPath;                          // 10549
  DWORD daoxUIBits;                                 // 10550
  LONG daoxAction;                                  // 10551
  BOOL showGrooveStrips;                            // 10558
  DWORD beatMarkerColor;                            // 10563
  DWORD stretchMarkerColor;                         // 10564
  DWORD grooveDestinationMarkerColor;               // 10565
  LONG playbackModeInTrackProperties;               // 10566
  BOOL cratelog;                                    // 10567
  // Limited to 0 or 1 by a clamp of its own, with the same result as for the listed flags.
  BOOL grooveFillLogic;                             // 10569
  BOOL postGrooveSnapping;                          // 10570
  // Working fields: described by no row, never stored.
  BOOL workingFlag1;
  // With no row, this and workingFlag1 are left alone by a full reset. They start from the factory
  // record at load, and Prefs_Validate still forces them to 0 or 1.
  BOOL workingFlag2;
};

// One row of the table.
struct _kvviewfield {
  LPCWSTR name;    // null: not listed; empty: separator
  // Prefs_FieldOf adds this to the record's address without a check, so it must always match the
  // current layout of tKVPREFS.
  DWORD field;     // byte offset of the field in tKVPREFS
  // Used as the length of every copy and, except for text, to pick the registry kind. A size
  // larger than the field would overwrite the fields after it. For text it counts bytes, so 260
  // units are 520.
  DWORD size;      // bytes
  DWORD typeFlags; // KvPrefType | KVPF_*
  DWORD reserved;  // 0
  // The stored value is found by this number and not by name or position. Giving a row another id
  // leaves the old value behind in the registry, and reusing an id makes a new field read an old
  // setting.
  LONG id;
};

// The live record, filled by Prefs_Load; and the factory values.
extern tKVPREFS g_kvPrefs;
// Serves as the starting point of a load, the source of a full reset and the yardstick for what a
// save may leave out. Changing a value here also changes it for users who never altered that
// setting.
extern const tKVPREFS g_kvPrefsDefaults;

// Returns the whole table with its length in `count`, including separators and rows held
// elsewhere. Callers must filter on id and flags before they touch the registry.
const _kvviewfield* Prefs_Rows(int* count);
// The row of a stored id, or null.
const _kvviewfield* Prefs_FindRow(LONG id);
// The result has no type; the caller must go by the row's type and size. Neither pointer is
// checked for null.
inline void* Prefs_FieldOf(tKVPREFS* prefs, const _kvviewfield* row) {
  return reinterpret_cast<BYTE*>(prefs) + row->field;
}
// Chosen for const records, so that the defaults and a record being saved cannot be written
// through the result.
inline const void* Prefs_FieldOf(const tKVPREFS* prefs, const _kvviewfield* row) {
  return reinterpret_cast<const BYTE*>(prefs) + row->field;
}

// Fills |prefs| from the registry below |root|; asks for a full reset when
// |resetKeys| (Shift and Ctrl held at start). Always answers 1.
int Prefs_Load(tKVPREFS* prefs, HKVMETRIC root, BOOL resetKeys);
// Writes the changed settings, deletes the ones equal to their default.
int Prefs_Save(tKVPREFS* prefs, HKVMETRIC root);
// Clamps every setting in place.
void Prefs_Validate(tKVPREFS* prefs);
// The most "Reader pool min  size (bytes)" may be on a machine with this much
// physical memory: half of what is left above 16 MB, never below 4 MB.
DWORD Prefs_ReaderPoolLimit(ULONGLONG physicalBytes);
// Deletes the registry values a full reset removes besides the record.
void Prefs_DeleteResetRanges(HKVMETRIC root);

// Settings the shell reads from the live record.
inline LONG Prefs_RefreshPeriodMs() { return g_kvPrefs.refreshPeriodMs; }  // 10008
// Reads g_kvPrefs at the time of the call, so the stored choice shows only once Prefs_Load has
// filled that record.
inline BOOL Prefs_HideSplash() { return g_kvPrefs.hideSplash; }            // 10042
// Returned as stored, since Prefs_Validate puts no limit on it.
inline LONG Prefs_SplashTimeMs() { return g_kvPrefs.splashTimeMs; }        // 10041
// Widens the two floats to double. Both pointers are written without a check and must not be null.
inline void Prefs_SkinTints(double* a, double* b) {                        // 10533, 10534
  *a = g_kvPrefs.skinTintA;
  *b = g_kvPrefs.skinTintB;
}
// "Close media files when TARN is not the active application" (10239).
inline BOOL Prefs_CloseMediaWhenInactive() { return g_kvPrefs.closeMediaInBackground; }
