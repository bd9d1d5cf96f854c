/*
 * Offers the ALSA sequencer's ports as numbered MIDI devices, using one client for input and
 * another for output. The device lists are built once, when the sequencer is opened, and an open
 * then connects a new port to the chosen device or hands out the process's own port. Output bytes
 * are encoded into events and sent directly under a lock shared by the output ports. A reader
 * thread decodes incoming events and passes the bytes to the sink registered for the port they
 * came to. Ports hold plain pointers into the sequencer object, so they must be destroyed before
 * it.
 */
#include "platform/sound/alsa_seq.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/unicode.h"

namespace {

struct SeqPort {
  int client;
  int port;
  std::u16string name;
};

// Capabilities are seen from the other side: a port with the read pair can be listened to, one
// with the write pair can be sent to.
constexpr unsigned kReadCaps = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kWriteCaps = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
// Size of the encoder's and decoder's buffers and of the reader's byte buffer.
constexpr size_t kSysExRoom = 65536;

// The other clients' ports that have all the given capabilities.
std::vector<SeqPort> OtherPorts(snd_seq_t* seq, unsigned caps, int self) {
  std::vector<SeqPort> list;
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // Starting from -1 makes the query return the first client; the port walk below starts the same
  // way.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM || id == self) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      // Each capability in the mask must be there, not just one of them.
      if ((snd_seq_port_info_get_capability(port) & caps) != caps) continue;
      if (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      list.push_back({id, snd_seq_port_info_get_port(port), Plat_FromUtf8(snd_seq_port_info_get_name(port))});
    }
  }
  return list;
}

// An output port on the shared output client. `own_` marks the process's permanent port, which
// outlives this object; a port made for one open is deleted with it.
class SeqOut final : public PlatMidiOutPort {
 public:
  SeqOut(snd_seq_t* seq, std::mutex* lock, int port, bool ownPort) : seq_(seq), lock_(lock), port_(port), own_(ownPort) {
    snd_midi_event_new(kSysExRoom, &parser_);
  }
  ~SeqOut() override {
    if (parser_) snd_midi_event_free(parser_);
    std::lock_guard<std::mutex> guard(*lock_);
    if (!own_) snd_seq_delete_simple_port(seq_, port_);
  }
  MMRESULT Send(const BYTE* bytes, size_t count) override {
    if (!parser_) return MMSYSERR_NOMEM;
    std::lock_guard<std::mutex> guard(*lock_);
    while (count > 0) {
      snd_seq_event_t ev;
      snd_seq_ev_clear(&ev);
      // The encoder stops after one complete event and tells how many bytes it used. The six bytes
      // 90 3C 40 80 3C 40 take two passes of three bytes, a note on and a note off.
      const long used = snd_midi_event_encode(parser_, bytes, static_cast<long>(count), &ev);
      if (used <= 0) break;
      bytes += used;
      count -= static_cast<size_t>(used);
      // The bytes did not complete an event; the parser keeps them and carries on with those that
      // follow.
      if (ev.type == SND_SEQ_EVENT_NONE) continue;
      snd_seq_ev_set_source(&ev, port_);
      // Sending to subscribers serves both kinds of port, since OpenOut's connection is itself a
      // subscription. Direct delivery bypasses the sequencer's queues.
      snd_seq_ev_set_subs(&ev);
      snd_seq_ev_set_direct(&ev);
      if (snd_seq_event_output_direct(seq_, &ev) < 0) return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
  }

 private:
  snd_seq_t* seq_;
  std::mutex* lock_;
  int port_;
  bool own_;
  snd_midi_event_t* parser_ = nullptr;
};

class AlsaSeq;

// Keeps an input open for as long as it exists; its destructor unregisters the sink.
class SeqIn final : public PlatMidiInPort {
 public:
  SeqIn(AlsaSeq* owner, int port, bool own) : owner_(owner), port_(port), own_(own) {}
  ~SeqIn() override;

 private:
  AlsaSeq* owner_;
  int port_;
  bool own_;
};

class AlsaSeq final : public PlatAlsaSeq {
 public:
  AlsaSeq(snd_seq_t* in, snd_seq_t* out) : in_(in), out_(out) {
    snd_seq_set_client_name(in_, "TARN MIDI In");
    snd_seq_set_client_name(out_, "TARN MIDI Out");
    ownIn_ = snd_seq_create_simple_port(in_, "TARN MIDI In", kWriteCaps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ownOut_ = snd_seq_create_simple_port(out_, "TARN MIDI Out", kReadCaps, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    // The own ports go in first, which makes them device 0 in each list; OpenOut and OpenIn rely
    // on that.
    ins_.push_back({snd_seq_client_id(in_), ownIn_, u"TARN MIDI In"});
    outs_.push_back({snd_seq_client_id(out_), ownOut_, u"TARN MIDI Out"});
    // Each search leaves out the process's other client, whose own port would match. The searching
    // client's own port has the opposite capabilities and drops out by itself.
    for (auto& p : OtherPorts(in_, kReadCaps, snd_seq_client_id(out_))) ins_.push_back(p);
    for (auto& p : OtherPorts(out_, kWriteCaps, snd_seq_client_id(in_))) outs_.push_back(p);
    snd_midi_event_new(kSysExRoom, &decoder_);
    // Turns running status off, so each decoded message carries its status byte.
    if (decoder_) snd_midi_event_no_status(decoder_, 1);
    stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Lets the reader's inner loop end when no event is left, so it returns to the poll that also
    // watches stop_.
    snd_seq_nonblock(in_, 1);
    // Started last, because the reader uses the decoder, the stop descriptor and the nonblocking
    // mode set above.
    reader_ = std::thread([this] { Read(); });
  }
  ~AlsaSeq() override {
    const uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    // The reader must have ended before the descriptor, decoder and handles it uses are released.
    if (reader_.joinable()) reader_.join();
    close(stop_);
    if (decoder_) snd_midi_event_free(decoder_);
    snd_seq_close(in_);
    snd_seq_close(out_);
  }

  UINT Count(bool input) override { return static_cast<UINT>((input ? ins_ : outs_).size()); }
  bool Info(bool input, UINT index, PlatMidiDeviceInfo* info) override {
    const auto& list = input ? ins_ : outs_;
    if (index >= list.size()) return false;
    info->name = list[index].name;
    info->technology = MOD_MIDIPORT;
    return true;
  }
  MMRESULT OpenOut(UINT index, std::unique_ptr<PlatMidiOutPort>* port) override {
    if (index >= outs_.size()) return MMSYSERR_BADDEVICEID;
    std::lock_guard<std::mutex> guard(outLock_);
    if (index == 0) {
      *port = std::make_unique<SeqOut>(out_, &outLock_, ownOut_, true);
      return MMSYSERR_NOERROR;
    }
    // Without the subscribe capability other clients cannot attach to this port; it serves only
    // the connection made next.
    const int p = snd_seq_create_simple_port(out_, "TARN MIDI Out", SND_SEQ_PORT_CAP_READ, SND_SEQ_PORT_TYPE_APPLICATION);
    if (p < 0) return MMSYSERR_NOMEM;
    if (snd_seq_connect_to(out_, p, outs_[index].client, outs_[index].port) < 0) {
      snd_seq_delete_simple_port(out_, p);
      return MMSYSERR_ALLOCATED;
    }
    *port = std::make_unique<SeqOut>(out_, &outLock_, p, false);
    return MMSYSERR_NOERROR;
  }
  MMRESULT OpenIn(UINT index, PlatMidiSink* sink, std::unique_ptr<PlatMidiInPort>* port) override {
    if (index >= ins_.size()) return MMSYSERR_BADDEVICEID;
    std::lock_guard<std::mutex> guard(inLock_);
    int p = ownIn_;
    if (index == 0) {
      // A port has one sink, so the own input can be open only once at a time. Other devices get a
      // new port for each open.
      if (sinks_.count(p)) return MMSYSERR_ALLOCATED;
    } else {
      p = snd_seq_create_simple_port(in_, "TARN MIDI In", SND_SEQ_PORT_CAP_WRITE, SND_SEQ_PORT_TYPE_APPLICATION);
      if (p < 0) return MMSYSERR_NOMEM;
      if (snd_seq_connect_from(in_, p, ins_[index].client, ins_[index].port) < 0) {
        snd_seq_delete_simple_port(in_, p);
        return MMSYSERR_ALLOCATED;
      }
    }
    // The lock has been held since before the connection, so an event arriving in between waits in
    // the reader until its sink is registered.
    sinks_[p] = sink;
    *port = std::make_unique<SeqIn>(this, p, index == 0);
    return MMSYSERR_NOERROR;
  }

  void CloseIn(int port, bool own) {
    // The reader calls sinks under this lock, so once CloseIn returns the sink gets no more bytes
    // and may be destroyed. A sink must not open or close an input from inside OnMidiBytes, as the
    // lock is not recursive.
    std::lock_guard<std::mutex> guard(inLock_);
    sinks_.erase(port);
    if (!own) snd_seq_delete_simple_port(in_, port);
  }

 private:
  // Hands each event to the sink of the port it came to, as MIDI bytes.
  void Read() {
    std::vector<pollfd> fds(static_cast<size_t>(snd_seq_poll_descriptors_count(in_, POLLIN)) + 1);
    snd_seq_poll_descriptors(in_, fds.data(), static_cast<unsigned>(fds.size() - 1), POLLIN);
    // The extra last slot watches stop_, which the destructor writes to end the thread.
    fds.back() = pollfd{stop_, POLLIN, 0};
    std::vector<BYTE> bytes(kSysExRoom);
    for (;;) {
      poll(fds.data(), fds.size(), -1);
      if (fds.back().revents) return;
      snd_seq_event_t* ev = nullptr;
      while (snd_seq_event_input(in_, &ev) >= 0 && ev) {
        if (!decoder_) continue;
        const long n = snd_midi_event_decode(decoder_, bytes.data(), static_cast<long>(bytes.size()), ev);
        // Events with no MIDI form, such as notices of a new subscription, yield no bytes.
        if (n <= 0) continue;
        std::lock_guard<std::mutex> guard(inLock_);
        auto it = sinks_.find(ev->dest.port);
        if (it != sinks_.end()) it->second->OnMidiBytes(bytes.data(), static_cast<size_t>(n), Plat_Now100ns());
      }
    }
  }

  snd_seq_t* in_;
  snd_seq_t* out_;
  int ownIn_ = -1, ownOut_ = -1;
  std::vector<SeqPort> ins_, outs_;
  // outLock_ covers sending and port changes on the output client; inLock_ covers sinks_ and the
  // opening and closing of inputs.
  std::mutex outLock_, inLock_;
  // Maps a local port number to its sink, which the caller owns.
  std::map<int, PlatMidiSink*> sinks_;
  snd_midi_event_t* decoder_ = nullptr;
  int stop_ = -1;
  std::thread reader_;
};

// Defined here because it needs the complete AlsaSeq.
SeqIn::~SeqIn() { owner_->CloseIn(port_, own_); }

}  // namespace

std::unique_ptr<PlatAlsaSeq> PlatAlsaSeq::Open() {
  snd_seq_t* in = nullptr;
  snd_seq_t* out = nullptr;
  if (snd_seq_open(&in, "default", SND_SEQ_OPEN_INPUT, 0) < 0) return nullptr;
  if (snd_seq_open(&out, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
    snd_seq_close(in);
    return nullptr;
  }
  // The new object takes over both handles and closes them in its destructor.
  return std::make_unique<AlsaSeq>(in, out);
}
