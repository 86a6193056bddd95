// Stop requests on Windows: Ctrl+C, Ctrl+Break and the console closing, through a console
// control handler that sets an event the waits wake on.
#include "tools/stop_signals.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace cli {

namespace {

std::atomic<bool> requested{false};
HANDLE wake = nullptr;

// Runs on a thread the system starts for the event, so it only marks and wakes.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      requested = true;
      SetEvent(wake);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals::StopSignals() {
  wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (wake == nullptr) {
    throw std::runtime_error("cannot create an event for the stop requests");
  }
  requested = false;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  CloseHandle(wake);
  wake = nullptr;
}

bool StopSignals::Requested() const {
  return requested;
}

bool StopSignals::Wait(std::chrono::milliseconds timeout) const {
  if (!Requested()) {
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, 60'000);
    WaitForSingleObject(wake, static_cast<DWORD>(ms));
  }
  return Requested();
}

}  // namespace cli
