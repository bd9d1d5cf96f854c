// The wizard's template list: for each renderer the site takes, up to three
// of its templates (best, better and good quality between the site's
// bounds), the site's preferred choice selected; and the Browse filter of
// the formats the site takes.
#include <new>
#include <string>

#include "host/services.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/winuser.h"
#include "project/render.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "video/publish_restrictions.h"
#include "video/publish_wizard.h"

namespace {

// Each kind's own plug-in: left out of the other kind's list, and preferred
// in its own.
constexpr GUID kTemplatesAudioPlugin = {0x5864F4AB, 0x9C3B, 0x41DD, {0x9C, 0x11, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
// Compared through Publish_SameClass, so only the first 10 bytes decide.
constexpr GUID kTemplatesVideoPlugin = {0xCB705425, 0xCC6B, 0x4599, {0xB8, 0x81, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};

// Template attributes: the audio and video bitrates, and whether a
// template carries video.
constexpr DWORD kTemplatesAudioBitrate = 3, kTemplatesVideoBitrate = 4, kTemplatesHasVideo = 32;
constexpr int kTemplatesPatternChars = 100;
constexpr int kTemplatesTextChars = 260;

// Quality choices and their labels.
enum TemplatesChoice { kChoiceBest = 0, kChoiceBetter = 1, kChoiceGood = 2 };
// Indexed by TemplatesChoice, so the order must follow that enum.
constexpr UINT kTemplatesLabels[] = {1828, 1829, 1830};  // "Best Quality", "Better Quality", "Good Quality"
constexpr UINT kTemplatesStringKbps = 1831;                // "(%s kbps)"

// What the helpers need to know about one renderer. The pointers are borrowed and hold only during
// the callback that filled them in; video must be exactly 0 or 1, because it is compared directly
// with a template's own flag.
struct TemplatesClass {
  IKvFileIOManager* manager;
  IKvRenderFileClass* renderer;
  LONG index;
  DWORD count;
  BOOL video;  // the project holds video
};

// Each renderer plug-in's description, in the manager's order.
template <class Each>
void Templates_ForEachRenderer(IKvFileIOManager* manager, Each each) {
  PlatComPtr<IKvFioInfo> info;
  PlatComPtr<IKvFioInfoEnum> list;
  // Any failure here means no callbacks at all: the template list gets no entries and the Browse
  // filter comes out null.
  if (!manager || FAILED(manager->QueryInterface(IID_IKvFioInfo, info.putVoid())) ||
      FAILED(info->GetInfoEnum(list.put())) || !list)
    return;
  list->Reset();
  for (;;) {
    // A fresh record each round keeps fields of the previous plug-in from showing through; its
    // size is set before the call.
    KVFIOPLUGININFO record{};
    record.size = sizeof record;
    ULONG fetched = 0;
    if (list->Next(1, &record, &fetched) != S_OK || fetched != 1) break;
    // A plug-in with a null renderer class has nothing to render with and is skipped.
    if (record.rendererClsid != GUID{}) each(record);
  }
}

// The buffers must hold kTemplatesPatternChars and kTemplatesTextChars characters. They are
// emptied first and terminated afterwards, so they can be read whatever GetDescription does.
void Templates_Describe(IKvRenderFileClass* renderer, LPWSTR pattern, LPWSTR description) {
  WCHAR unused[2] = {};
  pattern[0] = description[0] = 0;
  renderer->GetDescription(unused, 2, pattern, kTemplatesPatternChars, description, kTemplatesTextChars);
  pattern[kTemplatesPatternChars - 1] = description[kTemplatesTextChars - 1] = 0;
}

// The template with the highest bitrate not above `bound` among those that
// suit the project (a later one of equal rate wins); -1 when none does.
LONG Templates_BestUpTo(const TemplatesClass& c, LONGLONG bound) {
  LONG best = -1;
  LONGLONG bestRate = -1;
  for (DWORD t = 0; t < c.count; ++t) {
    const BOOL carriesVideo = c.manager->GetTemplateProperty(c.index, t, kTemplatesHasVideo, nullptr, 0) != 0;
    if (carriesVideo != c.video) continue;
    const LONGLONG rate = PublishWizard_TemplateBitrate(c.video, c.index, t);
    // Starting from -1 lets a template of rate 0 qualify, which is also what an unreadable rate
    // counts as. With rates 128, 192, 192 and 256 and a bound of 200, the answer is index 2.
    if (rate <= bound && rate >= bestRate) {
      best = static_cast<LONG>(t);
      bestRate = rate;
    }
  }
  return best;
}

void Templates_AddItem(HWND combo, const TemplatesClass& c, LONG templateIndex, int choice, BOOL labelled) {
  WCHAR pattern[kTemplatesPatternChars], description[kTemplatesTextChars];
  Templates_Describe(c.renderer, pattern, description);
  WCHAR head[2 * kTemplatesTextChars];
  if (labelled) KvPrintF(head, 2 * kTemplatesTextChars, u"%s -- %s", description, Host_String(kTemplatesLabels[choice]));
  else lstrcpynW(head, description, 2 * kTemplatesTextChars);
  // The template's name starts with its rate.
  WCHAR name[kTemplatesTextChars] = {};
  c.manager->GetTemplateName(c.index, static_cast<DWORD>(templateIndex), name, kTemplatesTextChars);
  name[kTemplatesTextChars - 1] = 0;
  // The loop steps past each space it zeroes and goes on to the old end, but the text ends at the
  // first: "128 kbps stereo" becomes "128".
  for (WCHAR* p = name; *p; ++p)
    if (*p == u' ') *p = 0;
  WCHAR rate[kTemplatesTextChars];
  KvPrintF(rate, kTemplatesTextChars, Host_String(kTemplatesStringKbps), name);
  WCHAR text[3 * kTemplatesTextChars];
  KvPrintF(text, 3 * kTemplatesTextChars, u"%s %s", head, rate);
  const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  // A negative answer means the entry was not added. The data goes to the returned position, since
  // a sorted combo box may not append.
  if (at >= 0)
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at),
                 PublishWizard_PackItem(c.index, templateIndex, choice == kChoiceBest));
}

// Best (labelled only when there is a range), good at the low bound and
// better between them, each template offered once.
void Templates_AddQualityChoices(HWND combo, const TemplatesClass& c, LONGLONG maxBits, LONGLONG minBits) {
  const LONG best = Templates_BestUpTo(c, maxBits);
  if (best < 0) return;
  Templates_AddItem(combo, c, best, kChoiceBest, minBits < maxBits);
  // Without a range the single entry carries no quality label, though its item data still marks it
  // as best.
  if (minBits >= maxBits) return;
  // The middle is taken from the best template's real rate, not from maxBits. With templates of
  // 64000, 160000 and 256000 and bounds of 64000 to 256000, it is 160000: best, good and better
  // are then three different templates. Without the 160000 one, better would find 64000 again and
  // be skipped.
  const LONGLONG mid = (PublishWizard_TemplateBitrate(c.video, c.index, static_cast<DWORD>(best)) + minBits) >> 1;
  const LONG good = Templates_BestUpTo(c, minBits);
  if (good >= 0 && !PublishWizard_HasTemplateItem(combo, c.index, good))
    Templates_AddItem(combo, c, good, kChoiceGood, TRUE);
  const LONG better = Templates_BestUpTo(c, mid);
  if (better >= 0 && !PublishWizard_HasTemplateItem(combo, c.index, better))
    Templates_AddItem(combo, c, better, kChoiceBetter, TRUE);
}

// The first entry of the class (its "Best" one when asked); -1 when none.
LRESULT Templates_FindEntry(HWND combo, LONG rendererClass, BOOL bestOnly) {
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    LONG cls = 0, t = 0;
    BOOL best = FALSE;
    PublishWizard_UnpackItem(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), &cls, &t, &best);
    if (cls == rendererClass && (best || !bestOnly)) return i;
  }
  return -1;
}

// The site's own rate for its preferred plug-in: the class's entry with the
// highest template rate not above it, else its "Best" entry.
void Templates_SelectSiteChoice(HWND combo, const TemplatesClass& c, LONG kind) {
  // The site states kbps: 128 becomes 131072 bits per second. A result of 0 means no stated rate
  // and leads straight to the "Best" entry.
  const LONGLONG siteBits = PublishRestrictions_MediaBitrate(kind) * kPublishBitsPerKbps;
  LRESULT chosen = -1;
  if (siteBits) {
    LONGLONG chosenRate = -1;
    const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      LONG cls = 0, t = 0;
      BOOL best = FALSE;
      PublishWizard_UnpackItem(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), &cls, &t, &best);
      // The list already holds entries of renderers handled earlier; those must not be chosen
      // here.
      if (cls != c.index) continue;
      const LONGLONG rate = PublishWizard_TemplateBitrate(c.video, c.index, static_cast<DWORD>(t));
      if (rate <= siteBits && rate > chosenRate) {
        chosen = i;
        chosenRate = rate;
      }
    }
  }
  if (chosen < 0) chosen = Templates_FindEntry(combo, c.index, TRUE);
  if (chosen >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
}

}  // namespace

// Stores class, template and best mark in one number. With N templates per class, class 2 and
// template 5 give 2N + 6, negated when best. The added 1 keeps class 0, template 0 from being
// zero, where the sign would be lost. The template index must stay below N, or it would read back
// as another class.
LPARAM PublishWizard_PackItem(LONG rendererClass, LONG templateIndex, BOOL best) {
  const LPARAM packed = templateIndex + kPublishTemplatesPerClass * rendererClass + 1;
  return best ? -packed : packed;
}

// Reverses PublishWizard_PackItem: drops the sign, takes off the 1, then divides. It is meant only
// for data packed there, and each output may be null.
void PublishWizard_UnpackItem(LPARAM data, LONG* rendererClass, LONG* templateIndex, BOOL* best) {
  const LPARAM packed = (data < 0 ? -data : data) - 1;
  if (rendererClass) *rendererClass = static_cast<LONG>(packed / kPublishTemplatesPerClass);
  if (templateIndex) *templateIndex = static_cast<LONG>(packed % kPublishTemplatesPerClass);
  if (best) *best = data < 0;
}

BOOL PublishWizard_HasTemplateItem(HWND combo, LONG rendererClass, LONG templateIndex) {
  const LRESULT n = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < n; ++i) {
    LONG cls = 0, t = 0;
    PublishWizard_UnpackItem(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0), &cls, &t, nullptr);
    if (cls == rendererClass && t == templateIndex) return TRUE;
  }
  return FALSE;
}

// Answers 0 when the manager, the renderer or the attribute cannot be had, so callers cannot tell
// that from a real rate of 0.
LONG PublishWizard_TemplateBitrate(BOOL video, LONG rendererClass, DWORD templateIndex) {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  PlatComPtr<IKvFioTemplates> templates;
  PlatComPtr<IKvRenderFileClass> renderer;
  if (!manager || FAILED(manager->QueryInterface(IID_IKvFioTemplates, templates.putVoid())) ||
      FAILED(manager->GetRendererClass(renderer.put(), rendererClass)) || !renderer)
    return 0;
  LONGLONG value = 0;
  if (FAILED(templates->TemplateQuery1(renderer.get(), templateIndex, reinterpret_cast<DWORD_PTR>(&value),
                                       sizeof value, video ? kTemplatesVideoBitrate : kTemplatesAudioBitrate)))
    return 0;
  return static_cast<LONG>(value & 0xFFFFFFFF);
}

// Adds to whatever the combo box already holds; nothing here empties it. The item count at the end
// decides the result, so entries present beforehand count too.
HRESULT PublishWizard_FillTemplates(HWND combo, LONG kind) {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  const LONG remembered = PublishWizard_State().choiceIndex;
  GUID siteChoice{};
  // S_FALSE means the section names no plug-in; the zeroed id is then not compared with anything.
  const bool sitePrefers = PublishRestrictions_MediaId(kind, &siteChoice) == S_OK;
  LONG preferred = -1;
  Templates_ForEachRenderer(manager, [&](const KVFIOPLUGININFO& plugin) {
    const GUID& own = kind == KVPUBLISH_KIND_VIDEO ? kTemplatesVideoPlugin : kTemplatesAudioPlugin;
    const GUID& other = kind == KVPUBLISH_KIND_VIDEO ? kTemplatesAudioPlugin : kTemplatesVideoPlugin;
    if (Publish_SameClass(plugin.clsid, other)) return;
    PlatComPtr<IKvRenderFileClass> renderer;
    if (FAILED(manager->GetRendererClassById(renderer.put(), &plugin.rendererClsid)) || !renderer) return;
    LONGLONG maxBits = 0, minBits = 0;
    // FALSE means the lists refuse this class; the return only moves on to the next renderer.
    if (!PublishRestrictions_TemplateBounds(&plugin.rendererClsid, kind, &maxBits, &minBits)) return;
    TemplatesClass c{manager, renderer.get(), static_cast<LONG>(renderer->GetPosition()), 0,
                     kind == KVPUBLISH_KIND_VIDEO};
    manager->GetTemplateCount(c.index, &c.count);
    Templates_AddQualityChoices(combo, c, maxBits, minBits);
    if (Publish_SameClass(plugin.clsid, own)) preferred = c.index;
    if (sitePrefers && Publish_SameClass(siteChoice, plugin.clsid)) Templates_SelectSiteChoice(combo, c, kind);
    // Repeated for each renderer because the list is still growing. With position 4 remembered and
    // 3 entries so far, the selection is cleared and the next line takes entry 0; once 6 entries
    // exist, position 4 is selected. It also replaces the site's choice made just above.
    if (remembered != -1) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(remembered), 0);
    if (SendMessageW(combo, CB_GETCURSEL, 0, 0) < 0) SendMessageW(combo, CB_SETCURSEL, 0, 0);
  });
  // Runs after the loop, so when this kind's own plug-in has an entry, that entry decides the
  // final selection.
  if (preferred >= 0) {
    LRESULT entry = Templates_FindEntry(combo, preferred, TRUE);
    if (entry < 0) entry = Templates_FindEntry(combo, preferred, FALSE);
    if (entry >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  }
  return SendMessageW(combo, CB_GETCOUNT, 0, 0) > 0 ? S_OK : KVERR_NOTEMPLATE;
}

// Returns an array the caller must release with delete[], or null when no format is accepted or
// memory runs out.
LPWSTR PublishWizard_BuildBrowseFilter() {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  std::u16string joined;
  Templates_ForEachRenderer(manager, [&](const KVFIOPLUGININFO& plugin) {
    if (!PublishRestrictions_AcceptsClass(&plugin.rendererClsid, KVPUBLISH_ID_RENDERER, nullptr)) return;
    PlatComPtr<IKvRenderFileClass> renderer;
    if (FAILED(manager->GetRendererClassById(renderer.put(), &plugin.rendererClsid)) || !renderer) return;
    WCHAR pattern[kTemplatesPatternChars], description[kTemplatesTextChars];
    Templates_Describe(renderer.get(), pattern, description);
    WCHAR entry[2 * kTemplatesTextChars + kTemplatesPatternChars];
    // Tabs stand in for the zeros a filter needs between its parts, because a zero would end the
    // string before it is joined. At most 259 + 99 + 99 + 5 = 462 characters are written, which
    // fits the 620 of the buffer.
    KvPrintF(entry, 2 * kTemplatesTextChars + kTemplatesPatternChars, u"%s (%s)\t%s\t", description, pattern, pattern);
    joined += entry;
  });
  if (joined.empty()) return nullptr;
  auto* filter = new (std::nothrow) WCHAR[joined.size() + 2];
  if (!filter) return nullptr;
  // Now the tabs become zeros, giving pairs of label and pattern: "Name (*.abc)", then "*.abc". A
  // tab inside a description would split its label the same way.
  for (size_t i = 0; i < joined.size(); ++i) filter[i] = joined[i] == u'\t' ? 0 : joined[i];
  // The list must end with an empty string, hence the two extra characters allocated above.
  filter[joined.size()] = filter[joined.size() + 1] = 0;
  return filter;
}
