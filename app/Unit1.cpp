// The main window: its controls and their places, and the program-level handlers (start, the
// About window, leaving). The other handlers live beside it, one file for each of the program's
// jobs: Unit1Settings, Unit1Port, Unit1Transmit, Unit1Receive.
#include "app/Unit1.h"

#include <utility>

#include "app/Unit2.h"
#include "port/line_texts.h"

namespace {

// One fixed caption: its left and top corner and its width, in the same units as the controls'
// Bounds; every label shares kLabelHeight, and bold marks a column or group title.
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

// The four fixed COM names come first, then each name port::UsbSerialDevices returns, in its order
// and unchecked, so a device with a fixed name is listed twice; the list is built once, when the
// window is constructed.
std::vector<std::string> PortItems() {
  std::vector<std::string> items = {"COM1", "COM2", "COM3", "COM4"};
  for (auto& device : port::UsbSerialDevices()) {
    items.push_back(std::move(device));
  }
  return items;
}

}  // namespace

// Members are built in their declaration order, so State, Memo5, Memo6 and Edit5 exist before
// receiver_ and UpDown1 bind to them. The defaults agree with ProgramState: "COM2" and 9600,
// "B24D" is PreambleHigh 0xB2 and PreambleLow 0x4D, and network identifier "0000" gives CrcSeed
// 0xFFFF - 0 = 0xFFFF. Timer1 polls every 55 ms, Timer2 is the frame time-out, Timer3 to Timer5
// reset the lamps after 250, and the interval of 1 lets a notice show on the next tick.
TForm1::TForm1(ui::Application& app, port::SerialApi& serial, std::filesystem::path workDir)
    : ui::Form(app),
      Bevel3(*this, "Bevel3", {0, 4, 157, 129}),
      Bevel4(*this, "Bevel4", {0, 136, 157, 61}),
      Bevel5(*this, "Bevel5", {0, 200, 157, 61}),
      ComboBox1(*this, "ComboBox1", {84, 24, 69, 21}, PortItems(), "COM2"),
      ComboBox2(*this, "ComboBox2", {84, 44, 69, 21}, port::TextsOf(port::kBaudRateTexts), "9600"),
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
      OverflowNoticeTimer(app, 1),
      serial_(serial),
      receiver_(State, Memo6, Memo5, *this),
      workDir_(std::move(workDir)) {
  SetCaption("Tolvaner");
  SetClientSize(549, 318);
  SetFont("MS Sans Serif", 8);
  SetMainForm(true);

  // One Label per kLabels row, left unnamed since no handler refers to it; labels_ owns them, so
  // they live exactly as long as the window.
  for (const auto& l : kLabels) {
    auto label = std::make_unique<ui::Label>(
        *this, "", ui::Bounds{l.left, l.top, l.width, kLabelHeight}, l.caption);
    label->SetBold(l.bold);
    labels_.push_back(std::move(label));
  }

  for (ui::ComboBox* c : {&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4}) {
    c->SetTextColor(ui::kNavy);
  }
  // Identifier fields take four upper-case hex digits such as "0001"; LoadSettings also cuts a
  // loaded value to this length, so "00012" from the file becomes "0001".
  for (ui::Edit* e : {&Edit2, &Edit3, &Edit4, &Edit7, &Edit8, &Edit9, &Edit10, &Edit11}) {
    e->SetUpperCase(true);
    e->SetMaxLength(4);
    e->SetTextColor(ui::kNavy);
  }
  Edit14.SetMaxLength(4);
  for (ui::Edit* e : {&Edit14, &Edit5}) {
    e->SetTextColor(ui::kNavy);
  }
  // These only display what the receiver found, so the user can neither type into them nor tab to
  // them.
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
  // Transmitting and the DTR and RTS lines need an open port: OpenSequence enables these and
  // CloseSequence disables them again.
  Button1.SetEnabled(false);
  CheckBox1.SetEnabled(false);
  CheckBox2.SetEnabled(false);

  // Tab runs down the port column, then transmit, then receive, with the About and exit buttons
  // last; labels, bevels, lamps and read-only fields are left out.
  SetTabOrder({&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4, &CheckBox4, &CheckBox1, &CheckBox2,
               &Edit2,     &Edit14,    &Edit5,     &UpDown1,   &Edit3,     &Edit4,     &Edit7,
               &Edit8,     &Edit9,     &Edit10,    &Edit11,    &CheckBox6, &Memo1,     &Button1,
               &CheckBox5, &CheckBox3, &Button2,   &Button4,   &Button3});
  // Handlers are attached only after all the setup above, so none of those calls finds one to run.
  // FormCreate is not wired here: settings load only when it is called from outside.
  WireHandlers();
  FocusFirst();
}

// A window that goes while its port is open lets the port go too (no settings are written).
TForm1::~TForm1() {
  serial_.Close(State.PortHandle);
}

// Each lambda captures this; the controls and timers holding them are members of this window, so
// none outlives it.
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
  OverflowNoticeTimer.OnTimer = [this] { OverflowNoticeTimerTimer(); };
}

// The log is normally closed at the end of each poll; this closes any left open. Its result is
// dropped because the window is going.
void TForm1::FormClose() {
  (void)State.LogFile.Close();
}

// Checking and then unchecking makes the box end unchecked after a change either way. If it was
// unchecked, the first call opens the port and the second closes it. If it was checked, only the
// second acts. So CloseSequence, with its SaveSettings, runs before the quit.
void TForm1::Button3Click() {
  CheckBox4.SetChecked(true);
  CheckBox4.SetChecked(false);
  App().Quit();
}

// Form2 stays null until SetAboutForm is called, and the button does nothing before then; the
// ABOUT setting may also have disabled the button in LoadSettings.
void TForm1::Button4Click() {
  if (Form2 != nullptr) {
    App().ShowModal(*Form2);
  }
}
