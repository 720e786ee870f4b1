#pragma once
// A virtual X display of its own for one test: Xvfb on a free display number at 1920x1200x24,
// with software OpenGL and no audio device, stopped when the object goes away. Parallel test
// processes never share a display.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>

namespace orv::test {

class Xvfb {
 public:
  Xvfb();
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Empty when the server did not come up; the reason is then in error().
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }
  // DISPLAY and the software-GL and dummy-audio variables, for a child process.
  std::map<std::string, std::optional<std::string>> env() const;
  // Sets the same variables in this process, for a window opened in the test itself.
  void export_to_this_process() const;

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace orv::test
