// The tutorial's step and procedure tables and their registration with the
// component. Step ids are 0x10000 + the registration position, except two
// steps whose ids are the commands that complete them (the frame posts
// every command to the component).
#include "platform/com/unknown.h"
#include "shell/strings.h"
#include "shell/tutorial_internal.h"
#include "res/commandids.h"

namespace {

// Holds the tutorial as data and hands it to the component. Descriptors say which track, event or
// envelope a step is about; step records join an id, a message name, a handler number and an
// argument; the procedure arrays then list step ids in the order of the lesson. Registration walks
// the steps first and the procedures second, so an id named by a procedure has been registered by
// then. The tables are not checked against each other here, so an id, a handler number or a count
// changed in one place must be changed by hand where it is repeated.
const tKVTUTORDESC kTutorDescAudio = {0, 2, 0, 12, 0};
// Parts 5, 6 and 7 tell the event rectangle query which spot of the event is wanted; the fade
// procedure uses them one after another.
const tKVTUTORDESC kTutorDescAudioLeftEdge = {0, 2, 5, 12, 0};
const tKVTUTORDESC kTutorDescAudioRightEdge = {0, 2, 6, 12, 0};
const tKVTUTORDESC kTutorDescAudioLevel = {0, 2, 7, 12, 0};
// Kind 0 stands for any kind, so the pitch step takes the first event of the first track found,
// audio or not.
const tKVTUTORDESC kTutorDescAnyEvent = {0, 0, 0, 12, 1};
// Part 2 turns a row descriptor into one for envelopes: handler 4 then counts envelopes and points
// at the menu bar, where with another part it points at the track view.
const tKVTUTORDESC kTutorDescAudioEnvelope = {0, 2, 2, 12, 0};
const tKVTUTORDESC kTutorDescAudioDuplicate = {0, 2, 1, 12, 1};
const tKVTUTORDESC kTutorDescMidi = {0, 4, 0, 12, 0};
const tKVTUTORDESC kTutorDescBusTrack = {0, 6, 1, 12, 0};
// Same shape as the audio envelope descriptor but with kind 6, so the bus steps reuse handlers 4
// and 5 without code of their own.
const tKVTUTORDESC kTutorDescBusEnvelope = {0, 6, 2, 12, 0};

// The address stays good after the call only because the descriptors are static. A temporary would
// also bind to the parameter, and the step would keep the address of something gone.
DWORD_PTR KvTutorDesc(const tKVTUTORDESC& d) { return reinterpret_cast<DWORD_PTR>(&d); }

// What the argument means depends on the handler: 3 reads a command id, 12 a set of edit tools, 11
// and 15 a dock slot, 4 to 7 a descriptor address. A link record has a null name and handler 0 and
// gives two step ids instead; 0x1004F joins 0x1001A to 0x10041, the step that wants an audio
// event. A link may come before a step it names, as 0x10070 does with 0x10073. Names may repeat,
// so ids tell steps apart: AppWalk_Overview is both 0x10000 and 0x10029.
const tKVTUTORSTEPREC kTutorSteps[] = {
    {0x10000, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Overview", 1, 0},
    {0x10001, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Labels", 2, 0},
    {0x10002, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Trackview", 2, 1},
    {0x10003, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Transport", 2, 2},
    {0x10004, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TimeDisplay", 2, 3},
    {0x10005, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Explorer", 2, 4},
    {0x10006, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TrackProperties", 2, 5},
    {0x10007, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Chopper", 2, 6},
    {0x10008, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TarnFx", 2, 7},
    {0x10009, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_AudioMeters", 2, 8},
    {0x1000A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_SoftSynthProps", 2, 9},
    {0x1000B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_VideoPreview", 2, 10},
    {0x1000C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Done", 3, KVCMD_MENU_SHOW_ME_HOW},
    {0x1000D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"UsingPanVolEnv_Overview", 1, 0},
    {0x1000E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"UsingPanVolEnv_2AddEnv", 4, KvTutorDesc(kTutorDescAudioEnvelope)},
    {0x1000F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"UsingPanVolEnv_3AdjustEnv", 5, KvTutorDesc(kTutorDescAudioEnvelope)},
    {0x10010, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"UsingPanVolEnv_Done", 1, 0},
    {0x10011, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ASR_Overview", 1, 0},
    {0x10012, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ASR_2RightEdge", 6, KvTutorDesc(kTutorDescAudioRightEdge)},
    {0x10013, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ASR_1LeftEdge", 6, KvTutorDesc(kTutorDescAudioLeftEdge)},
    {0x10014, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ASR_4Level", 6, KvTutorDesc(kTutorDescAudioLevel)},
    {0x10015, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ASR_Done", 1, 0},
    {0x10016, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"PitchEvent_Overview", 1, 0},
    {0x10017, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"PitchEvent_UpDown", 6, KvTutorDesc(kTutorDescAnyEvent)},
    {0x10018, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"PitchEvent_Done", 1, 0},
    {0x10019, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SplitEvent_Overview", 1, 0},
    {0x1001A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SplitEvent_1SetCursor", 6, KvTutorDesc(kTutorDescAudio)},
    {0x1001B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SplitEvent_2SelectEvents", 7, KvTutorDesc(kTutorDescAudio)},
    {0x1001C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SplitEvent_3Split", 8, KVCMD_EDIT_SPLIT},
    {0x1001D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SplitEvent_Done", 1, 0},
    {0x1001E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DuplicateTrack_Overview", 1, 0},
    {0x1001F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DuplicateTrack_2Duplicate", 5, KvTutorDesc(kTutorDescAudioDuplicate)},
    {0x10020, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DuplicateTrack_Done", 1, 0},
    {0x10021, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Meterloom_Overview", 1, 0},
    {0x10022, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Meterloom_1Starting", 9, 0},
    {0x10023, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Meterloom_Done", 1, 0},
    {0x10024, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_1OpenFileOverview", 1, 0},
    {0x10025, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_OpenFileDone", 1, 0},
    {0x10026, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_1RipCDOverview", 1, 0},
    {0x10027, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_2RipCD", 8, KVCMD_FILE_EXTRACT_AUDIO_FROM_CD},
    {0x10028, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_RipCDDone", 1, 0},
    {0x10029, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Overview", 1, 0},
    {0x1002A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Labels", 2, 0},
    {0x1002B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Trackview", 2, 1},
    {0x1002C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Transport", 2, 2},
    {0x1002D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TimeDisplay", 2, 3},
    {0x1002E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Explorer", 2, 4},
    {0x1002F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TrackProperties", 2, 5},
    {0x10030, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_TarnFx", 2, 7},
    {0x10031, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_AudioMeters", 2, 8},
    {0x10032, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AppWalk_Done", 3, KVCMD_MENU_SHOW_ME_HOW},
    {0x10033, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"GetMedia_1Overview", 1, 0},
    {0x09CC3, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"GetMedia_2GetMedia", 3, KVCMD_MENU_GET_MEDIA_FROM_THE_WEB},
    {0x10035, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"GetMedia_3OpenFile", 1, 0},
    {0x10036, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"GetMedia_Done", 1, 0},
    {0x10037, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AudioFX_Track_1Overview", 1, 0},
    {0x10038, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AudioFX_Track_2LabelsFXButton", 10, 0},
    {0x10039, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AudioFX_Track_3PluginSettings", 11, 9},
    {0x1003A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AudioFX_Track_4Done", 1, 0},
    {0x1003B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Publish_Overview", 1, 0},
    {0x09CC1, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Publish_PressTBButton", 3, KVCMD_FILE_PUBLISH},
    {0x1003D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Publish_Done", 1, 0},
    {0x1003E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MainTB_NormalEditTool", 12, 1},
    {0x1003F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MainTB_NormalEditTool", 12, 9},
    {0x10040, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MainTB_NormalEditTool", 12, 49},
    {0x10041, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Event_NeedOneAudio", 13, KvTutorDesc(kTutorDescAudio)},
    {0x10042, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Track_NeedOneAudio", 4, KvTutorDesc(kTutorDescAudio)},
    {0x10043, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Track_NeedOneAudioSelected", 14, KvTutorDesc(kTutorDescAudio)},
    {0x10044, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_MediaExplorer", 15, 1},
    {0x10045, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_TarnFx", 15, 9},
    {0x10046, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_TrackProperties", 15, 6},
    {0x10047, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_AudioMeters", 15, 3},
    {0x10048, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_SoftSynthProps", 15, 8},
    {0x10049, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_VideoPreview", 15, 4},
    {0x1004A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"SelectTab_Chopper", 15, 2},
    {0x1004B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_2ShowExplorer", 11, 1},
    {0x1004C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_3DropOnTrackview", 4, KvTutorDesc(kTutorDescAudio)},
    {0x1004D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddMediaToTL_Done", 1, 0},
    {0x1004E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordDlgOpen", 16, 0},
    {0x1004F, 0x1001A, 0x10041, nullptr, 0, 0},  // link
    {0x10050, 0x10013, 0x10041, nullptr, 0, 0},  // link
    {0x10051, 0x1000E, 0x10042, nullptr, 0, 0},  // link
    {0x10052, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_Overview", 1, 0},
    {0x10053, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_TurnOn", 17, 0},
    {0x10054, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_2SetMetronomeVolume", 19, 1077},
    {0x10055, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_ChooseAudioRecording", 18, 0},
    {0x10056, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_3StartRecording", 19, 1},
    {0x10057, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_4StopRecording", 19, 1},
    {0x10058, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Metronome_Done", 1, 0},
    {0x10059, 0x10056, 0x1004E, nullptr, 0, 0},  // link
    {0x1005A, 0x10053, 0x1004E, nullptr, 0, 0},  // link
    {0x1005B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_Overview", 1, 0},
    {0x1005C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_2ChooseMIDIRecording", 18, 1},
    {0x1005D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_3TypeFileName", 19, 1080},
    {0x1005E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_4ChooseFolder", 19, 1083},
    {0x1005F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_5_SetStartPoint", 19, 2739},
    {0x10060, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_6ToggleMetronome", 19, 1188},
    {0x10061, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_7ChooseRecordDevice", 19, 1070},
    {0x10062, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_8ChooseThruPortorSoftSynth", 19, 1073},
    {0x10063, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_9_StartRecording", 19, 1},
    {0x10064, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_10_StopRecording", 19, 1},
    {0x10065, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"RecordMIDI_Done", 1, 0},
    {0x10066, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_2MIDIPrefTab", 20, 1368},
    {0x10067, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_Overview", 1, 0},
    {0x10068, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_3SelectCheckBox", 21, 1663},
    {0x10069, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_4ClosePrefs", 21, 1},
    {0x1006A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_5EnableRealTimeMIDI", 8,
     KVCMD_OPTIONS_ENABLE_REAL_TIME_MIDI},
    {0x1006B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EnableMIDIDevice_Done", 1, 0},
    {0x1006C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ReverseEvent_Overview", 1, 0},
    {0x1006D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ReverseEvent_2EventReversed", 22, KvTutorDesc(kTutorDescAudio)},
    {0x1006E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"ReverseEvent_Done", 1, 0},
    {0x1006F, 0x1006D, 0x10041, nullptr, 0, 0},  // link
    {0x10070, 0x10073, 0x10042, nullptr, 0, 0},  // link
    {0x10071, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_Overview", 1, 0},
    {0x10072, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_1DrawTool", 12, 1},
    {0x10073, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_2DrawEvent", 13, KvTutorDesc(kTutorDescAudio)},
    {0x10074, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_3PaintTool", 12, 2},
    {0x10075, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_4PaintEvent", 13, KvTutorDesc(kTutorDescAudio)},
    {0x10076, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"AddEventToTRK_Done", 1, 0},
    {0x10077, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_Overview", 1, 0},
    {0x10078, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_2SelectTrack", 2, 0},
    {0x10079, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_3SelectChopperWaveform", 23, 0},
    {0x1007A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_4PreviewSelection", 24, 0},
    {0x1007B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_5TimelineInsertionIndicatior", 25, 0},
    {0x1007C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_6MoveTrackviewCursor", 26, 0},
    {0x1007D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_7InsertfromChopper", 27, 0},
    {0x1007E, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"Chopper_Done", 1, 0},
    {0x1007F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_Overview", 1, 0},
    {0x10080, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_2DragFader", 28, 0},
    {0x10081, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_3PlayAndMonitor", 29, 0},
    {0x10082, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_4UseBusTrack", 1, 0},
    {0x10083, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_4aShowBusTrack", 30, 0},
    {0x10084, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_5BusTrack", 14, KvTutorDesc(kTutorDescBusTrack)},
    {0x10085, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_6AddEnvelope", 4, KvTutorDesc(kTutorDescBusEnvelope)},
    {0x10086, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"UsingPanVolEnv_3AdjustEnv", 5, KvTutorDesc(kTutorDescBusEnvelope)},
    {0x10087, 0x10084, 0x10083, nullptr, 0, 0},  // link
    {0x10088, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"MasterBus_Done", 1, 0},
    {0x10089, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DAO_Overview", 1, 0},
    {0x1008A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DAO_1PositionCursoratStartofTrack", 2, 1},
    {0x1008B, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DAO_2AddTrackMarkers", 31, KVCMD_INSERT_CD_TRACK_MARKER},
    {0x1008C, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DAO_3BurnCD", 8, KVCMD_TOOLS_BURN_DISC_AT_ONCE},
    {0x1008D, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"DAO_Done", 1, 0},
    {0x1008E, 0x1008C, 0x1008B, nullptr, 0, 0},  // link
    {0x1008F, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditMIDITrack_1AddMIDITrack", 4, KvTutorDesc(kTutorDescMidi)},
    {0x10090, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditMIDITrack_2aSelectMIDITrack", 14, KvTutorDesc(kTutorDescMidi)},
    {0x10091, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditMIDITrack_Overview", 1, 0},
    {0x10092, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditMIDITrack_3UsePianoRoll", 2, 5},
    {0x10093, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditMIDITrack_Done", 1, 0},
    {0x10094, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditDLS_Overview", 1, 0},
    {0x10095, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditDLS_1AddSoftSynth", 32, 0},
    {0x10096, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditDLS_2EditSoftSynthProps", 2, 9},
    {0x10097, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditDLS_3AssignTracktoSynth", 33, 0},
    {0x10098, 0x10097, 0x10095, nullptr, 0, 0},  // link
    {0x10099, 0x10092, 0x10090, nullptr, 0, 0},  // link
    {0x1009A, KVTUTOR_NO_STEP, KVTUTOR_NO_STEP, u"EditDLS_Done", 1, 0},
};

// Shows the usual shape: an opening step with title 61004 and flags 11, middle steps with no title
// and flags 3, and a closing step with title 61005 and flags 11. Here the eleven steps from
// 0x10001 to 0x1000B share handler 2, whose condition is not met at any time, and the closing one
// points at a toolbar button.
constexpr tKVTUTORPROCSTEP kTutorProc0[] = {{0x10000, 61004, nullptr, 11}, {0x10001, 0, nullptr, 3}, {0x10002, 0, nullptr, 3}, {0x10003, 0, nullptr, 3}, {0x10004, 0, nullptr, 3}, {0x10005, 0, nullptr, 3}, {0x10006, 0, nullptr, 3}, {0x10007, 0, nullptr, 3}, {0x10008, 0, nullptr, 3}, {0x10009, 0, nullptr, 3}, {0x1000A, 0, nullptr, 3}, {0x1000B, 0, nullptr, 3}, {0x1000C, 61005, nullptr, 11}};
// 0x1000E checks true once there is an audio envelope, since index 0 needs a count above 0.
// 0x1000F then points at that envelope. Link 0x10051 joins 0x1000E to 0x10042, which wants an
// audio track.
constexpr tKVTUTORPROCSTEP kTutorProc1[] = {{0x1000D, 61004, nullptr, 11}, {0x1000E, 0, nullptr, 3}, {0x1000F, 0, nullptr, 3}, {0x10010, 61005, nullptr, 11}};
// The lesson's order differs from id order: 0x10013, the left edge, comes before 0x10012, the
// right edge. The level step follows, so the parts asked for run 5, 6, 7 on the same event.
constexpr tKVTUTORPROCSTEP kTutorProc2[] = {{0x10011, 61004, nullptr, 11}, {0x10013, 0, nullptr, 3}, {0x10012, 0, nullptr, 3}, {0x10014, 0, nullptr, 3}, {0x10015, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc3[] = {{0x10016, 61004, nullptr, 11}, {0x10017, 0, nullptr, 3}, {0x10018, 61005, nullptr, 11}};
// 0x1001A points at the first audio event, 0x1001B checks that this same event is selected, and
// 0x1001C points at the menu bar. The first two share one descriptor, which keeps them on the same
// event.
constexpr tKVTUTORPROCSTEP kTutorProc4[] = {{0x10019, 61004, nullptr, 11}, {0x1001A, 0, nullptr, 3}, {0x1001B, 0, nullptr, 3}, {0x1001C, 0, nullptr, 3}, {0x1001D, 61005, nullptr, 11}};
// 0x1001F uses handler 5 with part 1 of the first audio track, so the place it points at comes
// from the row rectangle query, and its check stays false.
constexpr tKVTUTORPROCSTEP kTutorProc5[] = {{0x1001E, 61004, nullptr, 11}, {0x1001F, 0, nullptr, 3}, {0x10020, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc6[] = {{0x10021, 61004, nullptr, 11}, {0x10022, 0, nullptr, 3}, {0x10023, 61005, nullptr, 11}};
// Procedure 23 lists 0x1004B and 0x1004C too, so changing either step alters both lessons. 0x1004B
// points at dock slot 1, or at the menu bar with Menu_ShowExplorer if that window is closed;
// 0x1004C checks true once there is an audio track.
constexpr tKVTUTORPROCSTEP kTutorProc7[] = {{0x10024, 61004, nullptr, 11}, {0x1004B, 0, nullptr, 3}, {0x1004C, 0, nullptr, 3}, {0x10025, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc8[] = {{0x10026, 61004, nullptr, 11}, {0x10027, 0, nullptr, 3}, {0x10028, 61005, nullptr, 11}};
// 0x09CC3 is a command id and not a position. It must stay equal to the id in the step table;
// otherwise this entry would name a step that was not registered.
constexpr tKVTUTORPROCSTEP kTutorProc9[] = {{0x10033, 61004, nullptr, 11}, {0x09CC3, 0, nullptr, 3}, {0x10035, 0, nullptr, 3}, {0x10036, 61005, nullptr, 11}};
// 0x10039 points at dock slot 9. When that window has no view, the pointer goes to the menu bar
// but the step's own message stays, since the special message belongs to slot 1.
constexpr tKVTUTORPROCSTEP kTutorProc10[] = {{0x10037, 61004, nullptr, 11}, {0x10038, 0, nullptr, 3}, {0x10039, 0, nullptr, 3}, {0x1003A, 61005, nullptr, 11}};
// 0x10067 opens although its id is higher than that of 0x10066: the array order decides, not the
// ids.
constexpr tKVTUTORPROCSTEP kTutorProc11[] = {{0x10067, 61004, nullptr, 11}, {0x10066, 0, nullptr, 3}, {0x10068, 0, nullptr, 3}, {0x10069, 0, nullptr, 3}, {0x1006B, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc12[] = {{0x1003B, 61004, nullptr, 11}, {0x09CC1, 0, nullptr, 3}, {0x1003D, 61005, nullptr, 11}};
// 0x10053 checks true while recording is open; 0x10056 and 0x10057 have handler 19, whose check
// stays false. Links 0x1005A and 0x10059 join 0x10053 and 0x10056 to 0x1004E, whose check is also
// that recording is open.
constexpr tKVTUTORPROCSTEP kTutorProc13[] = {{0x10052, 61004, nullptr, 11}, {0x10053, 0, nullptr, 3}, {0x10056, 0, nullptr, 3}, {0x10057, 0, nullptr, 3}, {0x10058, 61005, nullptr, 11}};
// Eight steps in a row, 0x1005D to 0x10064, use handler 19, so their checks stay false and they
// point at the track view. 0x1005C before them has handler 18, which checks that recording is
// open.
constexpr tKVTUTORPROCSTEP kTutorProc14[] = {{0x1005B, 61004, nullptr, 11}, {0x1005C, 0, nullptr, 3}, {0x1005D, 0, nullptr, 3}, {0x1005E, 0, nullptr, 3}, {0x1005F, 0, nullptr, 3}, {0x10060, 0, nullptr, 3}, {0x10061, 0, nullptr, 3}, {0x10062, 0, nullptr, 3}, {0x10063, 0, nullptr, 3}, {0x10064, 0, nullptr, 3}, {0x10065, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc15[] = {{0x1006C, 61004, nullptr, 11}, {0x1006D, 0, nullptr, 3}, {0x1006E, 61005, nullptr, 11}};
// The two tool steps differ in their argument: 1 is bit 0, the draw tool, and 2 is bit 1, the
// paint tool. Each checks true while its tool is the current one.
constexpr tKVTUTORPROCSTEP kTutorProc16[] = {{0x10071, 61004, nullptr, 11}, {0x10072, 0, nullptr, 3}, {0x10073, 0, nullptr, 3}, {0x10074, 0, nullptr, 3}, {0x10076, 61005, nullptr, 11}};
// The six middle steps run through handlers 2 and 23 to 27, which share one behaviour: point at
// the track view and leave the check false.
constexpr tKVTUTORPROCSTEP kTutorProc17[] = {{0x10077, 61004, nullptr, 11}, {0x10078, 0, nullptr, 3}, {0x10079, 0, nullptr, 3}, {0x1007A, 0, nullptr, 3}, {0x1007B, 0, nullptr, 3}, {0x1007C, 0, nullptr, 3}, {0x1007D, 0, nullptr, 3}, {0x1007E, 61005, nullptr, 11}};
// 0x10083 checks true while bus tracks are shown, and link 0x10087 joins the next step, 0x10084,
// to it. 0x10085 then checks for a bus envelope, so it needs one more than index 0.
constexpr tKVTUTORPROCSTEP kTutorProc18[] = {{0x1007F, 61004, nullptr, 11}, {0x10080, 0, nullptr, 3}, {0x10081, 0, nullptr, 3}, {0x10083, 0, nullptr, 3}, {0x10084, 0, nullptr, 3}, {0x10085, 0, nullptr, 3}, {0x10088, 61005, nullptr, 11}};
// Both 0x1008B and 0x1008C point at the menu bar. Link 0x1008E joins the second to the first, so
// the burn step is tied to the marker step.
constexpr tKVTUTORPROCSTEP kTutorProc19[] = {{0x10089, 61004, nullptr, 11}, {0x1008A, 0, nullptr, 3}, {0x1008B, 0, nullptr, 3}, {0x1008C, 0, nullptr, 3}, {0x1008D, 61005, nullptr, 11}};
constexpr tKVTUTORPROCSTEP kTutorProc20[] = {{0x10091, 61004, nullptr, 11}, {0x10092, 0, nullptr, 3}, {0x10093, 61005, nullptr, 11}};
// The ids jump from 0x10097 to 0x1009A because the two between them are links. Link 0x10098 joins
// 0x10097 to 0x10095.
constexpr tKVTUTORPROCSTEP kTutorProc21[] = {{0x10094, 61004, nullptr, 11}, {0x10095, 0, nullptr, 3}, {0x10096, 0, nullptr, 3}, {0x10097, 0, nullptr, 3}, {0x1009A, 61005, nullptr, 11}};
// Has no opening or closing step: it consists of two steps that procedure 8 lists as well, and the
// second carries a completion message where the other arrays have null. Its flags are 1 instead of
// 3.
constexpr tKVTUTORPROCSTEP kTutorProc22[] = {{0x1004B, 0, nullptr, 3}, {0x1004C, 0, u"AddMediaToTL_3DropOnTrackviewDone", 1}};
// The number is the array's suffix plus one. The last column must equal the length of the array
// beside it, since registration goes by it: too small drops the closing steps, too large reads
// past the end. Title ids rise by two, with the description next to each: procedure 7 has 61034 +
// 2 * 6 = 61046 and then 61047.
constexpr tKVTUTORPROC kTutorProcedures[] = {
    {1, u"AppWalk", 61034, 61035, kTutorProc0, 13},
    {2, u"HowTo_UseEnvelope", 61036, 61037, kTutorProc1, 4},
    {3, u"HowTo_FadeAudio", 61038, 61039, kTutorProc2, 5},
    {4, u"HowTo_PitchShiftEvent", 61040, 61041, kTutorProc3, 3},
    {5, u"HowTo_SplitEvent", 61042, 61043, kTutorProc4, 5},
    {6, u"HowTo_DuplicateTrack", 61044, 61045, kTutorProc5, 3},
    {7, u"HowTo_UseMeterloom", 61046, 61047, kTutorProc6, 3},
    {8, u"HowTo_ImportLocalFile", 61048, 61049, kTutorProc7, 4},
    {9, u"HowTo_ImportCDFile", 61050, 61051, kTutorProc8, 3},
    {10, u"HowTo_ImportGCFile", 61052, 61053, kTutorProc9, 4},
    {11, u"HowTo_AddAudioFX", 61054, 61055, kTutorProc10, 4},
    {12, u"HowTo_SetupMIDI", 61056, 61057, kTutorProc11, 5},
    {13, u"HowTo_Publish", 61058, 61059, kTutorProc12, 3},
    {14, u"HowTo_Metronome", 61060, 61061, kTutorProc13, 5},
    {15, u"HowTo_RecordMidi", 61062, 61063, kTutorProc14, 11},
    {16, u"HowTo_ReverseEvent", 61064, 61065, kTutorProc15, 3},
    {17, u"HowTo_CreateEvents", 61066, 61067, kTutorProc16, 5},
    {18, u"HowTo_Chopper", 61068, 61069, kTutorProc17, 8},
    {19, u"HowTo_MasterBus", 61070, 61071, kTutorProc18, 7},
    {20, u"HowTo_DAO", 61072, 61073, kTutorProc19, 5},
    {21, u"HowTo_EditMidi", 61074, 61075, kTutorProc20, 3},
    {22, u"HowTo_EditDLS", 61076, 61077, kTutorProc21, 5},
    {23, u"HowTo_Indirect_AddMediaToTimeline", 61078, 61079, kTutorProc22, 2},
};

// Id 0 means no text and gives an empty string, not null, without asking App_String.
LPCWSTR TutorStepsText(UINT id) { return id ? App_String(id) : u""; }

}  // namespace

const tKVTUTORSTEPREC* Tutorial_Steps(int* count) {
  if (count) *count = static_cast<int>(sizeof kTutorSteps / sizeof kTutorSteps[0]);
  return kTutorSteps;
}

const tKVTUTORPROC* Tutorial_Procedures(int* count) {
  if (count) *count = static_cast<int>(sizeof kTutorProcedures / sizeof kTutorProcedures[0]);
  return kTutorProcedures;
}

// Stops at the first failure and returns it, without undoing the registrations made so far;
// Tutorial_CreateFrom then shuts the component down.
HRESULT Tutorial_RegisterAll(IKvTutor* tutor) {
  if (!tutor) return E_POINTER;
  for (const tKVTUTORSTEPREC& s : kTutorSteps) {
    // For a link the handler number is 0, so a null handler and a null name are passed along with
    // the two step ids.
    HRESULT hr = tutor->AddStep(s.id, s.firstStep, s.relatedStep, s.name, Tutorial_Handler(s.handler), s.argument);
    if (FAILED(hr)) return hr;
  }
  for (const tKVTUTORPROC& p : kTutorProcedures) {
    PlatComPtr<IKvTutorProcedure> procedure;
    HRESULT hr = tutor->AddProcedure(p.number, p.name, TutorStepsText(p.titleId), TutorStepsText(p.descriptionId),
                                     procedure.put());
    if (FAILED(hr)) return hr;
    // A call that succeeds but gives no object is turned into an error before the loop uses the
    // pointer.
    if (!procedure) return E_POINTER;
    // Ends at the first step that fails; hr is then returned after the procedure object is let go.
    for (int i = 0; i < p.count && SUCCEEDED(hr); ++i) {
      const tKVTUTORPROCSTEP& s = p.steps[i];
      hr = procedure->AddStep(s.stepId, TutorStepsText(s.titleId), s.completionMessage, s.flags);
    }
    procedure = nullptr;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
