/*
 * Checks reading and writing of sound files against independent programs: SoX, ffmpeg and
 * libsndfile. For reading, a generated signal is encoded by one of them, decoded through openSound
 * and readSound, and compared with the source as strictly as the codec allows. For writing,
 * createSound, writeSound and finishSound run in that order, and libsndfile, ffprobe, SoX and the
 * project's own reader then examine the result. Further tests cover refused input, refused output
 * formats and the choice of a storable format. The tables of cases drive the parameterised tests,
 * and each test works in a temporary folder of its own.
 */
#include "audio/sound_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sys/stat.h>

#include <cstring>

#include "tests/audio/file_test_support.h"
#include "tests/audio/peer_tools.h"

namespace quellix {
namespace {

using test::Bytes;
using test::RawSamples;

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// A tenth of a second at kRate. A case with another rate scales this count to keep the same
// length.
constexpr int kFrames = 4800;

enum class Writer { Sox, Ffmpeg, Libsndfile };

// How close the decoded samples must be to what was encoded.
enum class Fidelity {
  Exact,  // every byte, and exactly the frames given
  Near,   // a compressed codec: the same frames give a small error
  Lossy,  // a perceptual codec: about the frames and the energy given
};

// The rows are aggregate initialisers, so the order of the fields matters. The two with defaults
// stand last so that a row may leave them out; the GSM row sets them, to 1 channel at 8000 Hz.
struct PeerCase {
  const char* name;
  Writer writer;
  RawSamples raw;  // what the tool was given
  const char* extension;
  std::string options;  // the tool's options for its output (libsndfile: unused)
  int sfFormat;         // libsndfile: the format it writes
  SoundContainer container;
  uint16_t tag;  // the presented format
  uint16_t bits;
  Fidelity fidelity;
  int channels = kChannels;
  int rate = kRate;
};
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

// libsndfile writes `raw` itself, through its own API.
void writeWithLibsndfile(const std::string& path, const PeerCase& c, const Bytes& raw) {
  SF_INFO info{};
  info.channels = c.channels;
  info.samplerate = c.rate;
  info.format = c.sfFormat;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  // With no handle to ask, sf_strerror(nullptr) gives the error of the failed open. A failed
  // ASSERT leaves this helper but not the test that called it.
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  const int bytes = test::rawSampleBytes(c.raw);
  const size_t samples = raw.size() / bytes;
  if (c.raw == RawSamples::F32 || c.raw == RawSamples::F64) {
    std::vector<double> v(samples);
    // Format tag 3 is IEEE float and 1 is PCM. The sample width is passed in bits, so F64 with its
    // 8 bytes gives 64.
    for (size_t i = 0; i < samples; ++i) v[i] = test::sampleValue(3, static_cast<uint16_t>(bytes * 8), raw.data(), i);
    EXPECT_EQ(sf_write_double(f, v.data(), static_cast<sf_count_t>(samples)), static_cast<sf_count_t>(samples));
  } else {
    std::vector<int> v(samples);
    for (size_t i = 0; i < samples; ++i) {
      // libsndfile's int calls use the full 32-bit range whatever width the file stores, so a
      // value of 0.5 becomes 2^30 = 1073741824. A 24-bit sample then has its low 8 bits zero and
      // loses nothing in a 24-bit file. The value must stay below 1.0, as 2^31 does not fit an
      // int, while -1.0 just does.
      v[i] = static_cast<int>(std::ldexp(test::sampleValue(1, static_cast<uint16_t>(bytes * 8), raw.data(), i), 31));
    }
    EXPECT_EQ(sf_write_int(f, v.data(), static_cast<sf_count_t>(samples)), static_cast<sf_count_t>(samples));
  }
  // Closing writes out what is still pending, so its result counts as much as that of the write.
  EXPECT_EQ(sf_close(f), 0);
}

void writePeerFile(const std::string& path, const PeerCase& c, const Bytes& raw, const test::TempDir& dir) {
  if (c.writer == Writer::Libsndfile) return writeWithLibsndfile(path, c, raw);
  const std::string in = dir.file("in.raw");
  test::writeFile(in, raw);
  std::string command;
  // Raw samples carry no header, so both tools have to be told the rate and channel count of their
  // input.
  const std::string layout = " -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels);
  if (c.writer == Writer::Sox) {
    // SoX applies options to the file name that follows them: the layout and -L describe the raw
    // input, and c.options the output.
    command = "sox -t raw" + layout + " " + test::soxRawOptions(c.raw) + " -L " + test::shellQuoted(in) + " " +
              c.options + " " + test::shellQuoted(path);
  } else {
    // -nostdin keeps ffmpeg from reading the terminal of the test run, and -y from asking before
    // it overwrites. As with SoX, the options of the case stand after the input so that they apply
    // to the output.
    command = std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f ") + test::ffmpegRawName(c.raw) +
              " -ar " + std::to_string(c.rate) + " -ac " + std::to_string(c.channels) + " -i " +
              test::shellQuoted(in) + " " + c.options + " " + test::shellQuoted(path);
  }
  // This ASSERT ends only the helper, so the caller has to look at HasFatalFailure before it opens
  // the file.
  ASSERT_EQ(test::runTool(command), 0) << command;
}

// Reads the whole stream in pieces of `piece` bytes.
Bytes readAll(SoundReader& r, int32_t piece) {
  Bytes all;
  Bytes block(static_cast<size_t>(piece));
  for (;;) {
    int32_t delivered = -1;
    EXPECT_EQ(readSound(r, piece, block.data(), &delivered), 0);
    all.insert(all.end(), block.begin(), block.begin() + delivered);
    // A short piece marks the end of the stream. 4800 frames of 16-bit stereo are 19200 bytes,
    // which pieces of 1000 deliver as 19 full reads and one of 200. A stream that is an exact
    // multiple of the piece takes one more read, which delivers 0.
    if (delivered < piece) return all;
  }
}

// Root-mean-square of the difference over that of the source, over the frames both have.
double relativeError(const PeerCase& c, const Bytes& source, const WaveFormat& f, const Bytes& decoded) {
  const int rawBits = test::rawSampleBytes(c.raw) * 8;
  const uint16_t rawTag = c.raw == RawSamples::F32 || c.raw == RawSamples::F64 ? 3 : 1;
  // The two sides may differ in width, as with 16-bit source samples in an 8-bit file, so each
  // size is divided by its own sample width. Taking the smaller count leaves out the padding at
  // the end of the last block.
  const size_t samples = std::min(source.size() / (rawBits / 8), decoded.size() / (f.bitsPerSample / 8));
  double err = 0, sig = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double a = test::sampleValue(rawTag, static_cast<uint16_t>(rawBits), source.data(), i);
    const double b = test::sampleValue(f.formatTag, f.bitsPerSample, decoded.data(), i);
    err += (a - b) * (a - b);
    sig += a * a;
  }
  // The samples are compared position by position, so a codec that delays the signal would show a
  // large error even if it sounds right; such codecs are judged by energy() instead. The source
  // must not be silent, since its sum is the divisor.
  return std::sqrt(err / sig);
}

// The mean square over `frames` frames: the codec's delay and padding add
// silence around the signal, which does not dilute it.
double energy(const WaveFormat& f, const Bytes& decoded, int64_t frames) {
  const size_t samples = decoded.size() / (f.bitsPerSample / 8);
  double sum = 0;
  for (size_t i = 0; i < samples; ++i) {
    const double v = test::sampleValue(f.formatTag, f.bitsPerSample, decoded.data(), i);
    sum += v * v;
  }
  // The divisor comes from the frames expected, not from those decoded. With 4800 stereo frames
  // expected the sum is divided by 9600, even if padding makes the decoded stream longer.
  return sum / static_cast<double>(frames * f.channels);
}

class SoundFilePeers : public ::testing::TestWithParam<PeerCase> {};

TEST_P(SoundFilePeers, ReadsTheFormatFramesAndSamplesTheToolWrote) {
  const PeerCase& c = GetParam();
  test::TempDir dir;
  // At 48000 Hz this gives 4800 frames, and at 8000 Hz it gives 8000 * 4800 / 48000 = 800.
  const int frames = c.rate * kFrames / kRate;
  const Bytes source = test::testSignal(c.raw, c.channels, c.rate, frames);
  const std::string path = dir.file(std::string("peer.") + c.extension);
  writePeerFile(path, c, source, dir);
  // A fatal failure inside writePeerFile returns only from there. Without this check the test
  // would go on to open a file that may not exist.
  if (HasFatalFailure()) return;

  SoundReader r;
  ASSERT_EQ(openSound(path, r), 0) << r.detail;
  EXPECT_EQ(r.container, c.container);
  EXPECT_EQ(r.format.formatTag, c.tag);
  EXPECT_EQ(r.format.bitsPerSample, c.bits);
  EXPECT_EQ(r.format.channels, c.channels);
  EXPECT_EQ(r.format.blockAlign, c.channels * c.bits / 8);
  // 1000 bytes is no whole number of 24-bit or stereo float frames: parts of frames are carried over.
  const Bytes decoded = readAll(r, 1000);
  // The division below would silently drop a partial frame at the end, so whole frames are
  // required first.
  ASSERT_EQ(decoded.size() % r.format.blockAlign, 0u);
  const int64_t got = static_cast<int64_t>(decoded.size() / r.format.blockAlign);
  EXPECT_EQ(r.framesRead, got);
  // A negative frame count skips this comparison, and so do the lossy codecs, whose decoded length
  // is checked against a range further down.
  if (r.frames >= 0 && c.fidelity != Fidelity::Lossy) {
    EXPECT_EQ(got, r.frames) << "the frames it declares";
  }
  switch (c.fidelity) {
    case Fidelity::Exact:
      EXPECT_EQ(static_cast<int>(r.format.samplesPerSec), c.rate);
      EXPECT_EQ(got, frames);
      // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers. The bytes can
      // match only if the reader presents the width, sample type and byte order of the source,
      // also for AIFF, which stores big-endian samples.
      EXPECT_TRUE(decoded == source) << "a lossless file decodes to the bytes encoded";
      break;
    case Fidelity::Near:
      EXPECT_EQ(static_cast<int>(r.format.samplesPerSec), c.rate);
      // Block codecs pad the last block.
      EXPECT_GE(got, frames);
      EXPECT_LT(got, frames + 2048);
      // An error of 0.1 means noise about 20 dB below the signal, loose enough for 4-bit ADPCM and
      // strict enough to catch swapped channels or a shifted stream.
      EXPECT_LT(relativeError(c, source, r.format, decoded), 0.1);
      break;
    case Fidelity::Lossy: {
      // The rate is not compared with the case here as it is for the other kinds. Instead the
      // frame count is scaled to the rate the reader presents: 4800 frames given at 48000 Hz would
      // be expected as 2400 if presented at 24000 Hz.
      const int64_t expected = static_cast<int64_t>(frames) * r.format.samplesPerSec / c.rate;
      // MPEG in WAVE keeps no gapless information: its encoder delay and padding stay.
      EXPECT_GE(got, expected - 2048);
      EXPECT_LE(got, expected + 2304);
      // A half-scale sine has a mean square of 1/8.
      EXPECT_NEAR(energy(r.format, decoded, expected), 0.125, 0.03);
      break;
    }
  }
  // The rewind gives the same stream again.
  ASSERT_EQ(seekSoundStart(r), 0);
  EXPECT_TRUE(readAll(r, 4096) == decoded);
  closeSound(r);
}

const SoundContainer kFlac = SoundContainer::Flac;
const SoundContainer kAiff = SoundContainer::Aiff;
const SoundContainer kWave = SoundContainer::Wave;

// An Exact row must have a raw type that matches its tag and bits, such as S24 with 1 and 24,
// because the decoded bytes are compared with the source directly. The last row gives 16-bit
// samples to an 8-bit FLAC file, which drops the low bits, so it can only be Near.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundFilePeers,
    ::testing::Values(
        PeerCase{"sox FLAC 16", Writer::Sox, RawSamples::S16, "flac", "", 0, kFlac, 1, 16, Fidelity::Exact},
        PeerCase{"sox FLAC 24", Writer::Sox, RawSamples::S24, "flac", "", 0, kFlac, 1, 24, Fidelity::Exact},
        PeerCase{"sox AIFF 24", Writer::Sox, RawSamples::S24, "aiff", "", 0, kAiff, 1, 24, Fidelity::Exact},
        // SoX holds samples as 32-bit integers inside, so its float is near, not exact.
        PeerCase{"sox AIFC float", Writer::Sox, RawSamples::F32, "aifc", "", 0, kAiff, 3, 32, Fidelity::Near},
        PeerCase{"sox W64 24", Writer::Sox, RawSamples::S24, "w64", "", 0, SoundContainer::W64, 1, 24,
                 Fidelity::Exact},
        PeerCase{"sox Ogg Vorbis", Writer::Sox, RawSamples::S16, "ogg", "", 0, SoundContainer::OggVorbis, 3, 32,
                 Fidelity::Lossy},
        PeerCase{"sox WAVE mu-law", Writer::Sox, RawSamples::S16, "wav", "-e u-law", 0, kWave, 1, 16,
                 Fidelity::Near},
        PeerCase{"sox WAVE IMA ADPCM", Writer::Sox, RawSamples::S16, "wav", "-e ima-adpcm", 0, kWave, 1, 16,
                 Fidelity::Near},
        PeerCase{"sox WAVE MS ADPCM", Writer::Sox, RawSamples::S16, "wav", "-e ms-adpcm", 0, kWave, 1, 16,
                 Fidelity::Near},
        PeerCase{"sox WAVE GSM", Writer::Sox, RawSamples::S16, "wav", "-e gsm-full-rate", 0, kWave, 1, 16,
                 Fidelity::Lossy, 1, 8000},
        PeerCase{"ffmpeg FLAC 24", Writer::Ffmpeg, RawSamples::S24, "flac", "-c:a flac", 0, kFlac, 1, 24,
                 Fidelity::Exact},
        PeerCase{"ffmpeg AIFF 24", Writer::Ffmpeg, RawSamples::S24, "aiff", "-c:a pcm_s24be", 0, kAiff, 1, 24,
                 Fidelity::Exact},
        PeerCase{"ffmpeg CAF 24", Writer::Ffmpeg, RawSamples::S24, "caf", "-c:a pcm_s24be", 0,
                 SoundContainer::Caf, 1, 24, Fidelity::Exact},
        PeerCase{"ffmpeg CAF float", Writer::Ffmpeg, RawSamples::F32, "caf", "-c:a pcm_f32le", 0,
                 SoundContainer::Caf, 3, 32, Fidelity::Exact},
        PeerCase{"ffmpeg W64 32", Writer::Ffmpeg, RawSamples::S32, "w64", "-c:a pcm_s32le", 0,
                 SoundContainer::W64, 1, 32, Fidelity::Exact},
        PeerCase{"ffmpeg Ogg Vorbis", Writer::Ffmpeg, RawSamples::S16, "ogg", "-c:a libvorbis", 0,
                 SoundContainer::OggVorbis, 3, 32, Fidelity::Lossy},
        PeerCase{"ffmpeg Opus", Writer::Ffmpeg, RawSamples::S16, "opus", "-c:a libopus", 0, SoundContainer::Opus,
                 3, 32, Fidelity::Lossy},
        PeerCase{"ffmpeg MP3", Writer::Ffmpeg, RawSamples::S16, "mp3", "-c:a libmp3lame", 0, SoundContainer::Mpeg,
                 3, 32, Fidelity::Lossy},
        PeerCase{"ffmpeg WAVE A-law", Writer::Ffmpeg, RawSamples::S16, "wav", "-c:a pcm_alaw", 0, kWave, 1, 16,
                 Fidelity::Near},
        PeerCase{"ffmpeg WAVE MS ADPCM", Writer::Ffmpeg, RawSamples::S16, "wav", "-c:a adpcm_ms", 0, kWave, 1, 16,
                 Fidelity::Near},
        PeerCase{"ffmpeg WAVE IMA ADPCM", Writer::Ffmpeg, RawSamples::S16, "wav", "-c:a adpcm_ima_wav", 0, kWave,
                 1, 16, Fidelity::Near},
        PeerCase{"ffmpeg MP3 in WAVE", Writer::Ffmpeg, RawSamples::S16, "wav", "-c:a libmp3lame", 0, kWave, 3, 32,
                 Fidelity::Lossy},
        PeerCase{"libsndfile FLAC 24", Writer::Libsndfile, RawSamples::S24, "flac", "",
                 SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kFlac, 1, 24, Fidelity::Exact},
        PeerCase{"libsndfile AIFF 32", Writer::Libsndfile, RawSamples::S32, "aiff", "",
                 SF_FORMAT_AIFF | SF_FORMAT_PCM_32, kAiff, 1, 32, Fidelity::Exact},
        PeerCase{"libsndfile CAF float", Writer::Libsndfile, RawSamples::F32, "caf", "",
                 SF_FORMAT_CAF | SF_FORMAT_FLOAT, SoundContainer::Caf, 3, 32, Fidelity::Exact},
        PeerCase{"libsndfile W64 double", Writer::Libsndfile, RawSamples::F64, "w64", "",
                 SF_FORMAT_W64 | SF_FORMAT_DOUBLE, SoundContainer::W64, 3, 64, Fidelity::Exact},
        PeerCase{"libsndfile FLAC 8", Writer::Libsndfile, RawSamples::S16, "flac", "",
                 SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, kFlac, 1, 8, Fidelity::Near}),
    test::ByName());

TEST(SoundFile, TheContainerComesFromTheContentNotTheName) {
  test::TempDir dir;
  const Bytes source = test::testSignal(RawSamples::S16, 1, kRate, 480);
  test::writeFile(dir.file("in.raw"), source);
  const std::string path = dir.file("looks like.wav");
  // The explicit -t flac overrides the .wav extension, from which SoX would otherwise choose the
  // format. The name and the content therefore disagree.
  ASSERT_EQ(test::runTool("sox -t raw -r 48000 -c 1 -e signed -b 16 -L " + test::shellQuoted(dir.file("in.raw")) +
                          " -t flac " + test::shellQuoted(path)),
            0);
  SoundReader r;
  ASSERT_EQ(openSound(path, r), 0);
  EXPECT_EQ(r.container, SoundContainer::Flac);
  EXPECT_EQ(r.frames, 480);
}

struct RefusalCase {
  const char* name;
  Bytes content;  // empty with `folder`: a folder stands at the path
  bool folder;
  int expected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class SoundFileRefusals : public ::testing::TestWithParam<RefusalCase> {};

// A refused file must leave the handle null, which is why nothing is closed here. Each cause must
// also yield some text to show the user.
TEST_P(SoundFileRefusals, NamesTheCauseAndHoldsNothing) {
  const RefusalCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir.file("f");
  if (c.folder) {
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  } else {
    test::writeFile(path, c.content);
  }
  SoundReader r;
  EXPECT_EQ(openSound(path, r), c.expected);
  EXPECT_EQ(r.handle, nullptr);
  EXPECT_FALSE(describeSoundResult(c.expected, r.detail, r.systemError).empty());
}

// strlen stops before the terminator, so the content has no zero byte at its end.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// A WAVE file whose fmt chunk names AC-3, which libsndfile does not decode.
Bytes ac3Wave() {
  // The fields follow the order of WAVEFORMATEX: tag, channels, rate, bytes per second, block
  // size, bits and extra size, 18 bytes in all. The data chunk holds 3072 bytes, two blocks of
  // 1536. The container is thus well formed and only the codec is unknown, which sets this case
  // apart from plain text.
  Bytes fmt;
  test::putLe16(fmt, 0x2000);
  test::putLe16(fmt, 2);
  test::putLe32(fmt, 48000);
  test::putLe32(fmt, 24000);
  test::putLe16(fmt, 1536);
  test::putLe16(fmt, 0);
  test::putLe16(fmt, 0);
  return test::riffWave({test::chunk("fmt ", fmt), test::chunk("data", Bytes(3072, 0x55))});
}

INSTANTIATE_TEST_SUITE_P(Files, SoundFileRefusals,
                         ::testing::Values(RefusalCase{"text", text("just some words\n"), false, SOUND_ERR_NOT_AUDIO},
                                           RefusalCase{"empty", {}, false, SOUND_ERR_NOT_AUDIO},
                                           RefusalCase{"folder", {}, true, SOUND_ERR_NOT_AUDIO},
                                           RefusalCase{"AC-3 in WAVE", ac3Wave(), false, SOUND_ERR_MALFORMED}),
                         test::ByName());

TEST(SoundFile, AMissingFileKeepsItsErrno) {
  test::TempDir dir;
  SoundReader r;
  EXPECT_EQ(openSound(dir.file("missing.flac"), r), SOUND_ERR_OPEN);
  EXPECT_EQ(r.systemError, ENOENT);
  // For a failed open the description comes from the saved errno, so systemError has to be handed
  // over along with the result code.
  EXPECT_EQ(describeSoundResult(SOUND_ERR_OPEN, r.detail, r.systemError), "No such file or directory");
}

// Writing.

struct WriteCase {
  const char* name;
  SoundContainer container;
  RawSamples raw;  // the samples given
  const char* extension;
  int sfFormat;             // what libsndfile finds written
  const char* probeCodec;   // ffprobe's codec_name
  int probeBits;            // ffprobe's bits of the stored samples; 0: not a PCM codec
  const char* soxEncoding;  // sox --i's "Sample Encoding"; null: SoX does not read it
  bool exact;               // lossless: the same samples come back
  enum Tags { All, TitleArtist, None } tags;  // which of the given tags the container has fields for
  int rate = kRate;
};
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

WaveFormat formatOfRaw(RawSamples raw, int rate) {
  const bool isFloat = raw == RawSamples::F32 || raw == RawSamples::F64;
  WaveFormat f = makePcmFormat(static_cast<uint32_t>(rate), kChannels,
                               static_cast<uint16_t>(test::rawSampleBytes(raw) * 8));
  // makePcmFormat has already derived the block size and byte rate from the sample width, which
  // are the same for float, so only the tag has to change.
  f.formatTag = isFloat ? 3 : WAVE_FORMAT_PCM;
  return f;
}

SoundTags someTags() {
  SoundTags tags;
  // The checks below repeat these strings, those on ffprobe's output in lower case, so a changed
  // value has to be changed there too.
  tags[static_cast<size_t>(SoundTag::Title)] = "Side A";
  tags[static_cast<size_t>(SoundTag::Artist)] = "The Hiss Band";
  tags[static_cast<size_t>(SoundTag::Album)] = "Transfers";
  tags[static_cast<size_t>(SoundTag::Date)] = "1971";
  return tags;
}

// "key=value" lines as a lookup.
std::string field(const std::string& text, const std::string& key) {
  // The "=" belongs to the prefix, so a key does not match a longer one that begins alike. The
  // first matching line wins, and a missing key gives the same empty string as an empty value.
  const std::string start = key + "=";
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.compare(0, start.size(), start) == 0) return line.substr(start.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// A tag as ffprobe shows it ("TAG:title=..."), its key in any case.
std::string probeTag(std::string text, const std::string& key) {
  // The whole text is lowered, values included: "TAG:TITLE=Side A" becomes "tag:title=side a".
  // Callers must pass the key in lower case and expect a lower-case value.
  for (char& ch : text) ch = static_cast<char>(std::tolower(ch));
  std::string value = field(text, "tag:" + key);
  return value;
}

class SoundFileWrites : public ::testing::TestWithParam<WriteCase> {};

TEST_P(SoundFileWrites, ToolsReadTheFormatFramesAndTagsWritten) {
  const WriteCase& c = GetParam();
  test::TempDir dir;
  const int frames = c.rate / 10;
  const Bytes samples = test::testSignal(c.raw, kChannels, c.rate, frames);
  const WaveFormat format = formatOfRaw(c.raw, c.rate);
  // The case must use a width the container stores unchanged; otherwise the samples read back
  // could not equal those given.
  ASSERT_EQ(writableFormat(c.container, format).bitsPerSample, format.bitsPerSample);
  const std::string path = dir.file(std::string("out.") + c.extension);
  SoundWriter w;
  ASSERT_EQ(createSound(path, c.container, format, someTags(), w), 0) << w.detail;
  // In two pieces, the first not a whole number of blocks.
  const int32_t first = 333 * format.blockAlign;
  // For 24-bit stereo the first piece is 333 * 6 = 1998 bytes and the second the remaining 26802
  // of 28800. Both hold whole frames.
  ASSERT_EQ(writeSound(w, samples.data(), first), 0);
  ASSERT_EQ(writeSound(w, samples.data() + first, static_cast<int32_t>(samples.size()) - first), 0);
  // The file has to be finished before the tools below open it by its path.
  ASSERT_EQ(finishSound(w), 0) << w.detail;

  {  // libsndfile
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // libsndfile reports the container and the sample encoding in one number, so this checks both.
    EXPECT_EQ(info.format, c.sfFormat);
    EXPECT_EQ(info.channels, kChannels);
    EXPECT_EQ(info.samplerate, c.rate);
    if (c.exact) {
      EXPECT_EQ(info.frames, frames);
    }
    const char* title = sf_get_string(f, SF_STR_TITLE);
    EXPECT_STREQ(title != nullptr ? title : "", c.tags == WriteCase::None ? "" : "Side A");
    sf_close(f);
  }
  {  // ffprobe
    std::string out;
    // nw=1 leaves out the section wrappers, so the output is the plain key=value lines that
    // field() searches. Tags are requested for both the stream and the file, since containers
    // differ in where they keep them.
    ASSERT_EQ(test::runTool("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts,"
                            "bits_per_sample,bits_per_raw_sample:stream_tags:format_tags -of default=nw=1 " +
                                test::shellQuoted(path),
                            &out),
              0);
    EXPECT_EQ(field(out, "codec_name"), c.probeCodec) << out;
    EXPECT_EQ(field(out, "sample_rate"), std::to_string(c.rate));
    EXPECT_EQ(field(out, "channels"), std::to_string(kChannels));
    if (c.probeBits != 0) {
      const std::string raw = field(out, "bits_per_raw_sample");
      // A raw width that is missing, N/A or 0 says nothing, so the plain sample width is used in
      // its place.
      const std::string bits = raw.empty() || raw == "N/A" || raw == "0" ? field(out, "bits_per_sample") : raw;
      EXPECT_EQ(bits, std::to_string(c.probeBits)) << out;
      EXPECT_EQ(field(out, "duration_ts"), std::to_string(frames)) << out;
    }
    if (c.tags != WriteCase::None) {
      EXPECT_EQ(probeTag(out, "title"), "side a") << out;
      // AIFF's author field holds the artist.
      EXPECT_EQ(probeTag(out, c.container == SoundContainer::Aiff ? "author" : "artist"), "the hiss band") << out;
    }
  }
  if (c.soxEncoding != nullptr) {
    std::string out;
    ASSERT_EQ(test::runTool("sox --i " + test::shellQuoted(path), &out), 0);
    EXPECT_NE(out.find(std::string("Sample Encoding: ") + c.soxEncoding), std::string::npos) << out;
    EXPECT_NE(out.find("Channels       : 2"), std::string::npos) << out;
    EXPECT_NE(out.find("Sample Rate    : " + std::to_string(c.rate)), std::string::npos) << out;
    if (c.exact) {
      EXPECT_NE(out.find("= " + std::to_string(frames) + " samples"), std::string::npos) << out;
    }
  }
  // Read back through our own reader: lossless samples come back as they were given.
  SoundReader r;
  ASSERT_EQ(openSound(path, r), 0);
  EXPECT_EQ(r.container, c.container);
  EXPECT_EQ(r.tags[static_cast<size_t>(SoundTag::Title)], c.tags == WriteCase::None ? "" : "Side A");
  // The album tells the two kinds of tagged container apart: it comes back for All and must be
  // empty for TitleArtist.
  EXPECT_EQ(r.tags[static_cast<size_t>(SoundTag::Album)], c.tags == WriteCase::All ? "Transfers" : "");
  if (c.exact) {
    EXPECT_TRUE(readAll(r, 4096) == samples);
  }
}

// The lossy rows give F32 because writableFormat turns 16-bit input for Vorbis into 32-bit float,
// so an S16 row would fail the width check at the start of the test. Their probeBits of 0 also
// skips the duration check.
INSTANTIATE_TEST_SUITE_P(
    Files, SoundFileWrites,
    ::testing::Values(
        WriteCase{"FLAC 16", SoundContainer::Flac, RawSamples::S16, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                  "flac", 16, "16-bit FLAC", true, WriteCase::All},
        WriteCase{"FLAC 24", SoundContainer::Flac, RawSamples::S24, "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                  "flac", 24, "24-bit FLAC", true, WriteCase::All},
        WriteCase{"AIFF 24", SoundContainer::Aiff, RawSamples::S24, "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                  "pcm_s24be", 24, "24-bit Signed Integer PCM", true, WriteCase::TitleArtist},
        WriteCase{"AIFF float", SoundContainer::Aiff, RawSamples::F32, "aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT,
                  "pcm_f32be", 32, "32-bit Floating Point PCM", true, WriteCase::TitleArtist},
        WriteCase{"W64 32", SoundContainer::W64, RawSamples::S32, "w64", SF_FORMAT_W64 | SF_FORMAT_PCM_32,
                  "pcm_s32le", 32, "32-bit Signed Integer PCM", true, WriteCase::None},
        WriteCase{"W64 double", SoundContainer::W64, RawSamples::F64, "w64", SF_FORMAT_W64 | SF_FORMAT_DOUBLE,
                  "pcm_f64le", 64, "64-bit Floating Point PCM", true, WriteCase::None},
        WriteCase{"CAF 24", SoundContainer::Caf, RawSamples::S24, "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24,
                  "pcm_s24be", 24, "24-bit Signed Integer PCM", true, WriteCase::All},
        WriteCase{"CAF float", SoundContainer::Caf, RawSamples::F32, "caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT,
                  "pcm_f32be", 32, "32-bit Floating Point PCM", true, WriteCase::All},
        WriteCase{"Ogg Vorbis", SoundContainer::OggVorbis, RawSamples::F32, "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                  "vorbis", 0, "Vorbis", false, WriteCase::All},
        WriteCase{"Opus", SoundContainer::Opus, RawSamples::F32, "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus", 0,
                  nullptr, false, WriteCase::All},
        WriteCase{"MP3", SoundContainer::Mpeg, RawSamples::F32, "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III,
                  "mp3", 0, nullptr, false, WriteCase::All, 44100}),
    test::ByName());

struct WritableCase {
  const char* name;
  SoundContainer container;
  uint16_t tag, bits;                  // given
  uint16_t writtenTag, writtenBits;    // what the container stores; bits 0: none
};
void PrintTo(const WritableCase& c, std::ostream* os) { *os << c.name; }

class SoundFileWritable : public ::testing::TestWithParam<WritableCase> {};

TEST_P(SoundFileWritable, ChoosesTheNearestFormatTheContainerHolds) {
  const WritableCase& c = GetParam();
  WaveFormat given = makePcmFormat(96000, 2, c.bits);
  given.formatTag = c.tag;
  const WaveFormat w = writableFormat(c.container, given);
  EXPECT_EQ(w.bitsPerSample, c.writtenBits);
  // Zero bits mean that the container cannot take the format, so the other fields are not
  // examined.
  if (c.writtenBits == 0) return;
  EXPECT_EQ(w.formatTag, c.writtenTag);
  EXPECT_EQ(w.samplesPerSec, 96000u);
  // The sizes must be derived again from the stored width. 32-bit stereo given to FLAC becomes
  // 24-bit, with blocks of 6 bytes and 96000 * 6 = 576000 bytes per second.
  EXPECT_EQ(w.blockAlign, 2 * c.writtenBits / 8);
  EXPECT_EQ(w.avgBytesPerSec, 96000u * w.blockAlign);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoundFileWritable,
    ::testing::Values(WritableCase{"FLAC keeps 24", SoundContainer::Flac, 1, 24, 1, 24},
                      WritableCase{"FLAC takes 32 as 24", SoundContainer::Flac, 1, 32, 1, 24},
                      WritableCase{"FLAC takes float as 24", SoundContainer::Flac, 3, 32, 1, 24},
                      WritableCase{"W64 keeps double", SoundContainer::W64, 3, 64, 3, 64},
                      WritableCase{"Vorbis takes float", SoundContainer::OggVorbis, 1, 16, 3, 32},
                      WritableCase{"Opus has no 96 kHz", SoundContainer::Opus, 3, 32, 0, 0},
                      WritableCase{"WAVE is our own writer's", SoundContainer::Wave, 1, 16, 0, 0}),
    test::ByName());

TEST(SoundFile, CreateRefusesAFormatTheContainerDoesNotHold) {
  test::TempDir dir;
  SoundWriter w;
  // createSound does not convert: float is refused for FLAC although writableFormat would offer 24
  // bits for it. A caller has to settle the format first and deliver samples in it.
  EXPECT_EQ(createSound(dir.file("x.flac"), SoundContainer::Flac, formatOfRaw(RawSamples::F32, kRate), {}, w),
            SOUND_ERR_FORMAT);
  EXPECT_EQ(createSound(dir.file("x.wav"), SoundContainer::Wave, formatOfRaw(RawSamples::S16, kRate), {}, w),
            SOUND_ERR_FORMAT);
  // Opus codes only 8, 12, 16, 24 and 48 kHz.
  EXPECT_EQ(createSound(dir.file("x.opus"), SoundContainer::Opus, formatOfRaw(RawSamples::F32, 44100), {}, w),
            SOUND_ERR_FORMAT);
  EXPECT_TRUE(dir.entries().empty()) << "a refused output leaves no file";
  // The format is one FLAC holds, so the call gets past the format check and fails on the missing
  // folder, which has a result code of its own.
  EXPECT_EQ(createSound(dir.file("no/such/folder/x.flac"), SoundContainer::Flac,
                        formatOfRaw(RawSamples::S16, kRate), {}, w),
            SOUND_ERR_CREATE);
}

}  // namespace
}  // namespace quellix
