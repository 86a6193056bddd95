// The main window's receiver: the 55 ms poll that feeds the port's bytes to the receiver, the
// frame time-out, the lamps, the delivered lines in "Буфер RX" and the log.
#include <algorithm>
#include <utility>

#include "app/Unit1.h"
#include "text/convert.h"

namespace {

constexpr const char* kLogError =
    "Не удаётся записать файл tolvaner.rxd: принятые данные не сохраняются.";
// Lost input would otherwise show only as frames that never came, which a user leaving a long
// capture running cannot tell from a quiet device; the log cannot say it either, as it holds only
// payload lines and separators.
constexpr const char* kOverflowNotice =
    "Входной буфер порта переполнен: часть принятых байтов потеряна.";

}  // namespace

void TForm1::CheckBox3Click() {
  State.LogSeparatorPending = 1;
  logFailureShown_ = false;
}

void TForm1::Button2Click() {
  Memo2.Lines().Clear();
  Memo5.Clear();
  Memo6.Clear();
  ShowFrameBytes(0);
  ShowBufferLines(0);
  Edit12.SetText("");
  Edit13.SetText("");
}

void TForm1::Timer1Timer() {
  if (State.RxBusy != 0) {
    return;
  }
  State.RxBusy = 1;
  bool logFailed = false;
  polling_ = true;
  try {
    Poll();
  } catch (...) {
    // A failure must not leave the poll half done: what it showed is shown, the guard is
    // released, the log closed and polling goes on; the failure itself is reported as any
    // handler's is.
    ApplyPollOutcome();
    State.RxBusy = 0;
    (void)State.LogFile.Close();
    throw;
  }
  ApplyPollOutcome();
  if (State.LogFile.IsOpen()) {
    const bool hadLines = State.LogFile.HasLines();
    if (!State.LogFile.Close()) {
      logFailed = true;
    } else if (hadLines) {
      // Only lines that reached the file show that logging works again; an open alone does not
      // (a full disk opens, then refuses every append).
      logFailureShown_ = false;
    }
  }
  if (CheckBox3.Checked() && logOpenFailed_) {
    logFailed = true;
  }
  State.RxBusy = 0;
  // Said once, and from a timer of its own: a timer does not fire again while its own handler
  // holds a box open, and the poll must go on while the user reads this one.
  if (logFailed && !logFailureShown_) {
    logFailureShown_ = true;
    LogNoticeTimer.SetEnabled(true);
  }
  // Told as the log's trouble is: once, from a timer of its own, reception going on behind it.
  if (std::exchange(overflowNoticeDue_, false)) {
    OverflowNoticeTimer.SetEnabled(true);
  }
}

void TForm1::OverflowNoticeTimerTimer() {
  OverflowNoticeTimer.SetEnabled(false);
  App().MessageDialog(kOverflowNotice);
}

void TForm1::LogNoticeTimerTimer() {
  LogNoticeTimer.SetEnabled(false);
  App().MessageDialog(kLogError);
}

void TForm1::Poll() {
  logOpenFailed_ = false;
  bool logOpened = false;
  std::size_t taken = 0;
  // The port's reader has queued what arrived since the last poll; this only consumes it, so a
  // late or slow poll loses nothing, up to the port's cap that keeps the window responsive.
  while (taken < port::kMostReadPerPoll) {
    std::uint32_t queued = 0;
    if (!serial_.GetStatus(State.PortHandle, State.CommErrors, queued)) {
      if (State.PortHandle != port::kInvalidHandle) {
        // The device went away (an adapter pulled out): the window says so by closing the
        // port, as if the user had unchecked the box.
        CheckBox4.SetChecked(false);
      }
      return;
    }
    if ((State.CommErrors & port::kInputOverflow) != 0) {
      // The port tells of a loss just before the next byte it gives: the frame it cut is dropped.
      receiver_.InputLost();
      overflowNoticeDue_ = overflowNoticeDue_ || !overflowEpisode_;
      overflowEpisode_ = true;
    } else if (queued == 0) {
      overflowEpisode_ = false;
    }
    if (queued == 0) {
      return;
    }
    const auto want =
        std::min<std::size_t>({queued, State.RxChunk.size(), port::kMostReadPerPoll - taken});
    std::size_t got = 0;
    if (!serial_.Read(State.PortHandle, std::span(State.RxChunk).first(want), got) || got == 0) {
      return;
    }
    if (!logOpened && CheckBox3.Checked()) {
      logOpened = true;
      logOpenFailed_ = !State.LogFile.Open(workDir_);
    }
    ReceiveBytes(std::span(State.RxChunk).first(got));
    taken += got;
  }
}

void TForm1::ReceiveBytes(std::span<const std::uint8_t> bytes) {
  if (State.LogSeparatorPending != 0) {
    State.LogFile.WriteSeparator();  // nothing when the log is not open
    State.LogSeparatorPending = 0;
  }
  const protocol::PacketOptions options{.crcSeed = State.CrcSeed,
                                        .acceptDamaged = CheckBox5.Checked()};
  // The buffer's limit is looked at before every byte; only a delivery, at a frame's end mark,
  // can have brought it nearer, so the receiver takes the bytes a frame at a time.
  while (!bytes.empty()) {
    if (std::as_const(Memo2).Lines().Count() > 4095) {
      Button2Click();
    }
    bytes = bytes.subspan(receiver_.FeedToFrameEnd(bytes, options));
  }
}

void TForm1::Timer2Timer() {
  receiver_.TimeOut();
}

void TForm1::FrameStarted() {
  ShowFrameBytes(0);
  RunFrameTimeOut(true);
}

void TForm1::FrameLengthChanged(int bytes) {
  ShowFrameBytes(bytes);
}

void TForm1::FrameEnded(protocol::FrameEnd) {
  RunFrameTimeOut(false);
}

void TForm1::ShowFrameBytes(int bytes) {
  if (polling_) {
    outcome_.frameBytes = bytes;
  } else {
    Edit1.SetText(std::to_string(bytes));
  }
}

void TForm1::ShowBufferLines(int lines) {
  if (polling_) {
    outcome_.bufferLines = lines;
  } else {
    Edit6.SetText(std::to_string(lines));
  }
}

void TForm1::RunFrameTimeOut(bool on) {
  if (!polling_) {
    Timer2.SetEnabled(on);
    return;
  }
  outcome_.frameTimeOut = on;
  // The time-out is never running when a frame starts (the last one's end stopped it), so a
  // start within a poll means a fresh count even if the poll also saw the last frame end.
  outcome_.frameTimeOutRestarts = outcome_.frameTimeOutRestarts || on;
}

void TForm1::ApplyPollOutcome() {
  polling_ = false;
  const PollOutcome outcome = std::exchange(outcome_, {});
  if (outcome.frameBytes) {
    Edit1.SetText(std::to_string(*outcome.frameBytes));
  }
  if (outcome.bufferLines) {
    Edit6.SetText(std::to_string(*outcome.bufferLines));
  }
  if (outcome.frameTimeOut) {
    if (!*outcome.frameTimeOut || outcome.frameTimeOutRestarts) {
      Timer2.SetEnabled(false);
    }
    Timer2.SetEnabled(*outcome.frameTimeOut);
  }
}

void TForm1::LightLamp(protocol::Lamp lamp, bool good) {
  ui::Shape& shape = lamp == protocol::Lamp::Frame  ? Shape1
                     : lamp == protocol::Lamp::Bits ? Shape2
                                                    : Shape3;
  LightLamp(shape, good ? kLampGreen : kLampRed);
}

void TForm1::ShowIdentifiers(std::uint16_t receiver, std::uint16_t sender) {
  Edit13.SetText(text::FormatHex4(receiver));
  Edit12.SetText(text::FormatHex4(sender));
}

void TForm1::ClearIdentifiers() {
  Edit12.SetText("");
  Edit13.SetText("");
}

void TForm1::Deliver(const std::string& line) {
  Memo2.Lines().Add(line);
  if (CheckBox3.Checked()) {
    State.LogFile.WriteByteLine(line);
  }
}

void TForm1::PacketChecked(const protocol::PacketReport&) {
  ShowBufferLines(std::as_const(Memo2).Lines().Count());
}

void TForm1::LightLamp(ui::Shape& lamp, ui::Color color) {
  lamp.SetBrushColor(color);
  ui::Timer& reset = &lamp == &Shape1 ? Timer3 : &lamp == &Shape2 ? Timer4 : Timer5;
  reset.SetEnabled(true);
}

void TForm1::Timer3Timer() {
  Shape1.SetBrushColor(kLampGrey);
  Timer3.SetEnabled(false);
}

void TForm1::Timer4Timer() {
  Shape2.SetBrushColor(kLampGrey);
  Timer4.SetEnabled(false);
}

void TForm1::Timer5Timer() {
  Shape3.SetBrushColor(kLampGrey);
  Timer5.SetEnabled(false);
}
