#pragma once
// The names the bundle gives its plug-ins and its state.

namespace quellix::lv2 {

inline constexpr const char* kMonoUri = "urn:brightfold:quellix:mono";
inline constexpr const char* kStereoUri = "urn:brightfold:quellix:stereo";
// The state property that holds the settings record (an atom:Chunk).
inline constexpr const char* kSettingsUri = "urn:brightfold:quellix:settings";
inline constexpr const char* kBinaryName = "quellix.so";

}  // namespace quellix::lv2
