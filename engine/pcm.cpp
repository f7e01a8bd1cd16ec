// The PCM conversions are inline in pcm.h; this unit keeps the header
// compiled on its own.
#include "engine/pcm.h"
