// Writes the bundle's manifest.ttl, quellix.ttl and presets.ttl into the
// folder named by its first argument, with the settings files named after it
// as the presets (run at build time).

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lv2/turtle.h"

namespace {

// A settings file as a preset; false when it cannot be read or is too short.
bool loadPreset(const std::string& path, quellix::lv2::Preset* p) {
  std::ifstream in(path, std::ios::binary);
  p->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) return false;
  if (!quellix::decodeSettingsRecord(p->bytes.data(), p->bytes.size(), &p->record)) return false;
  p->methods = quellix::decodeMethods(p->bytes.data(), p->bytes.size());
  const size_t slash = path.find_last_of('/');
  p->name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (p->name.size() > 4 && p->name.substr(p->name.size() - 4) == ".qlx") p->name.resize(p->name.size() - 4);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: quellix-lv2-turtle BUNDLE_DIR [PRESET.qlx...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<quellix::lv2::Preset> presets(static_cast<size_t>(argc - 2));
  for (int i = 2; i < argc; ++i) {
    if (!loadPreset(argv[i], &presets[static_cast<size_t>(i - 2)])) {
      std::fprintf(stderr, "quellix-lv2-turtle: %s is not a settings file\n", argv[i]);
      return 1;
    }
  }
  const std::pair<const char*, std::string> files[] = {{"/manifest.ttl", quellix::lv2::manifestTurtle(presets)},
                                                       {"/quellix.ttl", quellix::lv2::pluginsTurtle()},
                                                       {"/presets.ttl", quellix::lv2::presetsTurtle(presets)}};
  for (const auto& [name, text] : files) {
    std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::fprintf(stderr, "quellix-lv2-turtle: cannot write %s%s\n", dir.c_str(), name);
      return 1;
    }
  }
  return 0;
}
