/*
 * Walks the arguments once from left to right, setting one field of StartOptions for each option,
 * and stops at the first error or help request. Options that take a value pull the next argument
 * through the value lambda, which advances the shared loop index, and numbers go through the
 * strict parsers of number_text. When an option is repeated, the later value replaces the earlier
 * one in StartOptions.
 */
#include "runtime/startup/options.h"

#include <string_view>

#include "runtime/startup/number_text.h"

namespace orv::startup {

std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string> args,
                                                           std::uint64_t processors,
                                                           SwitchCell<bool>& interp) {
  StartOptions o;
  // Replaces the struct's own default of 4; a --threads argument overrides it in turn.
  o.threads = processors;
  using Error = std::unexpected<std::string>;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The next argument, whatever it is, as the value of ARG.
    auto value = [&]() -> std::optional<std::string_view> {
      // Moving i here keeps the loop from reading the value again as an option. A value may itself
      // look like one: "--frames --headless" takes "--headless" as the number and ends in "bad
      // --frames".
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string_view(args[++i]);
    };

    if (arg == "-h" || arg == "--help") return HelpRequested{};
    if (arg == "--recompile") {
      o.recompile = true;
    } else if (arg == "--compile-only") {
      o.compile_only = true;
    } else if (arg == "--api-report") {
      o.report_api = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--dump-tree") {
      o.dump_tree = true;
    } else if (arg == "--module-out") {
      auto v = value();
      if (!v) return Error("--module-out needs a path");
      o.module_out = std::filesystem::path(*v);
    } else if (arg == "--screenshot") {
      auto v = value();
      if (!v) return Error("--screenshot needs a path");
      o.screenshot = std::filesystem::path(*v);
    } else if (arg == "--input") {
      auto v = value();
      if (!v) return Error("--input needs a script");
      o.input = std::string(*v);
    } else if (arg == "--disasm") {
      auto v = value();
      if (!v) return Error("--disasm needs a pattern");
      o.disasm = std::string(*v);
    } else if (arg == "--window") {
      auto v = value();
      // A missing value and a value without an "x" both end as npos, so one test covers them. For
      // "800x600" the cut is 3, giving 800 and 600; "x600" fails later because the empty width
      // does not parse.
      const std::size_t cut = v ? v->find('x') : std::string_view::npos;
      if (cut == std::string_view::npos) return Error("--window needs WIDTHxHEIGHT");
      auto w = parse_i32(v->substr(0, cut));
      auto h = parse_i32(v->substr(cut + 1));
      if (!w || !h) return Error("bad --window");
      o.window_given = true;
      o.window_width = *w;
      o.window_height = *h;
    } else if (arg == "--fps-mode") {
      auto v = value();
      if (!v || (*v != "smooth" && *v != "30")) return Error("--fps-mode needs smooth or 30");
      // Goes straight to the switch cell and not into StartOptions, so it stands even if a later
      // argument is an error.
      interp.preset(*v == "smooth");
    } else if (arg == "--frames") {
      auto v = value();
      if (!v) return Error("--frames needs a number");
      auto n = parse_u32(*v);
      if (!n) return Error("bad --frames");
      o.frames = *n;
    } else if (arg == "--scale") {
      auto v = value();
      if (!v) return Error("--scale needs a number");
      auto k = parse_float(*v);
      if (!k) return Error("bad --scale");
      o.scale = *k;
    } else if (arg == "--scale-mode") {
      auto v = value();
      if (!v || (*v != "native" && *v != "exact")) {
        return Error("--scale-mode needs native or exact");
      }
      o.exact_scale = *v == "exact";
    } else if (arg == "--threads") {
      auto v = value();
      if (!v) return Error("--threads needs a number");
      auto n = parse_u64(*v);
      if (!n) return Error("bad --threads");
      o.threads = *n;
    } else if (arg.size() >= 2 && arg.starts_with("--")) {
      return Error("unknown option " + std::string(arg));
    } else {
      o.swf_path = std::filesystem::path(arg);
    }
  }
  return o;
}

}  // namespace orv::startup
