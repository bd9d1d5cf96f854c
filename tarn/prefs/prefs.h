// The program's settings: one record read directly by the code that uses
// them, a defaults record of the same type, and the table of rows that says
// which fields live in the registry, under which id and with which type.
#pragma once

#include <cstddef>

#include "platform/types.h"
#include "tarnk/core/settings/metric.h"

#define KVPREFS_PATHCHARS 260
#define KVPREFS_VERSION 123

// Low byte of a row's type and flags.
enum KvPrefType : DWORD {
  KVPT_RAW = 0,
  KVPT_TEXT = 1,
  KVPT_SIGNED = 2,  // 32 or 64 bits
  KVPT_UNSIGNED = 3,
  KVPT_HEX = 4,
  KVPT_BOOL = 5,
  KVPT_FLOAT = 6,
  KVPT_DOUBLE = 7,
  KVPT_INT64 = 9,
};
#define KVPF_TYPEMASK 0xFFu
#define KVPF_FILEIO 0x1000u  // held by the file-format plug-in manager, never in the registry
#define KVPF_KEEP 0x8000u    // always written, kept by a full reset

#define KVPREFS_FIRSTID 10000
#define KVPREFS_LASTID 10571
#define KVPREFS_SEPARATORID 10572

// The record. Fields keep the table's order; ids in the comments.
struct tKVPREFS {
  DWORD cbSize;                                     // never stored
  DWORD version;                                    // 10000
  BOOL resetOnStartup;                              // 10049
  DWORD hexWord10001;                               // 10001
  BOOL reopenLastProject;                           // 10004
  BOOL runningMarker;                               // 10005
  WCHAR lastOpenProject[KVPREFS_PATHCHARS];         // 10006
  LONG maxAlerts;                                   // 10329 "Maximum alerts per session"
  DWORD maxRecentFiles;                             // 10053
  DWORD skinId;                                     // 10089
  WCHAR recordedMediaPath[KVPREFS_PATHCHARS];       // 10075
  WCHAR mixToNewPath[KVPREFS_PATHCHARS];            // 10076
  WCHAR chopToNewPath[KVPREFS_PATHCHARS];           // 10077
  WCHAR newMidiPath[KVPREFS_PATHCHARS];             // 10078
  WCHAR cdExtractionPath[KVPREFS_PATHCHARS];        // 10079
  WCHAR renderedMediaPath[KVPREFS_PATHCHARS];       // 10080
  WCHAR singleMediaPath[KVPREFS_PATHCHARS];         // 10548
  DWORD defaultTimeFormat;                          // 10013
  double defaultTempo;                              // 10014
  DWORD defaultTimeSignature;                       // 10015 numerator high word
  DWORD defaultSampleRate;                          // 10087
  double defaultFrameRate;                          // 10017
  LONGLONG defaultRulerOffset;                      // 10145
  LONGLONG envelopeFollowSnapMin;                   // 10232
  double pasteRepeatSpacing;                        // 10157
  LONG defaultTrackHeight;                          // 10035
  DWORD defaultMixerType;                           // 10098
  DWORD maxExtraBuses;                              // 10100
  DWORD frameFlags1;                                // 10102
  DWORD frameFlags2;                                // 10103
  DWORD mixerCircbufMultiplier;                     // 10261
  LONGLONG mixerBuffer;                             // 10059
  LONGLONG mixerCircbuf;                            // 10170
  LONGLONG trackBuffer;                             // 10106
  LONGLONG trackBufferInitial;                      // 10107
  DWORD readerPoolMin;                              // 10172 bytes
  DWORD maxFxPerGraph;                              // 10179
  LONG defaultTrackPanType;                         // 10271
  WCHAR tempFilesRoot[KVPREFS_PATHCHARS];           // 10043
  BOOL autoEdgeFades;                               // 10158
  LONGLONG edgeFadeTime;                            // 10159
  DWORD mixOption;                                  // 10246
  BOOL shellChangeRefresh;                          // 10253
  BOOL createBackups;                               // 10262
  BOOL eventKeepRate;                               // 10263
  float defaultTrackVolume;                         // 10264
  float previewVolume;                              // 10366
  LONG tempoRangeLow;                               // 10274
  LONG tempoRangeHigh;                              // 10275
  LONG oneShotLengthLimit;                          // 10372 ms
  LONG loopLengthLimit;                             // 10373 ms
  LONG videoFrameNumFormat;                         // 10350
  DWORD defaultChannels;                            // 10419
  BOOL usePreviewVolume;                            // 10431
  float trackMix[3];                                // 10432..10434
  DWORD trackSpeakerWord;                           // 10436
  DWORD projectWord1;                               // 10454
  DWORD projectWord2;                               // 10455
  DWORD envelopeColours[32];                        // 10463
  LONG envVolumeCurve;                              // 10470
  LONG envPanCurve;                                 // 10471
  LONG envFxCurve;                                  // 10472
  DWORD projectWord3;                               // 10477
  LONG defaultStretchMode;                          // 10482
  WCHAR summaryEngineer[128];                       // 10069
  WCHAR summaryTitle[128];                          // 10070
  WCHAR summaryArtist[128];                         // 10071
  WCHAR summaryCopyright[128];                      // 10072
  WCHAR summaryComments[1024];                      // 10073
  WCHAR defaultProjectFolder[KVPREFS_PATHCHARS];    // 10074
  WCHAR groovePath[KVPREFS_PATHCHARS];              // 10531
  DWORD trackColours[8];                            // 10535
  BOOL useSingleMediaPath;                          // 10549
  DWORD saveProjectDataInRenders;                   // 10555
  BOOL grooveFillLogic;                             // 10569
  BOOL postGrooveSnapping;                          // 10570
  // The shell's refresh period and splash.
  LONG refreshPeriodMs;                             // 10008 "Meter Refresh Rate (ms)"
  LONG splashTimeMs;                                // 10041
  BOOL hideSplash;                                  // 10042
  // Engine, device and mixer settings.
  DWORD defaultBitsPerSample;                       // 10086
  DWORD engineWord96;                               // 10095
  DWORD meterPeakSampleSize;                        // 10096
  DWORD defaultExtraStereoBuses;                    // 10099
  DWORD engineWord112;                              // 10134
  DWORD engineWord113;                              // 10136
  BOOL engineFlag128;                               // 10138
  BOOL engineFlag129;                               // 10139
  BOOL keepAudioPortsOpen;                          // 10142
  BOOL groupFxWithBuses;                            // 10171
  BOOL try24PackedPlay;                             // 10174
  BOOL engineFlag115;                               // 10175
  BOOL try24PackedRec;                              // 10176
  BOOL autoRecordLatency;                           // 10251
  LONGLONG recordLatency;                           // 10252 100 ns
  LONG mixerDriverModel;                            // 10269
  WCHAR mixerDriverModelName[KVPREFS_PATHCHARS];    // 10270
  DWORD midiDriverType;                             // 10272
  BOOL loopRegionOnly;                              // 10342
  LONG defaultMasterPort;                           // 10361
  DWORD transportCreationFlags;                     // 10362
  DWORD mixerCreationFlags;                         // 10363
  DWORD mixerAudioCreationFlags;                    // 10364
  DWORD mixerMidiCreationFlags;                     // 10365
  DWORD mixFormatTag;                               // 10420
  DWORD mixSampleBits;                              // 10421
  LONG defaultRearPort;                             // 10465
  LONG defaultCenterLfePort;                        // 10467
  BOOL enableHostDevices;                           // 10517
  BOOL hogMidiOutputs;                              // 10521
  BOOL hogMidiInputs;                               // 10522
  BOOL mixerStreaming;                              // 10524
  BOOL midiAlwaysActive;                            // 10525
  // Media, peaks and playback of events.
  BOOL build8BitPeaks;                              // 10113
  LONG normalPeakRatio;                             // 10117 frames per peak; negative: no peaks
  LONG superPeakRatio;                              // 10118 frames per overview peak
  BOOL keepPitchForNewTracks;                       // 10382
  LONGLONG ramOneShotThreshold;                     // 10399 100 ns
  float timestretchQuality;                         // 10512
  LONG alwaysWaitForDiskReads;                      // 10513
  LONG readBehindMs;                                // 10519
  LONG readAheadMs;                                 // 10520
  // Recording, metronome ticks and external sync.
  LONGLONG bytesBeforeRiff64;                       // 10108 takes this large get a Wave64 header
  BOOL metronomeUseInternal;                        // 10368
  WCHAR metronomeNormalTick[KVPREFS_PATHCHARS];     // 10369
  WCHAR metronomeAccentTick[KVPREFS_PATHCHARS];     // 10370
  WCHAR mtcInputDeviceName[KVPREFS_PATHCHARS];      // 10197
  DWORD mtcInputSmpteFormat;                        // 10198
  LONGLONG mtcInputOffset;                          // 10199 100 ns
  LONGLONG mtcInputFrameOffset;                     // 10200 100 ns
  BOOL mtcInputFreeWheel;                           // 10201
  LONGLONG mtcInputFreeWheelTime;                   // 10202 100 ns
  LONGLONG mtcInputFreeWheelSlack;                  // 10203 100 ns
  BOOL mtcInputMasterClock;                         // 10204
  BOOL mtcInputChase;                               // 10205
  BOOL mtcInputAlwaysListen;                        // 10206
  BOOL mtcInputIgnoreFF;                            // 10207
  DWORD mtcInputQuarterFrameAdjust;                 // 10405
  DWORD mtcInputQuarterFrameToLock;                 // 10406
  // Working fields: described by no row, never stored.
  BOOL workingFlag1;
  BOOL workingFlag2;
};

// One row of the table.
struct _kvviewfield {
  LPCWSTR name;    // null: not listed; empty: separator
  DWORD field;     // byte offset of the field in tKVPREFS
  DWORD size;      // bytes
  DWORD typeFlags; // KvPrefType | KVPF_*
  DWORD reserved;  // 0
  LONG id;
};

// The live record, filled by Prefs_Load; and the factory values.
extern tKVPREFS g_kvPrefs;
extern const tKVPREFS g_kvPrefsDefaults;

const _kvviewfield* Prefs_Rows(int* count);
// The row of a stored id, or null.
const _kvviewfield* Prefs_FindRow(LONG id);
inline void* Prefs_FieldOf(tKVPREFS* prefs, const _kvviewfield* row) {
  return reinterpret_cast<BYTE*>(prefs) + row->field;
}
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
