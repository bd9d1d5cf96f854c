// The frame's drop target: files dragged over the frame (from the desktop or
// from a view of this program) as a data object holding CF_HDROP. The frame
// itself opens dropped files, so any drag that carries names is taken as a
// copy; the docked view under the pointer follows the drag too.
#include <new>

#include "platform/com/unknown.h"
#include "platform/shell/dragdrop.h"
#include "platform/window/clipboard.h"
#include "shell/frame.h"

namespace {

class FrameDropTarget final : public PlatComObject<IDropTarget> {
 public:
  explicit FrameDropTarget(tKVFRAME* frame) : frame_(frame) {}

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    carriesFiles_ = data && data->QueryGetData(&format) == S_OK;
    if (carriesFiles_) Frame_DragEnterWindow(frame_, nullptr, POINT{pt.x, pt.y});
    *effect = carriesFiles_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL pt, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    if (carriesFiles_) Frame_DragOver(frame_, nullptr, POINT{pt.x, pt.y});
    *effect = carriesFiles_ ? (*effect & DROPEFFECT_COPY) : DROPEFFECT_NONE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE DragLeave() override {
    carriesFiles_ = false;
    Frame_DragLeave(frame_);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL pt, DWORD* effect) override {
    if (!effect) return E_INVALIDARG;
    carriesFiles_ = false;
    *effect = DROPEFFECT_NONE;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (!data || FAILED(data->GetData(&format, &medium))) {
      Frame_DragLeave(frame_);
      return S_OK;
    }
    if (medium.tymed == TYMED_HGLOBAL && medium.hGlobal &&
        Frame_OpenDroppedFiles(frame_, reinterpret_cast<HDROP>(medium.hGlobal), POINT{pt.x, pt.y}, FALSE))
      *effect = DROPEFFECT_COPY;
    ReleaseStgMedium(&medium);
    return S_OK;
  }

 private:
  tKVFRAME* frame_;
  bool carriesFiles_ = false;
};

}  // namespace

HRESULT Frame_RegisterDropTarget(tKVFRAME* frame) {
  if (!frame || !frame->frameWindow || frame->dropTarget) return E_INVALIDARG;
  auto target = PlatComPtr<FrameDropTarget>::Adopt(new (std::nothrow) FrameDropTarget(frame));
  if (!target) return E_OUTOFMEMORY;
  HRESULT hr = RegisterDragDrop(frame->frameWindow, target.get());
  if (FAILED(hr)) return hr;
  frame->dropTarget = target.Detach();
  return S_OK;
}

void Frame_RevokeDropTarget(tKVFRAME* frame) {
  if (!frame || !frame->dropTarget) return;
  RevokeDragDrop(frame->frameWindow);
  PlatComClear(frame->dropTarget);
}
