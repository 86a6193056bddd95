// The port's one vocabulary of faults: how the system's error codes read as a kind and a reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "port/common.h"

namespace {

// Each row gives an errno value to SystemFailure and checks both the fault kind and the reason
// text; the expected reasons are the C library's strerror messages for those codes, so they assume
// that library's wording.
TEST(PortFaults, EachSystemErrorReadsAsItsKindInTheSystemsWords) {
  struct Row {
    const char* name;
    int error;
    port::Fault fault;
    std::string reason;
  };
  const Row rows[] = {
      {"no error is success", 0, port::Fault::kNone, ""},
      {"a missing device node", ENOENT, port::Fault::kNoDevice, "No such file or directory"},
      {"a node without its driver", ENODEV, port::Fault::kNoDevice, "No such device"},
      {"a node whose hardware is absent", ENXIO, port::Fault::kNoDevice,
       "No such device or address"},
      {"a device the user may not open", EACCES, port::Fault::kPermission, "Permission denied"},
      {"an operation the user may not do", EPERM, port::Fault::kPermission,
       "Operation not permitted"},
      {"a terminal another program holds", EBUSY, port::Fault::kBusy, "Device or resource busy"},
      {"a closed descriptor", EBADF, port::Fault::kBadHandle, "Bad file descriptor"},
      {"a terminal without modem lines", ENOTTY, port::Fault::kUnsupported,
       "Inappropriate ioctl for device"},
      {"a setting the driver refuses", EINVAL, port::Fault::kUnsupported, "Invalid argument"},
      {"a hung-up terminal", EIO, port::Fault::kGone, "Input/output error"},
      {"a write with its far end gone", EPIPE, port::Fault::kGone, "Broken pipe"},
      {"a call out of time", ETIMEDOUT, port::Fault::kTimedOut, "Connection timed out"},
      {"any other error, in its own words", ENOMEM, port::Fault::kSystem, "Cannot allocate memory"},
  };
  for (const auto& row : rows) {
    // The int errno value is cast to the unsigned argument type; every value in the table is
    // non-negative, so it is unchanged, and 0 must give kNone with an empty reason.
    const port::Result result = port::common::SystemFailure(static_cast<std::uint32_t>(row.error));
    EXPECT_EQ(result.fault, row.fault) << row.name;
    EXPECT_EQ(result.reason, row.reason) << row.name;
    // A Result converts to true only on kNone, so the first row expects true and every other row
    // expects false.
    EXPECT_EQ(static_cast<bool>(result), row.fault == port::Fault::kNone) << row.name;
  }
}

}  // namespace
