/*
 * Finds a text by its numeric id, trying two sources in turn. The language module held in the
 * shared app state is asked first, and a table of English texts compiled into the program answers
 * when there is no module or it gives nothing usable. The caller gets back a plain pointer, and an
 * id found in neither source yields an empty string rather than null. Nothing is cached here, so a
 * changed language handle takes effect at the next call.
 */
#include "shell/strings.h"

#include "shell/appstate.h"

namespace {

struct BuiltInString {
  UINT id;
  LPCWSTR text;
};

// The table is searched from the top, so its order carries no meaning and 61137 can sit between
// 1313 and 2901; were an id listed twice, the first entry would win. Some texts are patterns with
// $ or % fields, such as "$d of $d", and are handed out unfilled. Keep the fields and their order
// when editing such a text, since the arguments come from elsewhere.
constexpr BuiltInString kBuiltIn[] = {
    {1047,
     u"A background operation is currently in progress.\n\n$(AppName) cannot close the current project until this "
     u"operation is complete or cancelled.\n\nWould you like to cancel this operation?"},
    {1048, u"None of the files dropped on TARN could be opened."},
    {1050, u"Circ: $02d %%"},
    {1306, u"Cancelled: %s"},
    {1307, u"Failed: %s"},
    {1308, u"Complete: %s"},
    {1311, u"Floating"},
    {1312, u"Docking"},
    {1313, u"Toolbar"},
    {61137, u"No Active Groove"},
    {2901, u"%s Software"},
    {1164, u"No MIDI editor is chosen in the preferences.\n\nWould you like to choose one now?"},
    {1165, u"The specified editor can not be opened\r\n%s\r\n"},
    {1166, u"Editor"},
    {1170, u"The specified audio editor can not be opened\r\n%s\r\n"},
    {1171, u"Audio Editor"},
    {1201, u"MUTED"},
    {1213, u"While you edit media in another program, TARN closes its media files whenever it is not the active "
           u"program, so that the other program can change them.\n\nDo you want to continue?"},
    {1214, u"The media cannot be opened in another program while the project is playing, recording or busy "
           u"with a background operation.\n\nStop or wait, then try again."},
    {2680, u"All rights reserved."},
    {1314, u"Dock Group"},
    {1376, u"Waiting..."},
    {1377, u"Wrong Format"},
    {1378, u"Locked"},
    {1381, u"Enabled"},
    {1382, u"(Not Enabled)"},
    {1383, u"Time"},
    {1384, u"MIDI Timecode In"},
    {1385, u"MIDI Timecode Out"},
    {1386, u"MIDI Clock Out"},
    {2814, u"AutoThru"},
    {2022, u"$d of $d"},
    {2024, u"  $3d/$d MB"},
    {2031, u"CPU Overload"},
    {2475, u"Num 0"},
    {2476, u"Num 1"},
    {2477, u"Num 2"},
    {2478, u"Num 3"},
    {2479, u"Num 4"},
    {2480, u"Num 5"},
    {2481, u"Num 6"},
    {2482, u"Num 7"},
    {2483, u"Num 8"},
    {2484, u"Num 9"},
    {2485, u"Num *"},
    {2486, u"Num +"},
    {2487, u"Num Sep"},
    {2488, u"Num -"},
    {2489, u"Num Del"},
    {2490, u"Num /"},
    {2491, u"Num Lock"},
    {2492, u"Break"},
    {2493, u"Back"},
    {2494, u"Tab"},
    {2495, u"Enter"},
    {2496, u"Esc"},
    {2497, u"Space"},
    {2498, u"Page Up"},
    {2499, u"Page Down"},
    {2500, u"End"},
    {2501, u"Home"},
    {2502, u"Left"},
    {2503, u"Up"},
    {2504, u"Right"},
    {2505, u"Down"},
    {2507, u"Insert"},
    {2508, u"Delete"},
    {2509, u"Ctrl+"},
    {2510, u"Shift+"},
    {2511, u"Alt+"},
    {2512, u"Caps Lock"},
    {2513, u"Scroll Lock"},
    {2514, u"Pause"},
    {2515, u"Select"},
    {2516, u"Print"},
    {2517, u"Execute"},
    {2518, u"Snapshot"},
    {2519, u"Help"},
    {2520, u"LWin"},
    {2521, u"RWin"},
    {2522, u"Apps"},
    {2523, u"Sleep"},
    {2524, u"Browse Back"},
    {2525, u"Browse Forward"},
    {2526, u"Browse Refresh"},
    {2527, u"Browse Stop"},
    {2528, u"Browse Search"},
    {2529, u"Browse Favorites"},
    {2530, u"Browse Home"},
    {2531, u"Volume Mute"},
    {2532, u"Volume Down"},
    {2533, u"Volume Up"},
    {2534, u"Next"},
    {2535, u"Prev"},
    {2536, u"Stop"},
    {2537, u"Play"},
    {2538, u"Mail"},
    {2539, u"Media"},
    {2540, u"Launch1"},
    {2541, u"Launch2"},
    {2056, u"Unknown"},
    {2634, u"Saving project %s"},
    {2821, u"Conductor"},
    {2822, u"Track 1"},
    {2222, u"Type %d$, %d Tracks"},
    {2223, u"%.3f BPM"},
    {2293, u"New Track"},
    {2348, u"New MIDI track %d.%s"},
    {2367, u"Save New MIDI File"},
    {2209, u"Standard MIDI File (*.mid)\t*.mid\t\t"},
};

}  // namespace

LPCWSTR App_String(UINT id) {
  if (HKVLANG lang = App_State().lang) {
    LPCWSTR text = KvGetString(lang, id);
    // An empty text counts as missing, just like null, so a blank entry in the module falls
    // through to the English one.
    if (text && *text) return text;
  }
  for (const BuiltInString& s : kBuiltIn)
    if (s.id == id) return s.text;
  // The literal has static storage, as the table's texts do, so a caller may hold on to the
  // pointer.
  return u"";
}
