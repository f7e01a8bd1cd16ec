/*
 * Turns the command line into an Options record, then answers what main asks of that record: where
 * each output goes, which inputs clash, which belong to this shard and which settings result.
 * parseOptions looks each option up in one table and hands it to store, which judges the value by
 * itself; whether the options fit together is judged once all of them are in. Errors travel as
 * message strings, and an empty string means success. Setting options are only queued while
 * parsing, and resolveSettings later lays them over the file's record or the defaults. Between
 * parsing and the path functions main appends the --from paths to the inputs, so an index counts
 * through that longer list.
 */
#include "cli/options.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <map>
#include <string_view>

#include "engine/settings.h"
#include "report/report_document.h"

namespace quellix::cli {

namespace {

// The kind decides whether an option takes a value (takesValue) and where it is stored (store). A
// new kind therefore needs a row in kSpecs, a case in store and, when its value is required, a
// place in takesValue. The switch in store has no default, so a kind without a case there would be
// accepted and do nothing.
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
  From,
  NulSeparated,
  KeepFolders,
  SkipExisting,
  Shard,
  Log,
  Bits,
  NoDither,
  StripMetadata,
  Switch,    // a switch setting: alone or =on|off
  Position,  // a position setting: a value 0..last
  Report,
  Preset,
  Method,
};

// One row describes one option. Switch and Position rows carry all that store needs in setting and
// last, so another panel setting takes only a row here and its lines in the help text.
struct OptionInfo {
  std::string_view longName;
  char shortName;  // 0 for none
  Kind kind;
  Setting setting;             // for Switch and Position
  int32_t last;                // for Position: the last position
  std::string_view valueName;  // for options with a value, in messages
};

// The digit '0' in the row of "null" is a real short option, -0, while a plain 0 means that the
// option has no short form. The rows whose kind is neither Switch nor Position leave setting at
// {}, and store does not read it for them.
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
    {"from", 0, Kind::From, {}, 0, "FILE"},
    {"null", '0', Kind::NulSeparated, {}, 0, {}},
    {"keep-folders", 0, Kind::KeepFolders, {}, 0, "BASE"},
    {"skip-existing", 0, Kind::SkipExisting, {}, 0, {}},
    {"shard", 0, Kind::Shard, {}, 0, "K/N"},
    {"log", 0, Kind::Log, {}, 0, "FILE"},
    {"report", 0, Kind::Report, {}, 0, "FILE"},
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
    {"preset", 0, Kind::Preset, {}, 0, "NAME"},
    {"method", 0, Kind::Method, {}, 0, "classic|adaptive"},
};

// True for the kinds whose value is required. store dereferences the value of exactly these kinds
// without testing it, so one left out here would reach it with an empty optional. Switch is absent
// because its value is optional; the parser handles it separately.
bool takesValue(Kind k) {
  return k == Kind::Output || k == Kind::OutputDir || k == Kind::Settings || k == Kind::SaveSettings ||
         k == Kind::Jobs || k == Kind::Position || k == Kind::From || k == Kind::KeepFolders ||
         k == Kind::Shard || k == Kind::Log || k == Kind::Report || k == Kind::Bits || k == Kind::Preset ||
         k == Kind::Method;
}

// Compares whole names, so "output" does not catch "output-dir" and a shortened name such as --out
// is unknown. The pointer leads into the constant table and stays valid for the whole run.
const OptionInfo* findLong(std::string_view name) {
  for (const OptionInfo& s : kSpecs) {
    if (s.longName == name) return &s;
  }
  return nullptr;
}

// Rows without a short form hold the character 0, which cannot turn up in an argument from argv,
// since those strings end at their first NUL.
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
  // from_chars stops at the first character that is not part of the number, so the whole text
  // counts as a number only when ptr reached the end: "4x" is refused, and so are " 4", "+4" and
  // values too large for 32 bits. A minus sign is accepted, which leaves negative numbers to the
  // callers' range checks.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// The sample formats --bits names.
struct BitsName {
  std::string_view name;
  SampleFormat format;
};
// The valueName of the "bits" row in kSpecs lists the same names for the error messages, and the
// help text lists them again; all three have to change together.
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

// "K/N" with 1 <= K <= N.
std::string storeShard(Options& o, const std::string& name, std::string_view value) {
  const size_t slash = value.find('/');
  const auto k = parseInteger(value.substr(0, slash));
  // Without a slash the first substr takes the whole text, so "3" gives a K but no N and is
  // refused below. With "3/8", K is 3 and N is 8; "1/2/3" fails because "2/3" is not an integer.
  const auto n = slash == std::string_view::npos ? std::nullopt : parseInteger(value.substr(slash + 1));
  if (!k || !n || *n < 1 || *k < 1 || *k > *n) {
    return name + ": '" + std::string(value) + "' is not a shard K/N with K from 1 to N";
  }
  // Stored only after the range check, which inShard relies on: it divides by shardCount and
  // subtracts 1 from shardIndex.
  o.shardIndex = *k;
  o.shardCount = *n;
  return {};
}

// Stores one option with its value (when it takes one). `shown` is how the
// user wrote the option, for messages.
std::string store(Options& o, const OptionInfo& info, std::string_view shown,
                  std::optional<std::string_view> value) {
  const std::string name(shown);
  // The value is a view into the argument list, so each case copies what it keeps. An option given
  // twice overwrites its earlier value, except for Switch and Position: those are appended to
  // o.changes, because their order matters when they are applied.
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
      // parseInteger lets zero and negative numbers through, so they are refused here. A job count
      // that is not above 0 is what batchOptions reads as "choose for me", and an explicit -j 0
      // must not slip into that meaning.
      if (!n || *n < 1 || *n > kMaxJobs) {
        return name + ": '" + std::string(*value) + "' is not a number of jobs from 1 to " +
               std::to_string(kMaxJobs);
      }
      o.jobs = *n;
      return {};
    }
    case Kind::Report: {
      if (value->empty()) return name + ": the file name is empty";
      const std::string path(*value);
      report::ReportKind kind;
      const bool folder = path.back() == '/';
      // A path ending in "/" is a folder and needs no extension. For others only the yes or no of
      // reportKindOf counts here; the kind it fills in is dropped, and the path alone is stored.
      // The empty value was refused above, so path.back() has a character to look at.
      if (!folder && !report::reportKindOf(path, &kind)) {
        return name + ": '" + path + "' names no report: end it in .html, .json or .png, or with / for a folder";
      }
      o.report = path;
      return {};
    }
    case Kind::Overwrite: o.overwrite = true; return {};
    case Kind::Quiet: o.quiet = true; return {};
    case Kind::Help: o.help = true; return {};
    case Kind::Version: o.version = true; return {};
    case Kind::From:
      if (value->empty()) return name + ": the file name is empty (use - for standard input)";
      o.fromList = *value;
      return {};
    case Kind::NulSeparated: o.nulSeparated = true; return {};
    case Kind::KeepFolders:
      if (value->empty()) return name + ": the folder name is empty";
      o.keepFolders = *value;
      return {};
    case Kind::SkipExisting: o.skipExisting = true; return {};
    case Kind::Shard: return storeShard(o, name, *value);
    case Kind::Log:
      if (value->empty()) return name + ": the file name is empty";
      o.logFile = *value;
      return {};
    case Kind::NoDither: o.noDither = true; return {};
    case Kind::StripMetadata: o.stripMetadata = true; return {};
    case Kind::Bits:
      for (const BitsName& b : kBitsNames) {
        if (b.name == *value) {
          // The format and changeBits are set together: batchOptions passes both on, and
          // changeBits is what says that bits replaces the source's sample format.
          o.bits = b.format;
          o.changeBits = true;
          return {};
        }
      }
      return name + ": '" + std::string(*value) + "' is not one of " + std::string(info.valueName);
    case Kind::Preset:
      // The name becomes part of a path in the presets folder, so it has to be a single plain file
      // name: "sub/hiss" and ".." are refused, which keeps --preset from naming a file elsewhere.
      // Other files are given with -s.
      if (value->empty() || value->find('/') != std::string_view::npos || *value == "." || *value == "..") {
        return name + ": '" + std::string(*value) + "' is not a preset name";
      }
      o.preset = *value;
      return {};
    case Kind::Method:
      // Unlike the panel settings, the method is not queued in o.changes. main writes it over the
      // method of all three modules after the settings file was read, so it wins wherever it
      // stands on the command line.
      if (*value == "classic") {
        o.method = kMethodClassic;
      } else if (*value == "adaptive") {
        o.method = kMethodAdaptive;
      } else {
        return name + ": '" + std::string(*value) + "' is neither classic nor adaptive";
      }
      return {};
    case Kind::Switch: {
      // A switch without a value means on, so --pop and --pop=on queue the same change.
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
      // The upper end comes from the table row, since the output levels have a shorter range than
      // the other positions: 105 is good for --threshold (0..109) and refused for --output-left
      // (0..99). An out-of-range position is an error here, whereas one in a settings file is
      // clamped by resolveSettings.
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

// These rules hold with or without inputs on the command line, so checkCombination applies them
// before it looks at the inputs. The last one exists because the two options treat an existing
// output in opposite ways: one leaves it alone, the other replaces it.
std::string checkListOptions(const Options& o) {
  if (o.nulSeparated && o.fromList.empty()) return "-0 needs --from: it says how the list is separated";
  if (!o.keepFolders.empty() && o.outputDir.empty()) return "--keep-folders needs -d DIR";
  if (o.skipExisting && o.overwrite) return "--skip-existing and --overwrite cannot be used together";
  return {};
}

// Runs once after all arguments are stored, so the order in which they were written does not
// matter. The order of the tests does: the first that fails gives the message, and the later ones
// build on the earlier.
std::string checkCombination(const Options& o) {
  // Both name the one file the settings start from. main keeps a single path for it, and the
  // preset would silently replace the -s file.
  if (!o.preset.empty() && !o.settingsFile.empty()) return "-s and --preset cannot be used together";
  if (const std::string e = checkListOptions(o); !e.empty()) return e;
  if (o.inputs.empty() && o.fromList.empty()) {
    // With nothing to render, --save-settings is a complete job by itself, so this returns before
    // an output is demanded.
    return o.saveSettings.empty() ? "no input file given" : std::string();
  }
  // The list is read by main only after parsing, so the number of its paths is not known here. The
  // option is refused with -o even if the list would turn out to hold a single path.
  if (!o.fromList.empty() && !o.output.empty()) return "--from takes -d DIR: -o names the output of one input";
  if (!o.output.empty() && !o.outputDir.empty()) return "-o and -d cannot be used together";
  if (o.output.empty() && o.outputDir.empty()) {
    return "no output given: name it with -o FILE (one input) or -d DIR";
  }
  if (!o.output.empty() && o.inputs.size() > 1) {
    return "-o names the output of one input; for " + std::to_string(o.inputs.size()) + " inputs use -d DIR";
  }
  const auto stdinCount = std::count(o.inputs.begin(), o.inputs.end(), kStandardStream);
  if (stdinCount > 1) return "standard input ('-') can be read only once";
  // With -d an output takes its name from its input, and "-" offers none.
  if (stdinCount == 1 && o.output.empty()) return "standard input ('-') needs its output named with -o";
  return {};
}

}  // namespace

// Walks the arguments once and stops at the first error, which leaves the options only partly
// filled; the caller must test error before it uses them. An option that needs a value takes the
// next argument whatever it looks like, which is how "-o -" reaches standard output.
ParseResult parseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is shorter than two characters and so counts as an input, namely standard input.
    // After "--" everything is an input, which is the way to name a file that starts with a dash.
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
      // Only the first "=" separates, so --output=a=b.wav names the file a=b.wav. Without one, eq
      // is npos and the substr below takes the whole body as the name. "--output=" gives a value
      // that is present but empty, and store refuses it.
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
        // Without this test "--pop off" would switch pop on and take "off" for an input file. An
        // input that really has such a name can follow "--", as in "--pop -- off".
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
      // Help and version end the parse at once and skip checkCombination, so --help works without
      // an input or output. A mistake before it on the line is still reported, while whatever
      // follows it is not looked at.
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
        // The rest of the argument is the value when there is any, otherwise the next argument is.
        // An "=" is not taken off here: -j=4 passes "=4" to store, which refuses it as a number.
        if (k + 1 < arg.size()) {
          value = std::string_view(arg).substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          r.error = shown + " needs a value (" + std::string(info->valueName) + ")";
          return r;
        }
        // Ends the loop over this argument, because the rest of it was the value and must not be
        // read as more options: in "-qj4" the q is a flag, j takes "4", and no option 4 is looked
        // up.
        k = arg.size();
      }
      r.error = store(o, *info, shown, value);
      if (!r.error.empty()) return r;
      if (o.help || o.version) return r;
    }
  }
  r.error = checkCombination(o);
  return r;
}

// The path for one input, by index into the complete list. With -d cleaned, in/take1.wav goes to
// cleaned/take1.wav; with --keep-folders in as well, in/a/take1.wav goes to cleaned/a/take1.wav.
// An empty result means that the input lies outside the --keep-folders folder, and batchFiles
// turns that into a refusal.
std::string outputPathFor(const Options& options, size_t index) {
  if (!options.output.empty()) return options.output;
  std::string dir = options.outputDir;
  // back() needs a folder name that is not empty. checkCombination demands -o or -d as soon as
  // there are inputs, and store refuses an empty -d.
  if (dir.back() != '/') dir += '/';
  if (options.keepFolders.empty()) return dir + baseName(options.inputs[index]);
  const std::string relative = pathUnder(options.keepFolders, options.inputs[index]);
  return relative.empty() ? std::string() : dir + relative;
}

// Gives one entry per input, empty where nothing clashes. It goes through the whole list and not
// just this run's shard, so that all shards agree: if inputs 0 and 1 share an output, shard 2/2
// refuses input 1 although input 0 is rendered by shard 1/2. With -o there is one input at most,
// so nothing can clash.
std::vector<std::string> outputClashes(const Options& o) {
  std::vector<std::string> clashes(o.inputs.size());
  if (o.outputDir.empty()) return clashes;
  std::map<std::string, size_t> firstInput;  // each -d path and the first input written there
  for (size_t i = 0; i < o.inputs.size(); ++i) {
    const std::string output = outputPathFor(o, i);
    if (output.empty()) continue;  // refused by itself, outside --keep-folders
    // emplace leaves an existing entry as it is, so the first input keeps the output however many
    // follow. For a/x.wav, b/x.wav and c/x.wav under -d, the second and the third are both refused
    // with a/x.wav named as the one written.
    const auto [first, isNew] = firstInput.emplace(output, i);
    if (isNew) continue;
    const std::string name = o.keepFolders.empty() ? baseName(o.inputs[i]) : pathUnder(o.keepFolders, o.inputs[i]);
    clashes[i] = "not rendered: two inputs are named '" + name + "' and " + o.inputs[first->second] +
                 " is written to " + output;
  }
  return clashes;
}

bool inShard(const Options& o, size_t index) {
  // Indexes count from 0 and shards from 1: with 2/3 the indexes 1, 4, 7 and so on are taken.
  // Every index has one remainder, so the N shards together cover the list exactly once, provided
  // each run is given the same list in the same order.
  return index % static_cast<size_t>(o.shardCount) == static_cast<size_t>(o.shardIndex - 1);
}

// Gives path relative to base, or an empty string when it is not inside. The comparison works on
// the text of the paths: both are made absolute from the current folder and "." and ".." are
// folded away, but symbolic links are not followed.
std::string pathUnder(const std::string& base, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path b = fs::absolute(base, ec).lexically_normal();
  if (ec) return {};
  const fs::path p = fs::absolute(path, ec).lexically_normal();
  if (ec) return {};
  const fs::path relative = p.lexically_relative(b);
  // "." means that path is the base itself, which leaves no file name. A first element of ".."
  // means outside: for base /a/b the path /a/bc/x.wav gives ../bc/x.wav, although the two texts
  // begin alike. The test for empty has to come first, since an empty path has no first element to
  // read.
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  // A path written with a trailing slash keeps it through the steps above, so "b/" is cut back to
  // "b" here.
  std::string text = relative.string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

SettingsRecord defaultSettings() { return defaultSettingsRecord(); }

// Each change as the panel makes it (one place keeps its rules: the two hum
// switches exclude each other).
void applyChanges(SettingsRecord& r, const std::vector<SettingChange>& changes) {
  // Applied from left to right, so the later of two changes to one control wins: "--pop --pop=off"
  // ends with pop off.
  for (const SettingChange& c : changes) setPanelControl(r, c.setting, c.value, false);
}

// The record from the file replaces the defaults as a whole, and the command line's changes go on
// top. A null fromFile means that no settings file was given.
SettingsRecord resolveSettings(const SettingsRecord* fromFile, const std::vector<SettingChange>& changes) {
  SettingsRecord r = defaultSettings();
  if (fromFile != nullptr) {
    r = *fromFile;
    // Whatever the file held in this field is not carried on into the render or into a file
    // written by --save-settings. The positions are clamped before the changes are applied; the
    // changes need no clamping, as store has already checked their ranges.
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
  // The numbers in this text are typed by hand and not taken from the constants or from kSpecs, so
  // a changed range, default or option has to be changed here too. The raw string ends at the
  // first closing parenthesis followed directly by a double quote, which the text therefore must
  // not contain.
  std::string text = R"(Usage: quellix-render [OPTIONS] INPUT.wav... (-o FILE | -d DIR)

Renders WAVE files through Quellix's processing (hiss reduction, click and pop
removal, hum and rumble filters, output levels) exactly as the program's Save
does with the same settings: each output has its input's format and length,
aligned with it in time. Inputs: PCM WAVE files, 8 or 16 bits, mono or stereo.

Output (one of -o and -d is required):
  -o, --output FILE        write the result of the one INPUT to FILE
  -d, --output-dir DIR     write each INPUT's result into the existing folder
                           DIR under the input's file name; of two inputs
                           with the same file name the first is rendered and
                           the later one fails
      --overwrite          replace files that exist (outputs and the file of
                           --save-settings); without it an existing output is
                           refused and that file fails. With it an INPUT may be
                           its own output.
  An output is written to a temporary file beside it and renamed over it only
  when complete: a render that fails leaves the destination as it was.
      --report FILE        write a restoration report of each render: FILE.html
                           (settings, source and result figures, hum per
                           harmonic, repaired clicks, pictures), FILE.json (the
                           same figures) or FILE.png (the pictures alone). With
                           several inputs each report goes beside its output,
                           named as it with FILE's extension, or into FILE when
                           it is a folder (or ends in /) as OUTPUT-NAME.html.

Settings, applied in this order: the program's defaults, the -s file, then
the options below from left to right. A switch alone means on; "=on" or "=off"
must be attached (--pop=off). Every switch is off by default.
  -s, --settings FILE.qlx  start from a 48-byte settings file, as the program's
                           Save Settings writes it (positions outside their
                           ranges are brought to the nearest end)
      --preset NAME        start from the shipped settings file NAME instead
                           (share/quellix/presets/NAME.qlx beside the program):
                           hiss, clicks, hum-50, hum-60, restore-50, restore-60;
                           they use the adaptive method
      --method classic|adaptive
                           the method of every module, over what the settings
                           file says (classic by default). Adaptive: noise
                           tracked from the signal with Threshold in dB over
                           the noise floor (36 .. -36 as printed) and
                           Attenuation as the largest reduction (0 .. 36 dB);
                           clicks found by an AR model, Sensitivity 100 % .. 0 %;
                           hum tracked with its harmonics to 1 kHz, rumble by
                           a 30 Hz high-pass. Adds a fixed delay that the render
                           takes out, like the classic one.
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
                           (noise reduction then turns nothing down, but its
                           output still fades in over the first few tenths of
                           a second), 30 = -20 dB, 54 = -36 dB, 109 = -72.7 dB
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

Formats: INPUTs are integer PCM of 8, 16, 24 and 32 bits or float of 32 and
64 bits, in plain or WAVE_FORMAT_EXTENSIBLE format chunks, RF64 and BW64,
1000 to 768000 Hz, any number of channels (processed in pairs, each pair as a
stereo stream: the left Output level on the first of a pair, the right on the
second). The output has the source's sample format, rate and layout, RF64
once it passes 4 GiB, and carries its LIST/INFO, bext (with a coding-history
line added), iXML, _PMX, cue, LIST/adtl, smpl and inst chunks; an 8/16-bit
mono or stereo file without them is written as it always was.
      --bits 8|16|24|32|float|float64
                           write this sample format instead; fewer bits are
                           dithered (TPDF)
      --no-dither          round without dither
      --strip-metadata     carry no chunks from the source
  The output's extension names its container: .wav (or none), .flac, .aif,
  .aiff, .aifc, .w64, .caf, .ogg, .oga (Ogg Vorbis), .opus and .mp3; these
  others are written through libsndfile in the nearest sample format they
  hold (FLAC: at most 24-bit; Vorbis, Opus, MP3: float), with the source's
  tags. Another extension is refused. Inputs in these containers (found from
  their content) and compressed WAVE are read through libsndfile.
  '-' as the INPUT reads standard input, '-o -' writes standard output.
  Standard output, pipes and devices are written
  straight, never through a temporary file; a pipe gets a WAVE header of
  unknown size, as SoX and ffmpeg write it.

Lists of files, for archives and clusters:
      --from FILE          read more INPUTs from FILE (- for standard input),
                           one path a line; needs -d
  -0, --null               the --from list's paths end in NUL bytes (as
                           find -print0 writes them), not in newlines
      --keep-folders BASE  with -d: each output at its input's path relative to
                           BASE, under DIR, its folders made as needed; an
                           INPUT outside BASE fails
      --skip-existing      skip an INPUT whose output is already a complete
                           render of it (as many frames as it declares); one
                           that exists but is not fails. Temporary files left
                           beside an output by an interrupted render are
                           removed first. Not with --overwrite
      --shard K/N          render only every N-th INPUT, starting at the K-th
                           (K from 1 to N), so that N runs over one list share
                           the work without overlap
      --log FILE           append a JSON line per INPUT to FILE: input, output,
                           status (rendered, skipped, cut-short or failed),
                           seconds taken, frames written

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

Exit status: 0 when every file was rendered (or skipped by --skip-existing),
1 when any failed (or the --save-settings file could not be written), 2 for a
usage error, a settings file that cannot be read or is shorter than 48 bytes,
a -d folder that does not exist, a --from list that cannot be read or a --log
file that cannot be opened.

Examples:
  quellix-render --noise-reduction --attenuation 20 --pop -o clean.wav take1.wav
  quellix-render -s vinyl.qlx --filters --hum50 -d cleaned *.wav
  quellix-render --pop --sensitivity 40 --save-settings clicks.qlx
)";
  const std::string mark = "@PROCESSORS@";
  // The mark has to stay in the text: if find did not see it, replace would be given npos and
  // throw std::out_of_range. Only the first occurrence is filled in. With 16 processors the line
  // about jobs ends in "here 16)".
  text.replace(text.find(mark), mark.size(), std::to_string(processors));
  return text;
}

}  // namespace quellix::cli
