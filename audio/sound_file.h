#pragma once
// Sound files in the containers libsndfile reads and writes: FLAC, AIFF/AIFC,
// W64, CAF, Ogg Vorbis, Opus, MPEG audio, and the compressed encodings of
// WAVE (mu-law, A-law, ADPCM, GSM, MP3-in-WAVE). Our own WAVE reader stays
// the reader of PCM and float WAVE; this module is for what it does not read.
//
// A file is presented as a WAVE file is: a WaveFormat (tag 1, integer PCM,
// or tag 3, IEEE float) and interleaved little-endian sample bytes, so the
// chain, playback and the render take it unchanged. The sample format is the
// nearest one that holds the source's samples exactly: 8/16/24/32-bit PCM
// and 32/64-bit float stay what they are; the compressed integer codecs
// decode to 16-bit; the lossy codecs (Vorbis, Opus, MPEG) decode to 32-bit
// float, unclipped.
//
// The container is found from the file's content (libsndfile's own
// detection), never from its name. The reader and writer follow libsndfile's
// frame API: sf_open_fd / sf_readf_* / sf_seek to read, sf_open /
// sf_set_string / sf_writef_* / sf_close to write, with the samples moved
// between its host-order buffers and our little-endian bytes in pieces of a
// fixed size (no allocation after open or create). Thread safety: one thread
// at a time per reader or writer; no locks.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/wave_format.h"

struct sf_private_tag;

namespace quellix {

// The containers this module reads or writes, by what the user knows them as.
enum class SoundContainer : uint8_t { Wave, Flac, Aiff, W64, Caf, OggVorbis, Opus, Mpeg, Other };

// The container's name for messages and reports: "FLAC", "Ogg Vorbis".
const char* soundContainerName(SoundContainer container);

// The textual tags libsndfile carries (its SF_STR_* strings), in that order.
enum class SoundTag : uint8_t { Title, Copyright, Software, Artist, Comment, Date, Album, License, Track, Genre };
inline constexpr size_t kSoundTagCount = 10;
using SoundTags = std::array<std::string, kSoundTagCount>;  // empty = absent

// Results; 0 is success.
inline constexpr int SOUND_ERR_OPEN = 0xE200;        // the file could not be opened (systemError says why)
inline constexpr int SOUND_ERR_NOT_AUDIO = 0xE201;   // no container libsndfile knows
inline constexpr int SOUND_ERR_ENCODING = 0xE202;    // a known container with an encoding it cannot decode
inline constexpr int SOUND_ERR_MALFORMED = 0xE203;   // a known container that libsndfile finds broken
inline constexpr int SOUND_ERR_READ = 0xE204;        // decoding failed part way
inline constexpr int SOUND_ERR_SEEK = 0xE205;        // the stream could not go back to its start
inline constexpr int SOUND_ERR_CREATE = 0xE206;      // the output could not be created in that format
inline constexpr int SOUND_ERR_WRITE = 0xE207;       // writing or finishing the output failed
inline constexpr int SOUND_ERR_FORMAT = 0xE208;      // a sample format the container cannot hold

struct SoundFileCloser {
  void operator()(sf_private_tag* handle) const;
};
using SoundFileHandle = std::unique_ptr<sf_private_tag, SoundFileCloser>;

struct SoundReader {
  SoundFileHandle handle;
  std::string path;                // what was opened: a decoder that cannot seek is opened again
  SoundContainer container = SoundContainer::Other;
  int subtype = 0;                 // libsndfile's SF_FORMAT_SUBMASK part
  WaveFormat format{};             // what the samples are presented as
  int64_t frames = -1;             // frames the file declares; -1 when unknown (a pipe)
  int64_t framesRead = 0;          // frames delivered since the last seek to the start
  SoundTags tags;                  // the file's tags as read at open
  std::vector<uint8_t> decoded;    // scratch: libsndfile's host-order samples, sized at open
  std::vector<uint8_t> carry;      // one frame, of which only a part was delivered; sized at open
  uint16_t carryAt = 0;            // next byte of `carry` to deliver; blockAlign = none left
  bool ended = false;              // the decoder gave its last frame (or failed)
  int systemError = 0;             // errno of an open failure, 0 if none
  std::string detail;              // libsndfile's text for the last failure
};

// Opens `path` whatever its name. On failure `reader` holds nothing but the
// cause (systemError, detail).
int openSound(const std::string& path, SoundReader& reader);
// Back to the first frame. Also the rewind. Decoders that cannot seek (GSM
// in WAVE, for one) start again on the file opened afresh.
int seekSoundStart(SoundReader& reader);
// Reads up to n bytes into dst; *delivered is the count (n unless the stream
// ended or failed; parts of a frame are delivered and the frame finished on
// the next read). 0 with *delivered < n at the end.
int readSound(SoundReader& reader, int32_t n, uint8_t* dst, int32_t* delivered);
void closeSound(SoundReader& reader);

// The container the first bytes of the file at `path` name, for messages
// about a file libsndfile recognised but could not open (Other when none).
SoundContainer sniffContainer(const std::string& path);

// Writing.
struct SoundWriter {
  SoundFileHandle handle;
  SoundContainer container = SoundContainer::Other;
  WaveFormat format{};           // the bytes the caller passes
  std::vector<uint8_t> encoded;  // scratch: host-order samples for libsndfile, fixed at create
  std::string detail;            // libsndfile's text for the last failure
};

// The sample format `container` stores for samples given in `format`: the
// same where it can hold them, else the nearest it holds (FLAC: 32-bit and
// float to 24-bit; Ogg Vorbis and Opus: float). bitsPerSample 0 when the
// container cannot be written here.
WaveFormat writableFormat(SoundContainer container, const WaveFormat& format);
// Creates `path` in `container` for samples in `format` (which must be its
// writableFormat) with `tags` (empty ones are not written).
int createSound(const std::string& path, SoundContainer container, const WaveFormat& format, const SoundTags& tags,
                SoundWriter& writer);
// Writes n bytes of whole frames.
int writeSound(SoundWriter& writer, const uint8_t* src, int32_t n);
// Finishes and closes the file; its result says whether it was all written.
int finishSound(SoundWriter& writer);

// A short English description of a result, for messages.
std::string describeSoundResult(int result, const std::string& detail, int systemError = 0);

}  // namespace quellix
