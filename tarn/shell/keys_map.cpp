// The built-in key map of each context (every binding carries the built-in
// flag) and the five command-name groups that the keyboard file and the
// customising dialog use.
#include "shell/keys_internal.h"

const tKVKEYBIND kKeysDefaultGlobal[] = {
    {78, 0, 0x104, 40100},  // Ctrl+N: File.New
    {78, 0, 0x106, 40128},  // Ctrl+Shift+N: File.New.Quick
    {79, 0, 0x104, 40101},  // Ctrl+O: File.Open
    {115, 0, 0x104, 40102},  // Ctrl+F4: File.Close
    {83, 0, 0x104, 40103},  // Ctrl+S: File.Save
    {13, 0, 0x108, 40112},  // Alt+Enter: File.Properties
    {115, 0, 0x108, 40113},  // Alt+F4: File.Exit
    {90, 0, 0x104, 40200},  // Ctrl+Z: Edit.Undo
    {90, 0, 0x106, 40201},  // Ctrl+Shift+Z: Edit.Redo
    {48, 0, 0x108, 40410},  // Alt+0: View.FocusToTrackView
    {49, 0, 0x108, 40411},  // Alt+1: View.Explorer
    {50, 0, 0x108, 40412},  // Alt+2: View.Chopper
    {51, 0, 0x108, 40413},  // Alt+3: View.Mixer
    {52, 0, 0x108, 40414},  // Alt+4: View.Video
    {53, 0, 0x108, 40415},  // Alt+5: View.MediaLibrary
    {54, 0, 0x108, 40416},  // Alt+6: View.Track Properties
    {55, 0, 0x108, 40417},  // Alt+7: View.SurroundPanner
    {56, 0, 0x108, 40418},  // Alt+8: View.SoftSynthProperties
    {57, 0, 0x108, 40419},  // Alt+9: View.AudioPlug-In
    {49, 0, 0x10C, 40420},  // Ctrl+Alt+1: View.Plug-InExplorer
    {50, 0, 0x10C, 40427},  // Ctrl+Alt+2: View.GroovePool
    {122, 0, 0x100, 40425},  // F11: View.MinimizeDock
    {122, 0, 0x102, 40424},  // Shift+F11: View.MinimizeLabels
    {122, 0, 0x104, 40421},  // Ctrl+F11: View.MinimizeAll
    {192, 0, 0x108, 40454},  // Alt+Grave: View.ToggleDock
    {192, 0, 0x10A, 40423},  // Shift+Alt+Grave: View.ToggleLabels
    {192, 0, 0x10C, 40422},  // Ctrl+Alt+Grave: View.ToggleMinimizeAll
    {9, 0, 0x104, 40452},  // Ctrl+Tab: View.Next
    {9, 0, 0x106, 40453},  // Ctrl+Shift+Tab: View.Prev
    {76, 0, 0x104, 40216},  // Ctrl+L: Options.RippleEdits
    {118, 0, 0x100, 40541},  // F7: Sync.GenerateMTC
    {118, 0, 0x102, 40543},  // Shift+F7: Sync.GenerateMIDI
    {118, 0, 0x104, 40540},  // Ctrl+F7: Sync.ListenToMTC
    {118, 0, 0x10C, 51040},  // Ctrl+Alt+F7: Tools.ResetAllMIDIPorts
    {117, 0, 0x100, 40452},  // F6: View.Next
    {117, 0, 0x102, 40453},  // Shift+F6: View.Prev
    {119, 0, 0x100, 40503},  // F8: Options.SnapEnable
    {119, 0, 0x104, 40504},  // Ctrl+F8: Options.SnapGridOnly
    {70, 0, 0x10C, 51110},  // Ctrl+Alt+F: Insert.FolderTrack
    {32, 0, 0x104, 40316},  // Ctrl+Space: Transport.PlayToggle
    {123, 0, 0x100, 40316},  // F12: Transport.PlayToggle
    {123, 0, 0x102, 40308},  // Shift+F12: Transport.PlayFromStart
    {123, 0, 0x104, 40303},  // Ctrl+F12: Transport.Pause
    {82, 0, 0x184, 40310},  // Ctrl+R: Transport.Record
    {112, 0, 0x102, 40901},  // Shift+F1: Help.WhatsThis
    {112, 0, 0x100, 40900},  // F1: Help.Contents
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultTrackview[] = {
    {9, 0, 0x120, 30003},  // Tab: TrackView.FocusToNext
    {49, 0, 0x120, 41310},  // 1: CursorTo.Marker1
    {50, 0, 0x120, 41311},  // 2: CursorTo.Marker2
    {51, 0, 0x120, 41312},  // 3: CursorTo.Marker3
    {52, 0, 0x120, 41313},  // 4: CursorTo.Marker4
    {53, 0, 0x120, 41314},  // 5: CursorTo.Marker5
    {54, 0, 0x120, 41315},  // 6: CursorTo.Marker6
    {55, 0, 0x120, 41316},  // 7: CursorTo.Marker7
    {56, 0, 0x120, 41317},  // 8: CursorTo.Marker8
    {57, 0, 0x120, 41318},  // 9: CursorTo.Marker9
    {48, 0, 0x120, 41319},  // 0: CursorTo.Marker10
    {76, 0, 0x102, 50656},  // Shift+L: Edit.Select.Loop
    {76, 0, 0x106, 40314},  // Ctrl+Shift+L: Transport.LoopPlayback
    {76, 0, 0x100, 40314},  // L: Transport.LoopPlayback
    {81, 0, 0x100, 40314},  // Q: Transport.LoopPlayback
    {81, 0, 0x102, 50656},  // Shift+Q: Edit.Select.Loop
    {81, 0, 0x10C, 51021},  // Ctrl+Alt+Q: Insert.MIDITrack
    {37, 0, 0x124, 30120},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, 30122},  // Ctrl+Right: CursorTo.RightByMarker
    {37, 0, 0x12C, 30124},  // Ctrl+Alt+Left: CursorTo.LeftByEdit
    {39, 0, 0x12C, 30126},  // Ctrl+Alt+Right: CursorTo.RightByEdit
    {38, 0, 0x106, 30155},  // Ctrl+Shift+Up: TrackView.Zoom.MoreTrackHeight
    {38, 0, 0x102, 30155},  // Shift+Up: TrackView.Zoom.MoreTrackHeight
    {40, 0, 0x106, 30153},  // Ctrl+Shift+Down: TrackView.Zoom.LessTrackHeight
    {40, 0, 0x102, 30153},  // Shift+Down: TrackView.Zoom.LessTrackHeight
    {38, 0, 0x10E, 30154},  // Ctrl+Shift+Alt+Up: TrackView.Zoom.LessTrackHeightBy1
    {40, 0, 0x10E, 30156},  // Ctrl+Shift+Alt+Down: TrackView.Zoom.MoreTrackHeightBy1
    {73, 0, 0x100, 30001},  // I: Edit.Selection.MarkIn
    {219, 0, 0x100, 30001},  // [: Edit.Selection.MarkIn
    {79, 0, 0x100, 30002},  // O: Edit.Selection.MarkOut
    {221, 0, 0x100, 30002},  // ]: Edit.Selection.MarkOut
    {86, 0, 0x100, 41448},  // V: View.Envelope.TrackVolume.CreateIfMissing
    {86, 0, 0x102, 41650},  // Shift+V: Insert.Envelope.TrackVolume
    {80, 0, 0x100, 41449},  // P: View.Envelope.TrackPan.CreateIfMissing
    {80, 0, 0x102, 41651},  // Shift+P: Insert.Envelope.TrackPan
    {66, 0, 0x100, 50877},  // B: View.AudioBusTracks
    {85, 0, 0x100, 41108},  // U: Edit.Event.Reverse
    {66, 0, 0x104, 40213},  // Ctrl+B: Edit.PasteRepeat
    {86, 0, 0x106, 41421},  // Ctrl+Shift+V: Edit.PasteInsert
    {83, 0, 0x110, 41114},  // S: Edit.Split
    {84, 0, 0x104, 40206},  // Ctrl+T: Edit.Crop
    {84, 0, 0x100, 41602},  // T: Insert.TempoChange
    {84, 0, 0x102, 41604},  // Shift+T: Insert.TempoKeyTimesignatureChange
    {75, 0, 0x100, 41603},  // K: Insert.KeyChange
    {75, 0, 0x102, 41608},  // Shift+K: Insert.TimeSignature
    {74, 0, 0x100, 41116},  // J: Edit.Join
    {82, 0, 0x100, 41307},  // R: Insert.Region
    {77, 0, 0x110, 41304},  // M: Insert.Marker
    {77, 0, 0x104, 42900},  // Ctrl+M: Tools.RenderToNew
    {77, 0, 0x106, 42901},  // Ctrl+Shift+M: Tools.PreviewInPlayer
    {72, 0, 0x100, 41300},  // H: Insert.TimeMarker
    {89, 0, 0x102, 51112},  // Shift+Y: Edit.PasteAtPlayCursor
    {89, 0, 0x100, 51113},  // Y: Edit.InsertEventAtPlayCursor
    {69, 0, 0x100, 51014},  // E: TrackView.Track.ShowNextFxEnvelope
    {69, 0, 0x102, 51013},  // Shift+E: TrackView.Track.ShowPrevFxEnvelope
    {87, 0, 0x120, 30112},  // W: CursorTo.Home
    {90, 0, 0x100, 41153},  // Z: TrackView.Track.ToggleMute
    {88, 0, 0x100, 41155},  // X: TrackView.Track.ToggleSolo
    {67, 0, 0x110, 42911},  // C: Insert.Command
    {78, 0, 0x110, 61061},  // N: Insert.CDTrackMarker
    {71, 0, 0x104, 40580},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, 51160},  // Shift+G: Edit.Selection.StartTime
    {71, 0, 0x106, 40581},  // Ctrl+Shift+G: Edit.Selection.End
    {68, 0, 0x100, 50615},  // D: Edit.Tool.Next
    {68, 0, 0x102, 50616},  // Shift+D: Edit.Tool.Prev
    {68, 0, 0x104, 40220},  // Ctrl+D: Edit.Tool.Normal
    {70, 0, 0x100, 50705},  // F: Edit.FadeOverlappingEvents
    {186, 0, 0x1E0, 42950},  // ;: Edit.Selection.Halve
    {222, 0, 0x1E0, 42949},  // ': Edit.Selection.Double
    {188, 0, 0x100, 42951},  // ,: Edit.Selection.ShiftLeft
    {190, 0, 0x100, 42952},  // .: Edit.Selection.ShiftRight
    {192, 0, 0x100, 30150},  // Grave: TrackView.Zoom.MinTrackHeight
    {192, 0, 0x102, 30151},  // Shift+Grave: TrackView.Zoom.MaxTrackHeight
    {192, 0, 0x104, 30152},  // Ctrl+Grave: TrackView.Zoom.DefaultTrackHeight
    {116, 0, 0x100, 40407},  // F5: TrackView.Refresh
    {120, 0, 0x100, 40400},  // F9: View.Zoom.Normal
    {120, 0, 0x104, 40401},  // Ctrl+F9: View.Zoom.Overview
    {120, 0, 0x102, 40402},  // Shift+F9: View.Zoom.Edit
    {100, 0, 0x1E0, 30160},  // Num 4: TrackView.Nudge.LeftByPixels
    {102, 0, 0x1E0, 30162},  // Num 6: TrackView.Nudge.RightByPixels
    {109, 0, 0x1E0, 50667},  // Num -: Edit.PitchShiftDown
    {189, 0, 0x1E0, 50667},  // -: Edit.PitchShiftDown
    {107, 0, 0x1E0, 50666},  // Num +: Edit.PitchShiftUp
    {187, 0, 0x1E0, 50666},  // =: Edit.PitchShiftUp
    {111, 0, 0x1E0, 50743},  // Num /: Edit.Event.GainIncrease
    {106, 0, 0x1E0, 50744},  // Num *: Edit.Event.GainDecrease
    {188, 0, 0x124, 30128},  // Ctrl+,: CursorTo.LeftByCDTrack
    {190, 0, 0x124, 30130},  // Ctrl+.: CursorTo.RightByCDTrack
    {176, 0, 0x120, 30182},  // Next: TrackView.Track.CursorDown
    {176, 0, 0x124, 30186},  // Ctrl+Next: TrackView.Track.CursorEnd
    {177, 0, 0x120, 30180},  // Prev: TrackView.Track.CursorUp
    {177, 0, 0x124, 30184},  // Ctrl+Prev: TrackView.Track.CursorHome
    {178, 0, 0x100, 40302},  // Stop: Transport.Stop
    {179, 0, 0x100, 40316},  // Play: Transport.TogglePlay
    {179, 0, 0x102, 40317},  // Shift+Play: Transport.TogglePlayFromStart
    {173, 0, 0x100, 41153},  // Volume Mute: TrackView.Track.ToggleMute
    {173, 0, 0x104, 41155},  // Ctrl+Volume Mute: TrackView.Track.ToggleSolo
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultTrackList[] = {
    {38, 0, 0x120, 30180},  // Up: TrackView.Track.CursorUp
    {40, 0, 0x120, 30182},  // Down: TrackView.Track.CursorDown
    {34, 0, 0x120, 30190},  // Page Down: TrackView.Track.CursorPageDown
    {33, 0, 0x120, 30188},  // Page Up: TrackView.Track.CursorPageUp
    {34, 0, 0x124, 30186},  // Ctrl+Page Down: TrackView.Track.CursorEnd
    {33, 0, 0x124, 30184},  // Ctrl+Page Up: TrackView.Track.CursorHome
    {36, 0, 0x120, 30184},  // Home: TrackView.Track.CursorHome
    {35, 0, 0x120, 30186},  // End: TrackView.Track.CursorEnd
    {38, 0, 0x106, 30155},  // Ctrl+Shift+Up: TrackView.Zoom.MoreTrackHeight
    {40, 0, 0x106, 30153},  // Ctrl+Shift+Down: TrackView.Zoom.LessTrackHeight
    {37, 0, 0x1C0, 30195},  // Left: TrackView.Track.VolumeDown
    {39, 0, 0x1C0, 30196},  // Right: TrackView.Track.VolumeUp
    {97, 0, 0x1E0, 30201},  // Num 1: TrackView.Track.PanNum1
    {98, 0, 0x1E0, 30202},  // Num 2: TrackView.Track.PanNum2
    {99, 0, 0x1E0, 30203},  // Num 3: TrackView.Track.PanNum3
    {100, 0, 0x1E0, 30204},  // Num 4: TrackView.Track.PanNum4
    {101, 0, 0x1E0, 30205},  // Num 5: TrackView.Track.PanNum5
    {102, 0, 0x1E0, 30206},  // Num 6: TrackView.Track.PanNum6
    {103, 0, 0x1E0, 30207},  // Num 7: TrackView.Track.PanNum7
    {104, 0, 0x1E0, 30208},  // Num 8: TrackView.Track.PanNum8
    {105, 0, 0x1E0, 30209},  // Num 9: TrackView.Track.PanNum9
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultUnnamed[] = {
    {90, 0, 0x106, 40201},  // Ctrl+Shift+Z: Edit.Redo
    {89, 0, 0x104, 40201},  // Ctrl+Y: Edit.Redo
    {90, 0, 0x104, 40200},  // Ctrl+Z: Edit.Undo
    {88, 0, 0x104, 40203},  // Ctrl+X: Edit.Cut
    {67, 0, 0x104, 40204},  // Ctrl+C: Edit.Copy
    {86, 0, 0x104, 40205},  // Ctrl+V: Edit.Paste
    {84, 0, 0x104, 40206},  // Ctrl+T: Edit.Crop
    {65, 0, 0x104, 40208},  // Ctrl+A: Edit.Select.All
    {46, 0, 0x100, 40207},  // Delete: Edit.Delete
    {32, 0, 0x100, 40301},  // Space: command 40301
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultChopper[] = {
    {49, 0, 0x120, 41310},  // 1: CursorTo.Marker1
    {50, 0, 0x120, 41311},  // 2: CursorTo.Marker2
    {51, 0, 0x120, 41312},  // 3: CursorTo.Marker3
    {52, 0, 0x120, 41313},  // 4: CursorTo.Marker4
    {53, 0, 0x120, 41314},  // 5: CursorTo.Marker5
    {54, 0, 0x120, 41315},  // 6: CursorTo.Marker6
    {55, 0, 0x120, 41316},  // 7: CursorTo.Marker7
    {56, 0, 0x120, 41317},  // 8: CursorTo.Marker8
    {57, 0, 0x120, 41318},  // 9: CursorTo.Marker9
    {48, 0, 0x120, 41319},  // 0: CursorTo.Marker10
    {37, 0, 0x124, 30120},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, 30122},  // Ctrl+Right: CursorTo.RightByMarker
    {76, 0, 0x106, 40314},  // Ctrl+Shift+L: Transport.LoopPlayback
    {81, 0, 0x100, 40314},  // Q: Transport.LoopPlayback
    {73, 0, 0x100, 30001},  // I: Edit.Selection.MarkIn
    {79, 0, 0x100, 30002},  // O: Edit.Selection.MarkOut
    {219, 0, 0x100, 30001},  // [: Edit.Selection.MarkIn
    {221, 0, 0x100, 30002},  // ]: Edit.Selection.MarkOut
    {77, 0, 0x110, 41304},  // M: Insert.Marker
    {82, 0, 0x100, 41307},  // R: Insert.Region
    {71, 0, 0x104, 40580},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, 40582},  // Shift+G: Edit.Selection.Length
    {71, 0, 0x106, 40581},  // Ctrl+Shift+G: Edit.Selection.End
    {178, 0, 0x100, 40302},  // Stop: Transport.Stop
    {179, 0, 0x100, 40303},  // Play: Transport.Pause
    {222, 0, 0x104, 43250},  // Ctrl+': Chopper.DoubleArrowLength
    {186, 0, 0x104, 43251},  // Ctrl+;: Chopper.HalveArrowLength
    {222, 0, 0x100, 42949},  // ': Chopper.DoubleSelection
    {186, 0, 0x100, 42950},  // ;: Chopper.HalveSelection
    {188, 0, 0x106, 43252},  // Ctrl+Shift+,: Chopper.ShiftArrowLeft
    {190, 0, 0x106, 43253},  // Ctrl+Shift+.: Chopper.ShiftArrowRight
    {188, 0, 0x100, 42951},  // ,: Chopper.ShiftSelectionLeft
    {188, 0, 0x102, 42951},  // Shift+,: Chopper.ShiftSelectionLeft
    {190, 0, 0x100, 42952},  // .: Chopper.ShiftSelectionRight
    {190, 0, 0x102, 42952},  // Shift+.: Chopper.ShiftSelectionRight
    {188, 0, 0x104, 42979},  // Ctrl+,: Chopper.MoveTrackViewCursorLeft
    {190, 0, 0x104, 42978},  // Ctrl+.: Chopper.MoveTrackViewCursorRight
    {65, 0, 0x100, 42976},  // A: Chopper.InsertSelectionAtCursor
    {191, 0, 0x100, 42976},  // /: Chopper.InsertSelectionAtCursor
    {65, 0, 0x102, 42977},  // Shift+A: Chopper.InsertSelectionUpToCursor
    {89, 0, 0x100, 51157},  // Y: Chopper.InsertSelectionAtPlayCursor
    {78, 0, 0x100, 42954},  // N: Chopper.LinkArrowToSelection
    {77, 0, 0x104, 50876},  // Ctrl+M: Chopper.ChopToNewTrack
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultMixer[] = {
    {90, 0, 0x100, 41153},  // Z: ToggleMute
    {90, 0, 0x102, 41154},  // Shift+Z: ToggleMuteExclusive
    {88, 0, 0x100, 41155},  // X: ToggleSolo
    {88, 0, 0x102, 41156},  // Shift+X: ToggleSoloExclusive
    {0xFFFF, 0, 0, 0},
};

const tKVKEYBIND kKeysDefaultTrackProps[] = {
    {49, 0, 0x120, 41310},  // 1: CursorTo.Marker1
    {50, 0, 0x120, 41311},  // 2: CursorTo.Marker2
    {51, 0, 0x120, 41312},  // 3: CursorTo.Marker3
    {52, 0, 0x120, 41313},  // 4: CursorTo.Marker4
    {53, 0, 0x120, 41314},  // 5: CursorTo.Marker5
    {54, 0, 0x120, 41315},  // 6: CursorTo.Marker6
    {55, 0, 0x120, 41316},  // 7: CursorTo.Marker7
    {56, 0, 0x120, 41317},  // 8: CursorTo.Marker8
    {57, 0, 0x120, 41318},  // 9: CursorTo.Marker9
    {48, 0, 0x120, 41319},  // 0: CursorTo.Marker10
    {37, 0, 0x124, 30120},  // Ctrl+Left: CursorTo.LeftByMarker
    {39, 0, 0x124, 30122},  // Ctrl+Right: CursorTo.RightByMarker
    {76, 0, 0x106, 40314},  // Ctrl+Shift+L: Transport.LoopPlayback
    {81, 0, 0x100, 40314},  // Q: Transport.LoopPlayback
    {81, 0, 0x102, 50656},  // Shift+Q: Edit.Select.Loop
    {73, 0, 0x100, 30001},  // I: Edit.Selection.MarkIn
    {79, 0, 0x100, 30002},  // O: Edit.Selection.MarkOut
    {219, 0, 0x100, 30001},  // [: Edit.Selection.MarkIn
    {221, 0, 0x100, 30002},  // ]: Edit.Selection.MarkOut
    {77, 0, 0x110, 41304},  // M: Insert.Marker
    {82, 0, 0x100, 41307},  // R: Insert.Region
    {71, 0, 0x104, 40580},  // Ctrl+G: Edit.Selection.StartTicks
    {71, 0, 0x102, 40582},  // Shift+G: Edit.Selection.Length
    {71, 0, 0x106, 40581},  // Ctrl+Shift+G: Edit.Selection.End
    {178, 0, 0x100, 40302},  // Stop: Transport.Stop
    {179, 0, 0x100, 40303},  // Play: Transport.Pause
    {116, 0, 0x100, 50745},  // F5: TrackProperties.Reload
    {83, 0, 0x104, 50740},  // Ctrl+S: TrackProperties.Save
    {0xFFFF, 0, 0, 0},
};

const tKVKEYNAME kKeysNames0[] = {
    {u"Edit.ClearEditHistory", 0x00, 41404},
    {u"Edit.Copy", 0x00, 40204},
    {u"Edit.Crop", 0x00, 40206},
    {u"Edit.Cut", 0x00, 40203},
    {u"Edit.Delete", 0x00, 40207},
    {u"Edit.FitToTime", 0x00, 40237},
    {u"Edit.InsertEventAtPlayCursor", 0x00, 51113},
    {u"Edit.Join", 0x00, 41116},
    {u"Edit.Paste", 0x00, 40205},
    {u"Edit.PasteAtPlayCursor", 0x00, 51112},
    {u"Edit.PasteInsert", 0x00, 41421},
    {u"Edit.PasteRepeat", 0x00, 40213},
    {u"Edit.Redo", 0x00, 40201},
    {u"Edit.Select.All", 0x00, 40208},
    {u"Edit.Split", 0x10, 41114},
    {u"Edit.Tool.Draw", 0x00, 40220},
    {u"Edit.Tool.Envelope", 0x00, 40223},
    {u"Edit.Tool.Erase", 0x00, 40222},
    {u"Edit.Tool.Groove", 0x00, 40227},
    {u"Edit.Tool.GrooveErase", 0x00, 40228},
    {u"Edit.Tool.Next", 0x00, 50615},
    {u"Edit.Tool.Paint", 0x00, 40221},
    {u"Edit.Tool.Prev", 0x00, 50616},
    {u"Edit.Tool.Selection", 0x00, 40224},
    {u"Edit.Tool.TimeSelection", 0x00, 40225},
    {u"Edit.Trim", 0x00, 40206},
    {u"Edit.Undo", 0x00, 40200},
    {u"Edit.UndoAll", 0x00, 41403},
    {u"File.Close", 0x00, 40102},
    {u"File.Exit", 0x00, 40113},
    {u"File.ExportLoops", 0x00, 50769},
    {u"File.ExportToTethra", 0x00, 3782},
    {u"File.ExtractAudioFromCD", 0x00, 50704},
    {u"File.GetMediaFromWeb", 0x00, 40047},
    {u"File.New", 0x00, 40100},
    {u"File.New.Quick", 0x00, 40128},
    {u"File.Open", 0x00, 40101},
    {u"File.Properties", 0x00, 40112},
    {u"File.Publish", 0x00, 40129},
    {u"File.PublishSetup", 0x00, 40130},
    {u"File.RenderAs", 0x00, 40105},
    {u"File.Save", 0x00, 40103},
    {u"File.SaveAs", 0x00, 40104},
    {u"Help.Contents", 0x00, 40900},
    {u"Help.Keyboard", 0x00, 42922},
    {u"Help.ProductSupport", 0x00, 40921},
    {u"Help.HalvernHomePage", 0x00, 40908},
    {u"Help.WhatsThis", 0x00, 40901},
    {u"Insert.AssignableFX", 0x00, 40599},
    {u"Insert.Bus", 0x00, 42912},
    {u"Insert.CDTrackMarker", 0x10, 61061},
    {u"Insert.Command", 0x10, 42911},
    {u"Insert.Envelope.TrackPan", 0x00, 41651},
    {u"Insert.Envelope.TrackVolume", 0x00, 41650},
    {u"Insert.FolderTrack", 0x00, 51110},
    {u"Insert.KeyChange", 0x00, 41603},
    {u"Insert.MIDITrack", 0x10, 51021},
    {u"Insert.Marker", 0x10, 41304},
    {u"Insert.Region", 0x10, 41307},
    {u"Insert.SoftSynth", 0x00, 50880},
    {u"Insert.TempoChange", 0x00, 41602},
    {u"Insert.TempoKeyTimesignatureChange", 0x00, 41604},
    {u"Insert.Time", 0x00, 40236},
    {u"Insert.TimeMarker", 0x10, 41300},
    {u"Insert.TimeSignature", 0x00, 41608},
    {u"Options.BypassAllAudioFX", 0x00, 51150},
    {u"Options.CustomizeToolbar", 0x00, 40590},
    {u"Options.EnableReal-TimeMIDI", 0x00, 50429},
    {u"Options.GridSpacing.16thNoteTriplets", 0x00, 40524},
    {u"Options.GridSpacing.16thNotes", 0x00, 40523},
    {u"Options.GridSpacing.16thNotesMeasures", 0x00, 40517},
    {u"Options.GridSpacing.32ndNoteTriplets", 0x00, 40526},
    {u"Options.GridSpacing.32ndNotes", 0x00, 40525},
    {u"Options.GridSpacing.64thNoteTriplets", 0x00, 40528},
    {u"Options.GridSpacing.64thNotes", 0x00, 40527},
    {u"Options.GridSpacing.8thNoteTriplets", 0x00, 40522},
    {u"Options.GridSpacing.8thNotes", 0x00, 40521},
    {u"Options.GridSpacing.HalfNotes", 0x00, 40518},
    {u"Options.GridSpacing.QuarterNoteTriplets", 0x00, 40520},
    {u"Options.GridSpacing.QuarterNotes", 0x00, 40519},
    {u"Options.GridSpacing.RulerMarks", 0x00, 40515},
    {u"Options.LockEnvelopesToEvents", 0x00, 40215},
    {u"Options.Metronome", 0x00, 51111},
    {u"Options.Preferences", 0x00, 40591},
    {u"Options.RippleEdits", 0x00, 40216},
    {u"Options.SetTimeAtCursor", 0x00, 42859},
    {u"Options.SnapEnable", 0x00, 40503},
    {u"Options.SnapGridOnly", 0x00, 40504},
    {u"Sync.GenerateMIDI", 0x00, 40543},
    {u"Sync.GenerateMTC", 0x00, 40541},
    {u"Sync.ListenToMTC", 0x00, 40540},
    {u"Tools.BurnDiscAtOnce", 0x00, 51115},
    {u"Tools.BurnTrackAtOnce", 0x00, 50703},
    {u"Tools.PreviewInPlayer", 0x00, 42901},
    {u"Tools.RenderToNewTrack", 0x00, 42900},
    {u"Tools.ResetAllMIDIPorts", 0x00, 51040},
    {u"Transport.LoopPlayback", 0x00, 40314},
    {u"Transport.Pause", 0x00, 40303},
    {u"Transport.PlayFromStart", 0x00, 40308},
    {u"Transport.PlayToggle", 0x00, 40316},
    {u"Transport.Record", 0x00, 40310},
    {u"View.AudioPlug-In", 0x00, 40419},
    {u"View.BusTracks", 0x00, 50877},
    {u"View.Chopper", 0x00, 40412},
    {u"View.Envelope.TrackPan", 0x00, 41451},
    {u"View.Envelope.TrackPan.CreateIfMissing", 0x00, 41449},
    {u"View.Envelope.TrackVolume", 0x00, 41450},
    {u"View.Envelope.TrackVolume.CreateIfMissing", 0x00, 41448},
    {u"View.Explorer", 0x00, 40411},
    {u"View.FocusToTrackView", 0x00, 40410},
    {u"View.GroovePool", 0x00, 40427},
    {u"View.MediaLibrary", 0x00, 40415},
    {u"View.MinimizeAll", 0x00, 40421},
    {u"View.MinimizeAllTracks", 0x00, 40406},
    {u"View.MinimizeDock", 0x00, 40425},
    {u"View.MinimizeLabels", 0x00, 40424},
    {u"View.Mixer", 0x00, 40413},
    {u"View.MixerPreviewFader", 0x00, 42920},
    {u"View.Next", 0x00, 40452},
    {u"View.Plug-InExplorer", 0x00, 40420},
    {u"View.Prev", 0x00, 40453},
    {u"View.RebuildAudioPeaks", 0x00, 40407},
    {u"View.RulerFormatAbsoluteFrames", 0x00, 40554},
    {u"View.RulerFormatFeetandFrames16mm", 0x00, 40565},
    {u"View.RulerFormatFeetandFrames35mm", 0x00, 40566},
    {u"View.RulerFormatMeasuresAndBeats", 0x00, 40555},
    {u"View.RulerFormatSMPTE30", 0x00, 40557},
    {u"View.RulerFormatSMPTEDrop", 0x00, 40558},
    {u"View.RulerFormatSMPTEEBU", 0x00, 40559},
    {u"View.RulerFormatSMPTEFilmSync", 0x00, 40560},
    {u"View.RulerFormatSMPTENon-Drop", 0x00, 40556},
    {u"View.RulerFormatSamples", 0x00, 40550},
    {u"View.RulerFormatSeconds", 0x00, 40552},
    {u"View.RulerFormatTime", 0x00, 40551},
    {u"View.RulerFormatTimeFrames", 0x00, 40553},
    {u"View.ShowGrooveStrips", 0x00, 51151},
    {u"View.ShowTimeRuler", 0x00, 50748},
    {u"View.SoftSynthProperties", 0x00, 40418},
    {u"View.StatusBar", 0x00, 40426},
    {u"View.SurroundPanner", 0x00, 40417},
    {u"View.ToggleDock", 0x00, 40454},
    {u"View.ToggleLabels", 0x00, 40423},
    {u"View.ToggleMinimizeAll", 0x00, 40422},
    {u"View.Toolbar", 0x00, 40430},
    {u"View.Track Properties", 0x00, 40416},
    {u"View.Video", 0x00, 40414},
    {u"View.VideoTrack", 0x00, 50827},
    {u"View.Zoom.Edit", 0x00, 40402},
    {u"View.Zoom.Normal", 0x00, 40400},
    {u"View.Zoom.Overview", 0x00, 40401},
};
const int kKeysNameCount0 = 150;

const tKVKEYNAME kKeysNames1[] = {
    {u"CursorTo.Center", 0x00, 30132},
    {u"CursorTo.End", 0x20, 30114},
    {u"CursorTo.Home", 0x20, 30112},
    {u"CursorTo.LeftByCDTrack", 0x20, 30128},
    {u"CursorTo.LeftByEdit", 0x20, 30124},
    {u"CursorTo.LeftByFrame", 0x20, 30102},
    {u"CursorTo.LeftByGrid", 0x20, 30108},
    {u"CursorTo.LeftByMarker", 0x20, 30120},
    {u"CursorTo.LeftByPixel", 0x20, 30100},
    {u"CursorTo.LoopEnd", 0x20, 30118},
    {u"CursorTo.LoopHome", 0x20, 30116},
    {u"CursorTo.Marker1", 0x20, 41310},
    {u"CursorTo.Marker10", 0x20, 41319},
    {u"CursorTo.Marker2", 0x20, 41311},
    {u"CursorTo.Marker3", 0x20, 41312},
    {u"CursorTo.Marker4", 0x20, 41313},
    {u"CursorTo.Marker5", 0x20, 41314},
    {u"CursorTo.Marker6", 0x20, 41315},
    {u"CursorTo.Marker7", 0x20, 41316},
    {u"CursorTo.Marker8", 0x20, 41317},
    {u"CursorTo.Marker9", 0x20, 41318},
    {u"CursorTo.RightByCDTrack", 0x20, 30130},
    {u"CursorTo.RightByEdit", 0x20, 30126},
    {u"CursorTo.RightByFrame", 0x20, 30106},
    {u"CursorTo.RightByGrid", 0x20, 30110},
    {u"CursorTo.RightByMarker", 0x20, 30122},
    {u"CursorTo.RightByPixel", 0x20, 30104},
    {u"Edit.Copy", 0x00, 40204},
    {u"Edit.Crop", 0x00, 40206},
    {u"Edit.Cut", 0x00, 40203},
    {u"Edit.Delete", 0x00, 40207},
    {u"Edit.Event.GainDecrease", 0x00, 50744},
    {u"Edit.Event.GainIncrease", 0x00, 50743},
    {u"Edit.Event.Properties", 0x00, 41101},
    {u"Edit.Event.QuickFadeEdges", 0x00, 50788},
    {u"Edit.Event.Reverse", 0x00, 41108},
    {u"Edit.Event.SelectInChopper", 0x00, 50767},
    {u"Edit.FadeOverlappingEvents", 0x00, 50705},
    {u"Edit.InsertEventAtPlayCursor", 0x00, 51113},
    {u"Edit.Join", 0x00, 41116},
    {u"Edit.Paste", 0x00, 40205},
    {u"Edit.PasteAtPlayCursor", 0x00, 51112},
    {u"Edit.PasteInsert", 0x00, 41421},
    {u"Edit.PasteRepeat", 0x00, 40213},
    {u"Edit.PitchShiftDown", 0x00, 50667},
    {u"Edit.PitchShiftUp", 0x00, 50666},
    {u"Edit.Redo", 0x00, 40201},
    {u"Edit.Select.All", 0x00, 40208},
    {u"Edit.Select.AllOnTrack", 0x00, 50774},
    {u"Edit.Select.EventsToEnd", 0x00, 992},
    {u"Edit.Select.Loop", 0x00, 50656},
    {u"Edit.Selection.Double", 0x00, 42949},
    {u"Edit.Selection.End", 0x00, 40581},
    {u"Edit.Selection.Halve", 0x00, 42950},
    {u"Edit.Selection.Length", 0x00, 40582},
    {u"Edit.Selection.MarkIn", 0x00, 30001},
    {u"Edit.Selection.MarkOut", 0x00, 30002},
    {u"Edit.Selection.ShiftLeft", 0x00, 42951},
    {u"Edit.Selection.ShiftRight", 0x00, 42952},
    {u"Edit.Selection.StartTicks", 0x00, 40580},
    {u"Edit.Selection.StartTime", 0x00, 51160},
    {u"Edit.Selection.SwapCursor", 0x00, 30133},
    {u"Edit.Split", 0x10, 41114},
    {u"Edit.Tool.Envelope", 0x00, 40223},
    {u"Edit.Tool.Next", 0x00, 50615},
    {u"Edit.Tool.Normal", 0x00, 40220},
    {u"Edit.Tool.Prev", 0x00, 50616},
    {u"Edit.Tool.Selection", 0x00, 40224},
    {u"Edit.Tool.Zoom", 0x00, 40226},
    {u"Edit.Undo", 0x00, 40200},
    {u"Edit.UndoAll", 0x00, 41403},
    {u"Insert.CDTrackMarker", 0x10, 61061},
    {u"Insert.Command", 0x10, 42911},
    {u"Insert.Envelope.TrackPan", 0x00, 41651},
    {u"Insert.Envelope.TrackVolume", 0x00, 41650},
    {u"Insert.KeyChange", 0x00, 41603},
    {u"Insert.MIDITrack", 0x10, 51021},
    {u"Insert.Marker", 0x10, 41304},
    {u"Insert.Region", 0x10, 41307},
    {u"Insert.TempoChange", 0x00, 41602},
    {u"Insert.TempoKeyTimesignatureChange", 0x00, 41604},
    {u"Insert.TimeMarker", 0x10, 41300},
    {u"Insert.TimeSignature", 0x00, 41608},
    {u"Tools.PreviewInPlayer", 0x00, 42901},
    {u"Tools.RenderToNew", 0x00, 42900},
    {u"Track.Duplicate", 0x00, 41158},
    {u"Track.RemoveGroove", 0x00, 51159},
    {u"Track.UseOriginalTempo", 0x00, 50669},
    {u"TrackProperties.AddToGroovePool", 0x00, 20839},
    {u"TrackProperties.EditEditor1", 0x00, 40140},
    {u"TrackProperties.EditEditor2", 0x00, 40141},
    {u"TrackProperties.EditEditor3", 0x00, 40142},
    {u"TrackProperties.EditSourceProject", 0x00, 5309},
    {u"TrackProperties.Replace", 0x00, 50747},
    {u"TrackView.FocusToNext", 0x00, 30003},
    {u"TrackView.FocusToPrev", 0x00, 30004},
    {u"TrackView.Nudge.Down", 0x00, 30164},
    {u"TrackView.Nudge.LeftByFrames", 0x00, 30161},
    {u"TrackView.Nudge.LeftByPixels", 0x00, 30160},
    {u"TrackView.Nudge.RightByFrames", 0x00, 30163},
    {u"TrackView.Nudge.RightByPixels", 0x00, 30162},
    {u"TrackView.Nudge.Up", 0x00, 30165},
    {u"TrackView.Refresh", 0x00, 40407},
    {u"TrackView.Track.CursorDown", 0x20, 30182},
    {u"TrackView.Track.CursorEnd", 0x20, 30186},
    {u"TrackView.Track.CursorHome", 0x20, 30184},
    {u"TrackView.Track.CursorPageDown", 0x20, 30190},
    {u"TrackView.Track.CursorPageUp", 0x20, 30188},
    {u"TrackView.Track.CursorUp", 0x20, 30180},
    {u"TrackView.Track.PanLeft", 0x00, 30197},
    {u"TrackView.Track.PanNum1", 0x00, 30201},
    {u"TrackView.Track.PanNum2", 0x00, 30202},
    {u"TrackView.Track.PanNum3", 0x00, 30203},
    {u"TrackView.Track.PanNum4", 0x00, 30204},
    {u"TrackView.Track.PanNum5", 0x00, 30205},
    {u"TrackView.Track.PanNum6", 0x00, 30206},
    {u"TrackView.Track.PanNum7", 0x00, 30207},
    {u"TrackView.Track.PanNum8", 0x00, 30208},
    {u"TrackView.Track.PanNum9", 0x00, 30209},
    {u"TrackView.Track.PanRight", 0x00, 30198},
    {u"TrackView.Track.ShowNextFxEnvelope", 0x00, 51014},
    {u"TrackView.Track.ShowPrevFxEnvelope", 0x00, 51013},
    {u"TrackView.Track.ToggleMute", 0x00, 41153},
    {u"TrackView.Track.ToggleSolo", 0x00, 41155},
    {u"TrackView.Track.VolumeDown", 0x00, 30195},
    {u"TrackView.Track.VolumeUp", 0x00, 30196},
    {u"TrackView.Zoom.DefaultTrackHeight", 0x00, 30152},
    {u"TrackView.Zoom.LessTrackHeight", 0x00, 30153},
    {u"TrackView.Zoom.LessTrackHeightBy1", 0x00, 30154},
    {u"TrackView.Zoom.MaxTrackHeight", 0x00, 30151},
    {u"TrackView.Zoom.MinTrackHeight", 0x00, 30150},
    {u"TrackView.Zoom.MoreTrackHeight", 0x00, 30155},
    {u"TrackView.Zoom.MoreTrackHeightBy1", 0x00, 30156},
    {u"Transport.Fastforward", 0x00, 40307},
    {u"Transport.LoopPlayback", 0x00, 40314},
    {u"Transport.Pause", 0x00, 40303},
    {u"Transport.Play", 0x00, 40301},
    {u"Transport.PlayFromStart", 0x00, 40308},
    {u"Transport.PlayInReverse", 0x00, 40315},
    {u"Transport.Record", 0x00, 40310},
    {u"Transport.Rewind", 0x00, 40304},
    {u"Transport.StepBack", 0x00, 40305},
    {u"Transport.StepForward", 0x00, 40306},
    {u"Transport.Stop", 0x00, 40302},
    {u"Transport.TogglePlay", 0x00, 40316},
    {u"Transport.TogglePlayFromStart", 0x00, 40317},
    {u"View.AudioBusTracks", 0x00, 50877},
    {u"View.Envelope.TrackPan", 0x00, 41451},
    {u"View.Envelope.TrackPan.CreateIfMissing", 0x00, 41449},
    {u"View.Envelope.TrackVolume", 0x00, 41450},
    {u"View.Envelope.TrackVolume.CreateIfMissing", 0x00, 41448},
    {u"View.Zoom.Edit", 0x00, 40402},
    {u"View.Zoom.Normal", 0x00, 40400},
    {u"View.Zoom.Overview", 0x00, 40401},
};
const int kKeysNameCount1 = 154;

const tKVKEYNAME kKeysNames2[] = {
    {u"Chopper.ArrowLength.Custom", 0x00, 50739},
    {u"Chopper.ArrowLength.EighthNote", 0x00, 50729},
    {u"Chopper.ArrowLength.EigthNoteTriplet", 0x00, 50730},
    {u"Chopper.ArrowLength.HalfNote", 0x00, 50726},
    {u"Chopper.ArrowLength.Measure", 0x00, 50725},
    {u"Chopper.ArrowLength.QuarterNote", 0x00, 50727},
    {u"Chopper.ArrowLength.QuarterNoteTriplet", 0x00, 50728},
    {u"Chopper.ArrowLength.SixteenthNote", 0x00, 50731},
    {u"Chopper.ArrowLength.SixteenthNoteTriplet", 0x00, 50732},
    {u"Chopper.ArrowLength.SixtyFourthNote", 0x00, 50735},
    {u"Chopper.ArrowLength.SixtyFourthNoteTriplet", 0x00, 50736},
    {u"Chopper.ArrowLength.ThirtySecondNote", 0x00, 50733},
    {u"Chopper.ArrowLength.ThirtySecondNoteTriplet", 0x00, 50734},
    {u"Chopper.ChopToNewTrack", 0x00, 50876},
    {u"Chopper.DoubleArrowLength", 0x00, 43250},
    {u"Chopper.DoubleSelection", 0x00, 42949},
    {u"Chopper.HalveArrowLength", 0x00, 43251},
    {u"Chopper.HalveSelection", 0x00, 42950},
    {u"Chopper.InsertSelectionAtCursor", 0x00, 42976},
    {u"Chopper.InsertSelectionAtPlayCursor", 0x00, 51157},
    {u"Chopper.InsertSelectionUpToCursor", 0x00, 42977},
    {u"Chopper.LinkArrowToSelection", 0x00, 42954},
    {u"Chopper.MoveTrackViewCursorLeft", 0x00, 42979},
    {u"Chopper.MoveTrackViewCursorRight", 0x00, 42978},
    {u"Chopper.SelectionLength.Custom", 0x00, 50738},
    {u"Chopper.SelectionLength.EighthNote", 0x00, 50716},
    {u"Chopper.SelectionLength.EigthNoteTriplet", 0x00, 50717},
    {u"Chopper.SelectionLength.HalfNote", 0x00, 50713},
    {u"Chopper.SelectionLength.Measure", 0x00, 50712},
    {u"Chopper.SelectionLength.QuarterNote", 0x00, 50714},
    {u"Chopper.SelectionLength.QuarterNoteTriplet", 0x00, 50715},
    {u"Chopper.SelectionLength.SixteenthNote", 0x00, 50718},
    {u"Chopper.SelectionLength.SixteenthNoteTriplet", 0x00, 50719},
    {u"Chopper.SelectionLength.SixtyFourthNote", 0x00, 50722},
    {u"Chopper.SelectionLength.SixtyFourthNoteTriplet", 0x00, 50723},
    {u"Chopper.SelectionLength.ThirtySecondNote", 0x00, 50720},
    {u"Chopper.SelectionLength.ThirtySecondNoteTriplet", 0x00, 50721},
    {u"Chopper.ShiftArrowLeft", 0x00, 43252},
    {u"Chopper.ShiftArrowRight", 0x00, 43253},
    {u"Chopper.ShiftSelectionLeft", 0x00, 42951},
    {u"Chopper.ShiftSelectionRight", 0x00, 42952},
    {u"CursorTo.Center", 0x00, 30132},
    {u"CursorTo.End", 0x20, 30114},
    {u"CursorTo.Home", 0x20, 30112},
    {u"CursorTo.LeftByFrame", 0x20, 30102},
    {u"CursorTo.LeftByGrid", 0x20, 30108},
    {u"CursorTo.LeftByMarker", 0x20, 30120},
    {u"CursorTo.LeftByPixel", 0x20, 30100},
    {u"CursorTo.LoopEnd", 0x20, 30118},
    {u"CursorTo.LoopHome", 0x20, 30116},
    {u"CursorTo.Marker1", 0x20, 41310},
    {u"CursorTo.Marker10", 0x20, 41319},
    {u"CursorTo.Marker2", 0x20, 41311},
    {u"CursorTo.Marker3", 0x20, 41312},
    {u"CursorTo.Marker4", 0x20, 41313},
    {u"CursorTo.Marker5", 0x20, 41314},
    {u"CursorTo.Marker6", 0x20, 41315},
    {u"CursorTo.Marker7", 0x20, 41316},
    {u"CursorTo.Marker8", 0x20, 41317},
    {u"CursorTo.Marker9", 0x20, 41318},
    {u"CursorTo.RightByFrame", 0x20, 30106},
    {u"CursorTo.RightByGrid", 0x20, 30110},
    {u"CursorTo.RightByMarker", 0x20, 30122},
    {u"CursorTo.RightByPixel", 0x20, 30104},
    {u"Edit.Selection.End", 0x00, 40581},
    {u"Edit.Selection.Length", 0x00, 40582},
    {u"Edit.Selection.MarkIn", 0x00, 30001},
    {u"Edit.Selection.MarkOut", 0x00, 30002},
    {u"Edit.Selection.StartTicks", 0x00, 40580},
    {u"Edit.Selection.SwapCursor", 0x00, 30133},
    {u"Insert.Marker", 0x10, 41304},
    {u"Insert.Region", 0x10, 41307},
    {u"Transport.LoopPlayback", 0x00, 40314},
    {u"Transport.Pause", 0x00, 40303},
    {u"Transport.Play", 0x00, 40301},
    {u"Transport.PlayFromStart", 0x00, 40308},
    {u"Transport.StepBack", 0x00, 40305},
    {u"Transport.StepForward", 0x00, 40306},
    {u"Transport.Stop", 0x00, 40302},
};
const int kKeysNameCount2 = 79;

const tKVKEYNAME kKeysNames3[] = {
    {u"AddBus", 0x00, 42912},
    {u"AddFX", 0x00, 42913},
    {u"AddSoftSynth", 0x00, 50880},
    {u"Configure", 0x00, 42936},
    {u"DeleteSelectedBusses", 0x00, 40598},
    {u"Dim", 0x00, 42941},
    {u"Downmix", 0x00, 42940},
    {u"ToggleMute", 0x00, 41153},
    {u"ToggleMuteExclusive", 0x00, 41154},
    {u"ToggleSolo", 0x00, 41155},
    {u"ToggleSoloExclusive", 0x00, 41156},
};
const int kKeysNameCount3 = 11;

const tKVKEYNAME kKeysNames4[] = {
    {u"CursorTo.Center", 0x00, 30132},
    {u"CursorTo.End", 0x20, 30114},
    {u"CursorTo.Home", 0x20, 30112},
    {u"CursorTo.LeftByFrame", 0x20, 30102},
    {u"CursorTo.LeftByGrid", 0x20, 30108},
    {u"CursorTo.LeftByMarker", 0x20, 30120},
    {u"CursorTo.LeftByPixel", 0x20, 30100},
    {u"CursorTo.LoopEnd", 0x20, 30118},
    {u"CursorTo.LoopHome", 0x20, 30116},
    {u"CursorTo.Marker1", 0x20, 41310},
    {u"CursorTo.Marker10", 0x20, 41319},
    {u"CursorTo.Marker2", 0x20, 41311},
    {u"CursorTo.Marker3", 0x20, 41312},
    {u"CursorTo.Marker4", 0x20, 41313},
    {u"CursorTo.Marker5", 0x20, 41314},
    {u"CursorTo.Marker6", 0x20, 41315},
    {u"CursorTo.Marker7", 0x20, 41316},
    {u"CursorTo.Marker8", 0x20, 41317},
    {u"CursorTo.Marker9", 0x20, 41318},
    {u"CursorTo.RightByFrame", 0x20, 30106},
    {u"CursorTo.RightByGrid", 0x20, 30110},
    {u"CursorTo.RightByMarker", 0x20, 30122},
    {u"CursorTo.RightByPixel", 0x20, 30104},
    {u"Edit.Select.Loop", 0x00, 50656},
    {u"Edit.Selection.End", 0x00, 40581},
    {u"Edit.Selection.Length", 0x00, 40582},
    {u"Edit.Selection.MarkIn", 0x00, 30001},
    {u"Edit.Selection.MarkOut", 0x00, 30002},
    {u"Edit.Selection.StartTicks", 0x00, 40580},
    {u"Edit.Selection.SwapCursor", 0x00, 30133},
    {u"Insert.Marker", 0x10, 41304},
    {u"Insert.Region", 0x10, 41307},
    {u"TrackProperties.AddToGroovePool", 0x00, 20839},
    {u"TrackProperties.EditEditor1", 0x00, 40140},
    {u"TrackProperties.EditEditor2", 0x00, 40141},
    {u"TrackProperties.EditEditor3", 0x00, 40142},
    {u"TrackProperties.EditSourceProject", 0x00, 5309},
    {u"TrackProperties.Reload", 0x00, 50745},
    {u"TrackProperties.Replace", 0x00, 50747},
    {u"TrackProperties.Save", 0x00, 50740},
    {u"TrackProperties.SaveAs", 0x00, 50746},
    {u"Transport.LoopPlayback", 0x00, 40314},
    {u"Transport.Pause", 0x00, 40303},
    {u"Transport.Play", 0x00, 40301},
    {u"Transport.PlayFromStart", 0x00, 40308},
    {u"Transport.PlayQuantized", 0x00, 51158},
    {u"Transport.StepBack", 0x00, 40305},
    {u"Transport.StepForward", 0x00, 40306},
    {u"Transport.Stop", 0x00, 40302},
};
const int kKeysNameCount4 = 49;
