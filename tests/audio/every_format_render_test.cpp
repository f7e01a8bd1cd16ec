// The render that takes every format: deep samples and any channel count
// through the chain, the source's layout and chunks in the output, another
// sample depth on request, and the WAVE layouts of other tools read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "audio/current_file.h"
#include "audio/render.h"
#include "audio/wave_reader.h"
#include "audio/wave_writer.h"
#include "formats/byte_order.h"
#include "formats/convert.h"
#include "formats/pcm.h"
#include "formats/wave_layout.h"
#include "tests/audio/file_test_support.h"

namespace quellix {
namespace {

using test::Bytes;

StreamFormat streamOf(SampleFormat s, uint16_t channels, uint32_t rate = 44100) {
  StreamFormat f;
  f.sample = s;
  f.channels = channels;
  f.rate = rate;
  return f;
}

// A WAVE file of `s` with the chunks given around the data, in the layout
// our writer chooses: the same bytes another tool would write.
Bytes waveOf(const StreamFormat& s, const Bytes& data, const std::vector<Bytes>& before = {},
             const std::vector<Bytes>& after = {}) {
  uint8_t fmt[kMaxFormatChunk];
  // The encoder returns how many bytes it used of the largest possible chunk, and only those are
  // put into the file.
  const int32_t n = encodeFormatChunk(s, chooseLayout(s), fmt);
  std::vector<Bytes> chunks{test::chunk("fmt ", Bytes(fmt, fmt + n))};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back(test::chunk("data", data));
  chunks.insert(chunks.end(), after.begin(), after.end());
  return test::riffWave(chunks);
}

// Noise at -6 dBFS with a click every 3000 samples, exact values of `s`.
Bytes audioOf(const SampleFormat& s, size_t samples, uint32_t seed = 1) {
  Bytes b(samples * s.bytes());
  // The generator is fixed and starts from the seed, so a given seed yields the same audio on each
  // run and failures can be repeated.
  uint32_t x = seed;
  for (size_t i = 0; i < samples; ++i) {
    x = x * 1664525u + 1013904223u;
    // The upper 24 bits scaled by 2^-24 lie in 0 to just under 1; taking off 0.5 centres the noise
    // between -0.5 and 0.5. The clicks at samples 7, 3007 and so on stand well above it at 0.95.
    double v = (static_cast<double>(x >> 8) * 0x1p-24 - 0.5);
    if (i % 3000 == 7) v = 0.95;
    storeSampleValue(s, v, &b[i * s.bytes()]);
  }
  return b;
}

struct Fixture {
  test::TempDir dir;
  test::RecordingPrompts prompts;
  std::atomic<int32_t> playLooped{0};
  CurrentFile file{prompts, playLooped};
  std::unique_ptr<Processor> processor = std::make_unique<Processor>();
  RenderOptions options;

  // The setting is needed twice: on the file, so that the open accepts the format, and in the
  // options, so that the render processes it.
  Fixture() {
    options.everyFormat = true;
    options.version = "1.3.3";
    file.setEveryFormat(true);
  }
  // A test that does not call this renders with the modules off, which is what the bit-for-bit
  // comparisons rely on.
  void allModulesOn() {
    processor->SetNoiseReductionOn(1);
    processor->SetPopOn(1);
    processor->SetFiltersOn(1);
    processor->SetRumbleOn(1);
    processor->SetHum60On(1);
  }
  // Renders `wave`; the output's format and data, read through our reader.
  RenderResult render(const Bytes& wave, const std::string& out = "out.wav") {
    // Each call writes over the same source file and opens it afresh. Nothing is read back here; a
    // test passes the output path to readBack for that.
    test::writeFile(dir.file("source.wav"), wave);
    EXPECT_TRUE(file.setPath(dir.file("source.wav")));
    EXPECT_EQ(file.openCurrentFile(), 0) << (prompts.messages.empty() ? "" : prompts.messages[0].text);
    return renderCurrentFile(file, *processor, dir.file(out), options);
  }
};

struct ReadBack {
  StreamFormat format;
  Bytes data;
  std::vector<CarriedChunk> chunks;
};
// Reads a rendered file into memory for comparison. If the open fails there may be no format to
// follow, so an empty result is returned instead of dereferencing it.
ReadBack readBack(const std::string& path) {
  ReadBack r;
  WaveReader reader;
  EXPECT_EQ(openWave(path, reader), 0);
  if (!reader.format) return r;
  EXPECT_EQ(describeStream(*reader.format, extraFormatBytes(*reader.format), kMaxRenderChannels, &r.format), 0);
  EXPECT_EQ(readCarriedChunks(reader, &r.chunks), 0);
  // Reading the chunks moves the file position, also past the data, so the reader has to return to
  // the start of the audio before the loop.
  EXPECT_EQ(seekWaveData(reader), 0);
  uint8_t block[4096];
  int32_t got = 0;
  while (readWave(reader, sizeof block, block, &got) == 0 && got > 0) r.data.insert(r.data.end(), block, block + got);
  closeWave(reader);
  return r;
}

// The last entry keeps 20 valid bits in a 24-bit container, so that the container size and the
// valid depth cannot be mistaken for each other.
const SampleFormat kEvery[] = {intSamples(8),  intSamples(16),   intSamples(24),
                               intSamples(32), floatSamples(32), floatSamples(64),
                               {SampleEncoding::Int, 24, 20}};

TEST(EveryFormatRender, ModulesOffAtUnityPassEveryFormatBitForBitInItsLayout) {
  for (const SampleFormat& s : kEvery) {
    for (uint16_t channels : {1, 2, 6}) {
      SCOPED_TRACE(sampleFormatName(s) + ", " + std::to_string(channels) + " channels");
      Fixture fx;
      const StreamFormat sf = streamOf(s, channels, 96000);
      // 5001 frames of 8-bit mono are an odd number of bytes. RIFF pads such a chunk to an even
      // length, and the pad byte must not come back as audio.
      Bytes data = audioOf(s, 5001u * channels);
      // A path through float32 anywhere in the render would change this value and fail the
      // comparison.
      if (s == floatSamples(64)) storeFloat64(data.data(), 0.1);  // no float32 holds it
      const RenderResult r = fx.render(waveOf(sf, data));
      ASSERT_EQ(r.status, RenderResult::Status::Saved) << r.message;
      EXPECT_EQ(r.framesWritten, 5001u);
      const ReadBack back = readBack(fx.dir.file("out.wav"));
      EXPECT_EQ(back.format.sample, s);
      EXPECT_EQ(back.format.channels, channels);
      EXPECT_EQ(back.format.rate, 96000u);
      EXPECT_EQ(back.format.layout, chooseLayout(sf));
      // Compared inside EXPECT_TRUE, so a mismatch does not print the whole audio.
      EXPECT_TRUE(back.data == data);
    }
  }
}

TEST(EveryFormatRender, A16BitPlainSourceIsWrittenAsTheClassicRenderWritesIt) {
  Fixture every, classic;
  const WaveFormat f = makePcmFormat(44100, 2, 16);
  const Bytes wave = test::pcmWave(f, audioOf(intSamples(16), 20000));
  every.allModulesOn();
  classic.allModulesOn();
  ASSERT_EQ(every.render(wave).status, RenderResult::Status::Saved);
  test::writeFile(classic.dir.file("source.wav"), wave);
  ASSERT_TRUE(classic.file.setPath(classic.dir.file("source.wav")));
  ASSERT_EQ(classic.file.openCurrentFile(), 0);
  // Called without options, which selects the classic render; the other fixture passes its own.
  // The files are then compared as a whole, header included.
  ASSERT_EQ(renderCurrentFile(classic.file, *classic.processor, classic.dir.file("out.wav")).status,
            RenderResult::Status::Saved);
  EXPECT_EQ(test::readFile(every.dir.file("out.wav")), test::readFile(classic.dir.file("out.wav")));
}

// The modules treat channels independently: a render of 2 or 3 channels
// equals mono renders of each of its channels.
TEST(EveryFormatRender, EachChannelRendersAsAMonoStreamWould) {
  const SampleFormat s = intSamples(24);
  for (uint16_t channels : {2, 3}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const size_t frames = 30000;
    // The channel count doubles as the seed, so the two rounds run on different noise.
    const Bytes data = audioOf(s, frames * channels, channels);
    Fixture many;
    many.allModulesOn();
    ASSERT_EQ(many.render(waveOf(streamOf(s, channels), data)).status, RenderResult::Status::Saved);
    const Bytes all = readBack(many.dir.file("out.wav")).data;
    // The loops below index by the source's frame count, so a short output has to stop the test
    // here.
    ASSERT_EQ(all.size(), data.size());
    for (uint16_t c = 0; c < channels; ++c) {
      Bytes mono(frames * 3);
      // Sample c of frame f starts at byte (f * channels + c) * 3. With 3 channels, frame 2 and
      // channel 1 that is sample 7, byte 21.
      for (size_t f = 0; f < frames; ++f) std::memcpy(&mono[f * 3], &data[(f * channels + c) * 3], 3);
      Fixture one;
      one.allModulesOn();
      ASSERT_EQ(one.render(waveOf(streamOf(s, 1), mono)).status, RenderResult::Status::Saved);
      const Bytes got = readBack(one.dir.file("out.wav")).data;
      // Differences are counted and reported once per channel instead of up to 30000 times.
      size_t differing = 0;
      for (size_t f = 0; f < frames; ++f) differing += std::memcmp(&got[f * 3], &all[(f * channels + c) * 3], 3) != 0;
      EXPECT_EQ(differing, 0u) << "channel " << c;
    }
  }
}

// The same 16-bit audio as 24-bit with a zero low byte, and as float
// s / 32768, renders to within one 16-bit step of the 16-bit render on at
// least 99.9 % of the samples.
TEST(EveryFormatRender, DeepCopiesOfA16BitFileRenderWithinOneStepOfIt) {
  // This makes 88200 stereo frames, two seconds at 44100 Hz. The 99.9 % limit lets at most 176 of
  // the 176400 samples lie further off than one step.
  const size_t samples = 2 * 88200;
  const Bytes s16 = audioOf(intSamples(16), samples, 9);
  Fixture reference;
  reference.allModulesOn();
  ASSERT_EQ(reference.render(waveOf(streamOf(intSamples(16), 2), s16)).status, RenderResult::Status::Saved);
  const Bytes want = readBack(reference.dir.file("out.wav")).data;
  for (const SampleFormat& s : {intSamples(24), floatSamples(32)}) {
    SCOPED_TRACE(sampleFormatName(s));
    Bytes deep(samples * s.bytes());
    convertSamples(intSamples(16), s16.data(), s, deep.data(), static_cast<int64_t>(samples), nullptr);
    Fixture fx;
    fx.allModulesOn();
    ASSERT_EQ(fx.render(waveOf(streamOf(s, 2), deep)).status, RenderResult::Status::Saved);
    const Bytes got = readBack(fx.dir.file("out.wav")).data;
    ASSERT_EQ(got.size(), deep.size());
    size_t within = 0;
    for (size_t i = 0; i < samples; ++i) {
      // Multiplying by 32768 turns the value into 16-bit steps, the unit in which the reference
      // samples are stored.
      const double d = loadSampleValue(s, &got[i * s.bytes()]) * 32768.0 - loadPcm16(&want[2 * i]);
      within += std::fabs(d) <= 1.0;
    }
    EXPECT_GE(static_cast<double>(within), 0.999 * samples) << within << " of " << samples;
  }
}

TEST(EveryFormatRender, AnotherDepthIsWrittenDitheredUnlessToldNot) {
  const Bytes s24 = audioOf(intSamples(24), 40000, 4);
  struct Case {
    SampleFormat to;
    bool dither;
    double tolerance;  // in steps of the output
  };
  // TPDF dither spans +-1 step before the rounding's half step.
  for (const Case& c : {Case{intSamples(16), true, 1.5}, Case{intSamples(16), false, 0.5},
                        Case{intSamples(32), true, 0.0}, Case{floatSamples(32), true, 0.0}}) {
    SCOPED_TRACE(sampleFormatName(c.to) + (c.dither ? " dithered" : ""));
    Fixture fx;
    fx.options.changeSamples = true;
    fx.options.samples = c.to;
    fx.options.dither = c.dither;
    ASSERT_EQ(fx.render(waveOf(streamOf(intSamples(24), 2), s24)).status, RenderResult::Status::Saved);
    const ReadBack back = readBack(fx.dir.file("out.wav"));
    EXPECT_EQ(back.format.sample, c.to);
    ASSERT_EQ(back.data.size(), s24.size() / 3 * c.to.bytes());
    // Full scale runs from -1 to 1, so one step is 2 divided by 2^validBits. For 16 bits that is
    // 2^-15.
    const double step = std::ldexp(1.0, 1 - c.to.validBits);
    double largest = 0;
    size_t changed = 0;
    for (size_t i = 0; i < 40000; ++i) {
      const double want = loadSampleValue(intSamples(24), &s24[3 * i]);
      const double got = loadSampleValue(c.to, &back.data[i * c.to.bytes()]);
      largest = std::max(largest, std::fabs(got - want) / step);
      // Counts the samples that differ from plain rounding to the output's step. Undithered output
      // must have none, since nearbyint rounds ties to even in the default mode just as the render
      // is expected to.
      changed += got != std::nearbyint(want / step) * step;  // ties to even
    }
    // The small allowance covers only the floating-point arithmetic of the check itself.
    EXPECT_LE(largest, c.tolerance + 1e-9);
    if (c.dither && c.to.bits == 16) {
      EXPECT_GT(changed, 1000u) << "the dither moves samples off the plain rounding";
    } else {
      EXPECT_EQ(changed, 0u);
    }
  }
}

// Returns the body alone, the fixed part followed by the history text; the caller wraps it in a
// chunk.
Bytes bextChunk(const std::string& history) {
  Bytes b(kBextFixedSize + history.size(), 0);
  b[0] = 'Q';
  std::copy(history.begin(), history.end(), b.begin() + kBextFixedSize);
  return b;
}
// Returns a complete chunk, header included. The type is copied as exactly four characters, so it
// must have at least that many.
Bytes listChunk(const char* type, const Bytes& body) {
  Bytes b(4 + body.size());
  std::copy(type, type + 4, b.begin());
  std::copy(body.begin(), body.end(), b.begin() + 4);
  return test::chunk("LIST", b);
}

TEST(EveryFormatRender, DescriptionsAreCarriedInOrderAndTheRestDropped) {
  const Bytes info = listChunk("INFO", test::chunk("INAM", {'T', 'a', 'k', 'e', ' ', '1', 0}));
  const Bytes bext = test::chunk("bext", bextChunk("A=ANALOGUE,M=stereo,T=Studer A80\r\n"));
  const Bytes cue = test::chunk("cue ", Bytes(28, 3));
  const Bytes adtl = listChunk("adtl", test::chunk("labl", {1, 0, 0, 0, 'x', 0}));
  const Bytes smpl = test::chunk("smpl", Bytes(36, 5));
  const Bytes ixml = test::chunk("iXML", {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'});
  const Bytes junk = test::chunk("JUNK", Bytes(12, 0));
  const Bytes levl = test::chunk("levl", Bytes(40, 9));
  const StreamFormat s = streamOf(intSamples(24), 2, 96000);
  // The chunks stand on both sides of the data, with JUNK and levl mixed in among those that are
  // kept. Dropping these two must not disturb the order of the other six.
  const Bytes wave = waveOf(s, audioOf(intSamples(24), 2000), {junk, info, bext, levl, cue}, {adtl, smpl, ixml});

  Fixture fx;
  fx.options.historySettings = "NR 54/0";
  ASSERT_EQ(fx.render(wave).status, RenderResult::Status::Saved);
  const ReadBack back = readBack(fx.dir.file("out.wav"));
  std::vector<std::string> ids;
  // The id is compared as the four bytes it has in memory, which are the characters from the file.
  for (const CarriedChunk& c : back.chunks) ids.emplace_back(reinterpret_cast<const char*>(&c.id), 4);
  EXPECT_EQ(ids, (std::vector<std::string>{"LIST", "bext", "cue ", "LIST", "smpl", "iXML"}));
  ASSERT_EQ(back.chunks.size(), 6u);
  // The stored data has no chunk header, so it is wrapped again before the comparison. That also
  // restores the padding of an odd body such as the 9 bytes of iXML.
  EXPECT_EQ(test::chunk("LIST", back.chunks[0].data), info);
  EXPECT_EQ(test::chunk("cue ", back.chunks[2].data), cue);
  EXPECT_EQ(test::chunk("LIST", back.chunks[3].data), adtl);
  EXPECT_EQ(test::chunk("iXML", back.chunks[5].data), ixml);
  // The side is remembered as well, so chunks that followed the audio still follow it in the
  // output.
  EXPECT_TRUE(back.chunks[5].afterData);
  const std::string history(back.chunks[1].data.begin() + kBextFixedSize, back.chunks[1].data.end());
  // The old history stays in front and one line is added for this render, with its rate, depth and
  // channel mode. The settings text from the options comes after the semicolon.
  EXPECT_EQ(history, "A=ANALOGUE,M=stereo,T=Studer A80\r\nA=PCM,F=96000,W=24,M=stereo,T=Quellix 1.3.3; NR 54/0\r\n");

  Fixture bare;
  // The same source with its metadata turned off must leave no chunk at all, not even the bext
  // chunk with the added history line.
  bare.options.keepMetadata = false;
  ASSERT_EQ(bare.render(wave).status, RenderResult::Status::Saved);
  EXPECT_TRUE(readBack(bare.dir.file("out.wav")).chunks.empty());
}

// Headers of unknown size, as writers to a pipe leave them, and RF64 with
// its ds64 sizes: read to the end of the data, with no warning.
TEST(EveryFormatRender, UnknownSizesAndRf64AreReadToTheEndOfTheData) {
  const StreamFormat s = streamOf(intSamples(24), 2);
  const Bytes data = audioOf(intSamples(24), 3000);
  uint8_t fmt[kMaxFormatChunk];
  const Bytes fmtChunk = test::chunk("fmt ", Bytes(fmt, fmt + encodeFormatChunk(s, FormatLayout::Extensible, fmt)));
  Bytes ds64Body(kDs64Size);
  // The first size counts everything after the RIFF header's eight bytes: 4 for the WAVE id, 36
  // for the ds64 chunk with its header, the format chunk, 8 for the data header, and the data.
  // With a 48-byte format chunk and 9000 bytes of audio that is 9096.
  encodeDs64({4 + 36 + fmtChunk.size() + 8 + data.size(), data.size(), 1000}, ds64Body.data());
  // 0xFFFFFFFF in both 32-bit size fields tells a reader to take the real sizes from ds64, which
  // has to be the first chunk.
  Bytes rf64 = test::riffWave({test::chunk("ds64", ds64Body), fmtChunk, test::chunk("data", data, 0xFFFFFFFF)},
                              0xFFFFFFFF);
  // The helper builds an ordinary RIFF header, so only its first four characters are exchanged;
  // RF64 and BW64 share the rest of the layout.
  std::memcpy(rf64.data(), "RF64", 4);
  Bytes bw64 = rf64;
  std::memcpy(bw64.data(), "BW64", 4);
  struct Case {
    const char* name;
    Bytes wave;
  };
  const Case cases[] = {
      {"ffmpeg to a pipe", test::riffWave({fmtChunk, test::chunk("data", data, 0xFFFFFFFF)}, 0xFFFFFFFF)},
      {"sizes left at 0", test::riffWave({fmtChunk, test::chunk("data", data, 0)}, 0)},
      {"RF64", rf64},
      {"BW64", bw64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx;
    const RenderResult r = fx.render(c.wave);
    EXPECT_EQ(r.status, RenderResult::Status::Saved) << r.message;
    EXPECT_TRUE(r.message.empty()) << r.message;
    // One comparison covers both errors: stopping early at a size of 0 and running past the end at
    // the largest size.
    EXPECT_TRUE(readBack(fx.dir.file("out.wav")).data == data);
  }
  // An empty data chunk in a finished header stays empty.
  Fixture fx;
  // The size of 0 is real here because the RIFF size is filled in. Taken as unknown, it would turn
  // the 108 bytes of the JUNK chunk into 18 frames of 6 bytes.
  EXPECT_EQ(fx.render(test::riffWave({fmtChunk, test::chunk("data", {}), test::chunk("JUNK", Bytes(100, 1))})).framesWritten, 0u);
}

TEST(EveryFormatRender, FormatsItCannotProcessAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    uint16_t tag, bits;
    const char* reason;
  };
  // A-law and the other compressed encodings libsndfile decodes open; an
  // encoding nobody here decodes is refused and named.
  for (const Case& c : {Case{"an unknown encoding", 0x4242, 8, "format tag 16962"}, Case{"12-bit", 1, 12, "12-bit"}}) {
    Fixture fx;
    WaveFormat f = makePcmFormat(44100, 1, c.bits);
    f.formatTag = c.tag;
    // Set by hand so that a 12-bit sample takes two whole bytes, leaving the depth as the thing to
    // be refused.
    f.blockAlign = 2;
    test::writeFile(fx.dir.file("source.wav"), test::pcmWave(f, Bytes(100)));
    ASSERT_TRUE(fx.file.setPath(fx.dir.file("source.wav")));
    EXPECT_EQ(fx.file.openCurrentFile(), -101) << c.name;
    ASSERT_EQ(fx.prompts.messages.size(), 1u);
    EXPECT_NE(fx.prompts.messages[0].text.find(c.reason), std::string::npos) << fx.prompts.messages[0].text;
  }
}

// A stream written to a pipe: unknown sizes, the whole data, readable by our
// reader once it is in a file.
TEST(EveryFormatRender, AStreamToAPipeCarriesUnknownSizesAndAllTheData) {
  Fixture fx;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  fx.options.outputFd = fds[1];
  const Bytes data = audioOf(floatSamples(32), 2 * 30000);
  Bytes piped;
  // The pipe has to be drained while the render runs. 60000 float samples are 240000 bytes, more
  // than a pipe usually holds, so a reader started afterwards would leave the render blocked in
  // its write.
  std::thread reader([&] {
    uint8_t block[4096];
    ssize_t n;
    while ((n = ::read(fds[0], block, sizeof block)) > 0) piped.insert(piped.end(), block, block + n);
  });
  const RenderResult r = fx.render(waveOf(streamOf(floatSamples(32), 2), data), "-");
  ::close(fds[1]);
  // The thread ends when read returns 0, which happens only once the write end is closed. Joining
  // before that close would wait for ever.
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(r.status, RenderResult::Status::Saved) << r.message;
  // Stops the test before the size field at offset 4 is read from an output that is too short.
  ASSERT_GT(piped.size(), 44u);
  // A pipe cannot be rewound to fill in the sizes at the end, so the RIFF size has to carry the
  // marker for an unknown length.
  EXPECT_EQ(formatLoadLe32(&piped[4]), kSizeInDs64);
  test::writeFile(fx.dir.file("piped.wav"), piped);
  EXPECT_TRUE(readBack(fx.dir.file("piped.wav")).data == data);
  // The output name "-" selects the descriptor, so the directory may hold only the source and the
  // copy written by this test.
  EXPECT_EQ(fx.dir.entries(), (std::vector<std::string>{"piped.wav", "source.wav"})) << "no file named -";
}

}  // namespace
}  // namespace quellix
