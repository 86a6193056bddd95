// What every backend's window relies on from ui/: the changes a refresh hands over, held back
// while the user acts on a control; which lines of a memo are new; a press made stale by the box
// its focus move opened; the passes of a refresh; and the table adapters are chosen from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/row_trace.h"
#include "tests/support/virtual_backend.h"
#include "text/line_list.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/view.h"

namespace {

// A window that writes nothing: at each refresh it records what it was handed.
struct RecordingBackend : fixtures::VirtualBackend {
  // Left null until the test has drained what building the window and its setup left pending, so
  // Refresh records nothing before then.
  ui::FormChanges* changes = nullptr;
  // One entry per handover: form for a change to the form itself, otherwise the control's name
  // followed by whole or by the number of the aspects that changed.
  std::vector<std::string> shown;
  void Refresh() override {
    VirtualBackend::Refresh();
    if (changes == nullptr) {
      return;
    }
    changes->Take(
        [this] { shown.push_back("form"); },
        [this](ui::Control& control, ui::Aspects what) {
          // Aspect::All is written as whole; any other set is written as its numeric value, which
          // the rows build with the same std::to_string, so Enabled together with Text compares as
          // one number.
          shown.push_back(control.Name() + (what == ui::Aspect::All ? std::string(" whole")
                                                                    : " " + std::to_string(what)));
        });
  }
};

// Four controls made in this order; destroying a Window removes them in reverse, which the record
// of a form gone first depends on.
struct Window : ui::Form {
  explicit Window(ui::Application& app) : ui::Form(app) {}
  ui::Edit edit{*this, "Edit2", {}, "0000"};
  ui::Edit other{*this, "Edit3", {}, ""};
  ui::Label label{*this, "Label1", {}, ""};
  ui::Button button{*this, "Button1", {}, "go"};
};

// Each row gets a new backend, application and window, so nothing held back in one row carries
// into the next.
TEST(FormChanges, HandsOverWhatChangedHoldingBackWhatTheUserIsActingOn) {
  struct Row {
    const char* shows;
    std::function<void(Window&)> setUp;  // before the window starts recording
    std::function<void(Window&)> act;
    std::vector<std::string> shown;
    const char* guards;  // the fault a different record would be
  };
  // Expected entries are built with the same conversion the recording backend uses for a partial
  // set of aspects.
  const std::string text = std::to_string(ui::Aspect::Text);
  const std::string enabledAndText = std::to_string(ui::Aspect::Enabled | ui::Aspect::Text);
  const std::vector<Row> rows = {
      {"a change from code is handed over once, with all that changed",
       [](Window&) {},
       [](Window& w) {
         // Three changes inside one dispatch reach the refresh after it as a single handover of
         // Label1, with Enabled and Text merged, though the caption was set twice.
         w.App().Dispatch([&] {
           w.label.SetCaption("a");
           w.label.SetEnabled(false);
           w.label.SetCaption("b");
         });
       },
       {"Label1 " + enabledAndText},
       "a control written once a change, or a change lost"},
      {"a refresh with nothing new hands over nothing",
       [](Window&) {},
       [](Window& w) { w.App().Dispatch([] {}); },
       {},
       "a refresh that writes every control"},
      {"a field the user types into is not written while the focus move runs, and whole after",
       [](Window& w) {
         // Runs when the focus leaves Edit3 for Edit2, so it writes Edit2 from code while the
         // user's typing there is under way.
         w.other.OnExit = [&w] {
           w.label.SetCaption("left");
           w.edit.SetText("0001");  // the field the user is typing into, from code
         };
       },
       [](Window& w) {
         // The expected record is Edit3 whole after its typing, then Label1's text from the leave
         // handler, then Edit2 whole only once the user's action on it ends, so the widget takes
         // the model's text then.
         w.other.UserType("x");  // the focus is on Edit3 now
         w.edit.UserType("12");
       },
       {"Edit3 whole", "Label1 " + text, "Edit2 whole"},
       "the old text written over what the user just typed"},
      {"typing a read-only field refuses is handed over whole, so the widget drops it",
       [](Window& w) { w.edit.SetReadOnly(true); },
       [](Window& w) { w.edit.UserType("12"); },
       {"Edit2 whole"},
       "the widget keeps typing the model refused"},
      {"an action that fails still ends, and its control is handed over",
       [](Window& w) { w.button.OnClick = [] { throw std::runtime_error("boom"); }; },
       [](Window& w) { w.button.UserClick(); },
       {"Button1 whole"},
       "a failed action leaves its control held back for good"},
      {"a control that went before the refresh is not handed over",
       [](Window&) {},
       [](Window& w) {
         // Made outside the dispatch and destroyed inside it after a change, so a pending change
         // names a control that is gone by the time of the refresh.
         auto label = std::make_unique<ui::Label>(w, "Label2", ui::Bounds{}, "");
         w.App().Dispatch([&] {
           label->SetCaption("x");
           label.reset();
           w.label.SetCaption("y");
         });
       },
       {"Label1 " + text},
       "a destroyed control touched"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    RecordingBackend backend;
    ui::Application app{"tolvaner", backend};
    Window window{app};
    row.setUp(window);
    ui::FormChanges changes{window};
    // Drains what construction and setUp left pending, so the record holds only what act causes.
    changes.Take([] {}, [](ui::Control&, ui::Aspects) {});
    backend.changes = &changes;
    row.act(window);
    EXPECT_EQ(backend.shown, row.shown);
  }
}

// Destroying the window before its FormChanges reports each control and then the form through the
// callbacks, and leaves no model and nothing pending.
TEST(FormChanges, AFormGoneFirstLeavesNothingToTouch) {
  fixtures::VirtualBackend backend;
  ui::Application app{"tolvaner", backend};
  std::vector<std::string> gone;
  auto window = std::make_unique<Window>(app);
  ui::FormChanges changes{*window};
  changes.onControlGone = [&](ui::Control& control) { gone.push_back(control.Name()); };
  changes.onFormGone = [&] { gone.push_back("form"); };
  window.reset();
  // The reverse of the member order in Window, as C++ destroys the last declared member first.
  EXPECT_EQ(gone, (std::vector<std::string>{"Button1", "Label1", "Edit3", "Edit2", "form"}));
  EXPECT_EQ(changes.Model(), nullptr);
  EXPECT_FALSE(changes.Pending());
}

// Adds lines to a list as the receive buffer does, or changes it otherwise.
using Change = std::function<void(text::LineList&)>;
// Only Add reports lines added; the rows expect every other change below to need a rewrite.
const Change kAdd = [](text::LineList& l) { l.Add("B2"); };
const Change kSet = [](text::LineList& l) { l.Set(0, "4D"); };
const Change kClear = [](text::LineList& l) { l.Clear(); };
const Change kAssign = [](text::LineList& l) { l = text::LineList(); };
const Change kSetText = [](text::LineList& l) { l.SetText("01\n02\n"); };

// Forwards the list's two notifications into a PendingLines, standing in for a memo's view.
struct Follower final : text::LineListObserver {
  ui::PendingLines pending;
  void LinesAdded(int first) override { pending.Added(first); }
  void LinesRewritten() override { pending.Rewritten(); }
};

TEST(PendingLines, AViewWritesOnlyTheLinesAddedSinceItLastShowedTheList) {
  struct Row {
    const char* shows;
    std::vector<Change> changes;  // after the view showed three lines
    bool pending;
    bool whole;
    int from;
    const char* guards;  // the fault a different answer would be
  };
  const std::vector<Row> rows = {
      {"nothing changed, nothing to write", {}, false, false, 0, "a refresh rewriting the box"},
      {"lines added are written from the first of them",
       {kAdd, kAdd},
       true,
       false,
       3,
       "an append rewriting the whole buffer, or skipping lines"},
      {"a line set is a rewrite", {kSet}, true, true, 0, "a changed line not shown"},
      {"lines added after a rewrite still need the whole list",
       {kClear, kAdd},
       true,
       true,
       0,
       "a cleared buffer shown with its old lines"},
      {"a rewrite after lines added needs the whole list",
       {kAdd, kSet},
       true,
       true,
       0,
       "a change after an append lost"},
      {"assigning a list to it is a rewrite",
       {kAssign},
       true,
       true,
       0,
       "a list assigned through a kept reference not shown"},
      {"a text set is a rewrite", {kSetText}, true, true, 0, "a text set not shown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    text::LineList lines;
    // Three lines, so the first line added after them has index 3.
    lines.SetText("01\n02\n03\n");
    Follower view;
    lines.SetObserver(&view);
    EXPECT_TRUE(view.pending.Pending()) << "a new view has everything to write";
    // Marks the three lines as shown, so each row starts with nothing pending.
    view.pending.Shown();
    for (const Change& change : row.changes) {
      change(lines);
    }
    EXPECT_EQ(view.pending.Pending(), row.pending);
    // Whole and From are only checked when something is pending.
    if (row.pending) {
      EXPECT_EQ(view.pending.Whole(), row.whole);
      // For two adds after three shown lines, From is 3, the index of the first added; after any
      // rewrite the rows expect 0.
      EXPECT_EQ(view.pending.From(), row.from);
    }
  }
}

TEST(PendingLines, ACopyOfAWatchedListTellsNoView) {
  text::LineList lines;
  Follower view;
  lines.SetObserver(&view);
  view.pending.Shown();
  // Only the copy is changed, not the watched list, so the view is left with nothing pending.
  text::LineList copy = lines;
  copy.Add("B2");
  EXPECT_FALSE(view.pending.Pending());
}

TEST(UserPress, GoesOnUnlessItsFocusMoveOpenedABoxOrTheProgramEnds) {
  struct Row {
    const char* shows;
    std::function<void(ui::Application&)> onLeave;  // the leave handler of the focused field
    bool goesOn;
    const char* guards;  // the fault a different answer would be
  };
  const std::vector<Row> rows = {
      {"a press after a quiet leave goes on", [](ui::Application&) {}, true,
       "a click lost after a field is left"},
      {"a press whose leave handler failed is dropped",
       [](ui::Application&) { throw std::runtime_error("'x' is not a valid integer value"); },
       false, "a click run after the failure's box was dismissed"},
      {"a press whose leave handler showed a box is dropped",
       [](ui::Application& app) { app.MessageDialog("Порт закрыт"); }, false,
       "a click run after a box was dismissed"},
      {"a press whose leave handler ended the program is dropped",
       [](ui::Application& app) { app.Quit(); }, false, "a click run after the quit request"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    fixtures::VirtualBackend backend;
    ui::Application app{"tolvaner", backend};
    Window window{app};
    // Focus on the first tab stop, so the press moves it off Edit2 and runs the leave handler set
    // below.
    window.FocusFirst();
    window.edit.OnExit = [&] { row.onLeave(app); };
    // UserPress answers whether the press still runs its action after the focus move it caused.
    EXPECT_EQ(window.UserPress(&window.button), row.goesOn);
    EXPECT_EQ(window.FocusedControl(), &window.button) << "the focus moves in any case";
  }
}

TEST(RefreshPasses, ARefreshAskedForWhileOneRunsIsOneMorePassOfItUpToThree) {
  struct Row {
    const char* shows;
    int asksDuringPasses;  // how many passes in a row ask for a refresh again
    int passes;
    const char* guards;  // the fault a different count would be
  };
  const Row rows[] = {
      {"a quiet refresh is one pass", 0, 1, "a pass wasted on nothing"},
      {"a change shown by a write is shown by a second pass", 1, 2,
       "a change made by a handler left unshown"},
      {"a handler that changes the model at every write does not hold the loop", 100, 3,
       "an endless refresh"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row));
    ui::RefreshPasses refresh;
    int passes = 0;
    int depth = 0;
    int deepest = 0;
    // A Run asked for inside a pass reruns this outer body as one more pass; with 100 asks, passes
    // reaches 1, 2 and 3, each pass asking again, and the ask from the third is dropped, leaving
    // 3.
    refresh.Run([&] {
      // depth counts passes on the stack; deepest stays 1 only if no pass starts inside another.
      deepest = std::max(deepest, ++depth);
      if (passes++ < row.asksDuringPasses) {
        refresh.Run([&] { ++passes; });  // asked from inside: never run there
      }
      --depth;
    });
    EXPECT_EQ(passes, row.passes);
    EXPECT_EQ(deepest, 1) << "a refresh ran inside another";
  }
}

namespace maker {
using Maker = int (*)();
int Label() {
  return 1;
}
int Bevel() {
  return 2;
}
}  // namespace maker

// AdapterMakerOf takes a kind's maker only from the row at that kind's place, so a table out of
// order gives null instead of another kind's maker.
TEST(AdapterMakerOf, FindsAKindsMakerOnlyInItsPlace) {
  using Row = ui::AdapterRow<maker::Maker>;
  constexpr std::array inOrder = {Row{ui::ControlKind::Label, maker::Label},
                                  Row{ui::ControlKind::Bevel, maker::Bevel}};
  constexpr std::array swapped = {Row{ui::ControlKind::Bevel, maker::Bevel},
                                  Row{ui::ControlKind::Label, maker::Label}};
  EXPECT_EQ(ui::AdapterMakerOf(inOrder, ui::ControlKind::Bevel), maker::Bevel);
  EXPECT_EQ(ui::AdapterMakerOf(inOrder, ui::ControlKind::Button), nullptr)
      << "a kind past the table's end";
  EXPECT_EQ(ui::AdapterMakerOf(swapped, ui::ControlKind::Label), nullptr)
      << "a row out of place would make another kind's adapter";
}

}  // namespace
