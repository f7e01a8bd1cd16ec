#pragma once
// The engine's sample conversions live with the other sample formats.
#include "formats/pcm.h"
