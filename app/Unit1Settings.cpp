// The main window's settings: the settings file loaded into the controls at start, and the
// controls saved into it whenever the port closes.
#include "app/Unit1.h"
#include "link/parameters.h"
#include "settings/keys.h"
#include "settings/settings_file.h"
#include "text/characters.h"
#include "text/convert.h"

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

void TForm1::FormCreate() {
  State.RxBusy = 0;
  LoadSettings();
  TakePortName();
  TakeBaudRate();
  TakeParity();
  TakeStopBits();
  // The seed follows the network-identifier field from the start, before the field is ever
  // left; the field itself is not rewritten here.
  if (auto id = protocol::ParseIdentifier(Edit2.Text())) {
    State.CrcSeed = protocol::CrcSeedOf(*id);
  }
}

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
