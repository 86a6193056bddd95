// The main window's layout and handlers.
#include "app/Unit1.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "app/Unit2.h"
#include "link/frame.h"
#include "link/parameters.h"
#include "link/transmit_buffer.h"
#include "port/line_texts.h"
#include "settings/keys.h"
#include "settings/settings_file.h"
#include "text/characters.h"
#include "text/convert.h"

namespace {

struct StaticLabel {
  const char* caption;
  int left;
  int top;
  int width;
  bool bold;
};

// Every static label of the window; titles are bold.
constexpr StaticLabel kLabels[] = {
    {"Параметры порта", 8, 8, 145, true},
    {"Порт", 8, 28, 72, false},
    {"Скорость", 8, 48, 72, false},
    {"Чётность", 8, 68, 72, false},
    {"Стоп-биты", 8, 88, 72, false},
    {"Управление сигналами", 8, 140, 145, true},
    {"Ид. сети (hex)", 8, 208, 100, false},
    {"Преамбула,", 8, 224, 100, false},
    {"два байта (hex)", 28, 240, 82, false},
    {"Параметры TX", 164, 8, 120, true},
    {"Дл. преамбулы", 164, 28, 82, false},
    {"Отправ. (hex)", 164, 56, 78, false},
    {"Получ. (hex)", 164, 76, 78, false},
    {"Маршр. ретрансл.", 164, 100, 120, true},
    {"Ретр. 1 (hex)", 164, 124, 78, false},
    {"Ретр. 2 (hex)", 164, 144, 78, false},
    {"Ретр. 3 (hex)", 164, 164, 78, false},
    {"Ретр. 4 (hex)", 164, 184, 78, false},
    {"Ретр. 5 (hex)", 164, 204, 78, false},
    {"Буфер TX", 288, 8, 62, true},
    {"Параметры RX", 360, 8, 120, true},
    {"Отправ. (hex)", 360, 68, 78, false},
    {"Получ. (hex)", 360, 88, 78, false},
    {"Проверка пакета", 360, 112, 120, true},
    {"Фрейм", 388, 132, 60, false},
    {"Биты", 388, 148, 60, false},
    {"CRC", 388, 164, 60, false},
    {"Принято байтов:", 360, 184, 120, true},
    {"в посл. пакете", 360, 208, 82, false},
    {"прикл. уровня", 360, 232, 82, false},
    {"Буфер RX", 484, 8, 62, true},
};

constexpr int kLabelHeight = 13;

constexpr const char* kOpenError = "Ошибка открытия порта.";
constexpr const char* kInitError = "Ошибка инициализации порта.";
constexpr const char* kLogError =
    "Не удаётся записать файл tolvaner.rxd: принятые данные не сохраняются.";

// The platform's codes for the parity and stop-bit texts; other texts keep the current code.
void ParityFromText(const std::string& text, std::uint8_t& code) {
  code = port::CodeOf(port::kParityTexts, text).value_or(code);
}

void StopBitsFromText(const std::string& text, std::uint8_t& code) {
  code = port::CodeOf(port::kStopBitsTexts, text).value_or(code);
}

// A name too long for the port-name field is not cut (the cut name could be another device):
// it is kept out, so that opening fails with the open message.
std::string BoundedPortName(const std::string& text) {
  return text.size() <= port::kMaxPortNameLength ? text : std::string();
}

std::vector<std::string> PortItems() {
  std::vector<std::string> items = {"COM1", "COM2", "COM3", "COM4"};
  for (auto& device : port::UsbSerialDevices()) {
    items.push_back(std::move(device));
  }
  return items;
}

// An identifier field, padded with zeros and written back as it goes on the wire. A part that
// holds no hexadecimal number would give no defined byte: the transmission is refused instead.
std::uint16_t SentIdentifier(ui::Edit& field) {
  field.SetText(protocol::PadIdentifier(field.Text()));
  if (auto id = protocol::IdentifierFromParts(field.Text())) {
    return *id;
  }
  throw std::runtime_error("'" + field.Text() + "' is not a valid hexadecimal identifier");
}

// Refuses a transmit buffer that one frame cannot carry.
std::string TooLongForAFrame(std::size_t lines, int most) {
  return "Строк в буфере TX: " + std::to_string(lines) + ", а в один кадр входит не более " +
         std::to_string(most) + ". Кадр не передан.";
}

}  // namespace

TForm1::TForm1(ui::Application& app, port::SerialApi& serial, std::filesystem::path workDir)
    : ui::Form(app),
      Bevel3(*this, "Bevel3", {0, 4, 157, 129}),
      Bevel4(*this, "Bevel4", {0, 136, 157, 61}),
      Bevel5(*this, "Bevel5", {0, 200, 157, 61}),
      ComboBox1(*this, "ComboBox1", {84, 24, 69, 21}, PortItems(), "COM2"),
      ComboBox2(*this, "ComboBox2", {84, 44, 69, 21},
                {"110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200", "38400",
                 "56000", "57600", "115200", "128000", "256000"},
                "9600"),
      ComboBox3(*this, "ComboBox3", {84, 64, 69, 21}, port::TextsOf(port::kParityTexts), "NO"),
      ComboBox4(*this, "ComboBox4", {84, 84, 69, 21}, port::TextsOf(port::kStopBitsTexts), "1"),
      CheckBox4(*this, "CheckBox4", {8, 112, 97, 17}, "Открыть порт"),
      CheckBox1(*this, "CheckBox1", {8, 156, 109, 17}, "Установить DTR"),
      CheckBox2(*this, "CheckBox2", {8, 176, 109, 17}, "Установить RTS"),
      Edit2(*this, "Edit2", {112, 204, 41, 21}, "0000"),
      Edit14(*this, "Edit14", {112, 236, 41, 21}, "B24D"),
      Button4(*this, "Button4", {0, 264, 157, 25}, "Обо мне..."),
      Button3(*this, "Button3", {0, 292, 157, 25}, "Выход"),
      Bevel1(*this, "Bevel1", {160, 4, 193, 313}),
      Edit5(*this, "Edit5", {248, 24, 21, 21}, "0"),
      UpDown1(*this, "UpDown1", {269, 24, 15, 21}, Edit5, 0, 80),
      Edit3(*this, "Edit3", {244, 52, 41, 21}, "0001"),
      Edit4(*this, "Edit4", {244, 72, 41, 21}, "0002"),
      Edit7(*this, "Edit7", {244, 120, 41, 21}, ""),
      Edit8(*this, "Edit8", {244, 140, 41, 21}, ""),
      Edit9(*this, "Edit9", {244, 160, 41, 21}, ""),
      Edit10(*this, "Edit10", {244, 180, 41, 21}, ""),
      Edit11(*this, "Edit11", {244, 200, 41, 21}, ""),
      CheckBox6(*this, "CheckBox6", {164, 228, 117, 17}, "Очищать буфер RX"),
      Button1(*this, "Button1", {164, 288, 121, 25}, "Передать"),
      Memo1(*this, "Memo1", {288, 24, 61, 289}),
      Bevel2(*this, "Bevel2", {356, 4, 193, 313}),
      CheckBox5(*this, "CheckBox5", {360, 24, 113, 17}, "Принимать битые"),
      CheckBox3(*this, "CheckBox3", {360, 44, 121, 17}, "Записывать в файл"),
      Edit12(*this, "Edit12", {440, 64, 41, 21}, ""),
      Edit13(*this, "Edit13", {440, 84, 41, 21}, ""),
      Shape1(*this, "Shape1", {360, 136, 17, 5}, kLampGrey),
      Shape2(*this, "Shape2", {360, 152, 17, 5}, kLampGrey),
      Shape3(*this, "Shape3", {360, 168, 17, 5}, kLampGrey),
      Edit1(*this, "Edit1", {444, 204, 37, 21}, "0"),
      Edit6(*this, "Edit6", {444, 228, 37, 21}, "0"),
      Button2(*this, "Button2", {360, 288, 121, 25}, "Очистить"),
      Memo2(*this, "Memo2", {484, 24, 61, 289}),
      Timer1(app, 55),
      Timer2(app, 1000),
      Timer3(app, 250),
      Timer4(app, 250),
      Timer5(app, 250),
      LogNoticeTimer(app, 1),
      serial_(serial),
      receiver_(State, Memo6, Memo5, *this),
      workDir_(std::move(workDir)) {
  SetCaption("Tolvaner");
  SetClientSize(549, 318);
  SetFont("MS Sans Serif", 8);
  SetMainForm(true);

  for (const auto& l : kLabels) {
    auto label = std::make_unique<ui::Label>(
        *this, "", ui::Bounds{l.left, l.top, l.width, kLabelHeight}, l.caption);
    label->SetBold(l.bold);
    labels_.push_back(std::move(label));
  }

  for (ui::ComboBox* c : {&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4}) {
    c->SetTextColor(ui::kNavy);
  }
  for (ui::Edit* e : {&Edit2, &Edit3, &Edit4, &Edit7, &Edit8, &Edit9, &Edit10, &Edit11}) {
    e->SetUpperCase(true);
    e->SetMaxLength(4);
    e->SetTextColor(ui::kNavy);
  }
  Edit14.SetMaxLength(4);
  for (ui::Edit* e : {&Edit14, &Edit5}) {
    e->SetTextColor(ui::kNavy);
  }
  for (ui::Edit* e : {&Edit12, &Edit13, &Edit1, &Edit6}) {
    e->SetReadOnly(true);
    e->SetTabStop(false);
    e->SetTextColor(ui::kNavy);
  }
  Memo1.SetVerticalScrollBar(true);
  Memo1.SetTextColor(ui::kNavy);
  Memo2.SetVerticalScrollBar(true);
  Memo2.SetReadOnly(true);
  Memo2.SetTabStop(false);
  Memo2.SetTextColor(ui::kNavy);
  Button3.SetBold(true);
  Button1.SetEnabled(false);
  CheckBox1.SetEnabled(false);
  CheckBox2.SetEnabled(false);

  SetTabOrder({&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4, &CheckBox4, &CheckBox1, &CheckBox2,
               &Edit2,     &Edit14,    &Edit5,     &UpDown1,   &Edit3,     &Edit4,     &Edit7,
               &Edit8,     &Edit9,     &Edit10,    &Edit11,    &CheckBox6, &Memo1,     &Button1,
               &CheckBox5, &CheckBox3, &Button2,   &Button4,   &Button3});
  WireHandlers();
  FocusFirst();
}

// A window that goes while its port is open lets the port go too (no settings are written).
TForm1::~TForm1() {
  serial_.Close(State.PortHandle);
}

void TForm1::WireHandlers() {
  OnClose = [this] { FormClose(); };
  ComboBox1.OnChange = [this] { ComboBox1Change(); };
  ComboBox2.OnChange = [this] { ComboBox2Change(); };
  ComboBox3.OnChange = [this] { ComboBox3Change(); };
  ComboBox4.OnChange = [this] { ComboBox4Change(); };
  CheckBox4.OnClick = [this] { CheckBox4Click(); };
  CheckBox1.OnClick = [this] { CheckBox1Click(); };
  CheckBox2.OnClick = [this] { CheckBox2Click(); };
  CheckBox3.OnClick = [this] { CheckBox3Click(); };
  Edit2.OnExit = [this] { Edit2Exit(); };
  Edit14.OnChange = [this] { Edit14Change(); };
  Memo1.OnExit = [this] { Memo1Exit(); };
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };
  Timer1.OnTimer = [this] { Timer1Timer(); };
  Timer2.OnTimer = [this] { Timer2Timer(); };
  Timer3.OnTimer = [this] { Timer3Timer(); };
  Timer4.OnTimer = [this] { Timer4Timer(); };
  Timer5.OnTimer = [this] { Timer5Timer(); };
  LogNoticeTimer.OnTimer = [this] { LogNoticeTimerTimer(); };
}

void TForm1::FormCreate() {
  State.RxBusy = 0;
  LoadSettings();
  State.PortName = BoundedPortName(ComboBox1.Text());
  State.BaudRate = text::StrToInt(ComboBox2.Text());
  ParityFromText(ComboBox3.Text(), State.ParityCode);
  StopBitsFromText(ComboBox4.Text(), State.StopBitsCode);
  // The seed follows the network-identifier field from the start, before the field is ever
  // left; the field itself is not rewritten here.
  if (auto id = protocol::ParseIdentifier(Edit2.Text())) {
    State.CrcSeed = protocol::CrcSeedOf(*id);
  }
}

namespace {

// How a saved setting meets the window.
enum class Applies {
  DropDownText,   // the text; no change handler runs
  BoxState,       // checked or not; the click handler runs when the state changes
  AboutSetting,   // AboutEnabled, which no control shows, and the About button with it
  FieldText,      // the text cut to the characters the field takes; a change handler runs
  PreambleCode,   // as FieldText, and a line without the key still sets the field (LoadSettings)
  TimerInterval,  // the integer value of the text, whose failure ends the load
};

// A saved setting's control. Load and save both walk these rows, so a setting is bound once.
struct Binding {
  std::string_view key;  // the setting's key, as settings::kSettings writes it
  Applies how;
  ui::ComboBox TForm1::*dropDown = nullptr;
  ui::CheckBox TForm1::*box = nullptr;
  ui::Edit TForm1::*field = nullptr;
  ui::Timer TForm1::*timer = nullptr;
};

// Row for row with settings::kSettings.
constexpr std::array<Binding, settings::kSettings.size()> kBindings = {{
    {.key = "PORT=", .how = Applies::DropDownText, .dropDown = &TForm1::ComboBox1},
    {.key = "BAUD=", .how = Applies::DropDownText, .dropDown = &TForm1::ComboBox2},
    {.key = "PARITY=", .how = Applies::DropDownText, .dropDown = &TForm1::ComboBox3},
    {.key = "STOPBITS=", .how = Applies::DropDownText, .dropDown = &TForm1::ComboBox4},
    {.key = "DTR=ON", .how = Applies::BoxState, .box = &TForm1::CheckBox1},
    {.key = "RTS=ON", .how = Applies::BoxState, .box = &TForm1::CheckBox2},
    {.key = "RXCLEAR=YES", .how = Applies::BoxState, .box = &TForm1::CheckBox6},
    {.key = "RXBAD=YES", .how = Applies::BoxState, .box = &TForm1::CheckBox5},
    {.key = "RXTOFILE=YES", .how = Applies::BoxState, .box = &TForm1::CheckBox3},
    {.key = "ABOUT=YES", .how = Applies::AboutSetting},
    {.key = "NETID=", .how = Applies::FieldText, .field = &TForm1::Edit2},
    {.key = "TXFROMID=", .how = Applies::FieldText, .field = &TForm1::Edit3},
    {.key = "TXTOID=", .how = Applies::FieldText, .field = &TForm1::Edit4},
    {.key = "PREAMBLEN=", .how = Applies::FieldText, .field = &TForm1::Edit5},
    // The one row whose absence from a line also acts: see LoadSettings.
    {.key = "PREAMBCODE=", .how = Applies::PreambleCode, .field = &TForm1::Edit14},
    {.key = "TIMEOUT=", .how = Applies::TimerInterval, .timer = &TForm1::Timer2},
}};

// Each row sits beside its setting, holds the control its way needs, and is stored the way its
// setting is written.
constexpr bool BindingsMatchTheSettings() {
  for (std::size_t i = 0; i < kBindings.size(); ++i) {
    const Binding& b = kBindings[i];
    const settings::Setting& setting = settings::kSettings[i];
    bool fits = false;
    switch (b.how) {
      case Applies::DropDownText:
        fits = b.dropDown != nullptr && setting.text != nullptr;
        break;
      case Applies::BoxState:
        fits = b.box != nullptr && setting.flag != nullptr;
        break;
      case Applies::AboutSetting:
        fits = setting.flag != nullptr;
        break;
      case Applies::FieldText:
      case Applies::PreambleCode:
        fits = b.field != nullptr && setting.text != nullptr;
        break;
      case Applies::TimerInterval:
        fits = b.timer != nullptr && setting.number != nullptr;
        break;
    }
    if (!fits || b.key != setting.key) {
      return false;
    }
  }
  return true;
}
static_assert(BindingsMatchTheSettings(), "kBindings must follow settings::kSettings row for row");

}  // namespace

void TForm1::LoadSettings() {
  const auto lines = settings::ReadLines(workDir_);
  if (!lines) {
    return;  // no settings file: every control keeps its default
  }
  // A hand-edited file may hold more than a field takes; the field keeps what it can use.
  auto fieldText = [](const ui::Edit& field, const std::string& value) {
    return field.MaxLength() > 0 ? std::string(text::CharacterPrefix(
                                       value, static_cast<std::size_t>(field.MaxLength())))
                                 : value;
  };
  // `set` is false for a flag's clear key.
  auto apply = [&](std::size_t row, bool set, const std::string& value) {
    const Binding& b = kBindings[row];
    switch (b.how) {
      case Applies::DropDownText:
        (this->*b.dropDown).SetText(value);
        break;
      case Applies::BoxState:
        (this->*b.box).SetChecked(set);
        break;
      case Applies::AboutSetting:
        State.AboutEnabled = set ? 1 : 0;
        Button4.SetEnabled(set);
        break;
      case Applies::FieldText:
      case Applies::PreambleCode: {
        ui::Edit& field = this->*b.field;
        field.SetText(fieldText(field, value));
        break;
      }
      case Applies::TimerInterval:
        (this->*b.timer).SetInterval(text::StrToInt(value));
        break;
    }
  };
  // The preamble field follows every line: one without the code sets it from the bytes as they
  // stand, which the earlier lines may have changed. This happens at the code's place in file
  // order, so before the time-out and whatever its failure skips.
  auto missing = [&](std::size_t row) {
    if (kBindings[row].how == Applies::PreambleCode) {
      Edit14.SetText(text::FormatHex2(State.PreambleHigh) + text::FormatHex2(State.PreambleLow));
    }
  };
  for (const auto& line : *lines) {
    settings::WalkLine(line, apply, missing);
  }
}

void TForm1::SaveSettings() {
  settings::Values values;
  for (std::size_t i = 0; i < kBindings.size(); ++i) {
    const Binding& b = kBindings[i];
    const settings::Setting& setting = settings::kSettings[i];
    switch (b.how) {
      case Applies::DropDownText:
        values.*setting.text = (this->*b.dropDown).Text();
        break;
      case Applies::BoxState:
        values.*setting.flag = (this->*b.box).Checked();
        break;
      case Applies::AboutSetting:
        values.*setting.flag = State.AboutEnabled != 0;
        break;
      case Applies::FieldText:
      case Applies::PreambleCode:
        values.*setting.text = (this->*b.field).Text();
        break;
      case Applies::TimerInterval:
        values.*setting.number = (this->*b.timer).Interval();
        break;
    }
  }
  // A save that fails leaves the old file whole; as before, nothing is reported.
  (void)settings::Save(workDir_, values);
}

void TForm1::FormClose() {
  (void)State.LogFile.Close();
}

void TForm1::ComboBox1Change() {
  CheckBox4.SetChecked(false);
  State.PortName = BoundedPortName(ComboBox1.Text());
}

void TForm1::ComboBox2Change() {
  CheckBox4.SetChecked(false);
  State.BaudRate = text::StrToInt(ComboBox2.Text());
}

void TForm1::ComboBox3Change() {
  CheckBox4.SetChecked(false);
  ParityFromText(ComboBox3.Text(), State.ParityCode);
}

void TForm1::ComboBox4Change() {
  CheckBox4.SetChecked(false);
  StopBitsFromText(ComboBox4.Text(), State.StopBitsCode);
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

void TForm1::CheckBox3Click() {
  State.LogSeparatorPending = 1;
  logFailureShown_ = false;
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

void TForm1::Edit2Exit() {
  std::string text = Edit2.Text();
  protocol::ApplyNetworkIdText(text, State.CrcSeed);
  Edit2.SetText(text);
}

void TForm1::Edit14Change() {
  protocol::ApplyPreambleCode(Edit14.Text(), State.PreambleHigh, State.PreambleLow);
}

void TForm1::Memo1Exit() {
  protocol::NormaliseBuffer(Memo1.Lines());
}

void TForm1::Button1Click() {
  if (CheckBox6.Checked()) {
    Button2Click();
  }
  Memo3.Clear();
  Memo4.Clear();
  protocol::CleanBuffer(Memo1.Lines());

  // Everything that can fail is settled before the first byte goes out, so a refused
  // transmission writes nothing.
  const std::int32_t preambleLength = text::StrToInt(Edit5.Text());
  const std::uint16_t receiver = SentIdentifier(Edit4);
  const std::uint16_t sender = SentIdentifier(Edit3);
  // The header carries the retransmitters last hop first; the route lists them first hop first.
  std::vector<std::uint16_t> route;
  for (ui::Edit* field : {&Edit11, &Edit10, &Edit9, &Edit8, &Edit7}) {
    if (!field->Text().empty()) {
      route.insert(route.begin(), SentIdentifier(*field));
    }
  }
  std::vector<std::uint8_t> payload;
  const auto& lines = std::as_const(Memo1).Lines();
  for (int i = 0; i < lines.Count(); ++i) {
    const auto byte = protocol::LineByte(lines.Get(i));
    if (!byte) {
      throw std::runtime_error("'" + lines.Get(i) + "' is not a valid hexadecimal byte");
    }
    payload.push_back(*byte);
  }

  // A frame carries no more block stream than a receiver takes, this window's own included: a
  // longer one would be dropped at the far end with nothing said here.
  const int mostPayload = protocol::MaxPayload(static_cast<int>(route.size()));
  if (payload.size() > static_cast<std::size_t>(mostPayload)) {
    App().MessageDialog(TooLongForAFrame(payload.size(), mostPayload));
    return;
  }

  const auto packet = protocol::BuildPacket(receiver, sender, route, payload);
  for (std::uint8_t b : packet) {
    Memo4.Add(text::FormatHex2(b));
  }
  const auto blocks = protocol::BuildBlockStream(packet, static_cast<std::uint32_t>(State.CrcSeed));
  for (std::uint8_t b : blocks) {
    Memo3.Add(std::to_string(b));
  }
  const protocol::Preamble preamble{
      .high = State.PreambleHigh, .low = State.PreambleLow, .pairs = preambleLength};
  // Each write is bounded, but a peer that takes nothing would hold the window for the sum of
  // every slice's bound, minutes for a long buffer. The frame as a whole gets the time one write
  // of all its bytes would; once that is spent, what is left of it (the end mark too) stays
  // unwritten, and the peer sees a frame that never ends.
  const auto deadline =
      std::chrono::steady_clock::now() +
      port::WriteBound(State.PortDcb, protocol::WrittenLength(preamble, blocks.size()));
  // A write the port did not take whole (its own bound ran out, or the port failed) ends the
  // frame there too: the next slice after a hole, and above all the end mark, would hand the
  // peer a frame that looks whole but is not. Without its end mark the peer drops it.
  bool cut = false;
  protocol::WriteFrame(State.TxChunk, preamble, blocks,
                       [this, deadline, &cut](std::span<const std::uint8_t> bytes) {
                         if (cut || std::chrono::steady_clock::now() > deadline) {
                           cut = true;
                           return;
                         }
                         // As on the line itself, a failed or timed-out write is not reported.
                         std::size_t put = 0;
                         (void)serial_.Write(State.PortHandle, bytes, put);
                         cut = put < bytes.size();
                       });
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

void TForm1::Button3Click() {
  CheckBox4.SetChecked(true);
  CheckBox4.SetChecked(false);
  App().Quit();
}

void TForm1::Button4Click() {
  if (Form2 != nullptr) {
    App().ShowModal(*Form2);
  }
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
    for (std::size_t i = 0; i < got; ++i) {
      ReceiveByte(State.RxChunk[i]);
    }
    taken += got;
  }
}

void TForm1::ReceiveByte(std::uint8_t byte) {
  if (State.LogSeparatorPending != 0) {
    State.LogFile.WriteSeparator();  // nothing when the log is not open
    State.LogSeparatorPending = 0;
  }
  if (std::as_const(Memo2).Lines().Count() > 4095) {
    Button2Click();
  }
  receiver_.Step(byte, {.crcSeed = State.CrcSeed, .acceptDamaged = CheckBox5.Checked()});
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
