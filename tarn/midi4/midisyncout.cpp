// The sync output sub-object and its MIDI time code generator.
#include "midi4/midisyncout.h"

#include <cstring>
#include <new>

#include "midi4/midiengine.h"
#include "platform/threads/mmtimer.h"
#include "playback/midiports.h"
#include "playback/playctl.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/itransport.h"

namespace {

constexpr DWORD kPathChars = 260;

// A stored value outside the range from KVSMPTE_30 to KVSMPTE_30NONDROP2997 falls back to
// KVSMPTE_30, so kind_ holds a kind within that range after each Refresh.
DWORD KindFromPreference(DWORD kind) { return kind >= KVSMPTE_30 && kind <= KVSMPTE_30NONDROP2997 ? kind : KVSMPTE_30; }

}  // namespace

LONGLONG SyncOut_TransportPosition() {
  int kind = 1;
  return PlayCtl_GetPosition(&kind);
}

// --- MIDI time code ---

CKvMtcGenerator::CKvMtcGenerator(CKvMidiSyncOut* owner) : owner_(owner) {
  InitializeCriticalSection(&sendLock_);
  // The handle may come back null; Init then fails through Ready(). The sink carries this object's
  // address, so the generator has to stay in place for as long as the handle lives.
  handle_ = syncoutAllocHandle();
  if (handle_) {
    const kvengine::KvSyncOutSink sink{SendShortThunk, SendLongThunk, AfterTickThunk, this};
    kvengine::SyncOutSetSink(handle_, &sink);
  }
}

CKvMtcGenerator::~CKvMtcGenerator() {
  // The handle goes first, while the output and the lock that its send thunks use still exist.
  if (handle_) syncoutFreeHandle(handle_);
  output_ = nullptr;
  DeleteCriticalSection(&sendLock_);
}

void CKvMtcGenerator::SendShortThunk(void* self, DWORD message) {
  auto* g = static_cast<CKvMtcGenerator*>(self);
  // Held across the send as well as the test, so SyncOut_SwapOutput cannot take the port away in
  // between. Without an output the message is dropped.
  PlatCriticalSectionLock hold(&g->sendLock_);
  if (g->output_) g->output_->SendShortMessage(0, message);
}

void CKvMtcGenerator::SendLongThunk(void* self, const BYTE* data, DWORD length) {
  auto* g = static_cast<CKvMtcGenerator*>(self);
  PlatCriticalSectionLock hold(&g->sendLock_);
  if (g->output_) g->output_->SendLongMessage(0, data, length);
}

// Exchanges the port under the lock but drops the previous one after it: old holds next going in
// and the former port coming out, and it is destroyed only once the inner scope has released the
// lock. Releasing a port therefore never runs inside the send lock.
void SyncOut_SwapOutput(CRITICAL_SECTION* lock, PlatComPtr<IKvSynthPort>* slot, IKvSynthPort* next) {
  PlatComPtr<IKvSynthPort> old(next);
  {
    PlatCriticalSectionLock hold(lock);
    slot->Swap(old);
  }
}

void CKvMtcGenerator::AfterTickThunk(void* self) { static_cast<CKvMtcGenerator*>(self)->FollowLoop(); }

void CKvMtcGenerator::Refresh(IKvSynthPort* output) {
  kind_ = KindFromPreference(ProjPrefs_GetDword(kPrefMtcOutputSMPTEFormat));
  // Kept with the sign reversed, so that adding offset_ to a transport position gives the shown
  // time. A preference of 50 makes offset_ -50, and position 80 is shown as 30.
  offset_ = -ProjPrefs_GetInt64(kPrefMtcOutputOffset);
  sendFullFrames_ = ProjPrefs_GetDword(kPrefMtcOutputSendFFMsgs) ? TRUE : FALSE;
  alwaysOpen_ = ProjPrefs_GetDword(kPrefMtcOutputAlwaysOpen) ? TRUE : FALSE;
  status_ = 0;
  SyncOut_SwapOutput(&sendLock_, &output_, output);
}

// Loads the code into the handle field by field without starting or rebasing anything. A time
// below zero, which a negative offset_ can produce near the start, is loaded as zero.
void CKvMtcGenerator::LoadTimeCode(LONGLONG time) {
  _smpteval code{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
  KVSMPTE_NanoToSMPTE(time < 0 ? 0 : time, &code);
  syncoutSetParam(handle_, KVSYNCOUT_HOURS, static_cast<DWORD>(code.hours));
  syncoutSetParam(handle_, KVSYNCOUT_MINUTES, static_cast<DWORD>(code.minutes));
  syncoutSetParam(handle_, KVSYNCOUT_SECONDS, static_cast<DWORD>(code.seconds));
  syncoutSetParam(handle_, KVSYNCOUT_FRAMES, static_cast<DWORD>(code.frames));
  syncoutSetParam(handle_, KVSYNCOUT_PIECE, 0);
}

void CKvMtcGenerator::Rebase(LONGLONG time) { kvengine::SyncOutRelocate(handle_, time, kSyncLargestGap); }

void CKvMtcGenerator::FullFrame() { syncoutSendFFrameMsg(handle_); }

HRESULT CKvMtcGenerator::Enable(BOOL on, LONGLONG position) {
  if (!output_ || !handle_) return KVS_NOTCONFIGURED;
  if (!on) {
    if (!enabled_) return S_FALSE;
    syncoutStopSmpte(handle_);
    running_ = false;
    enabled_ = false;
    if (alwaysOpen_) FullFrame();
    status_ &= ~2u;
    return S_OK;
  }
  // From here on times are shown times, transport position plus offset_; the handle is given no
  // bare transport positions.
  const LONGLONG shown = position + offset_;
  LoadTimeCode(shown);
  // The timer and kind are set only on the change from off to on. Enabling again while on just
  // reloads the code and rebases it to the new position.
  if (!enabled_) {
    syncoutSetParam(handle_, KVSYNCOUT_KIND, EffectiveKind());
    syncoutSetParam(handle_, KVSYNCOUT_RESOLUTION, kSyncTimerResolutionMs);
    syncoutSetParam(handle_, KVSYNCOUT_PERIOD, kMtcTimerPeriodMs);
    // Zero means no limit has been chosen yet. The limit includes offset_ because it applies to
    // shown time, and a value already set is kept on later enables.
    if (largestPosition_ == 0) largestPosition_ = offset_ + kSyncDay;
    syncoutSetParam(handle_, KVSYNCOUT_LIMIT, static_cast<DWORD>(largestPosition_ / 10000));
    enabled_ = true;
    status_ |= 2u;
  }
  Rebase(shown);
  if (alwaysOpen_) FullFrame();
  return S_OK;
}

// Needs Enable first. The handle is rebased and loaded before the full frame goes out, so that
// frame already carries the new position, and running_ is set only once the timer has started,
// until when FollowLoop ignores ticks.
HRESULT CKvMtcGenerator::Start(LONGLONG position) {
  if (!enabled_) return S_FALSE;
  const LONGLONG shown = position + offset_;
  start_ = shown;
  Rebase(shown);
  LoadTimeCode(shown);
  if (sendFullFrames_ || alwaysOpen_) FullFrame();
  // Configured 29.97 non-drop counts 30 labels at the slower rate.
  if (syncoutStartSmpte(handle_, shown, kind_ != KVSMPTE_30NONDROP2997) != 0) return static_cast<HRESULT>(-1);
  running_ = true;
  return S_OK;
}

// Halts the code but leaves the generator enabled, so Start can follow without another Enable.
HRESULT CKvMtcGenerator::Stop() {
  if (!enabled_) return S_FALSE;
  syncoutStopSmpte(handle_);
  running_ = false;
  if (sendFullFrames_ || alwaysOpen_) FullFrame();
  return S_OK;
}

HRESULT CKvMtcGenerator::Locate(LONGLONG position) {
  if (!enabled_) return S_FALSE;
  const LONGLONG shown = position + offset_;
  LoadTimeCode(shown);
  // A stopped generator needs only the new code, since Start rebases for itself.
  if (running_) Rebase(shown);
  if (alwaysOpen_) FullFrame();
  return S_OK;
}

HRESULT CKvMtcGenerator::SetOffset(LONGLONG value) {
  if (value == -offset_) return S_OK;
  // Remembered before Stop clears running_. The restart takes the transport's position at that
  // moment, so the new offset applies from where playback has got to.
  const bool wasRunning = running_;
  if (wasRunning) Stop();
  // The code shows midnight minus the display offset at position 0.
  _smpteval zero{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
  _smpteval given{static_cast<LONG>(kind_), 0, 0, 0, 0, 0};
  KVSMPTE_NanoToSMPTE(0, &zero);
  KVSMPTE_NanoToSMPTE(value < 0 ? -value : value, &given);
  KVSMPTE_SubtractSMPTE(&zero, &given);
  offset_ = KVSMPTE_SMPTEToNanos(&zero);
  if (wasRunning) return Start(SyncOut_TransportPosition());
  return S_OK;
}

// Unlike Locate, this hands the handle a position to compare with its own, with kSyncLargestGap as
// the tolerance, and neither reloads the code nor sends a full frame.
HRESULT CKvMtcGenerator::Resync(LONGLONG position) {
  if (!enabled_) return S_FALSE;
  syncoutUpdatePosition(handle_, position + offset_, kSyncLargestGap);
  return S_OK;
}

void CKvMtcGenerator::ReadTimeCode(_smpteval* out) const {
  kvengine::SyncOutReadTimeCode(handle_, out);
  // The conversion back to time depends on the kind, so it is set to the one Enable gave the
  // handle.
  out->kind = static_cast<LONG>(EffectiveKind());
}

LONGLONG CKvMtcGenerator::TimeCodeTime() const {
  if (!handle_) return 0;
  _smpteval code{};
  ReadTimeCode(&code);
  return KVSMPTE_SMPTEToNanos(&code);
}

// On the timer thread after each tick: a code that ran past the loop end
// jumps back by whole loop lengths.
void CKvMtcGenerator::FollowLoop() {
  if (!running_) return;
  const _tag_looppoint loop = owner_->Loop();
  // A length of zero or less must stop here, or the subtraction below would never bring the
  // position under the end.
  if (!loop.looping || loop.lengthTime <= 0) return;
  const LONGLONG end = loop.startTime + loop.lengthTime;
  // Loop points are in transport time, so the offset is taken off before comparing and added again
  // before loading. With a loop from 100 of length 40 the end is 140, and position 230 goes to
  // 190, 150, then 110. A position exactly at the end stays.
  LONGLONG position = TimeCodeTime() - offset_;
  if (position <= end) return;
  while (position > end) position -= loop.lengthTime;
  LoadTimeCode(position + offset_);
  Rebase(position + offset_);
  if (alwaysOpen_) FullFrame();
}

// --- The sub-object ---

CKvMidiSyncOut::CKvMidiSyncOut(CKvMidiEngine* engine) : engine_(engine) {}

CKvMidiSyncOut::~CKvMidiSyncOut() {
  delete clock_;
  delete mtc_;
}

HRESULT CKvMidiSyncOut::Init() {
  mtc_ = new (std::nothrow) CKvMtcGenerator(this);
  clock_ = new (std::nothrow) CKvMidiClockGenerator(this);
  // On failure whatever was created stays in its member for the destructor to delete.
  if (!mtc_ || !clock_ || !mtc_->Ready()) return E_OUTOFMEMORY;
  return S_OK;
}

// Copes with a failed Init, hence the null tests. Once engine_ is cleared, FetchLoop does nothing,
// ApplySettings finds no outputs and FindInputPort answers S_FALSE.
void CKvMidiSyncOut::Shutdown() {
  if (clock_) clock_->Enable(FALSE, 0);
  if (mtc_) mtc_->Enable(FALSE, 0);
  engine_ = nullptr;
}

void CKvMidiSyncOut::FetchLoop() {
  if (!engine_) return;
  engine_->ConnectTransport();
  _tag_looppoint loop{};
  // If the transport is absent or the call fails, the loop fetched earlier is kept.
  if (engine_->transport && SUCCEEDED(engine_->transport->GetLoop(&loop))) loop_ = loop;
}

// Both generators are refreshed whatever the lookup gives, so an empty device name, or no engine,
// replaces the port held before with none.
HRESULT CKvMidiSyncOut::ApplySettings() {
  WCHAR name[kPathChars] = {};
  IKvSynthPort* mtcOutput = nullptr;
  IKvSynthPort* clockOutput = nullptr;
  if (engine_) {
    ProjPrefs_GetString(kPrefMtcOutputDeviceName, name, kPathChars);
    mtcOutput = name[0] ? engine_->FindOutputByName(name) : nullptr;
    ProjPrefs_GetString(kPrefMclkOutputDeviceName, name, kPathChars);
    clockOutput = name[0] ? engine_->FindOutputByName(name) : nullptr;
  }
  mtc_->Refresh(mtcOutput);
  clock_->Refresh(clockOutput);
  return S_OK;
}

HRESULT CKvMidiSyncOut::CanGenerateTimecode() { return mtc_->HasOutput() ? S_OK : KVS_NOTCONFIGURED; }

HRESULT CKvMidiSyncOut::EnableTimecode(BOOL on) {
  if (!mtc_->HasOutput()) return KVS_NOTCONFIGURED;
  // The loop is fetched before enabling so that FollowLoop has it from the first tick.
  if (on) FetchLoop();
  return mtc_->Enable(on, on ? SyncOut_TransportPosition() : 0);
}

HRESULT CKvMidiSyncOut::GetTimecodeState() { return mtc_ && mtc_->Enabled() ? S_OK : S_FALSE; }

LONGLONG CKvMidiSyncOut::GetTimecodeTime() { return mtc_ ? mtc_->TimeCodeTime() : 0; }

HRESULT CKvMidiSyncOut::CanGenerateClock() { return clock_->HasOutput() ? S_OK : KVS_NOTCONFIGURED; }

HRESULT CKvMidiSyncOut::EnableClock(BOOL on) {
  if (!clock_->HasOutput()) return KVS_NOTCONFIGURED;
  if (on) FetchLoop();
  return clock_->Enable(on, on ? SyncOut_TransportPosition() : 0);
}

HRESULT CKvMidiSyncOut::GetClockState() { return clock_ && clock_->Enabled() ? S_OK : S_FALSE; }

LONGLONG CKvMidiSyncOut::GetClockPosition() { return clock_->Position(); }

HRESULT CKvMidiSyncOut::Start(LONGLONG position) {
  // Remains S_FALSE when neither generator is enabled; with both enabled the clock's result is the
  // one returned.
  HRESULT result = S_FALSE;
  if (mtc_->Enabled()) result = mtc_->Start(position);
  if (clock_->Enabled()) result = clock_->Start(position);
  return result;
}

HRESULT CKvMidiSyncOut::Stop() {
  if (mtc_->Enabled()) mtc_->Stop();
  if (clock_->Enabled()) clock_->Stop();
  return S_OK;
}

HRESULT CKvMidiSyncOut::Locate(LONGLONG position) {
  // A negative position moves only the clock. A clock already started is stopped and started again
  // at the new place, while a stopped one is just located.
  if (position >= 0) mtc_->Locate(position);
  if (clock_->Started()) {
    clock_->Stop();
    return clock_->Start(position);
  }
  return clock_->Locate(position);
}

HRESULT CKvMidiSyncOut::SetOffset(LONGLONG offset) {
  mtc_->SetOffset(offset);
  clock_->SetOffset(offset);
  return S_OK;
}

HRESULT CKvMidiSyncOut::Resync(LONGLONG position) { return mtc_->Enabled() ? mtc_->Resync(position) : S_FALSE; }

HRESULT CKvMidiSyncOut::FindInputPort(LPCWSTR name, BYTE identity[16]) {
  if (!name || !identity) return E_POINTER;
  IKVMixerMIDIOut* input = engine_ ? engine_->FindPortByName(name) : nullptr;
  if (!input) return S_FALSE;
  // Zeroed first, so the caller never receives indeterminate bytes if the port fills nothing in.
  // When no port is found, identity is left untouched.
  GUID id{};
  input->GetDeviceGuid(&id);
  static_assert(sizeof(GUID) == 16);
  memcpy(identity, &id, sizeof(id));
  return S_OK;
}
