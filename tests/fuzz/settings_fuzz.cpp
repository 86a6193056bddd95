// Fuzz target for the settings loader: any bytes as tolvaner.par, loaded by the real window on the
// virtual backend. Whatever the file holds, the window must start, every field must stay within
// what it can hold, and the only thing said must be one failure report of the integer conversion.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/Unit1.h"
#include "port/serial_port.h"
#include "settings/settings_file.h"
#include "tests/support/virtual_backend.h"
#include "text/characters.h"
#include "text/code_page.h"
#include "ui/application.h"

namespace {

namespace fs = std::filesystem;

void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "settings loader: %s\n", what);
    std::abort();
  }
}

// A text as one piece of the file can give it: UTF-8, whatever the file's bytes; no line feed,
// no NUL, at most one piece of characters long.
bool FromOnePiece(std::string_view text) {
  return text::IsUtf8(text) && text::CharacterCount(text) <= settings::kMaxPiece &&
         text.find('\n') == std::string_view::npos && text.find('\0') == std::string_view::npos;
}

// One control as a load can leave it: its text or check mark, and whether it is enabled, shown
// and focused.
struct ControlState {
  bool enabled = false;
  bool visible = false;
  bool focused = false;
  bool checked = false;
  std::string text;
  bool operator==(const ControlState&) const = default;
};

// Everything of the window a load reads or sets, and the checks below look at: every control, the
// timers, and the program state's fields that the load and the port's drop-downs give. What only a
// receive poll or the port touches (the log's separator, the receiver's registers) is left out: a
// load neither reads nor sets it.
struct WindowState {
  std::vector<ControlState> controls;
  std::vector<std::pair<int, bool>> timers;
  std::vector<int> fields;
  std::string portName;
  bool operator==(const WindowState&) const = default;
};

ControlState StateOf(const ui::Control& c) {
  ControlState s{.enabled = c.Enabled(), .visible = c.Visible(), .focused = c.Focused()};
  switch (c.Kind()) {
    case ui::ControlKind::CheckBox:
      s.checked = static_cast<const ui::CheckBox&>(c).Checked();
      break;
    case ui::ControlKind::Edit:
      s.text = static_cast<const ui::Edit&>(c).Text();
      break;
    case ui::ControlKind::ComboBox:
      s.text = static_cast<const ui::ComboBox&>(c).Text();
      break;
    default:
      break;
  }
  return s;
}

WindowState StateOf(const TForm1& f) {
  WindowState s;
  for (const ui::Control* c : f.Controls()) {
    s.controls.push_back(StateOf(*c));
  }
  for (const ui::Timer* t : {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4, &f.Timer5,
                             &f.LogNoticeTimer, &f.OverflowNoticeTimer}) {
    s.timers.emplace_back(t->Interval(), t->Enabled());
  }
  const ProgramState& st = f.State;
  s.fields = {
      st.BaudRate,          st.CrcSeed,           int{st.ParityCode},
      int{st.StopBitsCode}, int{st.AboutEnabled}, int{st.PreambleHigh},
      int{st.PreambleLow},  int{st.RxBusy},       st.PortHandle == port::kInvalidHandle ? 0 : 1};
  s.portName = st.PortName;
  return s;
}

// The window and its folder, made once for the whole run: a window per input cost more than the
// load itself (the form and each of its controls, the look for USB adapters). Between inputs the
// window is put back as it was made, and must then be so.
struct Bench {
  Bench() : app{"tolvaner", backend}, form(app, port::SystemSerial(), MakeDir()) {
    made = StateOf(form);
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(form.WorkDir(), ec);
  }

  // In memory where the system has such a folder: the file is written at every input.
  static fs::path MakeDir() {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? "/dev/shm" : fs::temp_directory_path();
    std::string pattern = (base / "tolvaner-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return pattern;
  }

  // The window's start with `contents` as its settings file.
  void Start(std::string_view contents) {
    // A new file each time, not the old one cut short: a file system on disk flushes a file
    // truncated and rewritten when it is closed.
    std::error_code ec;
    fs::remove(file, ec);
    std::ofstream out(file, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    Require(static_cast<bool>(out.flush()), "cannot write the input file");
    out.close();
    app.Dispatch([this] { form.FormCreate(); });
  }

  // Every control a load can change given back its state as made, then a start with no settings
  // file: the window takes the port's parameters and the seed from its controls again, as it
  // does when made. Only the About flag, which no control shows, is set by hand.
  void PutBack() {
    const auto& controls = form.Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
      ui::Control& c = *controls[i];
      const ControlState& m = made.controls[i];
      c.SetEnabled(m.enabled);
      switch (c.Kind()) {
        case ui::ControlKind::CheckBox:
          static_cast<ui::CheckBox&>(c).SetChecked(m.checked);
          break;
        case ui::ControlKind::Edit:
          if (static_cast<ui::Edit&>(c).Text() != m.text) {
            static_cast<ui::Edit&>(c).SetText(m.text);
          }
          break;
        case ui::ControlKind::ComboBox:
          if (static_cast<ui::ComboBox&>(c).Text() != m.text) {
            static_cast<ui::ComboBox&>(c).SetText(m.text);
          }
          break;
        default:
          break;
      }
    }
    form.Timer2.SetInterval(made.timers[1].first);
    form.State.AboutEnabled = static_cast<std::uint8_t>(made.fields[4]);
    std::error_code ec;
    fs::remove(file, ec);
    backend.boxes.clear();
    app.Dispatch([this] { form.FormCreate(); });
    Require(backend.boxes.empty(), "a start with no settings file said something");
    Require(StateOf(form) == made, "the window not put back as it was made");
  }

  fixtures::VirtualBackend backend;
  ui::Application app;
  TForm1 form;
  fs::path file = form.WorkDir() / settings::kFileName;
  WindowState made;  // the window as it is made, before any load
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bench bench;
  TForm1& form = bench.form;
  fixtures::VirtualBackend& backend = bench.backend;
  bench.Start(std::string_view(reinterpret_cast<const char*>(data), size));

  Require(backend.boxes.size() <= 1, "more than one box at start");
  const bool failed = !backend.boxes.empty();
  if (failed) {
    const auto& box = backend.boxes[0];
    Require(box.icon == ui::MessageIcon::Stop, "a box at start that is not the failure report");
    Require(std::string_view(box.text).ends_with("' is not a valid integer value."),
            "a failure at start other than the integer conversion");
  }

  for (const ui::Edit* field : {&form.Edit2, &form.Edit3, &form.Edit4, &form.Edit14}) {
    Require(text::CharacterCount(field->Text()) <= static_cast<std::size_t>(field->MaxLength()),
            "a field holds more than it takes");
  }
  for (const ui::Edit* field : {&form.Edit2, &form.Edit3, &form.Edit4, &form.Edit5, &form.Edit14}) {
    Require(FromOnePiece(field->Text()), "a field holds more than one piece of the file");
  }
  for (const ui::ComboBox* box :
       {&form.ComboBox1, &form.ComboBox2, &form.ComboBox3, &form.ComboBox4}) {
    Require(FromOnePiece(box->Text()), "a drop-down holds more than one piece of the file");
  }

  const std::string& name = form.State.PortName;
  Require(name.size() <= port::kMaxPortNameLength, "the port name overflows its field");
  // A failure in the lines ends the start before the port name is taken from the field.
  if (!failed) {
    const std::string& shown = form.ComboBox1.Text();
    Require(name == (shown.size() <= port::kMaxPortNameLength ? shown : std::string()),
            "the port name is neither the field's text nor refused");
  }
  Require(form.State.ParityCode <= port::kSpaceParity, "a parity code the port has not got");
  Require(form.State.StopBitsCode <= port::kTwoStopBits, "a stop-bit code the port has not got");
  Require(form.State.CrcSeed >= 0 && form.State.CrcSeed <= 0xFFFF, "a seed beyond 16 bits");
  Require(form.State.PortHandle == port::kInvalidHandle, "a port opened at start");
  Require(!backend.quitCalled, "the program quit at start");

  // The next input starts from the window as it was made.
  bench.PutBack();
  return 0;
}
