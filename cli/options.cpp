#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>
#include <string_view>

#include "engine/settings.h"

namespace quellix::cli {

namespace {

enum class Kind {
  Output,
  OutputDir,
  Settings,
  SaveSettings,
  Jobs,
  Overwrite,
  Quiet,
  Help,
  Version,
  AllFormats,
  Bits,
  NoDither,
  StripMetadata,
  Switch,    // a switch setting: alone or =on|off
  Position,  // a position setting: a value 0..last
};

struct OptionInfo {
  std::string_view longName;
  char shortName;  // 0 for none
  Kind kind;
  Setting setting;             // for Switch and Position
  int32_t last;                // for Position: the last position
  std::string_view valueName;  // for options with a value, in messages
};

constexpr OptionInfo kSpecs[] = {
    {"output", 'o', Kind::Output, {}, 0, "FILE"},
    {"output-dir", 'd', Kind::OutputDir, {}, 0, "DIR"},
    {"settings", 's', Kind::Settings, {}, 0, "FILE"},
    {"save-settings", 0, Kind::SaveSettings, {}, 0, "FILE"},
    {"jobs", 'j', Kind::Jobs, {}, 0, "N"},
    {"overwrite", 0, Kind::Overwrite, {}, 0, {}},
    {"quiet", 'q', Kind::Quiet, {}, 0, {}},
    {"help", 'h', Kind::Help, {}, 0, {}},
    {"version", 0, Kind::Version, {}, 0, {}},
    {"all-formats", 0, Kind::AllFormats, {}, 0, {}},
    {"bits", 0, Kind::Bits, {}, 0, "8|16|24|32|float|float64"},
    {"no-dither", 0, Kind::NoDither, {}, 0, {}},
    {"strip-metadata", 0, Kind::StripMetadata, {}, 0, {}},
    {"noise-reduction", 0, Kind::Switch, Setting::NoiseReduction, 0, {}},
    {"threshold", 0, Kind::Position, Setting::Threshold, kLastControlPosition, "POS"},
    {"attenuation", 0, Kind::Position, Setting::Attenuation, kLastControlPosition, "POS"},
    {"pop", 0, Kind::Switch, Setting::Pop, 0, {}},
    {"sensitivity", 0, Kind::Position, Setting::Sensitivity, kLastControlPosition, "POS"},
    {"filters", 0, Kind::Switch, Setting::Filters, 0, {}},
    {"rumble", 0, Kind::Switch, Setting::Rumble, 0, {}},
    {"hum50", 0, Kind::Switch, Setting::Hum50, 0, {}},
    {"hum60", 0, Kind::Switch, Setting::Hum60, 0, {}},
    {"output-left", 0, Kind::Position, Setting::OutputLeft, kLastOutputPosition, "POS"},
    {"output-right", 0, Kind::Position, Setting::OutputRight, kLastOutputPosition, "POS"},
};

bool takesValue(Kind k) {
  return k == Kind::Output || k == Kind::OutputDir || k == Kind::Settings || k == Kind::SaveSettings ||
         k == Kind::Jobs || k == Kind::Position || k == Kind::Bits;
}

const OptionInfo* findLong(std::string_view name) {
  for (const OptionInfo& s : kSpecs) {
    if (s.longName == name) return &s;
  }
  return nullptr;
}

const OptionInfo* findShort(char c) {
  for (const OptionInfo& s : kSpecs) {
    if (s.shortName == c) return &s;
  }
  return nullptr;
}

std::optional<int32_t> parseInteger(std::string_view text) {
  int32_t v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// The sample formats --bits names.
struct BitsName {
  std::string_view name;
  SampleFormat format;
};
const BitsName kBitsNames[] = {
    {"8", intSamples(8)},       {"16", intSamples(16)},       {"24", intSamples(24)},
    {"32", intSamples(32)},     {"float", floatSamples(32)}, {"float64", floatSamples(64)},
};

std::string baseName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Stores one option with its value (when it takes one). `shown` is how the
// user wrote the option, for messages.
std::string store(Options& o, const OptionInfo& info, std::string_view shown,
                  std::optional<std::string_view> value) {
  const std::string name(shown);
  switch (info.kind) {
    case Kind::Output:
      if (value->empty()) return name + ": the file name is empty";
      o.output = *value;
      return {};
    case Kind::OutputDir:
      if (value->empty()) return name + ": the folder name is empty";
      o.outputDir = *value;
      return {};
    case Kind::Settings:
      if (value->empty()) return name + ": the file name is empty";
      o.settingsFile = *value;
      return {};
    case Kind::SaveSettings:
      if (value->empty()) return name + ": the file name is empty";
      o.saveSettings = *value;
      return {};
    case Kind::Jobs: {
      const auto n = parseInteger(*value);
      if (!n || *n < 1 || *n > kMaxJobs) {
        return name + ": '" + std::string(*value) + "' is not a number of jobs from 1 to " +
               std::to_string(kMaxJobs);
      }
      o.jobs = *n;
      return {};
    }
    case Kind::Overwrite: o.overwrite = true; return {};
    case Kind::Quiet: o.quiet = true; return {};
    case Kind::Help: o.help = true; return {};
    case Kind::Version: o.version = true; return {};
    case Kind::AllFormats: o.everyFormat = true; return {};
    case Kind::NoDither: o.noDither = o.everyFormat = true; return {};
    case Kind::StripMetadata: o.stripMetadata = o.everyFormat = true; return {};
    case Kind::Bits:
      for (const BitsName& b : kBitsNames) {
        if (b.name == *value) {
          o.bits = b.format;
          o.changeBits = o.everyFormat = true;
          return {};
        }
      }
      return name + ": '" + std::string(*value) + "' is not one of " + std::string(info.valueName);
    case Kind::Switch: {
      int32_t on = 1;
      if (value) {
        if (*value == "on") {
          on = 1;
        } else if (*value == "off") {
          on = 0;
        } else {
          return name + ": '" + std::string(*value) + "' is neither on nor off";
        }
      }
      o.changes.push_back({info.setting, on});
      return {};
    }
    case Kind::Position: {
      const auto v = parseInteger(*value);
      if (!v || *v < 0 || *v > info.last) {
        return name + ": '" + std::string(*value) + "' is not a position from 0 to " +
               std::to_string(info.last);
      }
      o.changes.push_back({info.setting, *v});
      return {};
    }
  }
  return {};
}

std::string checkCombination(const Options& o) {
  if (o.inputs.empty()) {
    return o.saveSettings.empty() ? "no input file given" : std::string();
  }
  if (!o.output.empty() && !o.outputDir.empty()) return "-o and -d cannot be used together";
  if (o.output.empty() && o.outputDir.empty()) {
    return "no output given: name it with -o FILE (one input) or -d DIR";
  }
  if (!o.output.empty() && o.inputs.size() > 1) {
    return "-o names the output of one input; for " + std::to_string(o.inputs.size()) + " inputs use -d DIR";
  }
  const auto stdinCount = std::count(o.inputs.begin(), o.inputs.end(), kStandardStream);
  if (stdinCount > 1) return "standard input ('-') can be read only once";
  if (stdinCount == 1 && o.output.empty()) return "standard input ('-') needs its output named with -o";
  if (!o.outputDir.empty()) {
    std::set<std::string> names;
    for (size_t i = 0; i < o.inputs.size(); ++i) {
      const std::string name = baseName(o.inputs[i]);
      if (!names.insert(name).second) {
        return "two inputs are named '" + name + "': both would be written to " + outputPathFor(o, i);
      }
    }
  }
  return {};
}

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg[1] == '-') {
      const std::string_view body = std::string_view(arg).substr(2);
      const size_t eq = body.find('=');
      const std::string_view name = body.substr(0, eq);
      const OptionInfo* info = findLong(name);
      if (info == nullptr) {
        r.error = "unknown option '--" + std::string(name) + "'";
        return r;
      }
      const std::string shown = "--" + std::string(name);
      std::optional<std::string_view> value;
      if (eq != std::string_view::npos) {
        if (!takesValue(info->kind) && info->kind != Kind::Switch) {
          r.error = shown + " takes no value";
          return r;
        }
        value = body.substr(eq + 1);
      } else if (info->kind == Kind::Switch && i + 1 < args.size() &&
                 (args[i + 1] == "on" || args[i + 1] == "off")) {
        r.error = shown + " " + args[i + 1] + ": a switch takes its value attached, as " + shown + "=" +
                  args[i + 1] + " (alone it means on)";
        return r;
      } else if (takesValue(info->kind)) {
        if (i + 1 >= args.size()) {
          r.error = shown + " needs a value (" + std::string(info->valueName) + ")";
          return r;
        }
        value = args[++i];
      }
      r.error = store(o, *info, shown, value);
      if (!r.error.empty()) return r;
      if (o.help || o.version) return r;
      continue;
    }
    // One or more short options: "-q", "-qj4", "-o FILE", "-oFILE".
    for (size_t k = 1; k < arg.size(); ++k) {
      const OptionInfo* info = findShort(arg[k]);
      const std::string shown = std::string("-") + arg[k];
      if (info == nullptr) {
        r.error = "unknown option '" + shown + "'";
        return r;
      }
      std::optional<std::string_view> value;
      if (takesValue(info->kind)) {
        if (k + 1 < arg.size()) {
          value = std::string_view(arg).substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          r.error = shown + " needs a value (" + std::string(info->valueName) + ")";
          return r;
        }
        k = arg.size();
      }
      r.error = store(o, *info, shown, value);
      if (!r.error.empty()) return r;
      if (o.help || o.version) return r;
    }
  }
  r.error = checkCombination(o);
  // Standard input and output are new to the command: they take every format.
  if (o.output == kStandardStream ||
      std::find(o.inputs.begin(), o.inputs.end(), kStandardStream) != o.inputs.end()) {
    o.everyFormat = true;
  }
  return r;
}

std::string outputPathFor(const Options& options, size_t index) {
  if (!options.output.empty()) return options.output;
  std::string dir = options.outputDir;
  if (dir.back() != '/') dir += '/';
  return dir + baseName(options.inputs[index]);
}

SettingsRecord defaultSettings() {
  const PanelSettings p;
  SettingsRecord r;
  r.threshold = p.threshold;
  r.attenuation = p.attenuation;
  r.sensitivity = p.sensitivity;
  r.noiseReductionOn = p.noiseReductionOn;
  r.filtersOn = p.filtersOn;
  r.rumbleOn = p.rumbleOn;
  r.hum50On = p.hum50On;
  r.hum60On = p.hum60On;
  r.popOn = p.popOn;
  r.outputLevelLeft = p.outputLevelLeft;
  r.outputLevelRight = p.outputLevelRight;
  r.reserved = 0;
  return r;
}

void applyChanges(SettingsRecord& r, const std::vector<SettingChange>& changes) {
  for (const SettingChange& c : changes) {
    switch (c.setting) {
      case Setting::NoiseReduction: r.noiseReductionOn = c.value; break;
      case Setting::Threshold: r.threshold = c.value; break;
      case Setting::Attenuation: r.attenuation = c.value; break;
      case Setting::Pop: r.popOn = c.value; break;
      case Setting::Sensitivity: r.sensitivity = c.value; break;
      case Setting::Filters: r.filtersOn = c.value; break;
      case Setting::Rumble: r.rumbleOn = c.value; break;
      case Setting::Hum50:
        r.hum50On = c.value;
        if (c.value != 0) r.hum60On = 0;
        break;
      case Setting::Hum60:
        r.hum60On = c.value;
        if (c.value != 0) r.hum50On = 0;
        break;
      case Setting::OutputLeft: r.outputLevelLeft = c.value; break;
      case Setting::OutputRight: r.outputLevelRight = c.value; break;
    }
  }
}

SettingsRecord resolveSettings(const SettingsRecord* fromFile, const std::vector<SettingChange>& changes) {
  SettingsRecord r = defaultSettings();
  if (fromFile != nullptr) {
    r = *fromFile;
    r.reserved = 0;
    clampPositions(r);
  }
  applyChanges(r, changes);
  return r;
}

std::string usageText() {
  return "Usage: quellix-render [OPTIONS] INPUT.wav... (-o FILE | -d DIR)\n"
         "Try 'quellix-render --help' for the options.\n";
}

std::string helpText(unsigned processors) {
  std::string text = R"(Usage: quellix-render [OPTIONS] INPUT.wav... (-o FILE | -d DIR)

Renders WAVE files through Quellix's processing (hiss reduction, click and pop
removal, hum and rumble filters, output levels) exactly as the program's Save
does with the same settings: each output has its input's format and length,
aligned with it in time. Inputs: PCM WAVE files, 8 or 16 bits, mono or stereo.

Output (one of -o and -d is required):
  -o, --output FILE        write the result of the one INPUT to FILE
  -d, --output-dir DIR     write each INPUT's result into the existing folder
                           DIR under the input's file name; two inputs with the
                           same file name are refused
      --overwrite          replace files that exist (outputs and the file of
                           --save-settings); without it an existing output is
                           refused and that file fails. With it an INPUT may be
                           its own output.
  An output is written to a temporary file beside it and renamed over it only
  when complete: a render that fails leaves the destination as it was.

Settings, applied in this order: the program's defaults, the -s file, then
the options below from left to right. A switch alone means on; "=on" or "=off"
must be attached (--pop=off). Every switch is off by default.
  -s, --settings FILE.qlx  start from a 48-byte settings file, as the program's
                           Save Settings writes it (positions outside their
                           ranges are brought to the nearest end)
      --save-settings FILE.qlx
                           write the resulting settings as a settings file; with
                           no INPUT only that is done
      --noise-reduction[=on|off]
                           hiss reduction, set by Threshold and Attenuation
      --threshold POS      0..109, default 54 (the panel's 0 dB mark): the noise
                           threshold. Lower positions are a higher threshold;
                           each step is 2.5/27 of a decade of noise power
                           (0.926 dB): 0 = +25 dB, 27 = 0 dB, 54 = -25 dB,
                           109 = -75.9 dB relative to a power of 1.0
      --attenuation POS    0..109, default 0: how far noise below the threshold
                           is turned down, 2/3 dB per step: 0 = not at all
                           (noise reduction then changes nothing), 30 = -20 dB,
                           54 = -36 dB, 109 = -72.7 dB
      --pop[=on|off]       click and pop removal, set by Sensitivity
      --sensitivity POS    0..109, default 54: the click detector's threshold,
                           10^(POS/45)/2048; a larger value is a higher
                           threshold and fewer clicks detected (0 catches most)
      --filters[=on|off]   master switch of the rumble and hum filters: they
                           work only while it is on
      --rumble[=on|off]    rumble filter (a band-reject around 40 Hz)
      --hum50[=on|off]     notch 50 Hz mains hum and its harmonics
      --hum60[=on|off]     notch 60 Hz mains hum and its harmonics; switching
                           one hum filter on switches the other off
      --output-left POS    0..99, default 49: gain of the left (or mono)
                           channel, 20/55 dB (0.364 dB) per step: 0 = +18 dB,
                           49 = 0 dB, 99 = -18 dB
      --output-right POS   0..99, default 49: the same for the right channel
  The render always processes; the panel's In/Out switch does not apply.

Formats:
      --all-formats        take every format Quellix knows: integer PCM of 8,
                           16, 24 and 32 bits and float of 32 and 64 bits, in
                           plain or WAVE_FORMAT_EXTENSIBLE format chunks, RF64
                           and BW64, 1000 to 768000 Hz, any number of channels
                           (processed in pairs, each pair as a stereo stream:
                           the left Output level on the first of a pair, the
                           right on the second). The output has the source's
                           sample format, rate and layout, RF64 once it passes
                           4 GiB, and carries its LIST/INFO, bext (with a
                           coding-history line added), iXML, _PMX, cue,
                           LIST/adtl, smpl and inst chunks. Without it (and
                           the options below) inputs are 8/16-bit mono or
                           stereo PCM, written as they always were.
      --bits 8|16|24|32|float|float64
                           write this sample format instead (implies
                           --all-formats); fewer bits are dithered (TPDF)
      --no-dither          round without dither (implies --all-formats)
      --strip-metadata     carry no chunks from the source (implies
                           --all-formats)
  The output's extension names its container: .wav (or none), .flac, .aif,
  .aiff, .aifc, .w64, .caf, .ogg, .oga (Ogg Vorbis), .opus and .mp3; these
  others are written through libsndfile in the nearest sample format they
  hold (FLAC: at most 24-bit; Vorbis, Opus, MP3: float), with the source's
  tags. Another extension is refused. Inputs in these containers (found from
  their content) and compressed WAVE are read through libsndfile.
  '-' as the INPUT reads standard input, '-o -' writes standard output (both
  imply --all-formats). Standard output, pipes and devices are written
  straight, never through a temporary file; a pipe gets a WAVE header of
  unknown size, as SoX and ffmpeg write it.

Running:
  -j, --jobs N             render N files at once (default: one per processor,
                           here @PROCESSORS@)
  -q, --quiet              no progress display. Progress (a bar per file with
                           its percentage and speed as a multiple of real time,
                           and a summary of several files) is shown only when
                           standard error is a terminal.
  -h, --help               show this help and exit
      --version            show the version and exit

Each file that cannot be rendered (it cannot be read, is not a PCM WAVE file,
has no data chunk, has a format the engine cannot process, or its output
exists or cannot be written) is named on standard error with the reason, and
the other files are still rendered. An input that ends before the length its
header declares is saved as far as it goes, with a warning, and counts as
failed. Interrupted (SIGINT, SIGTERM, SIGHUP), the command removes the
temporary files of the renders in progress and ends with status 128 + the
signal; the files already finished are kept.

Exit status: 0 when every file was rendered, 1 when any failed (or the
--save-settings file could not be written), 2 for a usage error, a settings
file that cannot be read or is shorter than 48 bytes, or a -d folder that does
not exist.

Examples:
  quellix-render --noise-reduction --attenuation 20 --pop -o clean.wav take1.wav
  quellix-render -s vinyl.qlx --filters --hum50 -d cleaned *.wav
  quellix-render --pop --sensitivity 40 --save-settings clicks.qlx
)";
  const std::string mark = "@PROCESSORS@";
  text.replace(text.find(mark), mark.size(), std::to_string(processors));
  return text;
}

}  // namespace quellix::cli
