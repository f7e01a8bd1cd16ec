#pragma once
// The textual tags of a sound file (libsndfile's strings, audio/sound_file.h)
// and a WAVE file's LIST/INFO chunk, one into the other, so a render from
// FLAC to WAVE or from WAVE to FLAC keeps its title, artist and the rest.
// The pairs are those of the RIFF INFO list: INAM title, ICOP copyright,
// ISFT software, IART artist, ICMT comment, ICRD date, IPRD album, ITRK
// track, IGNR genre (a licence has no INFO field).

#include <vector>

#include "audio/sound_file.h"
#include "formats/carried_chunks.h"

namespace quellix {

// The tags the LIST/INFO chunks among `chunks` hold (the first text of a
// field counts); empty tags when there is none.
SoundTags tagsFromInfo(const std::vector<CarriedChunk>& chunks);

// A LIST/INFO chunk of the tags that are not empty; false (and no chunk)
// when none is.
bool infoFromTags(const SoundTags& tags, CarriedChunk* chunk);

}  // namespace quellix
