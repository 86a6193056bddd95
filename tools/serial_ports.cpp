// What both platforms' listings of serial ports share: the order and the line format.
#include "tools/serial_ports.h"

#include <algorithm>

namespace cli {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Windows takes "com5" for COM5: letters are ordered without regard to case.
unsigned char Folded(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (!IsDigit(a[i]) || !IsDigit(b[j])) {
      if (Folded(a[i]) != Folded(b[j])) {
        return Folded(a[i]) < Folded(b[j]);
      }
      ++i;
      ++j;
      continue;
    }
    // Two runs of digits: leading zeros aside, the longer run is the larger number, and runs of
    // one length compare digit by digit. Equal values go on, so "COM01" and "COM1" fall to the
    // tie below.
    std::size_t endA = i;
    std::size_t endB = j;
    while (endA < a.size() && IsDigit(a[endA])) {
      ++endA;
    }
    while (endB < b.size() && IsDigit(b[endB])) {
      ++endB;
    }
    std::string_view runA = a.substr(i, endA - i);
    std::string_view runB = b.substr(j, endB - j);
    runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
    runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
    if (runA.size() != runB.size()) {
      return runA.size() < runB.size();
    }
    if (runA != runB) {
      return runA < runB;
    }
    i = endA;
    j = endB;
  }
  if ((a.size() - i) != (b.size() - j)) {
    return a.size() - i < b.size() - j;
  }
  // Equal but for case or leading zeros ("COM01", "com1"): any order will do, as long as it is
  // one order.
  return a < b;
}

std::string FormatSerialDevice(const SerialDevice& d) {
  std::string line = d.path;
  line.resize(std::max<std::size_t>(line.size() + 2, 16), ' ');
  std::string what;
  if (!d.usbId.empty()) {
    what = "USB " + d.usbId + (d.product.empty() ? "" : " " + d.product);
  } else if (!d.product.empty()) {
    what = d.product;
  } else {
    what = "UART";
  }
  if (!d.driver.empty()) {
    what += " (" + d.driver + ")";
  }
  line += what + "\n";
  for (const auto& name : d.byId) {
    line += std::string(16, ' ') + name + "\n";
  }
  return line;
}

}  // namespace cli
