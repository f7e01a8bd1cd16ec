// Writes the bundle's manifest.ttl and quellix.ttl into the folder named by
// its one argument (run at build time).

#include <cstdio>
#include <fstream>
#include <string>

#include "lv2/turtle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quellix-lv2-turtle BUNDLE_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<const char*, std::string> files[] = {{"/manifest.ttl", quellix::lv2::manifestTurtle()},
                                                       {"/quellix.ttl", quellix::lv2::pluginsTurtle()}};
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
