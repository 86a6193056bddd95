// A virtual X display of the test process's own, so that windows under test need no screen and
// never land on a developer's desktop.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace fixtures {

// Whether `program` is an executable file in one of the folders of PATH.
bool OnPath(std::string_view program);

// Xvfb on a display number it finds free. Throws std::runtime_error when it does not come up
// within a minute; ends it when the object goes.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY, ":N".
  const std::string& Name() const { return name_; }

 private:
  void End();

  pid_t pid_ = -1;
  std::string name_;
};

}  // namespace fixtures
