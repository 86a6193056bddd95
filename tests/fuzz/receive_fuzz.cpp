// Fuzz target: arbitrary polls of bytes, pauses and clicks through the window's receive road, on
// the virtual-clock backend, with every poll's bytes put into the port's own input queue, which
// the window's status and read calls answer from. One window, its port open, serves the whole
// run and is put back to its first state after each input. After each step the window must agree
// with a straight-line model of what it should show, and keep its invariants; a disagreement
// aborts.
//
// Input: byte 0 holds the options (bit 0 "Принимать битые", bit 1 "Записывать в файл", bits 2-3
// the frame time-out: 1000, 0, 300 or 7 ms, bit 4 network identifier 1234, bit 5 a port queue of
// 100 bytes, which drops the rest of a larger poll's bytes, bits 6-7 the poll, first to third,
// after whose bytes the far end goes away; 0 for none). Then steps, each an op byte, by its low
// three bits:
//   0 a poll of 1-32 bytes (op >> 3, plus one)      1 a poll of 1-256 bytes (next byte, plus one)
//   2 a poll of 16-4000 bytes (next byte x 16)     3 a poll that finds nothing
//   4 time passes: (op >> 3) x 50 + 1 ms           5 a click on "Записывать в файл" (op & 8) or
//   6 a click on "Очистить"                          on "Принимать битые"
//   7 the receive buffer filled to 4093-4096 lines ((op >> 3) & 3)
// The poll's bytes follow its op (and its length byte).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "link/receiver.h"
#include "port/common.h"
#include "port/input_queue.h"
#include "rxlog/log.h"
#include "tests/support/virtual_backend.h"
#include "text/convert.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/timer.h"

// The target's own code (the line, the model, the checks, putting the window back) is left out of
// the fuzzer's coverage, which is then the window's and the receiver's alone: its branches tell
// the fuzzer nothing of the window's, and tracing every comparison the model and the checks make
// cost each run a tenth or more of its time.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((no_sanitize("coverage"))), apply_to = function)
#endif

namespace {

namespace fs = std::filesystem;

constexpr long kPollMs = 55;
constexpr int kLimit = 4095;  // more lines than this are emptied before the next byte
constexpr int kTimeOuts[] = {1000, 0, 300, 7};  // no multiple of the poll's 55 ms: no ties
constexpr std::size_t kMostPerPoll = 4000;
constexpr int kMostSteps = 200;
// A queue this small drops the rest of a larger poll's bytes, which the window must report.
constexpr std::size_t kSmallQueue = 100;
constexpr std::string_view kOverflowNotice =
    "Входной буфер порта переполнен: часть принятых байтов потеряна.";

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "receive road broken: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Takes the words as they stand: building a message at every check, hundreds of times an
// input, cost more than the checks.
void Expect(bool ok, const char* what) {
  if (!ok) {
    Broken(what);
  }
}

template <typename T>
void ExpectEq(const T& seen, const T& wanted, const char* what) {
  if (!(seen == wanted)) {
    Broken(std::string(what) + " differs from the model");
  }
}

// Equal texts, compared here rather than through memcmp: the fuzzer hooks every memcmp to learn
// from what it compares, and the checks compare thousands of lines an input.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

void ExpectText(std::string_view seen, std::string_view wanted, const char* what) {
  if (!SameText(seen, wanted)) {
    Broken(std::string(what) + " differs from the model");
  }
}

void ExpectLines(const text::LineList& seen, const text::LineList& wanted, const char* what) {
  bool same = seen.Count() == wanted.Count();
  for (int i = 0; same && i < seen.Count(); ++i) {
    same = SameText(seen.Get(i), wanted.Get(i));
  }
  if (!same) {
    Broken(std::string(what) + " differs from the model");
  }
}

// The filler a step puts in the receive buffer to bring it to its limit: empty, as making
// thousands of lines of text cost more than most inputs.
const std::string kFiller;

// The receive buffer's lines as the model holds them: a filler line is a mark, not a copy of
// the filler, since a fill adds thousands.
class Lines {
 public:
  int Count() const { return static_cast<int>(lines_.size()); }
  const std::string& Get(int i) const {
    const int at = lines_[static_cast<std::size_t>(i)];
    return at < 0 ? kFiller : delivered_[static_cast<std::size_t>(at)];
  }
  void Add(const std::string& line) {
    lines_.push_back(static_cast<int>(delivered_.size()));
    delivered_.push_back(line);
  }
  void Fill(int count) { lines_.resize(static_cast<std::size_t>(count), -1); }
  void Clear() {
    lines_.clear();
    delivered_.clear();
  }

 private:
  std::vector<int> lines_;  // an index into delivered_, or -1 for the filler
  std::vector<std::string> delivered_;
};

// What the window should show, from the receiver alone, byte by byte, without ports or timers.
class Model : public protocol::ReceiverEvents {
 public:
  protocol::ReceiverRegisters rx;
  text::LineList memo6, memo5;
  protocol::Receiver receiver{rx, memo6, memo5, *this};
  protocol::PacketOptions options;
  int interval = 1000;
  std::size_t capacity = port::kInputQueueCapacity;  // of the port's queue

  // The far end went away: the window closed the port and polls no more.
  bool gone = false;
  // The window tells of lost input once for each run of polls that lose some.
  bool overflowEpisode = false;
  bool noticeDue = false;   // its timer is running
  std::size_t notices = 0;  // shown

  Lines memo2;
  int edit1 = 0, edit6 = 0;  // the numbers the fields show
  std::string edit12, edit13;
  int lastByteDelivered = 0;
  int clears = 0;

  bool logOn = false;
  bool logPending = false;
  bool logCreated = false;
  std::string log;

  void Clear() {
    ++clears;
    memo2.Clear();
    memo5.Clear();
    memo6.Clear();
    edit1 = edit6 = 0;
    edit12.clear();
    edit13.clear();
  }
  // Time passes to `t`: the frame time-out fires once it is due, the overflow notice once it is
  // due, and each poll on the way finds the line empty, but for the one at `t` when `polled`
  // says the caller models it.
  void AdvanceTo(long t, bool polled = false) {
    if (rx.RxState != 1 && interval > 0 && frameStart_ + interval <= t) {
      receiver.TimeOut();
    }
    if (noticeDue && t > now_) {
      noticeDue = false;
      ++notices;
    }
    if (!gone && (t - (polled ? 1 : 0)) / kPollMs > now_ / kPollMs) {
      overflowEpisode = false;  // a poll of the empty line came between
    }
    now_ = t;
  }
  // A poll at `t` after `bytes` arrived, the far end then going away when `hangUp`.
  void Poll(long t, std::span<const std::uint8_t> bytes, bool hangUp) {
    AdvanceTo(t, true);
    if (gone) {
      return;
    }
    const auto kept = bytes.first(std::min(bytes.size(), capacity));
    Feed(kept);
    if (hangUp) {
      // The port reads as gone once drained, before it could tell of a loss.
      gone = true;
    } else if (kept.size() < bytes.size()) {
      receiver.InputLost();
      noticeDue = noticeDue || !overflowEpisode;
      overflowEpisode = true;
    } else {
      overflowEpisode = false;
    }
  }

 private:
  void Feed(std::span<const std::uint8_t> bytes) {
    logOpen_ = logOn && !bytes.empty();
    logCreated |= logOpen_;
    for (std::uint8_t b : bytes) {
      if (logPending) {
        log += logOpen_ ? "--\n" : "";
        logPending = false;
      }
      if (memo2.Count() > kLimit) {
        Clear();
      }
      lastByteDelivered = 0;
      receiver.Step(b, options);
    }
    logOpen_ = false;
  }
  void FrameStarted() override {
    edit1 = 0;
    frameStart_ = now_;
  }
  void FrameLengthChanged(int bytes) override { edit1 = bytes; }
  void FrameEnded(protocol::FrameEnd) override {}
  void LightLamp(protocol::Lamp, bool) override {}
  void ShowIdentifiers(std::uint16_t receiver, std::uint16_t sender) override {
    edit13 = text::FormatHex4(receiver);
    edit12 = text::FormatHex4(sender);
  }
  void ClearIdentifiers() override {
    edit12.clear();
    edit13.clear();
  }
  void Deliver(const std::string& line) override {
    memo2.Add(line);
    ++lastByteDelivered;
    if (logOn && logOpen_) {
      log += rxlog::ByteLine(line) + "\n";
    }
  }
  void PacketChecked(const protocol::PacketReport&) override { edit6 = memo2.Count(); }

  long now_ = 0;
  long frameStart_ = 0;
  bool logOpen_ = false;
};

// The receive buffer only grows at its end or is emptied, so each check compares only what is new
// since the last one, unless the model has been emptied meanwhile.
class BufferCheck {
 public:
  bool Same(const text::LineList& seen, const Model& m) {
    if (m.clears != clears_) {
      clears_ = m.clears;
      checked_ = 0;
    }
    if (seen.Count() != m.memo2.Count() || seen.Count() < checked_) {
      return false;
    }
    for (; checked_ < seen.Count(); ++checked_) {
      if (!SameText(seen.Get(checked_), m.memo2.Get(checked_))) {
        return false;
      }
    }
    return true;
  }
  // The lines up to `count` need no look: the target put them there itself.
  void Skip(const Model& m, int count) {
    if (m.clears == clears_) {
      checked_ = std::max(checked_, count);
    }
  }

 private:
  int clears_ = 0;
  int checked_ = 0;
};

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The window's line, served from memory. The pseudo-terminal and the port's reader thread have
// tests of their own; what this target drives starts where they end, at the port's input queue.
// So each poll's bytes go straight into a port::InputQueue, the queue the system's ports fill
// from their readers, and the window's status and read calls answer from it as those ports do,
// with its gaps (a small queue drops what does not fit) and its end (the far end gone). Each
// input gets a fresh queue, so no byte or gap of one input reaches the next.
class MemoryLine : public port::SerialApi {
 public:
  static constexpr std::string_view kName = "fuzz-line";

  // Starts an input's line: an empty queue that holds `capacity` bytes.
  void Start(std::size_t capacity) { queue_.emplace(capacity); }
  // Bytes arrive from the far end, as the port's reader would queue them.
  void Inject(std::span<const std::uint8_t> bytes) { queue_->Append(bytes); }
  // The far end goes away: what is queued can still be read.
  void Hang() { queue_->MarkGone(); }
  std::size_t Queued() const { return queue_->Size(); }

  port::Result Open(std::string_view name, port::Handle& handle) override {
    handle = port::kInvalidHandle;
    if (name != kName) {
      return port::common::Failure(port::Fault::kNoDevice);
    }
    if (open_) {
      return port::common::Failure(port::Fault::kBusy);
    }
    open_ = true;
    handle = kHandle;
    return {};
  }
  port::Result SetQueueSizes(port::Handle h, std::uint32_t, std::uint32_t) override {
    return Known(h);
  }
  port::Result GetSettings(port::Handle h, port::DeviceControl& control) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    control = settings_;
    return {};
  }
  port::Result SetSettings(port::Handle h, const port::DeviceControl& control) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    if (!port::common::Supported(control)) {
      return port::common::Failure(port::Fault::kUnsupported);
    }
    settings_ = control;
    return {};
  }
  port::Result GetTimeouts(port::Handle h, port::Timeouts& timeouts) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    timeouts = timeouts_;
    return {};
  }
  port::Result SetTimeouts(port::Handle h, const port::Timeouts& timeouts) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    timeouts_ = timeouts;
    return {};
  }
  // No modem lines, as on a pseudo-terminal.
  port::Result RequestLine(port::Handle h, int) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    return port::common::Failure(port::Fault::kUnsupported);
  }
  // As the system's ports answer from their queues.
  port::Result GetStatus(port::Handle h, std::uint32_t& errors, std::uint32_t& queued) override {
    if (port::Result known = Known(h); !known) {
      return known;
    }
    const port::InputQueue::Status status = queue_->TakeStatus();
    if (status.drainedAndGone) {
      return port::common::Failure(port::Fault::kGone);
    }
    errors = status.overflowed ? port::kInputOverflow : 0;
    queued = status.waiting;
    return {};
  }
  port::Result Read(port::Handle h, std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    if (port::Result known = Known(h); !known) {
      return known;
    }
    const std::size_t taken = queue_->Take(buffer);
    if (taken == 0 && queue_->Gone()) {
      return port::common::Failure(port::Fault::kGone);
    }
    got = taken;
    return {};
  }
  // The receive road never sends; what would be sent is taken and dropped.
  port::Result Write(port::Handle h, std::span<const std::uint8_t> bytes,
                     std::size_t& put) override {
    put = 0;
    if (port::Result known = Known(h); !known) {
      return known;
    }
    put = bytes.size();
    return {};
  }
  void Close(port::Handle h) override {
    if (h == kHandle) {
      open_ = false;
    }
  }

 private:
  static constexpr port::Handle kHandle = 3;

  port::Result Known(port::Handle h) const {
    return h == kHandle && open_ ? port::Result{} : port::common::Failure(port::Fault::kBadHandle);
  }

  std::optional<port::InputQueue> queue_{std::in_place, port::kInputQueueCapacity};
  bool open_ = false;
  port::DeviceControl settings_{.BaudRate = 9600, .ByteSize = 8};
  port::Timeouts timeouts_;
};

// What of the window can shape an input's outcome, as text: every control's state, the focus,
// the timers and the program state's fields. The receiver's other registers are left out: a
// frame's start or a block's sets each before it is read.
std::string Snapshot(const TForm1& f) {
  std::string s;
  s.reserve(4096);  // more than it takes: grown piece by piece it cost a tenth of an input
  const auto number = [&s](long n) { s.append(std::to_string(n)); };
  for (const ui::Control* c : f.Controls()) {
    s.append(c->Name()).append(c->Enabled() ? " on" : " off").append(c->Visible() ? "" : " hidden");
    if (const auto* box = dynamic_cast<const ui::CheckBox*>(c)) {
      s.append(box->Checked() ? " checked" : "");
    } else if (const auto* edit = dynamic_cast<const ui::Edit*>(c)) {
      s.append(" [").append(edit->Text()).append("]");
    } else if (const auto* drop = dynamic_cast<const ui::ComboBox*>(c)) {
      s.append(" [").append(drop->Text()).append("]");
    } else if (const auto* memo = dynamic_cast<const ui::Memo*>(c)) {
      s.append(" ");
      number(memo->Lines().Count());
      s.append(" lines");
    } else if (const auto* shape = dynamic_cast<const ui::Shape*>(c)) {
      s.append(" ");
      number(shape->BrushColor());
    }
    s.append(c->Focused() ? " focused\n" : "\n");
  }
  for (const ui::Timer* t : {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4, &f.Timer5,
                             &f.LogNoticeTimer, &f.OverflowNoticeTimer}) {
    number(t->Interval());
    s.append(t->Enabled() ? " running\n" : "\n");
  }
  const ProgramState& st = f.State;
  for (const int v : {st.RxState, st.BaudRate, st.CrcSeed, int{st.ParityCode}, int{st.StopBitsCode},
                      int{st.AboutEnabled}, int{st.PreambleHigh}, int{st.PreambleLow},
                      int{st.RxBusy}, st.PortHandle == port::kInvalidHandle ? 0 : 1}) {
    number(v);
    s.append(" ");
  }
  s.append(st.PortName).append(st.LogFile.IsOpen() ? " log open" : "");
  for (const int count : {f.Memo3.Count(), f.Memo4.Count(), f.Memo5.Count(), f.Memo6.Count()}) {
    s.append(" ");
    number(count);
  }
  return s;
}

// The window, made once and kept for the whole run with its port open on the line: making one
// per input cost more than most inputs (the form and each of its controls, the look for USB
// adapters, fresh buffers). PutBack returns it to the state it is made in between inputs, and
// the snapshot of that state shows it did.
struct Window {
  Window(MemoryLine& line, const fs::path& dir)
      : app("/usr/bin/tolvaner", backend), form(app, line, dir) {
    app.Dispatch([&] { form.FormCreate(); });
    // At 110 baud a poll never waits for a fast line's driver to refill: nothing else arrives
    // here. Opened at time 0, so the polls fall on multiples of their interval for the whole run.
    form.ComboBox2.UserType("110");
    form.ComboBox1.UserType(std::string(MemoryLine::kName));
    form.CheckBox4.UserClick();
    Expect(form.State.PortHandle != port::kInvalidHandle, "cannot open the line");
    timeOut = form.Timer2.Interval();
    made = Snapshot(form);
  }
  fixtures::VirtualBackend backend;
  ui::Application app;
  TForm1 form;
  int timeOut = 0;   // the frame time-out it is made with
  std::string made;  // the state each input starts from
};

// What lives for the whole run: the line, a working directory and the window.
struct Bench {
  Bench() {
    // In memory where the system has such a folder: the log is written at every poll with bytes
    // and the settings, flushed to disk, at every close of the port.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = (base / "tolvaner-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      Broken("no temporary directory");
    }
    dir = pattern;
    window = std::make_unique<Window>(line, dir);
  }
  ~Bench() {
    window.reset();  // its port goes back to the line first
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  MemoryLine line;
  fs::path dir;
  std::unique_ptr<Window> window;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

// The boxes shown are the notices of lost input the model counts, and nothing else.
void ExpectBoxes(const fixtures::VirtualBackend& backend, std::size_t notices) {
  for (const ui::MessageBox& box : backend.boxes) {
    if (box.text != kOverflowNotice) {
      Broken("a message or failure box: " + box.text);
    }
  }
  if (backend.boxes.size() != notices) {
    Broken(std::to_string(backend.boxes.size()) + " notices of lost input where the model has " +
           std::to_string(notices));
  }
}

void CheckLamp(const ui::Shape& lamp, const ui::Timer& reset) {
  const ui::Color c = lamp.BrushColor();
  Expect(c == kLampGrey || c == kLampGreen || c == kLampRed, "a lamp of another colour");
  Expect(c == kLampGrey || reset.Enabled(), "a lamp lit with no reset timer running");
}

void Check(TForm1& f, const Model& m, fixtures::VirtualBackend& backend, BufferCheck& buffer) {
  const auto& s = f.State;
  Expect(s.RxState >= 1 && s.RxState <= 3, "receiver state out of range");
  ExpectEq(s.RxState, m.rx.RxState, "receiver state");
  Expect(s.RxBusy == 0, "the poll guard was left set");
  Expect(!s.LogFile.IsOpen(), "the log was left open after a poll");
  ExpectBoxes(backend, m.notices);
  Expect(f.Timer1.Enabled() != m.gone, m.gone ? "polling a line that is gone" : "polling stopped");
  Expect(f.CheckBox4.Checked() != m.gone && (s.PortHandle == port::kInvalidHandle) == m.gone,
         m.gone ? "the port kept open after its line went" : "the port closed");
  Expect(f.Timer2.Enabled() == (s.RxState != 1), "frame time-out running out of a frame");
  Expect(f.Memo5.Count() == 0, "payload list not emptied");
  Expect(s.RxState != 1 || f.Memo6.Count() == 0, "block stream kept after the frame");
  if (s.RxState != 1) {
    const int lines = f.Memo6.Count();
    ExpectText(f.Edit1.Text(), lines == 0 ? std::string("0") : std::to_string(2 * lines + 2),
               "Edit1 within a frame");
  }
  const int memo2 = std::as_const(f.Memo2).Lines().Count();
  Expect(memo2 <= kLimit + 1 || memo2 <= kLimit + m.lastByteDelivered,
         "receive buffer beyond its limit");
  ExpectLines(f.Memo6, m.memo6, "Memo6");
  Expect(buffer.Same(std::as_const(f.Memo2).Lines(), m), "Memo2 differs from the model");
  ExpectText(f.Edit1.Text(), std::to_string(m.edit1), "Edit1");
  ExpectText(f.Edit6.Text(), std::to_string(m.edit6), "Edit6");
  ExpectText(f.Edit12.Text(), m.edit12, "Edit12");
  ExpectText(f.Edit13.Text(), m.edit13, "Edit13");
  CheckLamp(f.Shape1, f.Timer3);
  CheckLamp(f.Shape2, f.Timer4);
  CheckLamp(f.Shape3, f.Timer5);
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Done() const { return at_ == size_; }
  std::uint8_t Byte() { return Done() ? 0 : data_[at_++]; }
  std::span<const std::uint8_t> Take(std::size_t n) {
    n = std::min(n, size_ - at_);
    std::span<const std::uint8_t> taken(data_ + at_, n);
    at_ += n;
    return taken;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// Puts the kept window back to the state it is made in, through what a user does: the log and
// damaged frames switched off, the network identifier typed back, a port its line lost opened
// again, a frame left open let time out and the lamps go grey, then "Очистить". The port's
// settings are untouched by any input; the log separator a switch leaves pending is dropped
// unwritten at the next byte unless the log is switched on again, which sets it anew, as on a new
// window. `notices` is how many notices of lost input the input should have shown by its end.
void PutBack(Window& w, MemoryLine& line, std::size_t notices) {
  TForm1& f = w.form;
  line.Start(port::kInputQueueCapacity);
  for (ui::CheckBox* box : {&f.CheckBox3, &f.CheckBox5}) {
    if (box->Checked()) {
      box->UserClick();
    }
  }
  if (f.Edit2.Text() != "0000") {
    f.UserFocus(&f.Edit2);
    f.Edit2.UserType("0000");
  }
  f.UserFocus(&f.CheckBox4);  // where opening the port left it; leaving Edit2 takes the seed
  if (!f.CheckBox4.Checked()) {
    // Opened at a poll's time, so the polls keep falling on multiples of their interval.
    w.backend.Advance(static_cast<int>(kPollMs - w.backend.Now() % kPollMs));
    f.CheckBox4.UserClick();
    f.UserFocus(&f.CheckBox4);
  }
  // A time-out of 0 never ends a frame: a short one ends what is left, then the window's own
  // comes back. At least one poll of the empty line ends a run of polls that lost input, as a
  // new window starts with none.
  f.Timer2.SetInterval(1);
  int turns = 0;
  do {
    Expect(turns++ < 100, "a timer of the window never stops");
    w.backend.Advance(static_cast<int>(kPollMs));
  } while (f.Timer2.Enabled() || f.Timer3.Enabled() || f.Timer4.Enabled() || f.Timer5.Enabled() ||
           f.LogNoticeTimer.Enabled() || f.OverflowNoticeTimer.Enabled());
  f.Timer2.SetInterval(w.timeOut);
  f.Button2.UserClick();
  f.UserFocus(&f.CheckBox4);
  ExpectBoxes(w.backend, notices);
  w.backend.boxes.clear();
  Expect(Snapshot(f) == w.made, "the window not put back as it was made");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bench& bench = TheBench();
  Window& w = *bench.window;
  TForm1& f = w.form;
  fixtures::VirtualBackend& backend = w.backend;
  const fs::path logPath = bench.dir / rxlog::kFileName;
  std::error_code ec;
  fs::remove(logPath, ec);

  Reader in(data, size);
  const std::uint8_t options = in.Byte();

  Model m;
  BufferCheck memo2;

  m.capacity = (options & 32) != 0 ? kSmallQueue : port::kInputQueueCapacity;
  bench.line.Start(m.capacity);
  const int hangUpAt = options >> 6;  // the poll whose bytes the far end sends last; 0 for none
  int polls = 0;
  f.Timer2.SetInterval(kTimeOuts[(options >> 2) & 3]);
  m.interval = f.Timer2.Interval();
  if ((options & 16) != 0) {
    f.UserFocus(&f.Edit2);
    f.Edit2.UserType("1234");
    f.UserFocus(&f.Edit14);
  }
  m.options.crcSeed = f.State.CrcSeed;
  if ((options & 1) != 0) {
    f.CheckBox5.UserClick();
    m.options.acceptDamaged = true;
  }
  if ((options & 2) != 0) {
    f.CheckBox3.UserClick();
    m.logOn = m.logPending = true;
  }
  f.UserFocus(&f.CheckBox4);  // the steps start where opening the port left the focus
  for (int step = 0; step < kMostSteps && !in.Done(); ++step) {
    const std::uint8_t op = in.Byte();
    const int kind = op & 7;
    if (kind <= 3) {
      std::size_t n = 0;
      if (kind == 0) {
        n = (op >> 3) + 1u;
      } else if (kind == 1) {
        n = in.Byte() + 1u;
      } else if (kind == 2) {
        n = std::min<std::size_t>((in.Byte() + 1u) * 16u, kMostPerPoll);
      }
      const auto bytes = in.Take(n);
      const bool hangUp = ++polls == hangUpAt;
      if (!m.gone) {  // nothing comes from a far end that is gone
        bench.line.Inject(bytes);
        if (hangUp) {
          bench.line.Hang();
        }
      }
      // Exactly one poll: the next one due.
      const long poll = (backend.Now() / kPollMs + 1) * kPollMs;
      backend.Advance(static_cast<int>(poll - backend.Now()));
      m.Poll(poll, bytes, hangUp);
      Expect(bench.line.Queued() == 0, "a poll left bytes in the port's queue");
    } else if (kind == 4) {
      const int ms = (op >> 3) * 50 + 1;
      backend.Advance(ms);
      m.AdvanceTo(backend.Now());
    } else if (kind == 5) {
      if ((op & 8) != 0) {
        f.CheckBox3.UserClick();
        m.logOn = !m.logOn;
        m.logPending = true;
      } else {
        f.CheckBox5.UserClick();
        m.options.acceptDamaged = !m.options.acceptDamaged;
      }
    } else if (kind == 6) {
      f.Button2.UserClick();
      m.Clear();
    } else {
      const int target = 4093 + ((op >> 3) & 3);
      while (f.Memo2.Lines().Count() < target) {
        f.Memo2.Lines().Add(std::string());  // kFiller, made in place
      }
      if (m.memo2.Count() < target) {
        m.memo2.Fill(target);
      }
      // The filler is this target's own, not the window's output: the count stands for it until
      // the whole buffer is compared at the input's end.
      memo2.Skip(m, target);
    }
    Check(f, m, backend, memo2);
  }

  BufferCheck whole;
  Expect(whole.Same(std::as_const(f.Memo2).Lines(), m), "Memo2 differs from the model");
  const bool logExists = fs::exists(logPath);
  Expect(logExists == m.logCreated, logExists ? "a log no poll should have made" : "no log made");
  if (logExists) {
    ExpectText(FileText(logPath), m.log, "the log");
  }
  PutBack(w, bench.line, m.notices + (m.noticeDue ? 1 : 0));
  return 0;
}

#if defined(__clang__)
#pragma clang attribute pop
#endif
