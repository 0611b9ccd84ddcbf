#include "capture/input_delivery.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "capture/input_clock.h"
#include "capture/midi_constants.h"

namespace tessaly {
namespace {

// The raw queue's tag of a record of ReplayAt (a message's is 0). Its bytes: the kind, the loss,
// whether counted, the count (8 bytes), then a port's name.
constexpr uint8_t kReplayedTag = 1;
constexpr size_t kReplayedHeader = 11;

}  // namespace

// Turns what the parser finds into callback calls, for the message being delivered.
class InputDelivery::Sink : public MidiStreamSink {
 public:
  Sink(InputDelivery& delivery, uint32_t timeStamp) : delivery_(delivery), timeStamp_(timeStamp) {}

  void ShortMessage(uint32_t message) override { delivery_.Call(MIM_DATA, message, timeStamp_); }
  void Malformed(uint32_t message) override { delivery_.Call(MIM_ERROR, message, timeStamp_); }
  void SysexBytes(const uint8_t* bytes, size_t n, bool ends) override {
    delivery_.StoreSysex(bytes, n, ends, timeStamp_);
  }
  void SysexInterrupted() override {
    if (delivery_.buffer_.Current() != nullptr) delivery_.ReturnBuffer(MIM_LONGERROR, timeStamp_);
  }

 private:
  InputDelivery& delivery_;
  const uint32_t timeStamp_;
};

InputDelivery::InputDelivery(MidiInHandle handle, MidiInputProc callback, uintptr_t instance)
    : handle_(handle),
      callback_(callback),
      instance_(instance),
      message_(new uint8_t[RawMessageQueue::kMaxMessage]) {}

InputDelivery::~InputDelivery() {
  Shutdown();
}

bool InputDelivery::Launch() {
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void InputDelivery::Shutdown() {
  if (!thread_.joinable()) return;
  quit_.store(true, std::memory_order_release);  // release: seen by Run after its wake-up
  wake_.Wake();
  thread_.join();
}

uint32_t InputDelivery::ElapsedMs() const {
  return StampMs(MonotonicNs(), startNs_.load(std::memory_order_relaxed));  // relaxed: a reading
}

void InputDelivery::Receive(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  Push(bytes, n, -1);
}

bool InputDelivery::ReceiveAt(const uint8_t* bytes, size_t n, int64_t monotonicNs) {
  if (n == 0) return false;
  return Push(bytes, n, monotonicNs < 0 ? 0 : monotonicNs);
}

void InputDelivery::ReceiveAtLater(const uint8_t* bytes, size_t n, int64_t monotonicNs) {
  if (n == 0) return;
  Push(bytes, n, monotonicNs < 0 ? 0 : monotonicNs, /*wake=*/false);
}

void InputDelivery::CloseSysex() {
  // A record of no bytes, which no message makes: the input thread ends the open sysex there.
  Push(nullptr, 0, -1);
}

bool InputDelivery::CloseSysexAt(int64_t monotonicNs) {
  return Push(nullptr, 0, monotonicNs < 0 ? 0 : monotonicNs);
}

bool InputDelivery::ReplayAt(const CaptureEvent& event, int64_t monotonicNs) {
  uint8_t head[kReplayedHeader];
  head[0] = static_cast<uint8_t>(event.kind);
  head[1] = static_cast<uint8_t>(event.loss);
  head[2] = event.counted ? 1 : 0;
  std::memcpy(head + 3, &event.count, 8);
  // A name longer than a record holds is cut there (no port's name comes near it).
  const size_t n = event.kind == CaptureKind::kPort
                       ? std::min(event.bytes.size(), RawMessageQueue::kMaxMessage - sizeof head)
                       : 0;
  // seq_cst, both, and relaxed for the start: as in Push.
  producing_.fetch_add(1, std::memory_order_seq_cst);
  bool queued = false;
  if (started_.load(std::memory_order_seq_cst)) {
    const uint32_t stamp =
        StampMs(monotonicNs < 0 ? 0 : monotonicNs, startNs_.load(std::memory_order_relaxed));
    queued = queue_.PushJoined(stamp, head, sizeof head, event.bytes.data(), n, kReplayedTag);
  }
  producing_.fetch_sub(1, std::memory_order_release);  // release: the push is done
  if (queued) wake_.Wake();
  return queued;
}

int64_t InputDelivery::NowNs() {
  return MonotonicNs();
}

// `monotonicNs` < 0: stamped now.
bool InputDelivery::Push(const uint8_t* bytes, size_t n, int64_t monotonicNs, bool wake) {
  // seq_cst, with the seq_cst pair in Reset: either Reset sees this producer inside, or this
  // producer sees input stopped. No message slips in after Reset looked.
  producing_.fetch_add(1, std::memory_order_seq_cst);
  if (started_.load(std::memory_order_seq_cst)) {
    uint32_t stamp = 0;
    if (monotonicNs < 0) {
      stamp = ElapsedMs();
    } else {
      // relaxed: published by the seq_cst store of started_ seen above. A message stamped
      // before the start (read after it) counts as 0.
      stamp = StampMs(monotonicNs, startNs_.load(std::memory_order_relaxed));
    }
    const bool queued = queue_.Push(stamp, bytes, n);
    producing_.fetch_sub(1, std::memory_order_release);  // release: the push is done
    if (wake) wake_.Wake();
    return queued;
  }
  producing_.fetch_sub(1, std::memory_order_release);  // release: as above
  return false;
}

void InputDelivery::StartInput() {
  startNs_.store(MonotonicNs(), std::memory_order_relaxed);  // published by the store below
  // seq_cst (a release at least): a producer that sees input started also sees the new start
  // time; seq_cst for the pairing with Receive described there.
  started_.store(true, std::memory_order_seq_cst);
}

void InputDelivery::StopInput() {
  started_.store(false, std::memory_order_seq_cst);  // seq_cst: as in StartInput
}

void InputDelivery::Reset() {
  started_.store(false, std::memory_order_seq_cst);  // seq_cst: the pair with Push (see below)
  // seq_cst: pairs with Receive; once no producer is inside, none will push again.
  while (producing_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  if (!thread_.joinable()) {
    // No input thread (never launched, or shut down): nothing else can be calling back.
    ResetOnInputThread();
    return;
  }
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from inside the callback, in the middle of a message: only the buffer can be
    // handed back here; the parser is busy with the message.
    if (buffer_.Current() != nullptr) ReturnBuffer(MIM_LONGDATA, ElapsedMs());
    return;
  }
  // acq_rel: one ticket for each caller; the request goes out with the wake below.
  const uint32_t ticket = resetRequested_.fetch_add(1, std::memory_order_acq_rel) + 1;
  wake_.Wake();
  for (;;) {
    // acquire: pairs with the release in Run; the buffer has come back through the callback.
    const uint32_t done = resetDone_.load(std::memory_order_acquire);
    if (static_cast<int32_t>(done - ticket) >= 0) return;
    resetDone_.wait(done, std::memory_order_acquire);
  }
}

void InputDelivery::Run() {
  for (;;) {
    const uint32_t seen = wake_.Seen();
    // What is still queued at the end is dropped: once the port is closing nothing may call
    // back with input any more.
    if (quit_.load(std::memory_order_acquire)) {
      // The port is closing: the tap gets every loss seen until now.
      if (tapFeed_.Active()) tapFeed_.Flush();
      return;
    }
    holding_ = true;
    TakeReceived();
    holding_ = false;
    // acquire: pairs with the acq_rel in Reset; relaxed: resetDone_ is this thread's own.
    const uint32_t requested = resetRequested_.load(std::memory_order_acquire);
    if (requested != resetDone_.load(std::memory_order_relaxed)) {
      ResetOnInputThread();
      resetDone_.store(requested, std::memory_order_release);  // release: pairs with Reset
      resetDone_.notify_all();
    }
    tapFeed_.Follow();
    wake_.Sleep(seen);
  }
}

void InputDelivery::TakeReceived() {
  uint32_t timeStamp = 0;
  size_t n = 0;
  // acquire: pairs with the release in Shutdown (a flag only; it orders nothing else).
  while (!quit_.load(std::memory_order_acquire)) {
    tapFeed_.Follow();
    if (tapFeed_.Active()) tapFeed_.LookForLosses();
    uint8_t tag = 0;
    if (!queue_.Pop(timeStamp, message_.get(), n, tag)) break;
    tapFeed_.Took(RawMessageQueue::kHeaderSize + n);
    if (tag == kReplayedTag) {
      TakeReplayed(timeStamp, message_.get(), n);
      tapFeed_.AfterRecord();
      continue;
    }
    Sink sink(*this, timeStamp);
    if (n == 0) {
      // CloseSysex's mark: the sender went away. Recorded, so that a replay cuts there too.
      if (tapFeed_.Active()) tapFeed_.Cut(timeStamp);
      parser_.EndSysex(sink);
      tapFeed_.AfterRecord();
      continue;
    }
    if (tapFeed_.Active() && WaitForTap(n)) tapFeed_.Message(timeStamp, message_.get(), n);
    parser_.Feed(message_.get(), n, sink);
    // release: what the callback did with the message happens before a producer that sees
    // the count looks (pairs with the acquire in Delivered). One writer: this thread.
    delivered_.store(delivered_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    tapFeed_.AfterRecord();
  }
}

void InputDelivery::TakeReplayed(uint32_t timeStamp, const uint8_t* record, size_t n) {
  if (n < kReplayedHeader) return;  // never pushed so
  CaptureEvent event;
  event.kind = static_cast<CaptureKind>(record[0]);
  event.loss = static_cast<SystemLoss>(record[1]);
  event.counted = record[2] != 0;
  std::memcpy(&event.count, record + 3, 8);
  event.bytes = {record + kReplayedHeader, n - kReplayedHeader};
  switch (event.kind) {
    case CaptureKind::kDropMessages:
      AddLossCount(lostBelow_, event.count);  // relaxed: a count
      break;
    case CaptureKind::kDropSysexBytes:
      AddLossCount(sysexDropped_, event.count);  // relaxed: a count
      break;
    case CaptureKind::kLoss:
      ReportLoss(event.loss, event.count, event.counted);
      break;
    default:
      break;
  }
  if (tapFeed_.Active() && WaitForTap(n)) tapFeed_.Replayed(timeStamp, event);
  // release: as for a message (pairs with the acquire in Delivered); one writer.
  delivered_.store(delivered_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool InputDelivery::WaitForTap(size_t n) {
  // relaxed: a setting, made before the producer that waits sends anything.
  if (!tapWaits_.load(std::memory_order_relaxed)) return true;
  // The tap's own thread makes the room, and waits for nobody. A tap the window thread hands
  // over meanwhile is taken up (SetTap waits for that, say to stop a recording whose disk
  // stalled): the message then goes to the new tap, or to none.
  // acquire: a flag, as in TakeReceived.
  while (!quit_.load(std::memory_order_acquire)) {
    tapFeed_.Follow();
    if (!tapFeed_.Active()) return false;
    if (tapFeed_.HasRoom(n)) return true;
    std::this_thread::sleep_for(HoldBack::kStep);
  }
  return false;  // the port is closing: what is still queued is dropped
}

void InputDelivery::SetTap(CaptureTap* tap) {
  const uint32_t ticket = tapFeed_.Ask(tap);
  if (!thread_.joinable()) {
    tapFeed_.Follow();  // no input thread: this thread is the only one that delivers
    return;
  }
  wake_.Wake();
  tapFeed_.WaitTaken(ticket);
}

void InputDelivery::ResetOnInputThread() {
  // Everything received before the reset is delivered first, in order.
  TakeReceived();
  // A sysex message in progress ends here; its bytes so far come back in the buffer.
  parser_.Reset();
  if (buffer_.Current() != nullptr) ReturnBuffer(MIM_LONGDATA, ElapsedMs());
}

void InputDelivery::Call(uint32_t kind, uintptr_t param1, uint32_t timeStamp) {
  const bool nested = inCallback_;
  if (holding_ && !nested) {
    // While it waits for room, this thread still takes up a tap the window thread hands over:
    // SetTap waits for that, and the room comes only from the window thread's drain.
    holdBack_.Wait(queue_, [this] {
      tapFeed_.Follow();
      return Interrupted();
    });
  }
  inCallback_ = true;
  callback_(handle_, kind, instance_, param1, timeStamp);
  inCallback_ = nested;
}

bool InputDelivery::Interrupted() const {
  // acquire, each: flags only; what they stand for is read after Run's own acquire loads.
  return quit_.load(std::memory_order_acquire) || resetRequested_.load(std::memory_order_acquire) !=
                                                      resetDone_.load(std::memory_order_relaxed);
}

void InputDelivery::ReturnBuffer(uint32_t kind, uint32_t timeStamp) {
  Call(kind, reinterpret_cast<uintptr_t>(buffer_.Return()), timeStamp);
}

void InputDelivery::StoreSysex(const uint8_t* bytes, size_t n, bool ends, uint32_t timeStamp) {
  size_t at = 0;
  while (at < n) {
    if (!buffer_.Writable()) {
      DropSysex(n - at, timeStamp);
      return;
    }
    if (buffer_.Full()) {
      ReturnBuffer(MIM_LONGDATA, timeStamp);
      continue;
    }
    at += buffer_.Fill(bytes + at, n - at);
    if (buffer_.Full() || (ends && at == n)) ReturnBuffer(MIM_LONGDATA, timeStamp);
  }
}

void InputDelivery::DropSysex(size_t bytes, uint32_t timeStamp) {
  AddLossCount(sysexDropped_, bytes);  // relaxed: a count only
  tapFeed_.SysexDropped(timeStamp, bytes);
}

}  // namespace tessaly
