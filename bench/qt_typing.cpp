// The cost of one keystroke in "Буфер TX" through the real Qt window (offscreen), by the length
// of the buffer: typing should cost the same in a short buffer and a long one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>

#include "app/Unit1.h"
#include "port/serial_port.h"
#include "tests/support/files.h"
#include "ui/application.h"
#include "ui/qt/qt_backend.h"

namespace {

void Key(QWidget* widget, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void BM_KeystrokeInTransmitBuffer(benchmark::State& state) {
  int argc = 1;
  char name[9] = "tolvaner";
  char* argv[2] = {name, nullptr};
  ui::qt::QtBackend backend(argc, argv);
  ui::Application app("tolvaner", backend);
  fixtures::TempDir dir;
  TForm1 form(app, port::SystemSerial(), dir.Path());
  app.Dispatch([&form] { form.FormCreate(); });
  backend.Realize(form);
  const auto lines = static_cast<int>(state.range(0));
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += "5A\n";
  }
  form.Memo1.Lines().SetText(text);
  backend.Refresh();
  auto* memo = static_cast<QPlainTextEdit*>(backend.WidgetOf(form.Memo1));
  memo->setFocus(Qt::TabFocusReason);
  QTextCursor cursor(memo->document()->findBlockByNumber(lines / 2));
  memo->setTextCursor(cursor);
  for (auto _ : state) {
    Key(memo, Qt::Key_1, "1");
    Key(memo, Qt::Key_Backspace, {});
  }
  if (form.Memo1.Lines().Count() != lines) {
    state.SkipWithError("the buffer changed");
  }
  state.SetItemsProcessed(state.iterations() * 2);
  backend.Forget(form);
}
BENCHMARK(BM_KeystrokeInTransmitBuffer)
    ->Arg(256)
    ->Arg(4096)
    ->Arg(16384)
    ->Unit(benchmark::kMicrosecond);

// The same keystrokes in a bare Qt text box of the same length and font: what Qt's own editing
// costs, against which the window's share shows.
void BM_KeystrokeInBareQtBox(benchmark::State& state) {
  int argc = 1;
  char name[9] = "tolvaner";
  char* argv[2] = {name, nullptr};
  ui::qt::QtBackend backend(argc, argv);  // the same application object and fonts
  QPlainTextEdit memo;
  memo.setFixedSize(61, 289);
  memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  const auto lines = static_cast<int>(state.range(0));
  QString text;
  for (int i = 0; i < lines; ++i) {
    text += "5A\n";
  }
  memo.setPlainText(text);
  memo.show();
  memo.setFocus(Qt::TabFocusReason);
  QTextCursor cursor(memo.document()->findBlockByNumber(lines / 2));
  memo.setTextCursor(cursor);
  for (auto _ : state) {
    Key(&memo, Qt::Key_1, "1");
    Key(&memo, Qt::Key_Backspace, {});
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeInBareQtBox)->Arg(256)->Arg(4096)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
