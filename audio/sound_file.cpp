/*
 * Reads and writes sound files through libsndfile, while callers see interleaved little-endian
 * sample bytes described by a WaveFormat. Reading goes through openSound, then readSound as often
 * as needed, with seekSoundStart to rewind; writing goes through createSound, writeSound and
 * finishSound, whose result reports errors that show up only at close. Both directions derive a
 * Transfer from the format, and it fixes the libsndfile call, the sample width in the scratch
 * buffer and the byte conversion, so those three must agree. The samples move in blocks through
 * buffers sized at open or create.
 */
#include "audio/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "audio/sndfile_library.h"
#include "audio/wave_result.h"

namespace quellix {

namespace {

constexpr uint16_t kIeeeFloatTag = 3;
// Frames decoded or encoded per libsndfile call: the scratch buffers hold
// this many frames of 8-byte samples.
constexpr int64_t kBlockFrames = 1024;
constexpr size_t kLargestSampleBytes = 8;

// How samples travel between libsndfile and our bytes.
enum class Transfer : uint8_t { Unsigned8, Short16, Int24, Int32, Float32, Float64 };

// The tag is tested before the width, because 32 bits means Int32 under PCM but Float32 under the
// float tag. PCM widths other than 8, 16 and 24 fall to Int32, and float widths other than 64 to
// Float32.
Transfer transferOf(const WaveFormat& f) {
  if (f.formatTag == kIeeeFloatTag) return f.bitsPerSample == 64 ? Transfer::Float64 : Transfer::Float32;
  switch (f.bitsPerSample) {
    case 8: return Transfer::Unsigned8;
    case 16: return Transfer::Short16;
    case 24: return Transfer::Int24;
    default: return Transfer::Int32;
  }
}

// The presented sample format of a libsndfile subtype (see the header).
struct Presented {
  uint16_t tag;
  uint16_t bits;
};

Presented presentedFormat(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_DPCM_8: return {WAVE_FORMAT_PCM, 8};
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_DWVW_24:
    // No Transfer has 20 bits, so 20-bit ALAC travels in 24 bits, which hold it without loss.
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24: return {WAVE_FORMAT_PCM, 24};
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return {WAVE_FORMAT_PCM, 32};
    case SF_FORMAT_FLOAT: return {kIeeeFloatTag, 32};
    case SF_FORMAT_DOUBLE: return {kIeeeFloatTag, 64};
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
    case SF_FORMAT_DWVW_N: return {kIeeeFloatTag, 32};
    default: return {WAVE_FORMAT_PCM, 16};  // 16-bit PCM and the codecs that decode to at most 16 bits
  }
}

SoundContainer containerOf(int format) {
  // The mask drops the subtype and byte-order bits, so 16-bit and 24-bit FLAC give the same
  // container.
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: return SoundContainer::Wave;
    case SF_FORMAT_FLAC: return SoundContainer::Flac;
    case SF_FORMAT_AIFF: return SoundContainer::Aiff;
    case SF_FORMAT_W64: return SoundContainer::W64;
    case SF_FORMAT_CAF: return SoundContainer::Caf;
    case SF_FORMAT_OGG:
      // Ogg carries several codecs, so here the subtype has to decide as well.
      return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? SoundContainer::Opus : SoundContainer::OggVorbis;
    case SF_FORMAT_MPEG: return SoundContainer::Mpeg;
    default: return SoundContainer::Other;
  }
}

// Entry i is the libsndfile id for tags[i], so the order must match SoundTag. openSound and
// createSound both walk this table by index.
constexpr int kTagIds[kSoundTagCount] = {SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_SOFTWARE, SF_STR_ARTIST,
                                         SF_STR_COMMENT, SF_STR_DATE,      SF_STR_ALBUM,    SF_STR_LICENSE,
                                         SF_STR_TRACKNUMBER, SF_STR_GENRE};

// Only the three errors named here get a result of their own; whatever else makes an open fail is
// reported as a malformed file.
int openResult(int sfError) {
  switch (sfError) {
    case SF_ERR_UNRECOGNISED_FORMAT: return SOUND_ERR_NOT_AUDIO;
    case SF_ERR_UNSUPPORTED_ENCODING: return SOUND_ERR_ENCODING;
    case SF_ERR_SYSTEM: return SOUND_ERR_OPEN;
    default: return SOUND_ERR_MALFORMED;
  }
}

// Host-order samples from libsndfile to little-endian bytes.
void storeSamples(Transfer t, const uint8_t* from, int64_t samples, uint8_t* to) {
  // The source is indexed by its buffer width while `to` moves by the output width. The two differ
  // for 8-bit samples (2 bytes in, 1 out) and 24-bit samples (4 in, 3 out).
  for (int64_t i = 0; i < samples; ++i) {
    switch (t) {
      // The 8-bit value sits in the top byte of the short, and WAVE stores 8-bit samples unsigned,
      // hence the offset: -32768 gives 0, 0 gives 128 and 32512 gives 255.
      case Transfer::Unsigned8: {
        int16_t s;
        std::memcpy(&s, from + i * 2, 2);
        *to++ = static_cast<uint8_t>((s >> 8) + 128);
        break;
      }
      case Transfer::Short16: {
        uint16_t s;
        std::memcpy(&s, from + i * 2, 2);
        *to++ = static_cast<uint8_t>(s);
        *to++ = static_cast<uint8_t>(s >> 8);
        break;
      }
      case Transfer::Int24:
      case Transfer::Int32:
      case Transfer::Float32: {
        uint32_t s;
        std::memcpy(&s, from + i * 4, 4);
        // libsndfile puts a 24-bit sample in the upper three bytes of the int, so byte 0 is
        // skipped: 0x12345600 is stored as 56 34 12. Shifting the value, rather than copying its
        // memory, gives little-endian bytes on any host. Float samples pass through as bit
        // patterns.
        for (int b = t == Transfer::Int24 ? 1 : 0; b < 4; ++b) *to++ = static_cast<uint8_t>(s >> (8 * b));
        break;
      }
      case Transfer::Float64: {
        uint64_t s;
        std::memcpy(&s, from + i * 8, 8);
        for (int b = 0; b < 8; ++b) *to++ = static_cast<uint8_t>(s >> (8 * b));
        break;
      }
    }
  }
}

// Little-endian bytes to host-order samples for libsndfile.
void loadSamples(Transfer t, const uint8_t* from, int64_t samples, uint8_t* to) {
  // The inverse of storeSamples: here `from` moves by the packed width and the target is indexed
  // by the buffer width.
  for (int64_t i = 0; i < samples; ++i) {
    switch (t) {
      case Transfer::Unsigned8: {
        // Centres the unsigned byte and scales it to the full range of a short: 0 gives -32768,
        // 128 gives 0 and 255 gives 32512. Multiplying avoids a left shift of a negative number.
        const auto s = static_cast<int16_t>((*from++ - 128) * 256);
        std::memcpy(to + i * 2, &s, 2);
        break;
      }
      case Transfer::Short16: {
        const auto s = static_cast<uint16_t>(from[0] | (from[1] << 8));
        from += 2;
        std::memcpy(to + i * 2, &s, 2);
        break;
      }
      case Transfer::Int24:
      case Transfer::Int32:
      case Transfer::Float32: {
        uint32_t s = 0;
        // A 24-bit sample fills the upper three bytes and leaves the lowest zero, so 56 34 12
        // becomes 0x12345600. Without this scaling the file would come out 256 times too quiet.
        for (int b = t == Transfer::Int24 ? 1 : 0; b < 4; ++b) s |= static_cast<uint32_t>(*from++) << (8 * b);
        std::memcpy(to + i * 4, &s, 4);
        break;
      }
      case Transfer::Float64: {
        uint64_t s = 0;
        for (int b = 0; b < 8; ++b) s |= static_cast<uint64_t>(*from++) << (8 * b);
        std::memcpy(to + i * 8, &s, 8);
        break;
      }
    }
  }
}

// Decodes up to `frames` frames into `dst` as little-endian bytes; the count decoded.
int64_t decodeFrames(SoundReader& r, int64_t frames, uint8_t* dst) {
  SNDFILE* h = r.handle.get();
  const Transfer t = transferOf(r.format);
  int64_t done = 0;
  while (done < frames) {
    // The scratch buffer holds kBlockFrames frames, so larger requests are split: 2500 frames are
    // read as 1024, 1024 and 452.
    const int64_t want = std::min(frames - done, kBlockFrames);
    void* buffer = r.decoded.data();
    sf_count_t got = 0;
    switch (t) {
      case Transfer::Unsigned8:
      case Transfer::Short16: got = sndfileLibrary()->readf_short(h, static_cast<short*>(buffer), want); break;
      case Transfer::Int24:
      case Transfer::Int32: got = sndfileLibrary()->readf_int(h, static_cast<int*>(buffer), want); break;
      case Transfer::Float32: got = sndfileLibrary()->readf_float(h, static_cast<float*>(buffer), want); break;
      case Transfer::Float64: got = sndfileLibrary()->readf_double(h, static_cast<double*>(buffer), want); break;
    }
    // A short or zero count stops the loop, whether the stream ended or decoding failed. The two
    // are not told apart here; readSound sees the smaller total and calls endOfDecoding for that.
    if (got <= 0) break;
    storeSamples(t, r.decoded.data(), got * r.format.channels, dst + done * r.format.blockAlign);
    done += got;
    if (got < want) break;
  }
  return done;
}

// Moves what is left of a part-delivered frame into dst.
int32_t deliverCarry(SoundReader& r, int32_t n, uint8_t* dst) {
  // Limited both by the room in dst and by what is left in the carry. With a 6-byte frame, carryAt
  // 4 and n 10, two bytes are copied and carryAt reaches 6, which marks the carry as used up.
  const int32_t piece = std::min<int32_t>(n, r.format.blockAlign - r.carryAt);
  std::memcpy(dst, r.carry.data() + r.carryAt, static_cast<size_t>(piece));
  r.carryAt = static_cast<uint16_t>(r.carryAt + piece);
  return piece;
}

// Opus codes these rates only; another would need resampling first.
bool isOpusRate(uint32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000 || rate == 48000;
}

// Called when decodeFrames gave fewer frames than asked for. Setting `ended` keeps later reads
// away from the decoder until seekSoundStart clears it; the handle's error state then separates a
// normal end, which returns 0, from a failure.
int endOfDecoding(SoundReader& r) {
  r.ended = true;
  if (sndfileLibrary()->error(r.handle.get()) == SF_ERR_NO_ERROR) return 0;
  r.detail = sndfileLibrary()->strerror(r.handle.get());
  return SOUND_ERR_READ;
}

}  // namespace

// unique_ptr does not call its deleter for a null handle, and a handle exists only once the
// library has loaded, so neither pointer is tested here.
void SoundFileCloser::operator()(sf_private_tag* handle) const { sndfileLibrary()->close(handle); }

const char* soundContainerName(SoundContainer container) {
  switch (container) {
    case SoundContainer::Wave: return "WAVE";
    case SoundContainer::Flac: return "FLAC";
    case SoundContainer::Aiff: return "AIFF";
    case SoundContainer::W64: return "Wave64";
    case SoundContainer::Caf: return "CAF";
    case SoundContainer::OggVorbis: return "Ogg Vorbis";
    case SoundContainer::Opus: return "Opus";
    case SoundContainer::Mpeg: return "MPEG audio";
    case SoundContainer::Other: break;
  }
  return "audio";
}

int openSound(const std::string& path, SoundReader& reader) {
  // The old file is closed and every field goes back to its default, so a reader can be reused and
  // carries nothing over from an earlier file or failure.
  closeSound(reader);
  reader = SoundReader{};
  // Opened here rather than by libsndfile, so a failure keeps its errno.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno has to be saved before another call can overwrite it.
    reader.systemError = errno;
    return SOUND_ERR_OPEN;
  }
  std::string unloaded;
  if (!sndfileLibrary(&unloaded)) {
    ::close(fd);
    reader.detail = "libsndfile cannot be loaded: " + unloaded;
    return SOUND_ERR_ENCODING;
  }
  SF_INFO info{};
  // SF_TRUE hands the descriptor to libsndfile, which closes it along with the handle. Nothing
  // below may close fd again.
  SNDFILE* handle = sndfileLibrary()->open_fd(fd, SFM_READ, &info, /*close_desc=*/SF_TRUE);
  if (handle == nullptr) {
    // There is no handle to ask after a failed open, so null is passed to get the error of the
    // open itself.
    reader.detail = sndfileLibrary()->strerror(nullptr);
    // libsndfile has closed the descriptor, as it was told to.
    return openResult(sndfileLibrary()->error(nullptr));
  }
  reader.handle.reset(handle);
  reader.path = path;
  // The upper bound is 65535 / 8 = 8191 channels. Even with 8-byte samples a frame is then at most
  // 65528 bytes, which fits the 16-bit carryAt.
  if (info.channels <= 0 || info.channels > 0xFFFF / static_cast<int>(kLargestSampleBytes)) {
    closeSound(reader);
    return SOUND_ERR_MALFORMED;
  }
  reader.container = containerOf(info.format);
  reader.subtype = info.format & SF_FORMAT_SUBMASK;
  const Presented p = presentedFormat(reader.subtype);
  reader.format = makePcmFormat(static_cast<uint32_t>(info.samplerate), static_cast<uint16_t>(info.channels), p.bits);
  // The format is built as PCM of the right width, and the tag is then replaced for float samples.
  reader.format.formatTag = p.tag;
  // SF_COUNT_MAX is how libsndfile reports a length it cannot know, and -1 is how the reader does.
  reader.frames = info.frames == SF_COUNT_MAX || info.frames < 0 ? -1 : info.frames;
  for (size_t i = 0; i < kSoundTagCount; ++i) {
    // get_string returns null for a tag the file lacks, and that entry stays empty.
    if (const char* text = sndfileLibrary()->get_string(handle, kTagIds[i])) reader.tags[i] = text;
  }
  // Integer samples come as they are stored; float samples are not scaled or clipped.
  sndfileLibrary()->command(handle, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  // Sized for the widest sample, whatever the format: stereo takes 1024 * 2 * 8 = 16384 bytes.
  // decodeFrames relies on this and never checks the size.
  reader.decoded.resize(static_cast<size_t>(kBlockFrames) * reader.format.channels * kLargestSampleBytes);
  reader.carry.resize(reader.format.blockAlign);
  // blockAlign means nothing is waiting. Left at its default of 0, the first readSound would
  // deliver the zeroed carry as if it were audio.
  reader.carryAt = reader.format.blockAlign;
  return 0;
}

int seekSoundStart(SoundReader& reader) {
  if (!reader.handle) return SOUND_ERR_OPEN;
  if (sndfileLibrary()->seek(reader.handle.get(), 0, SEEK_SET) != 0) {
    // Both copies are needed because openSound resets the reader: it takes the path by reference
    // and would clear it before opening, and the old format would be lost for the comparison.
    const std::string path = reader.path;
    const WaveFormat was = reader.format;
    const int result = openSound(path, reader);
    if (result != 0) return result;
    // The file at this path may have been replaced since the first open. A caller set up for the
    // old format could not use bytes in another one, so a difference ends in an error.
    if (std::memcmp(&was, &reader.format, sizeof was) != 0) {
      closeSound(reader);
      return SOUND_ERR_SEEK;
    }
    return 0;
  }
  // The decoder is at frame 0 again, so leftover bytes of a frame from the old position are
  // dropped. The reopening path above needs none of this, since openSound starts with a fresh
  // reader.
  reader.framesRead = 0;
  reader.carryAt = reader.format.blockAlign;
  reader.ended = false;
  return 0;
}

// Works in three steps: the rest of a frame begun earlier, then whole frames decoded straight into
// dst, then one frame decoded into the carry to fill the bytes that remain. With 6-byte frames and
// n = 10, one frame goes directly to dst, the next goes to the carry and gives its first 4 bytes,
// and the following read starts with the other 2.
int readSound(SoundReader& reader, int32_t n, uint8_t* dst, int32_t* delivered) {
  *delivered = 0;
  // This 1 lies outside the SOUND_ERR codes, so describeSoundResult passes it on to
  // describeWaveResult.
  if (!reader.handle || n < 0) return 1;
  const int32_t frameBytes = reader.format.blockAlign;
  int32_t done = 0;
  if (reader.carryAt < frameBytes) done += deliverCarry(reader, n, dst);
  if (done < n && !reader.ended) {
    const int64_t whole = (n - done) / frameBytes;
    const int64_t got = decodeFrames(reader, whole, dst + done);
    reader.framesRead += got;
    done += static_cast<int32_t>(got * frameBytes);
    // When less than one frame is wanted, `whole` and `got` are both 0, and the stream is not
    // taken for ended.
    if (got < whole) {
      *delivered = done;
      return endOfDecoding(reader);
    }
  }
  // Less than one frame of room is left at this point, so a single decoded frame is enough.
  if (done < n && !reader.ended) {
    // A frame of which only the first bytes fit: the rest comes next time.
    if (decodeFrames(reader, 1, reader.carry.data()) != 1) {
      *delivered = done;
      return endOfDecoding(reader);
    }
    // The frame counts as read once decoded, even though part of it is still in the carry.
    ++reader.framesRead;
    reader.carryAt = 0;
    done += deliverCarry(reader, n - done, dst + done);
  }
  *delivered = done;
  return 0;
}

// Only the handle is released; the format, tags and failure details stay readable. A second call
// does nothing.
void closeSound(SoundReader& reader) { reader.handle.reset(); }

SoundContainer sniffContainer(const std::string& path) {
  uint8_t head[16] = {};
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return SoundContainer::Other;
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  const auto is = [&](size_t at, const char* text) {
    const size_t len = std::strlen(text);
    // The length test keeps a short file from matching on the zeros that fill `head`: the check at
    // offset 8 needs at least 12 bytes read.
    return n >= at + len && std::memcmp(head + at, text, len) == 0;
  };
  if (is(0, "RIFF") || is(0, "RF64") || is(0, "BW64")) return SoundContainer::Wave;
  if (is(0, "fLaC")) return SoundContainer::Flac;
  // FORM opens other IFF files too, so the type at byte 8 has to confirm AIFF or AIFC.
  if (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) return SoundContainer::Aiff;
  // The comparison is case-sensitive, which keeps this lower-case W64 mark apart from the RIFF of
  // WAVE.
  if (is(0, "riff")) return SoundContainer::W64;
  if (is(0, "caff")) return SoundContainer::Caf;
  if (is(0, "OggS")) return SoundContainer::OggVorbis;
  if (is(0, "ID3")) return SoundContainer::Mpeg;
  return SoundContainer::Other;
}

WaveFormat writableFormat(SoundContainer container, const WaveFormat& format) {
  WaveFormat out = format;
  out.extraSize = 0;
  const bool isFloat = format.formatTag == kIeeeFloatTag;
  uint16_t bits = format.bitsPerSample;
  uint16_t tag = isFloat ? kIeeeFloatTag : WAVE_FORMAT_PCM;
  switch (container) {
    case SoundContainer::Flac:
      // FLAC holds integers of at most 24 bits here.
      tag = WAVE_FORMAT_PCM;
      if (isFloat || bits > 24) bits = 24;
      break;
    case SoundContainer::Opus:
      // A rate such as 44100 gives 0 bits, which createSound turns into SOUND_ERR_FORMAT; nothing
      // here resamples.
      if (!isOpusRate(format.samplesPerSec)) {
        bits = 0;
        break;
      }
      [[fallthrough]];
    case SoundContainer::OggVorbis:
    case SoundContainer::Mpeg:
      // Lossy codecs: fed floats.
      tag = kIeeeFloatTag;
      bits = 32;
      break;
    case SoundContainer::Aiff:
    case SoundContainer::W64:
    // These keep the caller's width and tag. Whether libsndfile accepts the combination is settled
    // later, in fileFormatOf.
    case SoundContainer::Caf: break;
    case SoundContainer::Wave:
    case SoundContainer::Other: bits = 0; break;
  }
  out = makePcmFormat(format.samplesPerSec, format.channels, bits);
  out.formatTag = tag;
  return out;
}

namespace {

// Ogg and MPEG come with their codec as the subtype. The other containers leave the subtype bits 0
// for fileFormatOf to fill in from the sample format, and a result of 0 means the container is not
// written here.
int majorFormatOf(SoundContainer container) {
  switch (container) {
    case SoundContainer::Flac: return SF_FORMAT_FLAC;
    case SoundContainer::Aiff: return SF_FORMAT_AIFF;
    case SoundContainer::W64: return SF_FORMAT_W64;
    case SoundContainer::Caf: return SF_FORMAT_CAF;
    case SoundContainer::OggVorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case SoundContainer::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case SoundContainer::Mpeg: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    default: return 0;
  }
}

// The full libsndfile format for samples in `f`, or 0 when it has none.
int fileFormatOf(SoundContainer container, const WaveFormat& f, int channels, int rate) {
  const int major = majorFormatOf(container);
  if (major == 0 || !sndfileLibrary()) return 0;
  int candidates[2] = {major, 0};
  // A subtype that is already set names a lossy codec, and the sample width then has no part in
  // the choice.
  if ((major & SF_FORMAT_SUBMASK) == 0) {
    const int base = major;
    switch (transferOf(f)) {
      case Transfer::Unsigned8:
        // Containers hold 8-bit samples signed or unsigned: either will do.
        candidates[0] = base | SF_FORMAT_PCM_S8;
        candidates[1] = base | SF_FORMAT_PCM_U8;
        break;
      case Transfer::Short16: candidates[0] = base | SF_FORMAT_PCM_16; break;
      case Transfer::Int24: candidates[0] = base | SF_FORMAT_PCM_24; break;
      case Transfer::Int32: candidates[0] = base | SF_FORMAT_PCM_32; break;
      case Transfer::Float32: candidates[0] = base | SF_FORMAT_FLOAT; break;
      case Transfer::Float64: candidates[0] = base | SF_FORMAT_DOUBLE; break;
    }
  }
  for (const int candidate : candidates) {
    if (candidate == 0) continue;
    SF_INFO info{};
    info.format = candidate;
    info.channels = channels;
    info.samplerate = rate;
    // The check covers channels and rate as well as the format, and the first candidate that
    // passes is used.
    if (sndfileLibrary()->format_check(&info)) return candidate;
  }
  return 0;
}

bool sameFormat(const WaveFormat& a, const WaveFormat& b) {
  return a.formatTag == b.formatTag && a.bitsPerSample == b.bitsPerSample && a.channels == b.channels &&
         a.samplesPerSec == b.samplesPerSec;
}

}  // namespace

int createSound(const std::string& path, SoundContainer container, const WaveFormat& format, const SoundTags& tags,
                SoundWriter& writer) {
  // Assigning a fresh writer also closes a file the old one still held.
  writer = SoundWriter{};
  std::string unloaded;
  if (!sndfileLibrary(&unloaded)) {
    writer.detail = "libsndfile cannot be loaded: " + unloaded;
    return SOUND_ERR_CREATE;
  }
  const WaveFormat writable = writableFormat(container, format);
  // Nothing is converted here, so the caller must already pass what writableFormat returns: 32-bit
  // PCM for FLAC, for example, is refused instead of being cut to 24 bits.
  if (writable.bitsPerSample == 0 || !sameFormat(writable, format) || format.channels == 0) return SOUND_ERR_FORMAT;
  SF_INFO info{};
  info.channels = format.channels;
  info.samplerate = static_cast<int>(format.samplesPerSec);
  info.format = fileFormatOf(container, format, info.channels, info.samplerate);
  if (info.format == 0) return SOUND_ERR_FORMAT;
  // Has to be asked before the open, which can create the file itself. A file that was there
  // beforehand is not removed when the open fails.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  SNDFILE* handle = sndfileLibrary()->open(path.c_str(), SFM_WRITE, &info);
  if (handle == nullptr) {
    writer.detail = sndfileLibrary()->strerror(nullptr);
    // libsndfile may have created the file before it gave up on it.
    if (!existed) ::unlink(path.c_str());
    return SOUND_ERR_CREATE;
  }
  writer.handle.reset(handle);
  writer.container = container;
  writer.format = format;
  // A tag the container has no field for is left out: the samples matter more.
  for (size_t i = 0; i < kSoundTagCount; ++i) {
    if (!tags[i].empty()) sndfileLibrary()->set_string(handle, kTagIds[i], tags[i].c_str());
  }
  sndfileLibrary()->command(handle, SFC_SET_CLIPPING, nullptr, SF_FALSE);
  // Sized for the widest sample, like the reader's buffer, so that writeSound never has to grow
  // it.
  writer.encoded.resize(static_cast<size_t>(kBlockFrames) * format.channels * kLargestSampleBytes);
  return 0;
}

int writeSound(SoundWriter& writer, const uint8_t* src, int32_t n) {
  if (!writer.handle) return SOUND_ERR_WRITE;
  SNDFILE* h = writer.handle.get();
  const Transfer t = transferOf(writer.format);
  const int64_t frameBytes = writer.format.blockAlign;
  // The division drops an incomplete last frame, and unlike readSound nothing is carried to the
  // next call: with 4-byte frames, n = 10 writes 8 bytes.
  int64_t frames = n / frameBytes;
  while (frames > 0) {
    const int64_t count = std::min(frames, kBlockFrames);
    loadSamples(t, src, count * writer.format.channels, writer.encoded.data());
    void* buffer = writer.encoded.data();
    sf_count_t put = 0;
    switch (t) {
      case Transfer::Unsigned8:
      case Transfer::Short16: put = sndfileLibrary()->writef_short(h, static_cast<short*>(buffer), count); break;
      case Transfer::Int24:
      case Transfer::Int32: put = sndfileLibrary()->writef_int(h, static_cast<int*>(buffer), count); break;
      case Transfer::Float32: put = sndfileLibrary()->writef_float(h, static_cast<float*>(buffer), count); break;
      case Transfer::Float64: put = sndfileLibrary()->writef_double(h, static_cast<double*>(buffer), count); break;
    }
    // Frames from earlier blocks have already been handed over at this point, so a failure can
    // leave part of `src` written.
    if (put != count) {
      writer.detail = sndfileLibrary()->strerror(h);
      return SOUND_ERR_WRITE;
    }
    src += count * frameBytes;
    frames -= count;
  }
  return 0;
}

int finishSound(SoundWriter& writer) {
  if (!writer.handle) return SOUND_ERR_WRITE;
  // The handle is released, not reset, because the deleter would discard the result of close. The
  // writer is empty from here on, so a further writeSound or finishSound returns SOUND_ERR_WRITE.
  SNDFILE* h = writer.handle.release();
  const int error = sndfileLibrary()->close(h);
  if (error != 0) {
    // The handle is gone after close, so the text is looked up from the error number and not from
    // the handle.
    writer.detail = sndfileLibrary()->error_number(error);
    return SOUND_ERR_WRITE;
  }
  return 0;
}

std::string describeSoundResult(int result, const std::string& detail, int systemError) {
  const std::string more = detail.empty() ? "" : " (" + detail + ")";
  switch (result) {
    // This result also comes without an errno, as when libsndfile reports a system error or the
    // reader holds no file; the fixed text covers those cases.
    case SOUND_ERR_OPEN: return systemError != 0 ? systemErrorText(systemError) : "the file could not be opened";
    case SOUND_ERR_NOT_AUDIO: return "not an audio file Quellix can read";
    case SOUND_ERR_ENCODING: return "encoded in a way Quellix cannot decode" + more;
    case SOUND_ERR_MALFORMED: return "the file is damaged or malformed" + more;
    case SOUND_ERR_READ: return "decoding failed part way" + more;
    case SOUND_ERR_SEEK: return "the stream could not go back to its start" + more;
    case SOUND_ERR_CREATE: return "the output could not be created" + more;
    case SOUND_ERR_WRITE: return "writing the output failed" + more;
    case SOUND_ERR_FORMAT: return "the container cannot hold this sample format or rate";
    // Other codes belong to the WAVE side, so one call can describe results from both.
    default: return describeWaveResult(result, systemError);
  }
}

}  // namespace quellix
