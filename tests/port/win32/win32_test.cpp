// The Win32 port's own rules: how the system's error codes read, which device a name opens, and
// what opens without being a port. Runs under Wine in the Windows build.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "port/common.h"
#include "port/serial_port.h"
#include "tests/support/row_trace.h"

namespace {

// Each row hands one Win32 error code to port::common::SystemFailure and checks the fault kind it
// yields. ERROR_GEN_FAILURE and ERROR_NOT_READY both count as kGone, and ERROR_NOT_ENOUGH_MEMORY
// stands for any code with no kind of its own, which falls to kSystem.
TEST(Win32PortFaults, EachSystemErrorReadsAsItsKind) {
  struct Row {
    const char* name;
    DWORD error;
    port::Fault fault;
  };
  const Row rows[] = {
      {"no error is success", ERROR_SUCCESS, port::Fault::kNone},
      {"a port that is not there", ERROR_FILE_NOT_FOUND, port::Fault::kNoDevice},
      {"a path that is not there", ERROR_PATH_NOT_FOUND, port::Fault::kNoDevice},
      {"a port another program holds", ERROR_ACCESS_DENIED, port::Fault::kPermission},
      {"a shared open refused", ERROR_SHARING_VIOLATION, port::Fault::kBusy},
      {"a closed handle", ERROR_INVALID_HANDLE, port::Fault::kBadHandle},
      {"a setting the driver refuses", ERROR_INVALID_PARAMETER, port::Fault::kUnsupported},
      {"a request the device does not take", ERROR_NOT_SUPPORTED, port::Fault::kUnsupported},
      {"an adapter pulled out", ERROR_DEVICE_REMOVED, port::Fault::kGone},
      {"a driver that lost its device", ERROR_GEN_FAILURE, port::Fault::kGone},
      {"Wine's terminal with its far end gone", ERROR_NOT_READY, port::Fault::kGone},
      {"a write out of time", ERROR_SEM_TIMEOUT, port::Fault::kTimedOut},
      {"any other error, in its own words", ERROR_NOT_ENOUGH_MEMORY, port::Fault::kSystem},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const port::Result result = port::common::SystemFailure(row.error);
    EXPECT_EQ(result.fault, row.fault);
    // A Result converts to true exactly when its fault is kNone, so ERROR_SUCCESS must read as
    // success and every other row as failure.
    EXPECT_EQ(static_cast<bool>(result), row.fault == port::Fault::kNone);
    if (row.fault != port::Fault::kNone) {
      // One line in the system's words, ready to follow a colon.
      ASSERT_FALSE(result.reason.empty());
      // The reason must be a single line with no CR or LF and no closing period, so it reads
      // correctly after a colon inside a longer message.
      EXPECT_EQ(result.reason.find_first_of("\r\n"), std::string::npos) << result.reason;
      EXPECT_NE(result.reason.back(), '.') << result.reason;
    }
  }
}

TEST(Win32PortNames, ABareComNameGetsTheDevicePrefix) {
  struct Row {
    std::string name;
    std::optional<std::string> path;
    const char* guards;  // the fault a different path would be
  };
  // The last row's name is 3 + (kMaxPortNameLength − 2) characters, one past the limit, and must
  // be refused outright rather than cut down to fit.
  const Row rows[] = {
      {"COM1", R"(\\.\COM1)", "the first port left without its prefix"},
      {"COM12", R"(\\.\COM12)", "COM10 and up unreachable by the name a user types"},
      {"com5", R"(\\.\com5)", "a lower-case name refused"},
      {R"(\\.\COM3)", R"(\\.\COM3)", "a full device path prefixed twice"},
      {"COM0", "COM0", "a name that is no port number taken for one"},
      {"COM05", "COM05", "a leading zero taken for port 5"},
      {"", std::nullopt, "an empty name opened"},
      {"COM" + std::string(port::kMaxPortNameLength - 2, '1'), std::nullopt,
       "a name longer than the field cut down"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(port::DevicePath(row.name), row.path) << fixtures::RowTrace(row.name, row.guards);
  }
}

// Names that open something other than a COM port must fail by kind: a missing port as kNoDevice,
// the NUL device and a plain file as kNotAPort, and an empty name as kBadName.
TEST(Win32PortOpen, WhatIsNoPortFailsByKind) {
  // A name relative to the working folder, short enough for the port field.
  const std::string file = "tvnotport.txt";
  // The file is created empty only so that its name resolves to an existing object that is not a
  // port.
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  struct Row {
    std::string name;
    port::Fault fault;
    const char* guards;  // the fault an open that worked would be
  };
  const Row rows[] = {
      {"COM97", port::Fault::kNoDevice, "a missing port reported as some other fault"},
      {"NUL", port::Fault::kNotAPort, "the null device taken for a port"},
      {file, port::Fault::kNotAPort, "a plain file taken for a port"},
      {"", port::Fault::kBadName, "an empty name passed to the system"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(fixtures::RowTrace(row.name, row.guards));
    // The handle starts at a valid-looking value, so the check below shows that a failed Open
    // overwrites it with kInvalidHandle instead of leaving the caller's value.
    port::Handle handle = 42;
    const auto opened = port::SystemSerial().Open(row.name, handle);
    EXPECT_EQ(opened.fault, row.fault) << opened.reason;
    EXPECT_EQ(handle, port::kInvalidHandle);
  }
  std::filesystem::remove(file);
}

TEST(Win32PortHandles, EveryOperationFailsOnAHandleThatIsNoPort) {
  // After a failed open the program runs the rest of its open sequence on the invalid handle;
  // a handle of some other object of the process must not be touched either.
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Two handles are tried: kInvalidHandle, and a live event handle the port never opened. Every
  // call must reject both as kBadHandle without acting on the object.
  for (const port::Handle handle : {port::kInvalidHandle, reinterpret_cast<port::Handle>(event)}) {
    auto& serial = port::SystemSerial();
    std::uint32_t errors = 0;
    std::uint32_t queued = 0;
    port::DeviceControl control{.BaudRate = 9600, .ByteSize = 8};
    port::Timeouts timeouts;
    std::array<std::uint8_t, 4> buffer{};
    // The count starts at 7 so the checks after Read and Write show that a failure resets it to 0
    // rather than leaving a stale count.
    std::size_t count = 7;
    EXPECT_EQ(serial.SetQueueSizes(handle, 256, 256).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.GetSettings(handle, control).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.SetSettings(handle, control).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.GetTimeouts(handle, timeouts).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.SetTimeouts(handle, timeouts).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.RequestLine(handle, port::kSetDtr).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.GetStatus(handle, errors, queued).fault, port::Fault::kBadHandle);
    EXPECT_EQ(serial.Read(handle, buffer, count).fault, port::Fault::kBadHandle);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(serial.Write(handle, buffer, count).fault, port::Fault::kBadHandle);
    EXPECT_EQ(count, 0u);
    // Close runs on both handles; for the event it must leave the object open, which the wait
    // below checks.
    serial.Close(handle);
  }
  // The event was made manual-reset and unsignalled, so WAIT_TIMEOUT from a zero wait means the
  // handle is still open; a handle closed by the port would make the wait fail instead.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "closing a handle the port did not open closed it";
  CloseHandle(event);
}

}  // namespace
