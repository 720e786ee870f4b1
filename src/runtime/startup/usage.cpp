/*
 * Builds the help text from a table of options, laid out in two columns. Each entry's help is
 * split at its line breaks, with the option on the first line and blanks of equal width before the
 * others.
 */
#include "runtime/startup/usage.h"

#include <string_view>

namespace orv::startup {
namespace {

struct UsageEntry {
  std::string_view option;  // name and value name, e.g. "--frames N"
  std::string_view help;    // help lines, separated by '\n'
};

// Printed in this order, so related options stay together here.
constexpr UsageEntry kEntries[] = {
    {"--recompile", "ignore the code cache and translate again"},
    {"--compile-only", "translate, print hashes and exit"},
    {"--module-out F", "also write the native module to F"},
    {"--api-report", "list the Flash APIs the game uses and their status"},
    {"--window WxH", "window size (default: as last time); Alt+Enter or F11\ntoggles fullscreen"},
    {"--fullscreen", "start in fullscreen"},
    {"--fps-mode M",
     "smooth: draw movement at the screen's rate (default);\n"
     "30: show only the game's own 30 frames a second"},
    {"--headless", "run without a window, on a fixed 30 fps clock"},
    {"--frames N", "frames to run headless (default 300)"},
    {"--dump-tree", "print the display list at the end of the run"},
    {"--screenshot F", "save the stage as a PNG at the end of the run"},
    {"--scale K", "screenshot scale (default 1)"},
    {"--scale-mode M",
     "native: draw vectors, text and the game's own bitmaps\n"
     "at the output resolution (default); exact: draw Flash's\n"
     "pixels at 1088x612 and enlarge them"},
    {"--input S",
     "headless input script: \"FRAME:ACTION; ...\" with actions\n"
     "move|down|up|click|rclick X Y, wheel X Y D, key CODE [CHAR],\n"
     "shot FILE (a screenshot at --scale)"},
    {"--threads N", "translation threads (default: all cores)"},
};

// The longest option takes 16 columns with its indent, which leaves a gap of four.
constexpr std::size_t kHelpColumn = 20;

}  // namespace

std::string usage_text() {
  std::string out;
  out += "usage: Orvantis [path/to/";
  out += kDefaultSwfName;
  out += "] [options]\n\nPut this program in the game's folder and run it.\n\noptions:\n";
  for (const UsageEntry& e : kEntries) {
    std::string head = "  ";
    head += e.option;
    // Pads short options but would also cut long ones: with the indent of two, an option must stay
    // under 18 characters to keep a gap.
    head.resize(kHelpColumn, ' ');
    std::string_view rest = e.help;
    bool first = true;
    while (true) {
      std::size_t nl = rest.find('\n');
      out += first ? head : std::string(kHelpColumn, ' ');
      // Without a further line break nl is npos, and substr then takes the whole rest.
      out += rest.substr(0, nl);
      out += '\n';
      first = false;
      // Must come before the removal below, since npos + 1 wraps to 0 and the loop would never
      // end.
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return out;
}

}  // namespace orv::startup
