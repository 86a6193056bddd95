// The main window's serial port: the parameter drop-downs, "Открыть порт" with the open and
// close sequences, and the DTR and RTS lines.
#include <string_view>

#include "app/Unit1.h"
#include "port/line_texts.h"
#include "settings/settings_file.h"
#include "text/convert.h"

namespace {

constexpr const char* kOpenError = "Ошибка открытия порта.";
constexpr const char* kInitError = "Ошибка инициализации порта.";

// The platform's codes for the parity and stop-bit texts; other texts keep the current code.
void ParityFromText(const std::string& text, std::uint8_t& code) {
  code = port::CodeOf(port::kParityTexts, text).value_or(code);
}

void StopBitsFromText(const std::string& text, std::uint8_t& code) {
  code = port::CodeOf(port::kStopBitsTexts, text).value_or(code);
}

// The longest name is one short of what a piece of a settings line holds after "PORT=", so a
// saved name loads whole and a name that fills a piece, maybe cut from a longer line, does not.
static_assert(port::kMaxPortNameLength + std::string_view("PORT=").size() + 1 ==
              settings::kMaxPiece);

// A name too long for the port-name field is not cut (the cut name could be another device):
// it is kept out, so that opening fails with the open message.
std::string BoundedPortName(const std::string& text) {
  return text.size() <= port::kMaxPortNameLength ? text : std::string();
}

}  // namespace

void TForm1::TakePortName() {
  State.PortName = BoundedPortName(ComboBox1.Text());
}

void TForm1::TakeBaudRate() {
  State.BaudRate = text::StrToInt(ComboBox2.Text());
}

void TForm1::TakeParity() {
  ParityFromText(ComboBox3.Text(), State.ParityCode);
}

void TForm1::TakeStopBits() {
  StopBitsFromText(ComboBox4.Text(), State.StopBitsCode);
}

void TForm1::ComboBox1Change() {
  CheckBox4.SetChecked(false);
  TakePortName();
}

void TForm1::ComboBox2Change() {
  CheckBox4.SetChecked(false);
  TakeBaudRate();
}

void TForm1::ComboBox3Change() {
  CheckBox4.SetChecked(false);
  TakeParity();
}

void TForm1::ComboBox4Change() {
  CheckBox4.SetChecked(false);
  TakeStopBits();
}

void TForm1::CheckBox4Click() {
  if (CheckBox4.Checked()) {
    OpenSequence();
  } else {
    CloseSequence();
  }
}

void TForm1::CheckBox1Click() {
  (void)serial_.RequestLine(State.PortHandle,
                            CheckBox1.Checked() ? port::kSetDtr : port::kClearDtr);
}

void TForm1::CheckBox2Click() {
  (void)serial_.RequestLine(State.PortHandle,
                            CheckBox2.Checked() ? port::kSetRts : port::kClearRts);
}

void TForm1::OpenFailed(const char* message) {
  App().MessageDialog(message);
  App().Quit();
}

// Every step runs even after an earlier one failed: a failed open then fails each later step
// with its own message, which the quit request keeps off the screen.
void TForm1::OpenSequence() {
  if (!serial_.Open(State.PortName, State.PortHandle)) {
    OpenFailed(kOpenError);
  }
  if (!serial_.SetQueueSizes(State.PortHandle, 256, 256)) {
    OpenFailed(kOpenError);
  }
  if (!serial_.GetSettings(State.PortHandle, State.PortDcb)) {
    OpenFailed(kOpenError);
  }
  State.PortDcb.BaudRate = State.BaudRate;
  State.PortDcb.Parity = State.ParityCode;
  State.PortDcb.StopBits = State.StopBitsCode;
  State.PortDcb.ByteSize = 8;
  if (!serial_.SetSettings(State.PortHandle, State.PortDcb)) {
    OpenFailed(kInitError);
  }
  if (!serial_.GetTimeouts(State.PortHandle, State.PortTimeouts)) {
    OpenFailed(kInitError);
  }
  State.PortTimeouts = port::Timeouts{};
  if (!serial_.SetTimeouts(State.PortHandle, State.PortTimeouts)) {
    OpenFailed(kInitError);
  }
  Timer1.SetEnabled(true);
  Button1.SetEnabled(true);
  CheckBox1.SetEnabled(true);
  CheckBox2.SetEnabled(true);
  (void)serial_.RequestLine(State.PortHandle,
                            CheckBox1.Checked() ? port::kSetDtr : port::kClearDtr);
  (void)serial_.RequestLine(State.PortHandle,
                            CheckBox2.Checked() ? port::kSetRts : port::kClearRts);
}

void TForm1::CloseSequence() {
  Timer1.SetEnabled(false);
  serial_.Close(State.PortHandle);
  State.PortHandle = port::kInvalidHandle;
  Button1.SetEnabled(false);
  CheckBox1.SetEnabled(false);
  CheckBox2.SetEnabled(false);
  SaveSettings();
}
