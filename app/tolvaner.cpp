// The program's entry: the application, the main window, the About window, the message loop.
#include <exception>
#include <filesystem>
#include <string>

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "ui/application.h"

#ifdef _WIN32
#include "ui/win32/win32_backend.h"
#else
#include "ui/qt/qt_backend.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  ui::win32::Win32Backend backend;
  // The program file's own name, whatever the code page and however it was started.
  const std::string programPath = ui::win32::Win32Backend::ProgramPath();
#else
  ui::qt::QtBackend backend(argc, argv);
  const std::string programPath = argc > 0 ? argv[0] : "tolvaner";
#endif
  ui::Application app(programPath, backend);
  try {
    TForm1 form1(app, port::SystemSerial(), std::filesystem::current_path());
    app.Dispatch([&form1] { form1.FormCreate(); });
    TForm2 form2(app);
    form1.SetAboutForm(&form2);
    app.Run(form1);
  } catch (const std::exception& e) {
    app.ShowFailure(e.what());
  }
  return 0;
}
