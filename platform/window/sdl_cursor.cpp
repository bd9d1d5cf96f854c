// System cursors by id on the desktop: SDL's own shapes where it has them,
// and the help cursor (an arrow with a question mark) drawn here, since
// SDL has none. Cursors of modules' resources show as the arrow.
#include "platform/window/sdl_cursor.h"

#include <SDL2/SDL.h>

#include <map>

namespace {

constexpr ULONG_PTR kSdlCursorSystemBit = 0x10000;
constexpr int kSdlCursorHelpId = 32651;

struct SdlCursorShape {
  int id;
  SDL_SystemCursor shape;
};

constexpr SdlCursorShape kSdlCursorShapes[] = {
    {32512, SDL_SYSTEM_CURSOR_ARROW},    {32513, SDL_SYSTEM_CURSOR_IBEAM},    {32514, SDL_SYSTEM_CURSOR_WAIT},
    {32515, SDL_SYSTEM_CURSOR_CROSSHAIR}, {32642, SDL_SYSTEM_CURSOR_SIZENWSE}, {32643, SDL_SYSTEM_CURSOR_SIZENESW},
    {32644, SDL_SYSTEM_CURSOR_SIZEWE},   {32645, SDL_SYSTEM_CURSOR_SIZENS},   {32646, SDL_SYSTEM_CURSOR_SIZEALL},
    {32648, SDL_SYSTEM_CURSOR_NO},       {32649, SDL_SYSTEM_CURSOR_HAND},     {32650, SDL_SYSTEM_CURSOR_WAITARROW},
};

// The help cursor, 32 x 32: an arrow and a question mark beside it ('#'
// black, '.' white, blank clear). The hot spot is the arrow's tip.
const char* const kSdlCursorHelpRows[] = {
    "#                               ", "##                              ", "#.#                             ",
    "#..#                            ", "#...#                           ", "#....#         #####            ",
    "#.....#       ##...##           ", "#......#     ##.....##          ", "#.......#    #..###..#          ",
    "#........#   #..# #..#          ", "#.....#####  #### #..#          ", "#..#..#          ##..#          ",
    "#.# #..#        ##..##          ", "##  #..#       #..##            ", "#    #..#      #..#             ",
    "     #..#      ####             ", "      #..#     #..#             ", "      ####     #..#             ",
    "               ####             ",
};

SDL_Cursor* SdlCursorMakeHelp() {
  constexpr int kSize = 32;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface) return nullptr;
  SDL_FillRect(surface, nullptr, 0);
  auto* pixels = static_cast<Uint32*>(surface->pixels);
  const int pitch = surface->pitch / 4;
  int y = 0;
  for (const char* row : kSdlCursorHelpRows) {
    for (int x = 0; x < kSize && row[x]; ++x) {
      if (row[x] == '#') pixels[y * pitch + x] = 0xFF000000u;
      if (row[x] == '.') pixels[y * pitch + x] = 0xFFFFFFFFu;
    }
    ++y;
  }
  SDL_Cursor* cursor = SDL_CreateColorCursor(surface, 0, 0);
  SDL_FreeSurface(surface);
  return cursor;
}

// Never destroyed: the SDL thread frees the cursors while the process
// exits, after function-local statics made later than it are gone.
std::map<int, SDL_Cursor*>& SdlCursorCache() {
  static auto* cache = new std::map<int, SDL_Cursor*>();
  return *cache;
}

HCURSOR g_sdlCursorShown = nullptr;

int SdlCursorId(HCURSOR cursor) {
  const auto value = reinterpret_cast<ULONG_PTR>(cursor);
  if (!(value & kSdlCursorSystemBit) || value > 0x1FFFF) return 32512;
  return static_cast<int>(value & 0xFFFF);
}

SDL_Cursor* SdlCursorFor(int id) {
  auto& cache = SdlCursorCache();
  if (auto it = cache.find(id); it != cache.end()) return it->second;
  SDL_Cursor* made = nullptr;
  if (id == kSdlCursorHelpId) {
    made = SdlCursorMakeHelp();
  } else {
    SDL_SystemCursor shape = SDL_SYSTEM_CURSOR_ARROW;
    for (const SdlCursorShape& s : kSdlCursorShapes)
      if (s.id == id) shape = s.shape;
    made = SDL_CreateSystemCursor(shape);
  }
  cache[id] = made;
  return made;
}

}  // namespace

void PlatSdlShowCursor(HCURSOR cursor) {
  if (!cursor || cursor == g_sdlCursorShown) return;
  g_sdlCursorShown = cursor;
  if (SDL_Cursor* shown = SdlCursorFor(SdlCursorId(cursor))) SDL_SetCursor(shown);
}

void PlatSdlFreeCursors() {
  for (auto& [id, cursor] : SdlCursorCache())
    if (cursor) SDL_FreeCursor(cursor);
  SdlCursorCache().clear();
  g_sdlCursorShown = nullptr;
}
