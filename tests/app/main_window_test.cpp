// The main window on the virtual-clock backend: its defaults, its fields and its lamps.
#include <gtest/gtest.h>

#include <algorithm>

#include "settings/settings_file.h"
#include "tests/app/program.h"

namespace {

using fixtures::Program;

// Tries each control kind in turn and renders it as the defaults table below spells it: a check
// box becomes its caption plus " [x]" or " [ ]", and a memo becomes its joined lines. Any other
// kind, such as the up-down or a lamp shape, yields an empty string, which is why those rows
// expect "".
std::string TextOf(const ui::Control* c) {
  if (auto* e = dynamic_cast<const ui::Edit*>(c)) {
    return e->Text();
  }
  if (auto* b = dynamic_cast<const ui::ComboBox*>(c)) {
    return b->Text();
  }
  if (auto* b = dynamic_cast<const ui::Button*>(c)) {
    return b->Caption();
  }
  if (auto* b = dynamic_cast<const ui::CheckBox*>(c)) {
    return b->Caption() + (b->Checked() ? " [x]" : " [ ]");
  }
  if (auto* m = dynamic_cast<const ui::Memo*>(c)) {
    return m->Lines().Text();
  }
  return "";
}

TEST(MainWindow, StartsWithEveryDefault) {
  Program p;
  auto& f = p.form1;
  EXPECT_EQ(f.Caption(), "Tolvaner");
  EXPECT_EQ(f.ClientWidth(), 549);
  EXPECT_EQ(f.ClientHeight(), 318);
  struct Row {
    const char* name;
    ui::Bounds bounds;
    std::string text;
    bool enabled;
  };
  // Each row names a control by the name Find looks up, then gives its expected bounds, its TextOf
  // rendering and whether it starts enabled. The DTR, RTS and "Передать" controls start disabled,
  // and the port tests show them enabled only once a port is open.
  const Row rows[] = {
      {"ComboBox1", {84, 24, 69, 21}, "COM2", true},
      {"ComboBox2", {84, 44, 69, 21}, "9600", true},
      {"ComboBox3", {84, 64, 69, 21}, "NO", true},
      {"ComboBox4", {84, 84, 69, 21}, "1", true},
      {"CheckBox4", {8, 112, 97, 17}, "Открыть порт [ ]", true},
      {"CheckBox1", {8, 156, 109, 17}, "Установить DTR [ ]", false},
      {"CheckBox2", {8, 176, 109, 17}, "Установить RTS [ ]", false},
      {"Edit2", {112, 204, 41, 21}, "0000", true},
      {"Edit14", {112, 236, 41, 21}, "B24D", true},
      {"Button4", {0, 264, 157, 25}, "Обо мне...", true},
      {"Button3", {0, 292, 157, 25}, "Выход", true},
      {"Edit5", {248, 24, 21, 21}, "0", true},
      {"UpDown1", {269, 24, 15, 21}, "", true},
      {"Edit3", {244, 52, 41, 21}, "0001", true},
      {"Edit4", {244, 72, 41, 21}, "0002", true},
      {"Edit7", {244, 120, 41, 21}, "", true},
      {"Edit11", {244, 200, 41, 21}, "", true},
      {"CheckBox6", {164, 228, 117, 17}, "Очищать буфер RX [ ]", true},
      {"Button1", {164, 288, 121, 25}, "Передать", false},
      {"Memo1", {288, 24, 61, 289}, "", true},
      {"CheckBox5", {360, 24, 113, 17}, "Принимать битые [ ]", true},
      {"CheckBox3", {360, 44, 121, 17}, "Записывать в файл [ ]", true},
      {"Edit12", {440, 64, 41, 21}, "", true},
      {"Edit13", {440, 84, 41, 21}, "", true},
      {"Shape1", {360, 136, 17, 5}, "", true},
      {"Shape3", {360, 168, 17, 5}, "", true},
      {"Edit1", {444, 204, 37, 21}, "0", true},
      {"Edit6", {444, 228, 37, 21}, "0", true},
      {"Button2", {360, 288, 121, 25}, "Очистить", true},
      {"Memo2", {484, 24, 61, 289}, "", true},
  };
  for (const auto& row : rows) {
    const ui::Control* c = f.Find(row.name);
    ASSERT_NE(c, nullptr) << row.name;
    EXPECT_EQ(c->GetBounds(), row.bounds) << row.name;
    EXPECT_EQ(TextOf(c), row.text) << row.name;
    EXPECT_EQ(c->Enabled(), row.enabled) << row.name;
  }
  // The four display fields and Memo2 must be read-only and skipped by Tab. The tab-order test
  // below depends on this: none of them appears in its cycle.
  for (const ui::Edit* e : {&f.Edit12, &f.Edit13, &f.Edit1, &f.Edit6}) {
    EXPECT_TRUE(e->ReadOnly() && !e->TabStop()) << e->Name();
  }
  for (const ui::Edit* e : {&f.Edit2, &f.Edit3, &f.Edit4, &f.Edit7, &f.Edit11}) {
    EXPECT_TRUE(e->UpperCase() && e->MaxLength() == 4) << e->Name();
  }
  EXPECT_EQ(f.Edit14.MaxLength(), 4);
  EXPECT_TRUE(f.Memo2.ReadOnly() && !f.Memo2.TabStop());
  EXPECT_TRUE(f.Button3.Bold());
  // Every lamp, including Shape2, which the table does not list, starts grey, and every timer
  // starts off until a port is opened.
  for (const ui::Shape* s : {&f.Shape1, &f.Shape2, &f.Shape3}) {
    EXPECT_EQ(s->BrushColor(), kLampGrey);
  }
  EXPECT_EQ(f.Timer1.Interval(), 55);
  EXPECT_EQ(f.Timer2.Interval(), 1000);
  for (const ui::Timer* t : {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4, &f.Timer5}) {
    EXPECT_FALSE(t->Enabled());
  }
  EXPECT_EQ(f.FocusedControl(), &f.ComboBox1);
  EXPECT_EQ(f.State.CrcSeed, 0xFFFF);
  EXPECT_EQ(f.State.PortName, "COM2");
  EXPECT_EQ(f.State.RxState, 1);
  EXPECT_TRUE(p.backend.boxes.empty());
}

TEST(MainWindow, TabOrderRunsAsListed) {
  Program p;
  auto& f = p.form1;
  std::vector<std::string> visited;
  // Thirty presses against a cycle of twenty-two controls, so the walk wraps past ComboBox1 once
  // and must start over in the same order.
  for (int i = 0; i < 30; ++i) {
    visited.push_back(f.FocusedControl()->Name());
    f.UserKey(ui::Key::Tab);
  }
  // Disabled and non-tab-stop controls are skipped.
  const std::vector<std::string> cycle = {
      "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "CheckBox4", "Edit2",
      "Edit14",    "Edit5",     "Edit3",     "Edit4",     "Edit7",     "Edit8",
      "Edit9",     "Edit10",    "Edit11",    "CheckBox6", "Memo1",     "CheckBox5",
      "CheckBox3", "Button2",   "Button4",   "Button3"};
  for (std::size_t i = 0; i < visited.size(); ++i) {
    EXPECT_EQ(visited[i], cycle[i % cycle.size()]) << "step " << i;
  }
  // Shift+Tab walks the same cycle backwards, round the start too.
  const auto now = std::find(cycle.begin(), cycle.end(), f.FocusedControl()->Name());
  std::vector<std::string> back;
  // Two more steps than the cycle length makes the backward walk cross the start. From the
  // expected index, each step moves back one, wrapping modulo the cycle size; for example, from
  // index 0 it goes to 21.
  for (std::size_t i = 0; i < cycle.size() + 2; ++i) {
    f.UserKey(ui::Key::BackTab);
    back.push_back(f.FocusedControl()->Name());
  }
  ASSERT_NE(now, cycle.end());
  auto index = static_cast<std::size_t>(now - cycle.begin());
  for (std::size_t i = 0; i < back.size(); ++i) {
    index = (index + cycle.size() - 1) % cycle.size();
    EXPECT_EQ(back[i], cycle[index]) << "back step " << i;
  }
}

TEST(MainWindow, NetworkIdentifierFieldSetsTheSeedOnLeaving) {
  struct Row {
    const char* typed;
    std::string shown;
    std::int32_t seed;
  };
  // The expected seed is 0xFFFF minus the identifier: 0x1234 gives 0xEDCB and 0x000A gives 0xFFF5.
  // Short text is shown zero-padded to four digits. Empty or non-hex text keeps the previous
  // value, which in a fresh program is the default "0000" and its seed 0xFFFF.
  const Row rows[] = {
      {"1234", "1234", 0xEDCB},
      {"A", "000A", 0xFFF5},
      {"", "0000", 0xFFFF},
      {"XYZ", "0000", 0xFFFF},
  };
  for (const auto& row : rows) {
    Program p;
    auto& f = p.form1;
    f.UserFocus(&f.Edit2);
    f.Edit2.UserType(row.typed);
    EXPECT_EQ(f.State.CrcSeed, 0xFFFF) << "typing alone changes nothing";
    f.UserFocus(&f.Edit14);
    EXPECT_EQ(f.Edit2.Text(), row.shown) << row.typed;
    EXPECT_EQ(f.State.CrcSeed, row.seed) << row.typed;
  }
}

// Here the previous value is the 1234 accepted on the first leave, so the empty text is replaced
// by it and the seed stays 0xEDCB.
TEST(MainWindow, NonHexIdentifierKeepsThePreviousOne) {
  Program p;
  auto& f = p.form1;
  f.UserFocus(&f.Edit2);
  f.Edit2.UserType("1234");
  f.UserFocus(&f.Edit14);
  f.UserFocus(&f.Edit2);
  f.Edit2.UserType("");
  f.UserFocus(&f.Edit14);
  EXPECT_EQ(f.Edit2.Text(), "1234");
  EXPECT_EQ(f.State.CrcSeed, 0xEDCB);
}

// No leave is needed. Each keystroke takes effect at once, and a byte changes only when its two
// digits are present. "12" sets only the high byte to 0x12 and leaves the low byte at 0x4D until
// "1234" supplies 0x34.
TEST(MainWindow, PreambleCodeFieldSetsTheBytesAsTyped) {
  Program p;
  auto& f = p.form1;
  f.Edit14.UserType("b24d");
  EXPECT_EQ(f.State.PreambleHigh, 0xB2);
  EXPECT_EQ(f.State.PreambleLow, 0x4D);
  f.Edit14.UserType("12");
  EXPECT_EQ(f.State.PreambleHigh, 0x12);
  EXPECT_EQ(f.State.PreambleLow, 0x4D);
  f.Edit14.UserType("1234");
  EXPECT_EQ(f.State.PreambleLow, 0x34);
}

// Builds the form by hand rather than through Program, so the field can be set before FormCreate
// runs. The seed must then be derived from the field's text, 1234 giving 0xEDCB, not left at the
// default.
TEST(MainWindow, SeedFollowsTheFieldAtCreation) {
  fixtures::VirtualBackend backend;
  ui::Application app{"tolvaner", backend};
  fixtures::TempDir dir;
  TForm1 form(app, port::SystemSerial(), dir.Path());
  form.Edit2.SetText("1234");
  form.FormCreate();
  EXPECT_EQ(form.State.CrcSeed, 0xEDCB);
  EXPECT_EQ(form.Edit2.Text(), "1234");
}

TEST(MainWindow, ClickRunsTheLeaveHandlerOfTheFocusedFieldFirst) {
  Program p;
  auto& f = p.form1;
  std::int32_t seedWhenAboutOpened = 0;
  // Records the seed at the moment the About form becomes modal, then closes the form so that the
  // click returns. The recorded value proves Edit2's leave handler ran before the button's click
  // handler.
  p.backend.onModal = [&](ui::Form& about) {
    seedWhenAboutOpened = f.State.CrcSeed;
    about.Close();
  };
  f.UserFocus(&f.Edit2);
  f.Edit2.UserType("1234");
  f.Button4.UserClick();
  EXPECT_EQ(seedWhenAboutOpened, 0xEDCB);
}

TEST(MainWindow, LampsGoGreyTwoHundredFiftyMillisecondsAfterTheirFirstLighting) {
  Program p;
  auto& f = p.form1;
  // Shape1 is lit at 0 ms and lit again in red at 200 ms. It still goes grey at 250 ms, so the
  // second lighting does not restart its time. Shape3, first lit at 200 ms, stays green at 250 ms
  // and is grey by 450 ms. Timer3 is expected to be off at 250 ms while Shape3 is still lit.
  f.LightLamp(f.Shape1, kLampGreen);
  p.backend.Advance(200);
  f.LightLamp(f.Shape1, kLampRed);
  f.LightLamp(f.Shape3, kLampGreen);
  EXPECT_EQ(f.Shape1.BrushColor(), kLampRed);
  p.backend.Advance(50);
  EXPECT_EQ(f.Shape1.BrushColor(), kLampGrey);
  EXPECT_EQ(f.Shape3.BrushColor(), kLampGreen);
  EXPECT_FALSE(f.Timer3.Enabled());
  p.backend.Advance(200);
  EXPECT_EQ(f.Shape3.BrushColor(), kLampGrey);
  EXPECT_EQ(f.Shape2.BrushColor(), kLampGrey);
}

TEST(MainWindow, ASettingsFileInTheOldCodePageShowsItsLettersAndExitWritesThemBack) {
  // The identifier fields are upper case: а-г read from the file show as А-Г, as typed ones do.
  Program p(
      "PORT=NO-SUCH-PORT\r\n"
      "TXFROMID=\xE0\xE1\xE2\xE3\r\n"
      "TXTOID=\xC0\xC1\xC2\xC3\r\n");
  EXPECT_EQ(p.form1.Edit3.Text(), "\u0410\u0411\u0412\u0413");
  EXPECT_EQ(p.form1.Edit4.Text(), "\u0410\u0411\u0412\u0413");
  // "Выход" saves even when the port cannot be opened.
  p.form1.Button3.UserClick();
  const std::string saved = p.SettingsText();
  // What is written back depends on the saved encoding. Under Cp1251 the same single bytes that
  // were read are expected; otherwise the upper-case letters are expected as text. Either way,
  // each key must be followed by the configured line end.
  const std::string letters = settings::kSavedEncoding == settings::Encoding::Cp1251
                                  ? "\xC0\xC1\xC2\xC3"
                                  : "\u0410\u0411\u0412\u0413";
  for (const char* key : {"TXFROMID=", "TXTOID="}) {
    EXPECT_NE(saved.find(key + letters + std::string(settings::kLineEnd)), std::string::npos)
        << key << " in " << saved;
  }
}

TEST(MainWindow, ClosingByOtherMeansEndsTheProgram) {
  Program p;
  p.form1.UserClose();
  EXPECT_TRUE(p.app.QuitRequested());
}

}  // namespace
