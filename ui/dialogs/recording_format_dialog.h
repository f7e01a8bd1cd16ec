#pragma once
// "Select Recording Format": the formats the selected input device can
// record. What the list shows and what OK does are audio/devices.h's.
//
// Thread safety: GUI thread only.

class QWidget;

namespace quellix {

class SoundSystem;
struct DeviceChoices;

// Shows the dialog modally, owned by `owner`. OK makes the chosen format the
// recording format (an empty list leaves it as it was) and returns 1; Cancel
// and the close box return 0.
int runRecordingFormatDialog(QWidget* owner, SoundSystem& sound, DeviceChoices& choices);

}  // namespace quellix
