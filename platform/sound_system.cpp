#include "platform/sound_system.h"

#include <cstdlib>
#include <cstring>

#include "platform/portaudio_sound.h"
#include "platform/virtual_sound.h"

namespace quellix {

std::unique_ptr<SoundSystem> openSoundSystem() {
  const char* choice = std::getenv("QUELLIX_AUDIO");
  if (choice != nullptr && std::strcmp(choice, "virtual") == 0) {
    return openVirtualSoundSystem(virtualSoundOptionsFromEnvironment(),
                                  virtualFaultsFromEnvironment());
  }
  // The program plays and records every format the device takes.
  return openPortAudioSoundSystem(/*everyFormat=*/true);
}

}  // namespace quellix
