#pragma once
// The engine object: settings, the state of every restoration module, two
// work buffers, the output gain table, the peaks and the stream format.
//
// Real-time contract: Process and Reset never allocate, lock, block or call
// the system; every buffer is a fixed part of the object. They must not be
// entered twice at once (the streaming code runs one stream at a time).
//
// Thread safety: the setters and the meter getters run on the GUI thread
// while Process may run on the audio thread. Every value they share is one
// 32-bit atomic, read afresh by the chain (switches and output levels once
// per pass of kWorkSize samples, threshold and floor at every frame A,
// sensitivity and hum frequency once per module call); relaxed ordering is
// enough since each value stands alone. SetFormat and Reset are called only while no
// stream runs, or from the thread that processes.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/adaptive_clicks.h"
#include "engine/adaptive_hum.h"
#include "engine/adaptive_noise.h"
#include "engine/hum_rumble.h"
#include "engine/noise_reduction.h"
#include "engine/pop_removal.h"
#include "engine/repair_log.h"
#include "engine/result_codes.h"
#include "engine/wave_format.h"
#include "formats/sample_format.h"

namespace quellix {

inline constexpr int kWorkSize = 1024;        // samples per pass through the chain
inline constexpr int kOutputLevels = 100;     // positions of an Output control
inline constexpr int kOutputUnityLevel = 49;  // the position of 0 dB
inline constexpr float kPeakFloor = 1e-7f;    // a peak never reads lower

// How a module restores: the classic method or the adaptive one.
inline constexpr int32_t kMethodClassic = 0;
inline constexpr int32_t kMethodAdaptive = 1;

// The adaptive modules' state records, one block owned by the Processor
// (they are too large to sit in the object itself), made when a module
// first takes the adaptive method.
struct AdaptiveModules {
  AdaptiveNoiseState noise;                     // written by ReduceNoiseAdaptive and Reset
  AdaptiveClicksState clicks;                   // written by RemoveClicksAdaptive and Reset
  AdaptiveHumState hum;                         // written by FilterHumAdaptive and Reset
};

class Processor {
 public:
  Processor();
  Processor(const Processor&) = delete;
  Processor& operator=(const Processor&) = delete;

  // The classic entry: 1 or 2 channels of 8- or 16-bit PCM (tag 1).
  int32_t SetFormat(const WaveFormat* format);
  // Every format the chain processes: 1 or 2 channels of 8/16/24/32-bit
  // integer or 32/64-bit float, tag 1, tag 3 or WAVE_FORMAT_EXTENSIBLE
  // (whose 22 extra bytes follow the record, as the WAVE reader keeps them),
  // 1000..768000 Hz. 8/16-bit streams then process exactly as after
  // SetFormat; deeper ones go through the same float chain.
  int32_t SetStreamFormat(const WaveFormat* format);
  // The chain's fixed delay in frames for the current switches and methods.
  int32_t LatencyFrames() const;
  int32_t Reset();
  int32_t Process(const uint8_t* input, int32_t byteCount, uint8_t* output);

  // Parameters: positions and switches as the panel produces them. Setters
  // store the value unchecked, then the derived value where there is one.
  int32_t SetThreshold(int32_t v);
  int32_t GetThreshold(int32_t* v) const;
  int32_t SetAttenuation(int32_t v);
  int32_t GetAttenuation(int32_t* v) const;
  int32_t SetSensitivity(int32_t v);
  int32_t GetSensitivity(int32_t* v) const;
  int32_t SetNoiseReductionOn(int32_t v);
  int32_t GetNoiseReductionOn(int32_t* v) const;
  int32_t SetFiltersOn(int32_t v);
  int32_t GetFiltersOn(int32_t* v) const;
  int32_t SetRumbleOn(int32_t v);
  int32_t GetRumbleOn(int32_t* v) const;
  int32_t SetHum50On(int32_t v);
  int32_t GetHum50On(int32_t* v) const;
  int32_t SetHum60On(int32_t v);
  int32_t GetHum60On(int32_t* v) const;
  int32_t SetPopOn(int32_t v);
  int32_t GetPopOn(int32_t* v) const;
  int32_t SetOutputLevelLeft(int32_t v);
  int32_t GetOutputLevelLeft(int32_t* v) const;
  int32_t SetOutputLevelRight(int32_t v);
  int32_t GetOutputLevelRight(int32_t* v) const;
  int32_t SetProcessingOn(int32_t v);
  int32_t GetProcessingOn(int32_t* v) const;
  // Methods (kMethodClassic or kMethodAdaptive) of noise reduction, pop
  // removal and the filters (hum and rumble); any other value is classic.
  int32_t SetNoiseReductionMethod(int32_t v);
  int32_t GetNoiseReductionMethod(int32_t* v) const;
  int32_t SetPopMethod(int32_t v);
  int32_t GetPopMethod(int32_t* v) const;
  int32_t SetFiltersMethod(int32_t v);
  int32_t GetFiltersMethod(int32_t* v) const;
  // Makes the adaptive modules' state (`adaptive`) if it does not exist yet,
  // with the current settings. Not real-time safe: it allocates and fills
  // about 0.8 MB. The method setters call it before they store an adaptive
  // method, so Process never does; a host that sets methods on its audio
  // thread calls it first. Runs on the thread that calls the setters.
  void PrepareAdaptive();

  // Peaks of the last Process call in meter units: 255 at full scale, one
  // unit 0.2824 dB, 0 at -72 dB and below; above 255 over full scale.
  int32_t GetMeterLeft(int32_t* v) const;
  int32_t GetMeterRight(int32_t* v) const;

  // The modules, called only by ProcessChain: read frames * channels
  // interleaved samples from `in`, write as many to `out` (distinct buffers).
  void RemovePops(const float* in, float* out, int16_t channels, int32_t frames);
  void ReduceNoise(const float* in, float* out, int16_t channels, int32_t frames);
  void FilterHum(const float* in, float* out, int16_t channels, int32_t frames);
  void FilterRumble(const float* in, float* out, int16_t channels, int32_t frames);
  // Both filters in one pass over the buffer, with the same result as
  // FilterHum followed by FilterRumble; the chain uses it when both run.
  void FilterHumAndRumble(const float* in, float* out, int16_t channels, int32_t frames);
  // The adaptive modules, each over its own state record.
  void ReduceNoiseAdaptive(const float* in, float* out, int16_t channels, int32_t frames);
  void RemoveClicksAdaptive(const float* in, float* out, int16_t channels, int32_t frames);
  void FilterHumAdaptive(const float* in, float* out, int16_t channels, int32_t frames);

  // Noise reduction on one transformed frame (packed spectrum of 1024 floats).
  void ComputeGains(float* spectrum, float* gains);
  void ApplyStoredGains(float* spectrum, const float* gains);

  // Settings, written by the GUI thread (one store each), read by the chain.
  std::atomic<int32_t> thresholdSetting{54};    // Threshold position 0..109
  std::atomic<int32_t> attenuationSetting{0};   // Attenuation position 0..109
  std::atomic<int32_t> sensitivitySetting{54};  // Sensitivity position 0..109
  std::atomic<int32_t> noiseReductionOn{0};     // Noise Reduction switch
  std::atomic<int32_t> filtersOn{0};            // Filters switch; gates hum and rumble
  std::atomic<int32_t> rumbleOn{0};             // Rumble switch
  std::atomic<int32_t> hum50On{0};              // 50 Hz Hum switch
  std::atomic<int32_t> hum60On{0};              // 60 Hz Hum switch
  std::atomic<int32_t> popOn{0};                // Pop switch
  std::atomic<int32_t> outputLevelLeft{49};     // left/mono Output position, index into outputGain
  std::atomic<int32_t> outputLevelRight{49};    // right Output position
  std::atomic<int32_t> processingOn{1};         // In/Out: non-zero = In (chain), 0 = pass-through
  std::atomic<int32_t> noiseReductionMethod{kMethodClassic};  // read once per pass
  std::atomic<int32_t> popMethod{kMethodClassic};
  std::atomic<int32_t> filtersMethod{kMethodClassic};

  float workA[kWorkSize];                       // first work buffer, interleaved
  float workB[kWorkSize];                       // second work buffer

  NoiseReductionState noise;                    // written by ReduceNoise and Reset
  PopRemovalState pops;                         // written by RemovePops and Reset
  HumRumbleState filters;                       // written by FilterHum, FilterRumble and Reset
  RepairLog repairs;                            // clicks repaired since Reset; read by other threads
  int64_t streamFrames = 0;                     // frames processed since Reset: the repair log's timeline
  // Null until PrepareAdaptive makes it, then never replaced: a Processor
  // whose modules stay classic neither makes nor touches it. Process reads
  // it only after an adaptive method (stored after it was made, release; a
  // method stored straight into its field has Process make it first).
  std::unique_ptr<AdaptiveModules> adaptive;

  // Written by the processing thread after every pass, read by the meters.
  std::atomic<float> peakLeft{kPeakFloor};      // largest |value| left or mono, last call
  std::atomic<float> peakRight{kPeakFloor};     // largest |value| right, last call

  double outputGain[kOutputLevels];             // linear gain per Output position; constant

  int32_t sampleRate = 0;                       // frames per second of the stream; 0 = none
  int32_t bytesPerSample = 0;                   // 1, 2, 3, 4 or 8; 0 = none
  SampleFormat samples;                         // encoding and bits of the stream; set with the format
  int32_t channels = 0;                         // 1 or 2; 0 = none

 private:
  std::atomic<bool> adaptiveMade_{false};       // `adaptive` exists; set by PrepareAdaptive, read by Reset
  bool adaptiveMethodStored() const;            // some module's method field says adaptive

  void ProcessChain(const uint8_t* input, int32_t byteCount, uint8_t* output);
  void PassThrough(const uint8_t* input, int32_t byteCount, uint8_t* output);
  void ClearFormat();
  void StreamToFloat(const uint8_t* input, int32_t samples);
  void FloatToStream(const float* in, uint8_t* output, int32_t frames, const double gain[2], float& left,
                     float& right);
  void StreamPeaks(const uint8_t* in, int32_t frames, float* left, float* right) const;
  void TransformFramesA(int channels);
  void TransformFramesB(int channels);
  struct FilterCoefficients;
  FilterCoefficients HumCoefficients() const;
  float RumbleCoefficient() const;
  template <int kChannels>
  void RemovePopsFrom(const float* in, float* out, int32_t frames);
  void RepairStretch(PopChannel& ch, int32_t start, int32_t length);
};

// Gain of Output position `level`; positions outside 0..99 (a damaged
// settings file) are clamped to the ends of the table.
inline double outputGainAt(const Processor& p, int32_t level) {
  if (level < 0) level = 0;
  if (level > kOutputLevels - 1) level = kOutputLevels - 1;
  return p.outputGain[level];
}

// Meter units of a peak: 255 + 70.833333333333 * log10(peak), truncated; 0 at or below 0.
int32_t meterUnits(float peak);

// The one engine object of the program; null until start-up creates it.
extern Processor* gProcessor;

// In-place processing and reset of gProcessor, used by the streaming code.
void ProcessBuffer(uint8_t* data, int32_t byteCount);
void ResetProcessor();

}  // namespace quellix
