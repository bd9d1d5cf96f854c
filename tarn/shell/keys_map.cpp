// The built-in key map of each context (every binding carries the built-in
// flag) and the five command-name groups that the keyboard file and the
// customising dialog use.
#include "res/commandids.h"
#include "shell/keys_internal.h"

// A row holds key code, chord, flags and command in that order. The low flag bits are the
// modifiers: Ctrl+Shift+N is key 78 with 0x100 + 0x04 + 0x02 = 0x106. The chord is 0 in each row.
// The array carries no length, and Keys_WriteIniSection walks it until it meets KVKEY_END, so the
// 0xFFFF row must stay last; a row with key 0 would only be skipped, not end the walk. One command
// may have several keys, as KVCMD_VIEW_NEXT has Ctrl+Tab and F6, but no key and modifier pair
// occurs twice.
const tKVKEYBIND kKeysDefaultGlobal[] = {
    {78, 0, 0x104, KVCMD_FILE_NEW},  // Ctrl+N: File.New
    {78, 0, 0x106, KVCMD_FILE_NEW_QUICK},  // Ctrl+Shift+N: File.New.Quick
    {79, 0, 0x104, KVCMD_FILE_OPEN},  // Ctrl+O: File.Open
    {115, 0, 0x104, KVCMD_FILE_CLOSE},  // Ctrl+F4: File.Close
    {83, 0, 0x104, KVCMD_FILE_SAVE},  // Ctrl+S: File.Save
    {13, 0, 0x108, KVCMD_FILE_PROPERTIES},  // Alt+Enter: File.Properties
    {115, 0, 0x108, KVCMD_FILE_EXIT},  // Alt+F4: File.Exit
    {90, 0, 0x104, KVCMD_EDIT_UNDO},  // Ctrl+Z: Edit.Undo
    {90, 0, 0x106, KVCMD_EDIT_REDO},  // Ctrl+Shift+Z: Edit.Redo
    {48, 0, 0x108, KVCMD_VIEW_FOCUS_TO_TRACK_VIEW},  // Alt+0: View.FocusToTrackView
    {49, 0, 0x108, KVCMD_VIEW_EXPLORER},  // Alt+1: View.Explorer
    {50, 0, 0x108, KVCMD_VIEW_CHOPPER},  // Alt+2: View.Chopper
    {51, 0, 0x108, KVCMD_VIEW_MIXER},  // Alt+3: View.Mixer
    {52, 0, 0x108, KVCMD_VIEW_VIDEO},  // Alt+4: View.Video
    {53, 0, 0x108, KVCMD_VIEW_MEDIA_LIBRARY},  // Alt+5: View.MediaLibrary
    {54, 0, 0x108, KVCMD_VIEW_TRACK_PROPERTIES},  // Alt+6: View.Track Properties
    {55, 0, 0x108, KVCMD_VIEW_SURROUND_PANNER},  // Alt+7: View.SurroundPanner
    {56, 0, 0x108, KVCMD_VIEW_SOFT_SYNTH_PROPERTIES},  // Alt+8: View.SoftSynthProperties
    {57, 0, 0x108, KVCMD_VIEW_AUDIO_PLUG_IN},  // Alt+9: View.AudioPlug-In
    {49, 0, 0x10C, KVCMD_VIEW_PLUG_IN_EXPLORER},  // Ctrl+Alt+1: View.Plug-InExplorer
    {50, 0, 0x10C, KVCMD_VIEW_GROOVE_POOL},  // Ctrl+Alt+2: View.GroovePool
    {122, 0, 0x100, KVCMD_VIEW_MINIMIZE_DOCK},  // F11: View.MinimizeDock
    {122, 0, 0x102, KVCMD_VIEW_MINIMIZE_LABELS},  // Shift+F11: View.MinimizeLabels
    {122, 0, 0x104, KVCMD_VIEW_MINIMIZE_ALL},  // Ctrl+F11: View.MinimizeAll
    {192, 0, 0x108, KVCMD_VIEW_TOGGLE_DOCK},  // Alt+Grave: View.ToggleDock
    {192, 0, 0x10A, KVCMD_VIEW_TOGGLE_LABELS},  // Shift+Alt+Grave: View.ToggleLabels
    {192, 0, 0x10C, KVCMD_VIEW_TOGGLE_MINIMIZE_ALL},  // Ctrl+Alt+Grave: View.ToggleMinimizeAll
    {9, 0, 0x104, KVCMD_VIEW_NEXT},  // Ctrl+Tab: View.Next
    {9, 0, 0x106, KVCMD_VIEW_PREV},  // Ctrl+Shift+Tab: View.Prev
    {76, 0, 0x104, KVCMD_OPTIONS_RIPPLE_EDITS},  // Ctrl+L: Options.RippleEdits
    {118, 0, 0x100, KVCMD_SYNC_GENERATE_MTC},  // F7: Sync.GenerateMTC
    {118, 0, 0x102, KVCMD_SYNC_GENERATE_MIDI},  // Shift+F7: Sync.GenerateMIDI
    {118, 0, 0x104, KVCMD_SYNC_LISTEN_TO_MTC},  // Ctrl+F7: Sync.ListenToMTC
    {118, 0, 0x10C, KVCMD_TOOLS_RESET_ALL_MIDI_PORTS},  // Ctrl+Alt+F7: Tools.ResetAllMIDIPorts
    {117, 0, 0x100, KVCMD_VIEW_NEXT},  // F6: View.Next
    {117, 0, 0x102, KVCMD_VIEW_PREV},  // Shift+F6: View.Prev
    {119, 0, 0x100, KVCMD_OPTIONS_SNAP_ENABLE},  // F8: Options.SnapEnable
    {119, 0, 0x104, KVCMD_OPTIONS_SNAP_GRID_ONLY},  // Ctrl+F8: Options.SnapGridOnly
    {70, 0, 0x10C, KVCMD_INSERT_FOLDER_TRACK},  // Ctrl+Alt+F: Insert.FolderTrack
    {32, 0, 0x104, KVCMD_TRANSPORT_PLAY_TOGGLE},  // Ctrl+Space: Transport.PlayToggle
    {123, 0, 0x100, KVCMD_TRANSPORT_PLAY_TOGGLE},  // F12: Transport.PlayToggle
    {123, 0, 0x102, KVCMD_TRANSPORT_PLAY_FROM_START},  // Shift+F12: Transport.PlayFromStart
    {123, 0, 0x104, KVCMD_TRANSPORT_PAUSE},  // Ctrl+F12: Transport.Pause
    {82, 0, 0x184, KVCMD_TRANSPORT_RECORD},  // Ctrl+R: Transport.Record
    {112, 0, 0x102, KVCMD_HELP_WHATS_THIS},  // Shift+F1: Help.WhatsThis
    {112, 0, 0x100, KVCMD_HELP_CONTENTS},  // F1: Help.Contents
    {0xFFFF, 0, 0, 0},
};

// Removing a default is saved by its key, not by its command. If the comma row for
// KVCMD_EDIT_SELECTION_SHIFT_LEFT is the first one missing from the live table,
// Keys_WriteIniSection adds a line Null.0 with the value VK_188, and the next missing row becomes
// Null.1. The numbers follow the order of these rows and start again at 0 on each save. Changing
// the key or modifiers of a row therefore makes an older Null line name a stroke the row no longer
// has. Giving the same key to another command leaves the row held, with no Null line.
const tKVKEYBIND kKeysDefaultTrackview[] = {
    {9, 0, 0x120, KVCMD_TRACK_VIEW_FOCUS_TO_NEXT},  // Tab: TrackView.FocusToNext
    {49, 0, 0x120, KVCMD_CURSOR_TO_MARKER1},  // 1: CursorTo.Marker1
    {50, 0, 0x120, KVCMD_CURSOR_TO_MARKER2},  // 2: CursorTo.Marker2
    {51, 0, 0x120, KVCMD_CURSOR_TO_MARKER3},  // 3: CursorTo.Marker3
    {52, 0, 0x120, KVCMD_CURSOR_TO_MARKER4},  // 4: CursorTo.Marker4
    {53, 0, 0x120, KVCMD_CURSOR_TO_MARKER5},  // 5: CursorTo.Marker5
    {54, 0, 0x120, KVCMD_CURSOR_TO_MARKER6},  // 6: CursorTo.Marker6
    {55, 0, 0x120, KVCMD_CURSOR_TO_MARKER7},  // 7: CursorTo.Marker7
    {56, 0, 0x120, KVCMD_CURSOR_TO_MARKER8},  // 8: CursorTo.Marker8
    {57, 0, 0x120, KVCMD_CURSOR_TO_MARKER9},  // 9: CursorTo.Marker9
    {48, 0, 0x120, KVCMD_CURSOR_TO_MARKER10},  // 0: CursorTo.Marker10
    {76, 0, 0x102, KVCMD_EDIT_SELECT_LOOP},  // Shift+L: Edit.Select.Loop
    {76, 0, 0x106, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Ctrl+Shift+L: Transport.LoopPlayback
    {76, 0, 0x100, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // L: Transport.LoopPlayback
    {81, 0, 0x100, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Q: Transport.LoopPlayback
    {81, 0, 0x102, KVCMD_EDIT_SELECT_LOOP},  // Shift+Q: Edit.Select.Loop
    {81, 0, 0x10C, KVCMD_INSERT_MIDI_TRACK},  // Ctrl+Alt+Q: Insert.MIDITrack
    {37, 0, 0x124, KVCMD_CURSOR_TO_LEFT_BY_MARKER},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},  // Ctrl+Right: CursorTo.RightByMarker
    {37, 0, 0x12C, KVCMD_CURSOR_TO_LEFT_BY_EDIT},  // Ctrl+Alt+Left: CursorTo.LeftByEdit
    {39, 0, 0x12C, KVCMD_CURSOR_TO_RIGHT_BY_EDIT},  // Ctrl+Alt+Right: CursorTo.RightByEdit
    {38, 0, 0x106, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT},  // Ctrl+Shift+Up: TrackView.Zoom.MoreTrackHeight
    {38, 0, 0x102, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT},  // Shift+Up: TrackView.Zoom.MoreTrackHeight
    {40, 0, 0x106, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT},  // Ctrl+Shift+Down: TrackView.Zoom.LessTrackHeight
    {40, 0, 0x102, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT},  // Shift+Down: TrackView.Zoom.LessTrackHeight
    {38, 0, 0x10E, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1},  // Ctrl+Shift+Alt+Up: TrackView.Zoom.LessTrackHeightBy1
    {40, 0, 0x10E, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT_BY1},  // Ctrl+Shift+Alt+Down: TrackView.Zoom.MoreTrackHeightBy1
    {73, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // I: Edit.Selection.MarkIn
    {219, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // [: Edit.Selection.MarkIn
    {79, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // O: Edit.Selection.MarkOut
    {221, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // ]: Edit.Selection.MarkOut
    {86, 0, 0x100, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING},  // V: View.Envelope.TrackVolume.CreateIfMissing
    {86, 0, 0x102, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME},  // Shift+V: Insert.Envelope.TrackVolume
    {80, 0, 0x100, KVCMD_VIEW_ENVELOPE_TRACK_PAN_CREATE_IF_MISSING},  // P: View.Envelope.TrackPan.CreateIfMissing
    {80, 0, 0x102, KVCMD_INSERT_ENVELOPE_TRACK_PAN},  // Shift+P: Insert.Envelope.TrackPan
    {66, 0, 0x100, KVCMD_VIEW_BUS_TRACKS},  // B: View.AudioBusTracks
    {85, 0, 0x100, KVCMD_EDIT_EVENT_REVERSE},  // U: Edit.Event.Reverse
    {66, 0, 0x104, KVCMD_EDIT_PASTE_REPEAT},  // Ctrl+B: Edit.PasteRepeat
    {86, 0, 0x106, KVCMD_EDIT_PASTE_INSERT},  // Ctrl+Shift+V: Edit.PasteInsert
    {83, 0, 0x110, KVCMD_EDIT_SPLIT},  // S: Edit.Split
    {84, 0, 0x104, KVCMD_EDIT_CROP},  // Ctrl+T: Edit.Crop
    {84, 0, 0x100, KVCMD_INSERT_TEMPO_CHANGE},  // T: Insert.TempoChange
    {84, 0, 0x102, KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE},  // Shift+T: Insert.TempoKeyTimesignatureChange
    {75, 0, 0x100, KVCMD_INSERT_KEY_CHANGE},  // K: Insert.KeyChange
    {75, 0, 0x102, KVCMD_INSERT_TIME_SIGNATURE},  // Shift+K: Insert.TimeSignature
    {74, 0, 0x100, KVCMD_EDIT_JOIN},  // J: Edit.Join
    {82, 0, 0x100, KVCMD_INSERT_REGION},  // R: Insert.Region
    {77, 0, 0x110, KVCMD_INSERT_MARKER},  // M: Insert.Marker
    {77, 0, 0x104, KVCMD_TOOLS_RENDER_TO_NEW_TRACK},  // Ctrl+M: Tools.RenderToNew
    {77, 0, 0x106, KVCMD_TOOLS_PREVIEW_IN_PLAYER},  // Ctrl+Shift+M: Tools.PreviewInPlayer
    {72, 0, 0x100, KVCMD_INSERT_TIME_MARKER},  // H: Insert.TimeMarker
    {89, 0, 0x102, KVCMD_EDIT_PASTE_AT_PLAY_CURSOR},  // Shift+Y: Edit.PasteAtPlayCursor
    {89, 0, 0x100, KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR},  // Y: Edit.InsertEventAtPlayCursor
    {69, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE},  // E: TrackView.Track.ShowNextFxEnvelope
    {69, 0, 0x102, KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE},  // Shift+E: TrackView.Track.ShowPrevFxEnvelope
    {87, 0, 0x120, KVCMD_CURSOR_TO_HOME},  // W: CursorTo.Home
    {90, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE},  // Z: TrackView.Track.ToggleMute
    {88, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO},  // X: TrackView.Track.ToggleSolo
    {67, 0, 0x110, KVCMD_INSERT_COMMAND},  // C: Insert.Command
    {78, 0, 0x110, KVCMD_INSERT_CD_TRACK_MARKER},  // N: Insert.CDTrackMarker
    {71, 0, 0x104, KVCMD_EDIT_SELECTION_START_TICKS},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, KVCMD_EDIT_SELECTION_START_TIME},  // Shift+G: Edit.Selection.StartTime
    {71, 0, 0x106, KVCMD_EDIT_SELECTION_END},  // Ctrl+Shift+G: Edit.Selection.End
    {68, 0, 0x100, KVCMD_EDIT_TOOL_NEXT},  // D: Edit.Tool.Next
    {68, 0, 0x102, KVCMD_EDIT_TOOL_PREV},  // Shift+D: Edit.Tool.Prev
    {68, 0, 0x104, KVCMD_EDIT_TOOL_DRAW},  // Ctrl+D: Edit.Tool.Normal
    {70, 0, 0x100, KVCMD_EDIT_FADE_OVERLAPPING_EVENTS},  // F: Edit.FadeOverlappingEvents
    {186, 0, 0x1E0, KVCMD_EDIT_SELECTION_HALVE},  // ;: Edit.Selection.Halve
    {222, 0, 0x1E0, KVCMD_EDIT_SELECTION_DOUBLE},  // ': Edit.Selection.Double
    {188, 0, 0x100, KVCMD_EDIT_SELECTION_SHIFT_LEFT},  // ,: Edit.Selection.ShiftLeft
    {190, 0, 0x100, KVCMD_EDIT_SELECTION_SHIFT_RIGHT},  // .: Edit.Selection.ShiftRight
    {192, 0, 0x100, KVCMD_TRACK_VIEW_ZOOM_MIN_TRACK_HEIGHT},  // Grave: TrackView.Zoom.MinTrackHeight
    {192, 0, 0x102, KVCMD_TRACK_VIEW_ZOOM_MAX_TRACK_HEIGHT},  // Shift+Grave: TrackView.Zoom.MaxTrackHeight
    {192, 0, 0x104, KVCMD_TRACK_VIEW_ZOOM_DEFAULT_TRACK_HEIGHT},  // Ctrl+Grave: TrackView.Zoom.DefaultTrackHeight
    {116, 0, 0x100, KVCMD_VIEW_REBUILD_AUDIO_PEAKS},  // F5: TrackView.Refresh
    {120, 0, 0x100, KVCMD_VIEW_ZOOM_NORMAL},  // F9: View.Zoom.Normal
    {120, 0, 0x104, KVCMD_VIEW_ZOOM_OVERVIEW},  // Ctrl+F9: View.Zoom.Overview
    {120, 0, 0x102, KVCMD_VIEW_ZOOM_EDIT},  // Shift+F9: View.Zoom.Edit
    {100, 0, 0x1E0, KVCMD_TRACK_VIEW_NUDGE_LEFT_BY_PIXELS},  // Num 4: TrackView.Nudge.LeftByPixels
    {102, 0, 0x1E0, KVCMD_TRACK_VIEW_NUDGE_RIGHT_BY_PIXELS},  // Num 6: TrackView.Nudge.RightByPixels
    {109, 0, 0x1E0, KVCMD_EDIT_PITCH_SHIFT_DOWN},  // Num -: Edit.PitchShiftDown
    {189, 0, 0x1E0, KVCMD_EDIT_PITCH_SHIFT_DOWN},  // -: Edit.PitchShiftDown
    {107, 0, 0x1E0, KVCMD_EDIT_PITCH_SHIFT_UP},  // Num +: Edit.PitchShiftUp
    {187, 0, 0x1E0, KVCMD_EDIT_PITCH_SHIFT_UP},  // =: Edit.PitchShiftUp
    {111, 0, 0x1E0, KVCMD_EDIT_EVENT_GAIN_INCREASE},  // Num /: Edit.Event.GainIncrease
    {106, 0, 0x1E0, KVCMD_EDIT_EVENT_GAIN_DECREASE},  // Num *: Edit.Event.GainDecrease
    {188, 0, 0x124, KVCMD_CURSOR_TO_LEFT_BY_CD_TRACK},  // Ctrl+,: CursorTo.LeftByCDTrack
    {190, 0, 0x124, KVCMD_CURSOR_TO_RIGHT_BY_CD_TRACK},  // Ctrl+.: CursorTo.RightByCDTrack
    {176, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN},  // Next: TrackView.Track.CursorDown
    {176, 0, 0x124, KVCMD_TRACK_VIEW_TRACK_CURSOR_END},  // Ctrl+Next: TrackView.Track.CursorEnd
    {177, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_UP},  // Prev: TrackView.Track.CursorUp
    {177, 0, 0x124, KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME},  // Ctrl+Prev: TrackView.Track.CursorHome
    {178, 0, 0x100, KVCMD_TRANSPORT_STOP},  // Stop: Transport.Stop
    {179, 0, 0x100, KVCMD_TRANSPORT_PLAY_TOGGLE},  // Play: Transport.TogglePlay
    {179, 0, 0x102, KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START},  // Shift+Play: Transport.TogglePlayFromStart
    {173, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE},  // Volume Mute: TrackView.Track.ToggleMute
    {173, 0, 0x104, KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO},  // Ctrl+Volume Mute: TrackView.Track.ToggleSolo
    {0xFFFF, 0, 0, 0},
};

// Trackview and this table belong to different contexts but share name group 1, so a command is
// spelled the same in both sections. One stroke can have two uses: keypad 4, code 100, is a pan
// command here and a nudge by pixels in Trackview. The keypad codes 97 to 105 are not the digit
// row's 49 to 57. In a file the single character 4 reads as 52, while a longer keypad name is
// looked up in the KeysNames table, and VK_100 works too. Some commands have two strokes, for
// instance Home and Ctrl+Page Up for KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME.
const tKVKEYBIND kKeysDefaultTrackList[] = {
    {38, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_UP},  // Up: TrackView.Track.CursorUp
    {40, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN},  // Down: TrackView.Track.CursorDown
    {34, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_DOWN},  // Page Down: TrackView.Track.CursorPageDown
    {33, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_UP},  // Page Up: TrackView.Track.CursorPageUp
    {34, 0, 0x124, KVCMD_TRACK_VIEW_TRACK_CURSOR_END},  // Ctrl+Page Down: TrackView.Track.CursorEnd
    {33, 0, 0x124, KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME},  // Ctrl+Page Up: TrackView.Track.CursorHome
    {36, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME},  // Home: TrackView.Track.CursorHome
    {35, 0, 0x120, KVCMD_TRACK_VIEW_TRACK_CURSOR_END},  // End: TrackView.Track.CursorEnd
    {38, 0, 0x106, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT},  // Ctrl+Shift+Up: TrackView.Zoom.MoreTrackHeight
    {40, 0, 0x106, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT},  // Ctrl+Shift+Down: TrackView.Zoom.LessTrackHeight
    {37, 0, 0x1C0, KVCMD_TRACK_VIEW_TRACK_VOLUME_DOWN},  // Left: TrackView.Track.VolumeDown
    {39, 0, 0x1C0, KVCMD_TRACK_VIEW_TRACK_VOLUME_UP},  // Right: TrackView.Track.VolumeUp
    {97, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM1},  // Num 1: TrackView.Track.PanNum1
    {98, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM2},  // Num 2: TrackView.Track.PanNum2
    {99, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM3},  // Num 3: TrackView.Track.PanNum3
    {100, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM4},  // Num 4: TrackView.Track.PanNum4
    {101, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM5},  // Num 5: TrackView.Track.PanNum5
    {102, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM6},  // Num 6: TrackView.Track.PanNum6
    {103, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM7},  // Num 7: TrackView.Track.PanNum7
    {104, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM8},  // Num 8: TrackView.Track.PanNum8
    {105, 0, 0x1E0, KVCMD_TRACK_VIEW_TRACK_PAN_NUM9},  // Num 9: TrackView.Track.PanNum9
    {0xFFFF, 0, 0, 0},
};

// Keys_LoadAllFrom loads this table as context 3, which uses name group 0.
// Keys_LoadContextBindings reads the file only for a context with a non-empty section name, and
// Keys_SaveAllTo writes under the same condition; without a name, the rows below are all that
// loading puts in the table. KVCMD_TRANSPORT_PLAY has no row in kKeysNames0, so Keys_CommandName
// gives null for it, and writing the built-in bindings with this group would leave Space out.
// Ctrl+Z and Ctrl+Shift+Z repeat rows of the Global table, and Redo has Ctrl+Y as a second key.
const tKVKEYBIND kKeysDefaultUnnamed[] = {
    {90, 0, 0x106, KVCMD_EDIT_REDO},  // Ctrl+Shift+Z: Edit.Redo
    {89, 0, 0x104, KVCMD_EDIT_REDO},  // Ctrl+Y: Edit.Redo
    {90, 0, 0x104, KVCMD_EDIT_UNDO},  // Ctrl+Z: Edit.Undo
    {88, 0, 0x104, KVCMD_EDIT_CUT},  // Ctrl+X: Edit.Cut
    {67, 0, 0x104, KVCMD_EDIT_COPY},  // Ctrl+C: Edit.Copy
    {86, 0, 0x104, KVCMD_EDIT_PASTE},  // Ctrl+V: Edit.Paste
    {84, 0, 0x104, KVCMD_EDIT_CROP},  // Ctrl+T: Edit.Crop
    {65, 0, 0x104, KVCMD_EDIT_SELECT_ALL},  // Ctrl+A: Edit.Select.All
    {46, 0, 0x100, KVCMD_EDIT_DELETE},  // Delete: Edit.Delete
    {32, 0, 0x100, KVCMD_TRANSPORT_PLAY},  // Space: command 40301
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultChopper[] = {
    {49, 0, 0x120, KVCMD_CURSOR_TO_MARKER1},  // 1: CursorTo.Marker1
    {50, 0, 0x120, KVCMD_CURSOR_TO_MARKER2},  // 2: CursorTo.Marker2
    {51, 0, 0x120, KVCMD_CURSOR_TO_MARKER3},  // 3: CursorTo.Marker3
    {52, 0, 0x120, KVCMD_CURSOR_TO_MARKER4},  // 4: CursorTo.Marker4
    {53, 0, 0x120, KVCMD_CURSOR_TO_MARKER5},  // 5: CursorTo.Marker5
    {54, 0, 0x120, KVCMD_CURSOR_TO_MARKER6},  // 6: CursorTo.Marker6
    {55, 0, 0x120, KVCMD_CURSOR_TO_MARKER7},  // 7: CursorTo.Marker7
    {56, 0, 0x120, KVCMD_CURSOR_TO_MARKER8},  // 8: CursorTo.Marker8
    {57, 0, 0x120, KVCMD_CURSOR_TO_MARKER9},  // 9: CursorTo.Marker9
    {48, 0, 0x120, KVCMD_CURSOR_TO_MARKER10},  // 0: CursorTo.Marker10
    {37, 0, 0x124, KVCMD_CURSOR_TO_LEFT_BY_MARKER},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},  // Ctrl+Right: CursorTo.RightByMarker
    {76, 0, 0x106, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Ctrl+Shift+L: Transport.LoopPlayback
    {81, 0, 0x100, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Q: Transport.LoopPlayback
    {73, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // I: Edit.Selection.MarkIn
    {79, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // O: Edit.Selection.MarkOut
    {219, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // [: Edit.Selection.MarkIn
    {221, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // ]: Edit.Selection.MarkOut
    {77, 0, 0x110, KVCMD_INSERT_MARKER},  // M: Insert.Marker
    {82, 0, 0x100, KVCMD_INSERT_REGION},  // R: Insert.Region
    {71, 0, 0x104, KVCMD_EDIT_SELECTION_START_TICKS},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, KVCMD_EDIT_SELECTION_LENGTH},  // Shift+G: Edit.Selection.Length
    {71, 0, 0x106, KVCMD_EDIT_SELECTION_END},  // Ctrl+Shift+G: Edit.Selection.End
    {178, 0, 0x100, KVCMD_TRANSPORT_STOP},  // Stop: Transport.Stop
    {179, 0, 0x100, KVCMD_TRANSPORT_PAUSE},  // Play: Transport.Pause
    {222, 0, 0x104, KVCMD_CHOPPER_DOUBLE_ARROW_LENGTH},  // Ctrl+': Chopper.DoubleArrowLength
    {186, 0, 0x104, KVCMD_CHOPPER_HALVE_ARROW_LENGTH},  // Ctrl+;: Chopper.HalveArrowLength
    {222, 0, 0x100, KVCMD_EDIT_SELECTION_DOUBLE},  // ': Chopper.DoubleSelection
    {186, 0, 0x100, KVCMD_EDIT_SELECTION_HALVE},  // ;: Chopper.HalveSelection
    {188, 0, 0x106, KVCMD_CHOPPER_SHIFT_ARROW_LEFT},  // Ctrl+Shift+,: Chopper.ShiftArrowLeft
    {190, 0, 0x106, KVCMD_CHOPPER_SHIFT_ARROW_RIGHT},  // Ctrl+Shift+.: Chopper.ShiftArrowRight
    {188, 0, 0x100, KVCMD_EDIT_SELECTION_SHIFT_LEFT},  // ,: Chopper.ShiftSelectionLeft
    {188, 0, 0x102, KVCMD_EDIT_SELECTION_SHIFT_LEFT},  // Shift+,: Chopper.ShiftSelectionLeft
    {190, 0, 0x100, KVCMD_EDIT_SELECTION_SHIFT_RIGHT},  // .: Chopper.ShiftSelectionRight
    {190, 0, 0x102, KVCMD_EDIT_SELECTION_SHIFT_RIGHT},  // Shift+.: Chopper.ShiftSelectionRight
    {188, 0, 0x104, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT},  // Ctrl+,: Chopper.MoveTrackViewCursorLeft
    {190, 0, 0x104, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT},  // Ctrl+.: Chopper.MoveTrackViewCursorRight
    {65, 0, 0x100, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR},  // A: Chopper.InsertSelectionAtCursor
    {191, 0, 0x100, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR},  // /: Chopper.InsertSelectionAtCursor
    {65, 0, 0x102, KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR},  // Shift+A: Chopper.InsertSelectionUpToCursor
    {89, 0, 0x100, KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR},  // Y: Chopper.InsertSelectionAtPlayCursor
    {78, 0, 0x100, KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION},  // N: Chopper.LinkArrowToSelection
    {77, 0, 0x104, KVCMD_CHOPPER_CHOP_TO_NEW_TRACK},  // Ctrl+M: Chopper.ChopToNewTrack
    {0xFFFF, 0, 0, 0},
};

// Z and X toggle mute and solo, and adding Shift (0x102 instead of 0x100) picks the exclusive
// commands. The plain toggles are the ones Trackview binds to the same keys, but this context
// looks names up in group 3, where they are the bare ToggleMute and ToggleSolo instead of
// TrackView.Track.ToggleMute and TrackView.Track.ToggleSolo. A removal is easy to follow in so
// short a table: if the user drops Shift+Z, the writer finds 90 with 0x100, 88 with 0x100 and 88
// with 0x102 still held, and records Shift+Z alone as Null.0.
const tKVKEYBIND kKeysDefaultMixer[] = {
    {90, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE},  // Z: ToggleMute
    {90, 0, 0x102, KVCMD_TOGGLE_MUTE_EXCLUSIVE},  // Shift+Z: ToggleMuteExclusive
    {88, 0, 0x100, KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO},  // X: ToggleSolo
    {88, 0, 0x102, KVCMD_TOGGLE_SOLO_EXCLUSIVE},  // Shift+X: ToggleSoloExclusive
    {0xFFFF, 0, 0, 0},
};

// The section for this context is Track Properties, with a space, and its names come from group 4.
// Ctrl+S runs KVCMD_TRACK_PROPERTIES_SAVE here, although Global gives the same stroke to
// KVCMD_FILE_SAVE; each context has its own table, so neither row replaces the other at load. The
// digit rows give keys 1 to 9 to markers 1 to 9 and key 0 to marker 10, so the key code is 48 plus
// the marker number except for marker 10, whose code is 48 itself. Q and Shift+Q differ by 0x02
// only and reach loop playback and loop selection.
const tKVKEYBIND kKeysDefaultTrackProps[] = {
    {49, 0, 0x120, KVCMD_CURSOR_TO_MARKER1},  // 1: CursorTo.Marker1
    {50, 0, 0x120, KVCMD_CURSOR_TO_MARKER2},  // 2: CursorTo.Marker2
    {51, 0, 0x120, KVCMD_CURSOR_TO_MARKER3},  // 3: CursorTo.Marker3
    {52, 0, 0x120, KVCMD_CURSOR_TO_MARKER4},  // 4: CursorTo.Marker4
    {53, 0, 0x120, KVCMD_CURSOR_TO_MARKER5},  // 5: CursorTo.Marker5
    {54, 0, 0x120, KVCMD_CURSOR_TO_MARKER6},  // 6: CursorTo.Marker6
    {55, 0, 0x120, KVCMD_CURSOR_TO_MARKER7},  // 7: CursorTo.Marker7
    {56, 0, 0x120, KVCMD_CURSOR_TO_MARKER8},  // 8: CursorTo.Marker8
    {57, 0, 0x120, KVCMD_CURSOR_TO_MARKER9},  // 9: CursorTo.Marker9
    {48, 0, 0x120, KVCMD_CURSOR_TO_MARKER10},  // 0: CursorTo.Marker10
    {37, 0, 0x124, KVCMD_CURSOR_TO_LEFT_BY_MARKER},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},  // Ctrl+Right: CursorTo.RightByMarker
    {76, 0, 0x106, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Ctrl+Shift+L: Transport.LoopPlayback
    {81, 0, 0x100, KVCMD_TRANSPORT_LOOP_PLAYBACK},  // Q: Transport.LoopPlayback
    {81, 0, 0x102, KVCMD_EDIT_SELECT_LOOP},  // Shift+Q: Edit.Select.Loop
    {73, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // I: Edit.Selection.MarkIn
    {79, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // O: Edit.Selection.MarkOut
    {219, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_IN},  // [: Edit.Selection.MarkIn
    {221, 0, 0x100, KVCMD_EDIT_SELECTION_MARK_OUT},  // ]: Edit.Selection.MarkOut
    {77, 0, 0x110, KVCMD_INSERT_MARKER},  // M: Insert.Marker
    {82, 0, 0x100, KVCMD_INSERT_REGION},  // R: Insert.Region
    {71, 0, 0x104, KVCMD_EDIT_SELECTION_START_TICKS},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, KVCMD_EDIT_SELECTION_LENGTH},  // Shift+G: Edit.Selection.Length
    {71, 0, 0x106, KVCMD_EDIT_SELECTION_END},  // Ctrl+Shift+G: Edit.Selection.End
    {178, 0, 0x100, KVCMD_TRANSPORT_STOP},  // Stop: Transport.Stop
    {179, 0, 0x100, KVCMD_TRANSPORT_PAUSE},  // Play: Transport.Pause
    {116, 0, 0x100, KVCMD_TRACK_PROPERTIES_RELOAD},  // F5: TrackProperties.Reload
    {83, 0, 0x104, KVCMD_TRACK_PROPERTIES_SAVE},  // Ctrl+S: TrackProperties.Save
    {0xFFFF, 0, 0, 0},
};

// A row holds the name, the flags and the command. Keys_ReadIniSection goes from name to command
// without regard to case, and Keys_WriteIniSection goes back from command to name. KeysSortedGroup
// sorts pointers to the rows, so the rows themselves need not be in order. The sorted order
// decides which of two names for one command is written: Edit.Crop and Edit.Trim both mean
// KVCMD_EDIT_CROP, and since Edit.Crop sorts first, a binding read from an Edit.Trim line is saved
// as Edit.Crop. Group 0 also serves a section whose name matches no context.
const tKVKEYNAME kKeysNames0[] = {
    {u"Edit.ClearEditHistory", 0x00, KVCMD_EDIT_CLEAR_EDIT_HISTORY},
    {u"Edit.Copy", 0x00, KVCMD_EDIT_COPY},
    {u"Edit.Crop", 0x00, KVCMD_EDIT_CROP},
    {u"Edit.Cut", 0x00, KVCMD_EDIT_CUT},
    {u"Edit.Delete", 0x00, KVCMD_EDIT_DELETE},
    {u"Edit.FitToTime", 0x00, KVCMD_EDIT_FIT_TO_TIME},
    {u"Edit.InsertEventAtPlayCursor", 0x00, KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR},
    {u"Edit.Join", 0x00, KVCMD_EDIT_JOIN},
    {u"Edit.Paste", 0x00, KVCMD_EDIT_PASTE},
    {u"Edit.PasteAtPlayCursor", 0x00, KVCMD_EDIT_PASTE_AT_PLAY_CURSOR},
    {u"Edit.PasteInsert", 0x00, KVCMD_EDIT_PASTE_INSERT},
    {u"Edit.PasteRepeat", 0x00, KVCMD_EDIT_PASTE_REPEAT},
    {u"Edit.Redo", 0x00, KVCMD_EDIT_REDO},
    {u"Edit.Select.All", 0x00, KVCMD_EDIT_SELECT_ALL},
    {u"Edit.Split", 0x10, KVCMD_EDIT_SPLIT},
    {u"Edit.Tool.Draw", 0x00, KVCMD_EDIT_TOOL_DRAW},
    {u"Edit.Tool.Envelope", 0x00, KVCMD_EDIT_TOOL_ENVELOPE},
    {u"Edit.Tool.Erase", 0x00, KVCMD_EDIT_TOOL_ERASE},
    {u"Edit.Tool.Groove", 0x00, KVCMD_EDIT_TOOL_GROOVE},
    {u"Edit.Tool.GrooveErase", 0x00, KVCMD_EDIT_TOOL_GROOVE_ERASE},
    {u"Edit.Tool.Next", 0x00, KVCMD_EDIT_TOOL_NEXT},
    {u"Edit.Tool.Paint", 0x00, KVCMD_EDIT_TOOL_PAINT},
    {u"Edit.Tool.Prev", 0x00, KVCMD_EDIT_TOOL_PREV},
    {u"Edit.Tool.Selection", 0x00, KVCMD_EDIT_TOOL_SELECTION},
    {u"Edit.Tool.TimeSelection", 0x00, KVCMD_EDIT_TOOL_TIME_SELECTION},
    {u"Edit.Trim", 0x00, KVCMD_EDIT_CROP},
    {u"Edit.Undo", 0x00, KVCMD_EDIT_UNDO},
    {u"Edit.UndoAll", 0x00, KVCMD_EDIT_UNDO_ALL},
    {u"File.Close", 0x00, KVCMD_FILE_CLOSE},
    {u"File.Exit", 0x00, KVCMD_FILE_EXIT},
    {u"File.ExportLoops", 0x00, KVCMD_FILE_EXPORT_LOOPS},
    {u"File.ExportToTethra", 0x00, KVCMD_FILE_EXPORT_TO_TETHRA},
    {u"File.ExtractAudioFromCD", 0x00, KVCMD_FILE_EXTRACT_AUDIO_FROM_CD},
    {u"File.GetMediaFromWeb", 0x00, KVCMD_FILE_GET_MEDIA_FROM_WEB},
    {u"File.New", 0x00, KVCMD_FILE_NEW},
    {u"File.New.Quick", 0x00, KVCMD_FILE_NEW_QUICK},
    {u"File.Open", 0x00, KVCMD_FILE_OPEN},
    {u"File.Properties", 0x00, KVCMD_FILE_PROPERTIES},
    {u"File.Publish", 0x00, KVCMD_FILE_PUBLISH},
    {u"File.PublishSetup", 0x00, KVCMD_FILE_PUBLISH_SETUP},
    {u"File.RenderAs", 0x00, KVCMD_FILE_RENDER_AS},
    {u"File.Save", 0x00, KVCMD_FILE_SAVE},
    {u"File.SaveAs", 0x00, KVCMD_FILE_SAVE_AS},
    {u"Help.Contents", 0x00, KVCMD_HELP_CONTENTS},
    {u"Help.Keyboard", 0x00, KVCMD_HELP_KEYBOARD},
    {u"Help.ProductSupport", 0x00, KVCMD_HELP_PRODUCT_SUPPORT},
    {u"Help.HalvernHomePage", 0x00, KVCMD_HELP_HALVERN_HOME_PAGE},
    {u"Help.WhatsThis", 0x00, KVCMD_HELP_WHATS_THIS},
    {u"Insert.AssignableFX", 0x00, KVCMD_INSERT_ASSIGNABLE_FX},
    {u"Insert.Bus", 0x00, KVCMD_INSERT_BUS},
    {u"Insert.CDTrackMarker", 0x10, KVCMD_INSERT_CD_TRACK_MARKER},
    {u"Insert.Command", 0x10, KVCMD_INSERT_COMMAND},
    {u"Insert.Envelope.TrackPan", 0x00, KVCMD_INSERT_ENVELOPE_TRACK_PAN},
    {u"Insert.Envelope.TrackVolume", 0x00, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME},
    {u"Insert.FolderTrack", 0x00, KVCMD_INSERT_FOLDER_TRACK},
    {u"Insert.KeyChange", 0x00, KVCMD_INSERT_KEY_CHANGE},
    {u"Insert.MIDITrack", 0x10, KVCMD_INSERT_MIDI_TRACK},
    {u"Insert.Marker", 0x10, KVCMD_INSERT_MARKER},
    {u"Insert.Region", 0x10, KVCMD_INSERT_REGION},
    {u"Insert.SoftSynth", 0x00, KVCMD_INSERT_SOFT_SYNTH},
    {u"Insert.TempoChange", 0x00, KVCMD_INSERT_TEMPO_CHANGE},
    {u"Insert.TempoKeyTimesignatureChange", 0x00, KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE},
    {u"Insert.Time", 0x00, KVCMD_INSERT_TIME},
    {u"Insert.TimeMarker", 0x10, KVCMD_INSERT_TIME_MARKER},
    {u"Insert.TimeSignature", 0x00, KVCMD_INSERT_TIME_SIGNATURE},
    {u"Options.BypassAllAudioFX", 0x00, KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX},
    {u"Options.CustomizeToolbar", 0x00, KVCMD_OPTIONS_CUSTOMIZE_TOOLBAR},
    {u"Options.EnableReal-TimeMIDI", 0x00, KVCMD_OPTIONS_ENABLE_REAL_TIME_MIDI},
    {u"Options.GridSpacing.16thNoteTriplets", 0x00, KVCMD_OPTIONS_GRID_SPACING_16TH_NOTE_TRIPLETS},
    {u"Options.GridSpacing.16thNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_16TH_NOTES},
    {u"Options.GridSpacing.16thNotesMeasures", 0x00, KVCMD_OPTIONS_GRID_SPACING_16TH_NOTES_MEASURES},
    {u"Options.GridSpacing.32ndNoteTriplets", 0x00, KVCMD_OPTIONS_GRID_SPACING_32ND_NOTE_TRIPLETS},
    {u"Options.GridSpacing.32ndNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_32ND_NOTES},
    {u"Options.GridSpacing.64thNoteTriplets", 0x00, KVCMD_OPTIONS_GRID_SPACING_64TH_NOTE_TRIPLETS},
    {u"Options.GridSpacing.64thNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_64TH_NOTES},
    {u"Options.GridSpacing.8thNoteTriplets", 0x00, KVCMD_OPTIONS_GRID_SPACING_8TH_NOTE_TRIPLETS},
    {u"Options.GridSpacing.8thNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_8TH_NOTES},
    {u"Options.GridSpacing.HalfNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_HALF_NOTES},
    {u"Options.GridSpacing.QuarterNoteTriplets", 0x00, KVCMD_OPTIONS_GRID_SPACING_QUARTER_NOTE_TRIPLETS},
    {u"Options.GridSpacing.QuarterNotes", 0x00, KVCMD_OPTIONS_GRID_SPACING_QUARTER_NOTES},
    {u"Options.GridSpacing.RulerMarks", 0x00, KVCMD_OPTIONS_GRID_SPACING_RULER_MARKS},
    {u"Options.LockEnvelopesToEvents", 0x00, KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS},
    {u"Options.Metronome", 0x00, KVCMD_OPTIONS_METRONOME},
    {u"Options.Preferences", 0x00, KVCMD_OPTIONS_PREFERENCES},
    {u"Options.RippleEdits", 0x00, KVCMD_OPTIONS_RIPPLE_EDITS},
    {u"Options.SetTimeAtCursor", 0x00, KVCMD_OPTIONS_SET_TIME_AT_CURSOR},
    {u"Options.SnapEnable", 0x00, KVCMD_OPTIONS_SNAP_ENABLE},
    {u"Options.SnapGridOnly", 0x00, KVCMD_OPTIONS_SNAP_GRID_ONLY},
    {u"Sync.GenerateMIDI", 0x00, KVCMD_SYNC_GENERATE_MIDI},
    {u"Sync.GenerateMTC", 0x00, KVCMD_SYNC_GENERATE_MTC},
    {u"Sync.ListenToMTC", 0x00, KVCMD_SYNC_LISTEN_TO_MTC},
    {u"Tools.BurnDiscAtOnce", 0x00, KVCMD_TOOLS_BURN_DISC_AT_ONCE},
    {u"Tools.BurnTrackAtOnce", 0x00, KVCMD_TOOLS_BURN_TRACK_AT_ONCE},
    {u"Tools.PreviewInPlayer", 0x00, KVCMD_TOOLS_PREVIEW_IN_PLAYER},
    {u"Tools.RenderToNewTrack", 0x00, KVCMD_TOOLS_RENDER_TO_NEW_TRACK},
    {u"Tools.ResetAllMIDIPorts", 0x00, KVCMD_TOOLS_RESET_ALL_MIDI_PORTS},
    {u"Transport.LoopPlayback", 0x00, KVCMD_TRANSPORT_LOOP_PLAYBACK},
    {u"Transport.Pause", 0x00, KVCMD_TRANSPORT_PAUSE},
    {u"Transport.PlayFromStart", 0x00, KVCMD_TRANSPORT_PLAY_FROM_START},
    {u"Transport.PlayToggle", 0x00, KVCMD_TRANSPORT_PLAY_TOGGLE},
    {u"Transport.Record", 0x00, KVCMD_TRANSPORT_RECORD},
    {u"View.AudioPlug-In", 0x00, KVCMD_VIEW_AUDIO_PLUG_IN},
    {u"View.BusTracks", 0x00, KVCMD_VIEW_BUS_TRACKS},
    {u"View.Chopper", 0x00, KVCMD_VIEW_CHOPPER},
    {u"View.Envelope.TrackPan", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_PAN},
    {u"View.Envelope.TrackPan.CreateIfMissing", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_PAN_CREATE_IF_MISSING},
    {u"View.Envelope.TrackVolume", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME},
    {u"View.Envelope.TrackVolume.CreateIfMissing", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING},
    {u"View.Explorer", 0x00, KVCMD_VIEW_EXPLORER},
    {u"View.FocusToTrackView", 0x00, KVCMD_VIEW_FOCUS_TO_TRACK_VIEW},
    {u"View.GroovePool", 0x00, KVCMD_VIEW_GROOVE_POOL},
    {u"View.MediaLibrary", 0x00, KVCMD_VIEW_MEDIA_LIBRARY},
    {u"View.MinimizeAll", 0x00, KVCMD_VIEW_MINIMIZE_ALL},
    {u"View.MinimizeAllTracks", 0x00, KVCMD_VIEW_MINIMIZE_ALL_TRACKS},
    {u"View.MinimizeDock", 0x00, KVCMD_VIEW_MINIMIZE_DOCK},
    {u"View.MinimizeLabels", 0x00, KVCMD_VIEW_MINIMIZE_LABELS},
    {u"View.Mixer", 0x00, KVCMD_VIEW_MIXER},
    {u"View.MixerPreviewFader", 0x00, KVCMD_VIEW_MIXER_PREVIEW_FADER},
    {u"View.Next", 0x00, KVCMD_VIEW_NEXT},
    {u"View.Plug-InExplorer", 0x00, KVCMD_VIEW_PLUG_IN_EXPLORER},
    {u"View.Prev", 0x00, KVCMD_VIEW_PREV},
    {u"View.RebuildAudioPeaks", 0x00, KVCMD_VIEW_REBUILD_AUDIO_PEAKS},
    {u"View.RulerFormatAbsoluteFrames", 0x00, KVCMD_VIEW_RULER_FORMAT_ABSOLUTE_FRAMES},
    {u"View.RulerFormatFeetandFrames16mm", 0x00, KVCMD_VIEW_RULER_FORMAT_FEETAND_FRAMES16MM},
    {u"View.RulerFormatFeetandFrames35mm", 0x00, KVCMD_VIEW_RULER_FORMAT_FEETAND_FRAMES35MM},
    {u"View.RulerFormatMeasuresAndBeats", 0x00, KVCMD_VIEW_RULER_FORMAT_MEASURES_AND_BEATS},
    {u"View.RulerFormatSMPTE30", 0x00, KVCMD_VIEW_RULER_FORMAT_SMPTE30},
    {u"View.RulerFormatSMPTEDrop", 0x00, KVCMD_VIEW_RULER_FORMAT_SMPTE_DROP},
    {u"View.RulerFormatSMPTEEBU", 0x00, KVCMD_VIEW_RULER_FORMAT_SMPTEEBU},
    {u"View.RulerFormatSMPTEFilmSync", 0x00, KVCMD_VIEW_RULER_FORMAT_SMPTE_FILM_SYNC},
    {u"View.RulerFormatSMPTENon-Drop", 0x00, KVCMD_VIEW_RULER_FORMAT_SMPTE_NON_DROP},
    {u"View.RulerFormatSamples", 0x00, KVCMD_VIEW_RULER_FORMAT_SAMPLES},
    {u"View.RulerFormatSeconds", 0x00, KVCMD_VIEW_RULER_FORMAT_SECONDS},
    {u"View.RulerFormatTime", 0x00, KVCMD_VIEW_RULER_FORMAT_TIME},
    {u"View.RulerFormatTimeFrames", 0x00, KVCMD_VIEW_RULER_FORMAT_TIME_FRAMES},
    {u"View.ShowGrooveStrips", 0x00, KVCMD_VIEW_SHOW_GROOVE_STRIPS},
    {u"View.ShowTimeRuler", 0x00, KVCMD_VIEW_SHOW_TIME_RULER},
    {u"View.SoftSynthProperties", 0x00, KVCMD_VIEW_SOFT_SYNTH_PROPERTIES},
    {u"View.StatusBar", 0x00, KVCMD_VIEW_STATUS_BAR},
    {u"View.SurroundPanner", 0x00, KVCMD_VIEW_SURROUND_PANNER},
    {u"View.ToggleDock", 0x00, KVCMD_VIEW_TOGGLE_DOCK},
    {u"View.ToggleLabels", 0x00, KVCMD_VIEW_TOGGLE_LABELS},
    {u"View.ToggleMinimizeAll", 0x00, KVCMD_VIEW_TOGGLE_MINIMIZE_ALL},
    {u"View.Toolbar", 0x00, KVCMD_VIEW_TOOLBAR},
    {u"View.Track Properties", 0x00, KVCMD_VIEW_TRACK_PROPERTIES},
    {u"View.Video", 0x00, KVCMD_VIEW_VIDEO},
    {u"View.VideoTrack", 0x00, KVCMD_VIEW_VIDEO_TRACK},
    {u"View.Zoom.Edit", 0x00, KVCMD_VIEW_ZOOM_EDIT},
    {u"View.Zoom.Normal", 0x00, KVCMD_VIEW_ZOOM_NORMAL},
    {u"View.Zoom.Overview", 0x00, KVCMD_VIEW_ZOOM_OVERVIEW},
};
// Must equal the number of rows in kKeysNames0, since other files see the array only through an
// extern declaration without a size and cannot use sizeof on it. KeysSortedGroup takes rows 0 to
// 149 through a pointer to this number. If a row is added and the 150 stays, the last row, now at
// index 150, is not listed, and neither lookup finds it. If a row goes and the number stays, the
// loop takes the address of a row past the end, and sorting reads it.
const int kKeysNameCount0 = 150;

// Serves both the Trackview and TrackList sections. Names belong to a group, not to a command:
// KVCMD_EDIT_TOOL_DRAW is Edit.Tool.Normal here and Edit.Tool.Draw in group 0, so a Trackview line
// that says Edit.Tool.Draw finds no row and is skipped. The flags are copied into each binding
// read from the file, and then the modifier bits are set from the key text: Ctrl with
// CursorTo.Home gives 0x20 + 0x04 = 0x24. No row carries 0x100, the built-in bit of the default
// tables, so bindings from the file count as the user's own and mode 0 saves them.
const tKVKEYNAME kKeysNames1[] = {
    {u"CursorTo.Center", 0x00, KVCMD_CURSOR_TO_CENTER},
    {u"CursorTo.End", 0x20, KVCMD_CURSOR_TO_END},
    {u"CursorTo.Home", 0x20, KVCMD_CURSOR_TO_HOME},
    {u"CursorTo.LeftByCDTrack", 0x20, KVCMD_CURSOR_TO_LEFT_BY_CD_TRACK},
    {u"CursorTo.LeftByEdit", 0x20, KVCMD_CURSOR_TO_LEFT_BY_EDIT},
    {u"CursorTo.LeftByFrame", 0x20, KVCMD_CURSOR_TO_LEFT_BY_FRAME},
    {u"CursorTo.LeftByGrid", 0x20, KVCMD_CURSOR_TO_LEFT_BY_GRID},
    {u"CursorTo.LeftByMarker", 0x20, KVCMD_CURSOR_TO_LEFT_BY_MARKER},
    {u"CursorTo.LeftByPixel", 0x20, KVCMD_CURSOR_TO_LEFT_BY_PIXEL},
    {u"CursorTo.LoopEnd", 0x20, KVCMD_CURSOR_TO_LOOP_END},
    {u"CursorTo.LoopHome", 0x20, KVCMD_CURSOR_TO_LOOP_HOME},
    {u"CursorTo.Marker1", 0x20, KVCMD_CURSOR_TO_MARKER1},
    {u"CursorTo.Marker10", 0x20, KVCMD_CURSOR_TO_MARKER10},
    {u"CursorTo.Marker2", 0x20, KVCMD_CURSOR_TO_MARKER2},
    {u"CursorTo.Marker3", 0x20, KVCMD_CURSOR_TO_MARKER3},
    {u"CursorTo.Marker4", 0x20, KVCMD_CURSOR_TO_MARKER4},
    {u"CursorTo.Marker5", 0x20, KVCMD_CURSOR_TO_MARKER5},
    {u"CursorTo.Marker6", 0x20, KVCMD_CURSOR_TO_MARKER6},
    {u"CursorTo.Marker7", 0x20, KVCMD_CURSOR_TO_MARKER7},
    {u"CursorTo.Marker8", 0x20, KVCMD_CURSOR_TO_MARKER8},
    {u"CursorTo.Marker9", 0x20, KVCMD_CURSOR_TO_MARKER9},
    {u"CursorTo.RightByCDTrack", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_CD_TRACK},
    {u"CursorTo.RightByEdit", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_EDIT},
    {u"CursorTo.RightByFrame", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_FRAME},
    {u"CursorTo.RightByGrid", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_GRID},
    {u"CursorTo.RightByMarker", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},
    {u"CursorTo.RightByPixel", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_PIXEL},
    {u"Edit.Copy", 0x00, KVCMD_EDIT_COPY},
    {u"Edit.Crop", 0x00, KVCMD_EDIT_CROP},
    {u"Edit.Cut", 0x00, KVCMD_EDIT_CUT},
    {u"Edit.Delete", 0x00, KVCMD_EDIT_DELETE},
    {u"Edit.Event.GainDecrease", 0x00, KVCMD_EDIT_EVENT_GAIN_DECREASE},
    {u"Edit.Event.GainIncrease", 0x00, KVCMD_EDIT_EVENT_GAIN_INCREASE},
    {u"Edit.Event.Properties", 0x00, KVCMD_EDIT_EVENT_PROPERTIES},
    {u"Edit.Event.QuickFadeEdges", 0x00, KVCMD_EDIT_EVENT_QUICK_FADE_EDGES},
    {u"Edit.Event.Reverse", 0x00, KVCMD_EDIT_EVENT_REVERSE},
    {u"Edit.Event.SelectInChopper", 0x00, KVCMD_EDIT_EVENT_SELECT_IN_CHOPPER},
    {u"Edit.FadeOverlappingEvents", 0x00, KVCMD_EDIT_FADE_OVERLAPPING_EVENTS},
    {u"Edit.InsertEventAtPlayCursor", 0x00, KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR},
    {u"Edit.Join", 0x00, KVCMD_EDIT_JOIN},
    {u"Edit.Paste", 0x00, KVCMD_EDIT_PASTE},
    {u"Edit.PasteAtPlayCursor", 0x00, KVCMD_EDIT_PASTE_AT_PLAY_CURSOR},
    {u"Edit.PasteInsert", 0x00, KVCMD_EDIT_PASTE_INSERT},
    {u"Edit.PasteRepeat", 0x00, KVCMD_EDIT_PASTE_REPEAT},
    {u"Edit.PitchShiftDown", 0x00, KVCMD_EDIT_PITCH_SHIFT_DOWN},
    {u"Edit.PitchShiftUp", 0x00, KVCMD_EDIT_PITCH_SHIFT_UP},
    {u"Edit.Redo", 0x00, KVCMD_EDIT_REDO},
    {u"Edit.Select.All", 0x00, KVCMD_EDIT_SELECT_ALL},
    {u"Edit.Select.AllOnTrack", 0x00, KVCMD_EDIT_SELECT_ALL_ON_TRACK},
    {u"Edit.Select.EventsToEnd", 0x00, KVCMD_EDIT_SELECT_EVENTS_TO_END},
    {u"Edit.Select.Loop", 0x00, KVCMD_EDIT_SELECT_LOOP},
    {u"Edit.Selection.Double", 0x00, KVCMD_EDIT_SELECTION_DOUBLE},
    {u"Edit.Selection.End", 0x00, KVCMD_EDIT_SELECTION_END},
    {u"Edit.Selection.Halve", 0x00, KVCMD_EDIT_SELECTION_HALVE},
    {u"Edit.Selection.Length", 0x00, KVCMD_EDIT_SELECTION_LENGTH},
    {u"Edit.Selection.MarkIn", 0x00, KVCMD_EDIT_SELECTION_MARK_IN},
    {u"Edit.Selection.MarkOut", 0x00, KVCMD_EDIT_SELECTION_MARK_OUT},
    {u"Edit.Selection.ShiftLeft", 0x00, KVCMD_EDIT_SELECTION_SHIFT_LEFT},
    {u"Edit.Selection.ShiftRight", 0x00, KVCMD_EDIT_SELECTION_SHIFT_RIGHT},
    {u"Edit.Selection.StartTicks", 0x00, KVCMD_EDIT_SELECTION_START_TICKS},
    {u"Edit.Selection.StartTime", 0x00, KVCMD_EDIT_SELECTION_START_TIME},
    {u"Edit.Selection.SwapCursor", 0x00, KVCMD_EDIT_SELECTION_SWAP_CURSOR},
    {u"Edit.Split", 0x10, KVCMD_EDIT_SPLIT},
    {u"Edit.Tool.Envelope", 0x00, KVCMD_EDIT_TOOL_ENVELOPE},
    {u"Edit.Tool.Next", 0x00, KVCMD_EDIT_TOOL_NEXT},
    {u"Edit.Tool.Normal", 0x00, KVCMD_EDIT_TOOL_DRAW},
    {u"Edit.Tool.Prev", 0x00, KVCMD_EDIT_TOOL_PREV},
    {u"Edit.Tool.Selection", 0x00, KVCMD_EDIT_TOOL_SELECTION},
    {u"Edit.Tool.Zoom", 0x00, KVCMD_EDIT_TOOL_ZOOM},
    {u"Edit.Undo", 0x00, KVCMD_EDIT_UNDO},
    {u"Edit.UndoAll", 0x00, KVCMD_EDIT_UNDO_ALL},
    {u"Insert.CDTrackMarker", 0x10, KVCMD_INSERT_CD_TRACK_MARKER},
    {u"Insert.Command", 0x10, KVCMD_INSERT_COMMAND},
    {u"Insert.Envelope.TrackPan", 0x00, KVCMD_INSERT_ENVELOPE_TRACK_PAN},
    {u"Insert.Envelope.TrackVolume", 0x00, KVCMD_INSERT_ENVELOPE_TRACK_VOLUME},
    {u"Insert.KeyChange", 0x00, KVCMD_INSERT_KEY_CHANGE},
    {u"Insert.MIDITrack", 0x10, KVCMD_INSERT_MIDI_TRACK},
    {u"Insert.Marker", 0x10, KVCMD_INSERT_MARKER},
    {u"Insert.Region", 0x10, KVCMD_INSERT_REGION},
    {u"Insert.TempoChange", 0x00, KVCMD_INSERT_TEMPO_CHANGE},
    {u"Insert.TempoKeyTimesignatureChange", 0x00, KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE},
    {u"Insert.TimeMarker", 0x10, KVCMD_INSERT_TIME_MARKER},
    {u"Insert.TimeSignature", 0x00, KVCMD_INSERT_TIME_SIGNATURE},
    {u"Tools.PreviewInPlayer", 0x00, KVCMD_TOOLS_PREVIEW_IN_PLAYER},
    {u"Tools.RenderToNew", 0x00, KVCMD_TOOLS_RENDER_TO_NEW_TRACK},
    {u"Track.Duplicate", 0x00, KVCMD_TRACK_DUPLICATE},
    {u"Track.RemoveGroove", 0x00, KVCMD_TRACK_REMOVE_GROOVE},
    {u"Track.UseOriginalTempo", 0x00, KVCMD_TRACK_USE_ORIGINAL_TEMPO},
    {u"TrackProperties.AddToGroovePool", 0x00, KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL},
    {u"TrackProperties.EditEditor1", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1},
    {u"TrackProperties.EditEditor2", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2},
    {u"TrackProperties.EditEditor3", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3},
    {u"TrackProperties.EditSourceProject", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT},
    {u"TrackProperties.Replace", 0x00, KVCMD_TRACK_PROPERTIES_REPLACE},
    {u"TrackView.FocusToNext", 0x00, KVCMD_TRACK_VIEW_FOCUS_TO_NEXT},
    {u"TrackView.FocusToPrev", 0x00, KVCMD_TRACK_VIEW_FOCUS_TO_PREV},
    {u"TrackView.Nudge.Down", 0x00, KVCMD_TRACK_VIEW_NUDGE_DOWN},
    {u"TrackView.Nudge.LeftByFrames", 0x00, KVCMD_TRACK_VIEW_NUDGE_LEFT_BY_FRAMES},
    {u"TrackView.Nudge.LeftByPixels", 0x00, KVCMD_TRACK_VIEW_NUDGE_LEFT_BY_PIXELS},
    {u"TrackView.Nudge.RightByFrames", 0x00, KVCMD_TRACK_VIEW_NUDGE_RIGHT_BY_FRAMES},
    {u"TrackView.Nudge.RightByPixels", 0x00, KVCMD_TRACK_VIEW_NUDGE_RIGHT_BY_PIXELS},
    {u"TrackView.Nudge.Up", 0x00, KVCMD_TRACK_VIEW_NUDGE_UP},
    {u"TrackView.Refresh", 0x00, KVCMD_VIEW_REBUILD_AUDIO_PEAKS},
    {u"TrackView.Track.CursorDown", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_DOWN},
    {u"TrackView.Track.CursorEnd", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_END},
    {u"TrackView.Track.CursorHome", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_HOME},
    {u"TrackView.Track.CursorPageDown", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_DOWN},
    {u"TrackView.Track.CursorPageUp", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_PAGE_UP},
    {u"TrackView.Track.CursorUp", 0x20, KVCMD_TRACK_VIEW_TRACK_CURSOR_UP},
    {u"TrackView.Track.PanLeft", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_LEFT},
    {u"TrackView.Track.PanNum1", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM1},
    {u"TrackView.Track.PanNum2", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM2},
    {u"TrackView.Track.PanNum3", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM3},
    {u"TrackView.Track.PanNum4", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM4},
    {u"TrackView.Track.PanNum5", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM5},
    {u"TrackView.Track.PanNum6", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM6},
    {u"TrackView.Track.PanNum7", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM7},
    {u"TrackView.Track.PanNum8", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM8},
    {u"TrackView.Track.PanNum9", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_NUM9},
    {u"TrackView.Track.PanRight", 0x00, KVCMD_TRACK_VIEW_TRACK_PAN_RIGHT},
    {u"TrackView.Track.ShowNextFxEnvelope", 0x00, KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE},
    {u"TrackView.Track.ShowPrevFxEnvelope", 0x00, KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE},
    {u"TrackView.Track.ToggleMute", 0x00, KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE},
    {u"TrackView.Track.ToggleSolo", 0x00, KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO},
    {u"TrackView.Track.VolumeDown", 0x00, KVCMD_TRACK_VIEW_TRACK_VOLUME_DOWN},
    {u"TrackView.Track.VolumeUp", 0x00, KVCMD_TRACK_VIEW_TRACK_VOLUME_UP},
    {u"TrackView.Zoom.DefaultTrackHeight", 0x00, KVCMD_TRACK_VIEW_ZOOM_DEFAULT_TRACK_HEIGHT},
    {u"TrackView.Zoom.LessTrackHeight", 0x00, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT},
    {u"TrackView.Zoom.LessTrackHeightBy1", 0x00, KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1},
    {u"TrackView.Zoom.MaxTrackHeight", 0x00, KVCMD_TRACK_VIEW_ZOOM_MAX_TRACK_HEIGHT},
    {u"TrackView.Zoom.MinTrackHeight", 0x00, KVCMD_TRACK_VIEW_ZOOM_MIN_TRACK_HEIGHT},
    {u"TrackView.Zoom.MoreTrackHeight", 0x00, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT},
    {u"TrackView.Zoom.MoreTrackHeightBy1", 0x00, KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT_BY1},
    {u"Transport.Fastforward", 0x00, KVCMD_TRANSPORT_FASTFORWARD},
    {u"Transport.LoopPlayback", 0x00, KVCMD_TRANSPORT_LOOP_PLAYBACK},
    {u"Transport.Pause", 0x00, KVCMD_TRANSPORT_PAUSE},
    {u"Transport.Play", 0x00, KVCMD_TRANSPORT_PLAY},
    {u"Transport.PlayFromStart", 0x00, KVCMD_TRANSPORT_PLAY_FROM_START},
    {u"Transport.PlayInReverse", 0x00, KVCMD_TRANSPORT_PLAY_IN_REVERSE},
    {u"Transport.Record", 0x00, KVCMD_TRANSPORT_RECORD},
    {u"Transport.Rewind", 0x00, KVCMD_TRANSPORT_REWIND},
    {u"Transport.StepBack", 0x00, KVCMD_TRANSPORT_STEP_BACK},
    {u"Transport.StepForward", 0x00, KVCMD_TRANSPORT_STEP_FORWARD},
    {u"Transport.Stop", 0x00, KVCMD_TRANSPORT_STOP},
    {u"Transport.TogglePlay", 0x00, KVCMD_TRANSPORT_PLAY_TOGGLE},
    {u"Transport.TogglePlayFromStart", 0x00, KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START},
    {u"View.AudioBusTracks", 0x00, KVCMD_VIEW_BUS_TRACKS},
    {u"View.Envelope.TrackPan", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_PAN},
    {u"View.Envelope.TrackPan.CreateIfMissing", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_PAN_CREATE_IF_MISSING},
    {u"View.Envelope.TrackVolume", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME},
    {u"View.Envelope.TrackVolume.CreateIfMissing", 0x00, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING},
    {u"View.Zoom.Edit", 0x00, KVCMD_VIEW_ZOOM_EDIT},
    {u"View.Zoom.Normal", 0x00, KVCMD_VIEW_ZOOM_NORMAL},
    {u"View.Zoom.Overview", 0x00, KVCMD_VIEW_ZOOM_OVERVIEW},
};
// Covers indexes 0 to 153 of kKeysNames1. KeysSortedGroup reads it when the group is first asked
// for and keeps the list until Keys_FreeCommandLists, so the two contexts that use group 1 share
// one list. The list holds pointers into the array, and a name returned by Keys_CommandName is the
// row's own text. The rows live as long as the program, so such a name remains valid after the
// list is freed.
const int kKeysNameCount1 = 154;

// Four selection commands have other names here than in group 1: KVCMD_EDIT_SELECTION_DOUBLE is
// Chopper.DoubleSelection instead of Edit.Selection.Double, and the halving and two shifting
// commands follow suit. A Chopper section that uses the group 1 name loses the line on reading,
// because Keys_FindCommandName searches this group alone. CursorTo.LeftByEdit and
// CursorTo.LeftByCDTrack are in group 1 only, so a Chopper section cannot bind them. The names are
// the keys in the saved file, so respelling one cuts off lines saved under the former spelling.
const tKVKEYNAME kKeysNames2[] = {
    {u"Chopper.ArrowLength.Custom", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_CUSTOM},
    {u"Chopper.ArrowLength.EighthNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_EIGHTH_NOTE},
    {u"Chopper.ArrowLength.EigthNoteTriplet", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_EIGTH_NOTE_TRIPLET},
    {u"Chopper.ArrowLength.HalfNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_HALF_NOTE},
    {u"Chopper.ArrowLength.Measure", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_MEASURE},
    {u"Chopper.ArrowLength.QuarterNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_QUARTER_NOTE},
    {u"Chopper.ArrowLength.QuarterNoteTriplet", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_QUARTER_NOTE_TRIPLET},
    {u"Chopper.ArrowLength.SixteenthNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_SIXTEENTH_NOTE},
    {u"Chopper.ArrowLength.SixteenthNoteTriplet", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_SIXTEENTH_NOTE_TRIPLET},
    {u"Chopper.ArrowLength.SixtyFourthNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_SIXTY_FOURTH_NOTE},
    {u"Chopper.ArrowLength.SixtyFourthNoteTriplet", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_SIXTY_FOURTH_NOTE_TRIPLET},
    {u"Chopper.ArrowLength.ThirtySecondNote", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_THIRTY_SECOND_NOTE},
    {u"Chopper.ArrowLength.ThirtySecondNoteTriplet", 0x00, KVCMD_CHOPPER_ARROW_LENGTH_THIRTY_SECOND_NOTE_TRIPLET},
    {u"Chopper.ChopToNewTrack", 0x00, KVCMD_CHOPPER_CHOP_TO_NEW_TRACK},
    {u"Chopper.DoubleArrowLength", 0x00, KVCMD_CHOPPER_DOUBLE_ARROW_LENGTH},
    {u"Chopper.DoubleSelection", 0x00, KVCMD_EDIT_SELECTION_DOUBLE},
    {u"Chopper.HalveArrowLength", 0x00, KVCMD_CHOPPER_HALVE_ARROW_LENGTH},
    {u"Chopper.HalveSelection", 0x00, KVCMD_EDIT_SELECTION_HALVE},
    {u"Chopper.InsertSelectionAtCursor", 0x00, KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR},
    {u"Chopper.InsertSelectionAtPlayCursor", 0x00, KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR},
    {u"Chopper.InsertSelectionUpToCursor", 0x00, KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR},
    {u"Chopper.LinkArrowToSelection", 0x00, KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION},
    {u"Chopper.MoveTrackViewCursorLeft", 0x00, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT},
    {u"Chopper.MoveTrackViewCursorRight", 0x00, KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT},
    {u"Chopper.SelectionLength.Custom", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_CUSTOM},
    {u"Chopper.SelectionLength.EighthNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_EIGHTH_NOTE},
    {u"Chopper.SelectionLength.EigthNoteTriplet", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_EIGTH_NOTE_TRIPLET},
    {u"Chopper.SelectionLength.HalfNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_HALF_NOTE},
    {u"Chopper.SelectionLength.Measure", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_MEASURE},
    {u"Chopper.SelectionLength.QuarterNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_QUARTER_NOTE},
    {u"Chopper.SelectionLength.QuarterNoteTriplet", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_QUARTER_NOTE_TRIPLET},
    {u"Chopper.SelectionLength.SixteenthNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_SIXTEENTH_NOTE},
    {u"Chopper.SelectionLength.SixteenthNoteTriplet", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_SIXTEENTH_NOTE_TRIPLET},
    {u"Chopper.SelectionLength.SixtyFourthNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_SIXTY_FOURTH_NOTE},
    {u"Chopper.SelectionLength.SixtyFourthNoteTriplet", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_SIXTY_FOURTH_NOTE_TRIPLET},
    {u"Chopper.SelectionLength.ThirtySecondNote", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_THIRTY_SECOND_NOTE},
    {u"Chopper.SelectionLength.ThirtySecondNoteTriplet", 0x00, KVCMD_CHOPPER_SELECTION_LENGTH_THIRTY_SECOND_NOTE_TRIPLET},
    {u"Chopper.ShiftArrowLeft", 0x00, KVCMD_CHOPPER_SHIFT_ARROW_LEFT},
    {u"Chopper.ShiftArrowRight", 0x00, KVCMD_CHOPPER_SHIFT_ARROW_RIGHT},
    {u"Chopper.ShiftSelectionLeft", 0x00, KVCMD_EDIT_SELECTION_SHIFT_LEFT},
    {u"Chopper.ShiftSelectionRight", 0x00, KVCMD_EDIT_SELECTION_SHIFT_RIGHT},
    {u"CursorTo.Center", 0x00, KVCMD_CURSOR_TO_CENTER},
    {u"CursorTo.End", 0x20, KVCMD_CURSOR_TO_END},
    {u"CursorTo.Home", 0x20, KVCMD_CURSOR_TO_HOME},
    {u"CursorTo.LeftByFrame", 0x20, KVCMD_CURSOR_TO_LEFT_BY_FRAME},
    {u"CursorTo.LeftByGrid", 0x20, KVCMD_CURSOR_TO_LEFT_BY_GRID},
    {u"CursorTo.LeftByMarker", 0x20, KVCMD_CURSOR_TO_LEFT_BY_MARKER},
    {u"CursorTo.LeftByPixel", 0x20, KVCMD_CURSOR_TO_LEFT_BY_PIXEL},
    {u"CursorTo.LoopEnd", 0x20, KVCMD_CURSOR_TO_LOOP_END},
    {u"CursorTo.LoopHome", 0x20, KVCMD_CURSOR_TO_LOOP_HOME},
    {u"CursorTo.Marker1", 0x20, KVCMD_CURSOR_TO_MARKER1},
    {u"CursorTo.Marker10", 0x20, KVCMD_CURSOR_TO_MARKER10},
    {u"CursorTo.Marker2", 0x20, KVCMD_CURSOR_TO_MARKER2},
    {u"CursorTo.Marker3", 0x20, KVCMD_CURSOR_TO_MARKER3},
    {u"CursorTo.Marker4", 0x20, KVCMD_CURSOR_TO_MARKER4},
    {u"CursorTo.Marker5", 0x20, KVCMD_CURSOR_TO_MARKER5},
    {u"CursorTo.Marker6", 0x20, KVCMD_CURSOR_TO_MARKER6},
    {u"CursorTo.Marker7", 0x20, KVCMD_CURSOR_TO_MARKER7},
    {u"CursorTo.Marker8", 0x20, KVCMD_CURSOR_TO_MARKER8},
    {u"CursorTo.Marker9", 0x20, KVCMD_CURSOR_TO_MARKER9},
    {u"CursorTo.RightByFrame", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_FRAME},
    {u"CursorTo.RightByGrid", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_GRID},
    {u"CursorTo.RightByMarker", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},
    {u"CursorTo.RightByPixel", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_PIXEL},
    {u"Edit.Selection.End", 0x00, KVCMD_EDIT_SELECTION_END},
    {u"Edit.Selection.Length", 0x00, KVCMD_EDIT_SELECTION_LENGTH},
    {u"Edit.Selection.MarkIn", 0x00, KVCMD_EDIT_SELECTION_MARK_IN},
    {u"Edit.Selection.MarkOut", 0x00, KVCMD_EDIT_SELECTION_MARK_OUT},
    {u"Edit.Selection.StartTicks", 0x00, KVCMD_EDIT_SELECTION_START_TICKS},
    {u"Edit.Selection.SwapCursor", 0x00, KVCMD_EDIT_SELECTION_SWAP_CURSOR},
    {u"Insert.Marker", 0x10, KVCMD_INSERT_MARKER},
    {u"Insert.Region", 0x10, KVCMD_INSERT_REGION},
    {u"Transport.LoopPlayback", 0x00, KVCMD_TRANSPORT_LOOP_PLAYBACK},
    {u"Transport.Pause", 0x00, KVCMD_TRANSPORT_PAUSE},
    {u"Transport.Play", 0x00, KVCMD_TRANSPORT_PLAY},
    {u"Transport.PlayFromStart", 0x00, KVCMD_TRANSPORT_PLAY_FROM_START},
    {u"Transport.StepBack", 0x00, KVCMD_TRANSPORT_STEP_BACK},
    {u"Transport.StepForward", 0x00, KVCMD_TRANSPORT_STEP_FORWARD},
    {u"Transport.Stop", 0x00, KVCMD_TRANSPORT_STOP},
};
// Too small a number fails in both directions. With 78 instead of 79 the last row, Transport.Stop,
// would leave the group: a Transport.Stop line in the Chopper section would be skipped on reading,
// and a user's binding for KVCMD_TRANSPORT_STOP would get no name from Keys_CommandName, so
// Keys_WriteIniSection would pass over it. Neither case returns an error, so the number has to be
// changed together with the rows.
const int kKeysNameCount2 = 79;

// Used by the Mixer section, where names have no dotted prefix: KVCMD_INSERT_BUS is AddBus here
// and Insert.Bus in group 0. Lookups compare whole names without case, so togglemute finds
// ToggleMute and never ToggleMuteExclusive. A command listed here needs no default key: seven of
// the eleven rows, Dim and Downmix among them, have none in kKeysDefaultMixer but can still be
// bound by a line in the keyboard file. A row could not use command 0, because Keys_CommandName
// returns null for it and records from Null lines carry it.
const tKVKEYNAME kKeysNames3[] = {
    {u"AddBus", 0x00, KVCMD_INSERT_BUS},
    {u"AddFX", 0x00, KVCMD_ADD_FX},
    {u"AddSoftSynth", 0x00, KVCMD_INSERT_SOFT_SYNTH},
    {u"Configure", 0x00, KVCMD_CONFIGURE},
    {u"DeleteSelectedBusses", 0x00, KVCMD_DELETE_SELECTED_BUSSES},
    {u"Dim", 0x00, KVCMD_DIM},
    {u"Downmix", 0x00, KVCMD_DOWNMIX},
    {u"ToggleMute", 0x00, KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE},
    {u"ToggleMuteExclusive", 0x00, KVCMD_TOGGLE_MUTE_EXCLUSIVE},
    {u"ToggleSolo", 0x00, KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO},
    {u"ToggleSoloExclusive", 0x00, KVCMD_TOGGLE_SOLO_EXCLUSIVE},
};
// Rows 0 to 10 are used, ending with ToggleSoloExclusive. Unlike the default key tables, the name
// tables have no closing row, so this number is the only thing that ends the loop in
// KeysSortedGroup; a closing row counted here would be treated as one more command.
// Keys_ContextCommandList passes the same number on to its caller as the length of the sorted
// list.
const int kKeysNameCount3 = 11;

const tKVKEYNAME kKeysNames4[] = {
    {u"CursorTo.Center", 0x00, KVCMD_CURSOR_TO_CENTER},
    {u"CursorTo.End", 0x20, KVCMD_CURSOR_TO_END},
    {u"CursorTo.Home", 0x20, KVCMD_CURSOR_TO_HOME},
    {u"CursorTo.LeftByFrame", 0x20, KVCMD_CURSOR_TO_LEFT_BY_FRAME},
    {u"CursorTo.LeftByGrid", 0x20, KVCMD_CURSOR_TO_LEFT_BY_GRID},
    {u"CursorTo.LeftByMarker", 0x20, KVCMD_CURSOR_TO_LEFT_BY_MARKER},
    {u"CursorTo.LeftByPixel", 0x20, KVCMD_CURSOR_TO_LEFT_BY_PIXEL},
    {u"CursorTo.LoopEnd", 0x20, KVCMD_CURSOR_TO_LOOP_END},
    {u"CursorTo.LoopHome", 0x20, KVCMD_CURSOR_TO_LOOP_HOME},
    {u"CursorTo.Marker1", 0x20, KVCMD_CURSOR_TO_MARKER1},
    {u"CursorTo.Marker10", 0x20, KVCMD_CURSOR_TO_MARKER10},
    {u"CursorTo.Marker2", 0x20, KVCMD_CURSOR_TO_MARKER2},
    {u"CursorTo.Marker3", 0x20, KVCMD_CURSOR_TO_MARKER3},
    {u"CursorTo.Marker4", 0x20, KVCMD_CURSOR_TO_MARKER4},
    {u"CursorTo.Marker5", 0x20, KVCMD_CURSOR_TO_MARKER5},
    {u"CursorTo.Marker6", 0x20, KVCMD_CURSOR_TO_MARKER6},
    {u"CursorTo.Marker7", 0x20, KVCMD_CURSOR_TO_MARKER7},
    {u"CursorTo.Marker8", 0x20, KVCMD_CURSOR_TO_MARKER8},
    {u"CursorTo.Marker9", 0x20, KVCMD_CURSOR_TO_MARKER9},
    {u"CursorTo.RightByFrame", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_FRAME},
    {u"CursorTo.RightByGrid", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_GRID},
    {u"CursorTo.RightByMarker", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_MARKER},
    {u"CursorTo.RightByPixel", 0x20, KVCMD_CURSOR_TO_RIGHT_BY_PIXEL},
    {u"Edit.Select.Loop", 0x00, KVCMD_EDIT_SELECT_LOOP},
    {u"Edit.Selection.End", 0x00, KVCMD_EDIT_SELECTION_END},
    {u"Edit.Selection.Length", 0x00, KVCMD_EDIT_SELECTION_LENGTH},
    {u"Edit.Selection.MarkIn", 0x00, KVCMD_EDIT_SELECTION_MARK_IN},
    {u"Edit.Selection.MarkOut", 0x00, KVCMD_EDIT_SELECTION_MARK_OUT},
    {u"Edit.Selection.StartTicks", 0x00, KVCMD_EDIT_SELECTION_START_TICKS},
    {u"Edit.Selection.SwapCursor", 0x00, KVCMD_EDIT_SELECTION_SWAP_CURSOR},
    {u"Insert.Marker", 0x10, KVCMD_INSERT_MARKER},
    {u"Insert.Region", 0x10, KVCMD_INSERT_REGION},
    {u"TrackProperties.AddToGroovePool", 0x00, KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL},
    {u"TrackProperties.EditEditor1", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1},
    {u"TrackProperties.EditEditor2", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2},
    {u"TrackProperties.EditEditor3", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3},
    {u"TrackProperties.EditSourceProject", 0x00, KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT},
    {u"TrackProperties.Reload", 0x00, KVCMD_TRACK_PROPERTIES_RELOAD},
    {u"TrackProperties.Replace", 0x00, KVCMD_TRACK_PROPERTIES_REPLACE},
    {u"TrackProperties.Save", 0x00, KVCMD_TRACK_PROPERTIES_SAVE},
    {u"TrackProperties.SaveAs", 0x00, KVCMD_TRACK_PROPERTIES_SAVE_AS},
    {u"Transport.LoopPlayback", 0x00, KVCMD_TRANSPORT_LOOP_PLAYBACK},
    {u"Transport.Pause", 0x00, KVCMD_TRANSPORT_PAUSE},
    {u"Transport.Play", 0x00, KVCMD_TRANSPORT_PLAY},
    {u"Transport.PlayFromStart", 0x00, KVCMD_TRANSPORT_PLAY_FROM_START},
    {u"Transport.PlayQuantized", 0x00, KVCMD_TRANSPORT_PLAY_QUANTIZED},
    {u"Transport.StepBack", 0x00, KVCMD_TRANSPORT_STEP_BACK},
    {u"Transport.StepForward", 0x00, KVCMD_TRANSPORT_STEP_FORWARD},
    {u"Transport.Stop", 0x00, KVCMD_TRANSPORT_STOP},
};
// Rows 0 to 48 form the group with index 4, the last one KeysSortedGroup accepts; for a negative
// index or one of 5 and above it returns null, and the lookups find nothing. A further group takes
// more than a table and a count here: it needs extern lines in keys_internal.h, an entry in
// kKeysGroups, larger bounds for g_keysSorted and in KeysSortedGroup, and a context in
// kKeysContexts that uses its index.
const int kKeysNameCount4 = 49;
