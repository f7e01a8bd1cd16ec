// quellix-make-demo OUT.wav: writes the demo recording (a short tune with
// hiss, clicks, hum and rumble; 44.1 kHz 16-bit stereo).

#include <cstdio>
#include <string>

#include "demo/demo_signal.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.wav\n", argv[0]);
    return 2;
  }
  const std::string error = quellix::demo::writeDemoWave(argv[1]);
  if (!error.empty()) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  return 0;
}
