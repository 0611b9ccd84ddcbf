/*
 * QueuedInputService presents the input ports of several backends as one numbered list and keeps
 * at most one open session, which pairs an InputDelivery (its input thread) with the source the
 * chosen backend opened into it. Open builds and launches the session before publishing it in
 * open_ with a release store; Find's acquire load is what every per-handle call goes through.
 * Teardown runs source first, then delivery, and only then folds the session's final counts into
 * endedCounts_, which TotalCounts adds to the open session's counts and the shared system losses.
 */
#include "capture/queued_input_service.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "capture/loss_count.h"
#include "capture/midi_constants.h"

namespace tessaly {
namespace {

// Only the pointer and the declared size are checked here; the data pointer, length and prepared
// flag are checked by the callers that need them.
bool GoodHeader(const ReceiveHeader* header, uint32_t headerSize) {
  return header != nullptr && headerSize == kReceiveHeaderSize;
}

}  // namespace

QueuedInputService::QueuedInputService(std::vector<std::unique_ptr<PortBackend>> backends)
    : backends_(std::move(backends)) {}

QueuedInputService::~QueuedInputService() {
  ForceClose();
}

// A port's number is its index after the stable sort. For example, if backend A lists two group-1
// ports and backend B one group-0 port, B's port becomes 0 and A's ports become 1 and 2, in A's
// own order.
void QueuedInputService::RefreshPorts() {
  ports_.clear();
  std::vector<PortGroup> groups;
  for (auto& backend : backends_) {
    std::vector<PortListing> listed = backend->ListPorts();
    for (size_t i = 0; i < listed.size(); ++i) {
      ports_.push_back({backend.get(), i, std::move(listed[i].name), listed[i].group});
    }
  }
  // By group, keeping each backend's own order within a group.
  std::stable_sort(ports_.begin(), ports_.end(),
                   [](const Port& a, const Port& b) { return a.group < b.group; });
  listed_ = true;
}

uint64_t QueuedInputService::PortsChanged() {
  uint64_t total = 0;
  for (auto& backend : backends_) total += backend->PortsChanged();
  return total;
}

// The first backend holding a notice fills `line`; backends after it are only asked on a later
// call.
bool QueuedInputService::TakeNotice(std::string& line) {
  for (auto& backend : backends_) {
    if (backend->TakeNotice(line)) return true;
  }
  return false;
}

// The list is refreshed first, so the place reflects the current listing; nullopt when that
// backend port is no longer listed.
std::optional<uint32_t> QueuedInputService::PlaceOf(const PortBackend* backend, size_t index) {
  RefreshPorts();
  for (size_t i = 0; i < ports_.size(); ++i) {
    if (ports_[i].backend == backend && ports_[i].index == index) return static_cast<uint32_t>(i);
  }
  return std::nullopt;
}

// Unlike Close, this ends the session even with a buffer still lent, and sends no MIM_CLOSE.
void QueuedInputService::ForceClose() {
  if (!owned_) return;
  EndSession();
}

// The open port's name line goes into the new tap before the input thread is given it, so that
// line precedes the port's messages in the tap. A null tap detaches; the result is always true.
bool QueuedInputService::SetTap(CaptureTap* tap) {
  if (owned_ && tap != nullptr) tap->PortOpened(owned_->name);
  tap_ = tap;
  if (owned_) owned_->delivery.SetTap(tap);
  return true;
}

// The source is dropped first so nothing feeds the delivery, then Shutdown ends the input thread,
// so the counts read next no longer change. Drop counts saturate through AddLossCounts. open_ is
// cleared before the session is freed, so a later Find returns null.
void QueuedInputService::EndSession() {
  owned_->source.reset();  // no more input from here on
  owned_->delivery.Shutdown();
  const InputDelivery::Counts counts = owned_->delivery.counts();
  endedCounts_.messagesDropped =
      AddLossCounts(endedCounts_.messagesDropped, counts.messagesDropped);
  endedCounts_.sysexBytesDropped =
      AddLossCounts(endedCounts_.sysexBytesDropped, counts.sysexBytesDropped);
  endedCounts_.heldBack += counts.heldBack;
  endedCounts_.gaveUp += counts.gaveUp;
  open_.store(nullptr, std::memory_order_release);
  owned_.reset();
}

// Only the open session's count, 0 with none; counts of ended sessions appear only in TotalCounts.
uint64_t QueuedInputService::MessagesDropped() const {
  return owned_ ? owned_->delivery.MessagesDropped() : 0;
}

uint64_t QueuedInputService::SysexBytesDropped() const {
  return owned_ ? owned_->delivery.SysexBytesDropped() : 0;
}

InputDelivery::Counts QueuedInputService::TotalCounts() const {
  InputDelivery::Counts total = endedCounts_;
  if (owned_) {
    const InputDelivery::Counts open = owned_->delivery.counts();
    total.messagesDropped = AddLossCounts(total.messagesDropped, open.messagesDropped);
    total.sysexBytesDropped = AddLossCounts(total.sysexBytesDropped, open.sysexBytesDropped);
    total.heldBack += open.heldBack;
    total.gaveUp += open.gaveUp;
  }
  // losses_ is shared by every session (Open passes &losses_), so these sums cover every port;
  // lossReports adds the occurrences of each loss kind.
  for (size_t i = 0; i < kSystemLossKinds; ++i) {
    total.lossReports =
        AddLossCounts(total.lossReports, losses_.Read(static_cast<SystemLoss>(i)).occurrences);
  }
  total.lossesUncounted = losses_.Uncounted();
  return total;
}

void QueuedInputService::SetDeliveryGate(const DeliveryGate* gate) {
  gate_ = gate;
  if (owned_) owned_->delivery.SetGate(gate);
}

QueuedInputService::Session* QueuedInputService::Find(MidiInHandle handle) const {
  // acquire: pairs with the release in Open; the session is fully built.
  Session* session = open_.load(std::memory_order_acquire);
  // Handle 0 never matches; Open's handle counter skips 0 when it wraps.
  if (handle == 0 || session == nullptr || session->delivery.handle() != handle) return nullptr;
  return session;
}

// GetDevCaps sets listFresh_ when it had to build the list; the first GetNumDevs after that uses
// it and clears the flag, so the next GetNumDevs refreshes again.
uint32_t QueuedInputService::GetNumDevs() {
  // A list made for GetDevCaps just before (as at the start of port control) is counted as it
  // is, rather than asking every MIDI system again.
  if (!listed_ || !listFresh_) RefreshPorts();
  listFresh_ = false;
  return static_cast<uint32_t>(ports_.size());
}

MidiResult QueuedInputService::GetDevCaps(uint32_t port, PortCaps* caps, uint32_t capsSize) {
  if (caps == nullptr || capsSize != kPortCapsSize) return kInvalidParam;
  if (!listed_) {
    RefreshPorts();
    listFresh_ = true;
  }
  if (port >= ports_.size()) return kBadDeviceId;
  // The name is cut to one byte less than the field and the field zeroed first, so it always ends
  // in a NUL.
  std::memset(caps->productName, 0, sizeof caps->productName);
  const std::string& name = ports_[port].name;
  std::memcpy(caps->productName, name.data(), std::min(name.size(), sizeof caps->productName - 1));
  return kNoError;
}

MidiResult QueuedInputService::Open(MidiInHandle* handle, uint32_t port, MidiInputProc callback,
                                    uintptr_t instance, uint32_t flags) {
  if (handle == nullptr || callback == nullptr || flags != kCallbackFunction) return kInvalidParam;
  // A second Open while a session exists fails, whatever the port.
  if (owned_) return kAllocated;
  if (!listed_) RefreshPorts();
  if (port >= ports_.size()) return kBadDeviceId;
  const MidiInHandle opened = nextHandle_;
  nextHandle_ = nextHandle_ + 1 == 0 ? 1 : nextHandle_ + 1;
  std::unique_ptr<Session> session;
  try {
    session = std::make_unique<Session>(opened, callback, instance);
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  session->delivery.SetGate(gate_);
  session->delivery.SetLosses(&losses_);
  // On a failed launch or a failed backend open the session is discarded here, before anything is
  // published or called back.
  if (!session->delivery.Launch()) return kNoMemory;
  const Port& chosen = ports_[port];
  const MidiResult result = chosen.backend->Open(chosen.index, session->delivery, session->source);
  if (result != kNoError) return result;
  session->name = chosen.name;
  // Input is not started yet: the port's line comes before any of its messages, pushed here
  // before the input thread is given the tap (one producer at a time).
  if (tap_ != nullptr) {
    tap_->PortOpened(chosen.name);
    session->delivery.SetTap(tap_);
  }
  *handle = opened;
  owned_ = std::move(session);
  // release: the session is complete before the callback's thread can find it.
  open_.store(owned_.get(), std::memory_order_release);
  // Input is not started yet, so the input thread is not calling back: no overlap.
  callback(opened, MIM_OPEN, instance, 0, 0);
  return kNoError;
}

// The step runs on the delivery, but the result is the source's Health, so a backend fault shows
// up on Start, Stop or Reset.
MidiResult QueuedInputService::Step(MidiInHandle handle, void (InputDelivery::*step)()) {
  Session* session = Find(handle);
  if (session == nullptr) return kInvalidHandle;
  (session->delivery.*step)();
  return session->source->Health();
}

MidiResult QueuedInputService::Start(MidiInHandle handle) {
  return Step(handle, &InputDelivery::StartInput);
}

MidiResult QueuedInputService::Stop(MidiInHandle handle) {
  return Step(handle, &InputDelivery::StopInput);
}

MidiResult QueuedInputService::Reset(MidiInHandle handle) {
  return Step(handle, &InputDelivery::Reset);
}

MidiResult QueuedInputService::Close(MidiInHandle handle) {
  Session* session = Find(handle);
  if (session == nullptr) return kInvalidHandle;
  // The lent buffer must come back first (Reset returns it through the callback).
  if (session->delivery.BufferQueued()) return kStillPlaying;
  // The source goes before Shutdown so no producer is still inside Receive while the input thread
  // ends.
  session->source.reset();
  session->delivery.Shutdown();
  // The input thread has ended: this is the only call back now.
  session->delivery.StopInput();
  session->delivery.callback()(handle, MIM_CLOSE, session->delivery.instance(), 0, 0);
  EndSession();
  return kNoError;
}

MidiResult QueuedInputService::CheckHeader(MidiInHandle handle, const ReceiveHeader* header,
                                           uint32_t headerSize, Session*& session) const {
  // `session` is set even when the header is then rejected; callers treat kNoError as false in
  // their if tests.
  session = Find(handle);
  if (session == nullptr) return kInvalidHandle;
  return GoodHeader(header, headerSize) ? kNoError : kInvalidParam;
}

MidiResult QueuedInputService::PrepareHeader(MidiInHandle handle, ReceiveHeader* header,
                                             uint32_t headerSize) {
  Session* session = nullptr;
  if (const MidiResult bad = CheckHeader(handle, header, headerSize, session)) return bad;
  if (header->data.load(std::memory_order_relaxed) == nullptr) return kInvalidParam;
  header->flags.fetch_or(kHeaderPrepared, std::memory_order_relaxed);
  return kNoError;
}

MidiResult QueuedInputService::UnprepareHeader(MidiInHandle handle, ReceiveHeader* header,
                                               uint32_t headerSize) {
  Session* session = nullptr;
  if (const MidiResult bad = CheckHeader(handle, header, headerSize, session)) return bad;
  // The buffer lent to the delivery keeps its prepared flag until it comes back.
  if (session->delivery.IsQueued(header)) return kStillPlaying;
  header->flags.fetch_and(~kHeaderPrepared, std::memory_order_relaxed);
  return kNoError;
}

MidiResult QueuedInputService::AddBuffer(MidiInHandle handle, ReceiveHeader* header,
                                         uint32_t headerSize) {
  Session* session = nullptr;
  if (const MidiResult bad = CheckHeader(handle, header, headerSize, session)) return bad;
  // The prepared flag is checked before data and length; the delivery then answers kStillPlaying
  // when another buffer is already lent.
  if ((header->flags.load(std::memory_order_relaxed) & kHeaderPrepared) == 0) return kUnprepared;
  if (header->data.load(std::memory_order_relaxed) == nullptr ||
      header->bufferLength.load(std::memory_order_relaxed) == 0) {
    return kInvalidParam;
  }
  return session->delivery.AddBuffer(header);
}

}  // namespace tessaly
