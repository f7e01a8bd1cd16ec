#pragma once
// "Select I/O Devices": the input and output device lists. What they show
// and what OK does with the choice are audio/devices.h's.
//
// Thread safety: GUI thread only.

class QWidget;

namespace quellix {

class Transport;

// Shows the dialog modally, owned by `owner`. OK hands the chosen devices
// to acceptIoDevices and returns 1; Cancel and the close box return 0 and
// change nothing.
int runIoDevicesDialog(QWidget* owner, Transport& transport);

}  // namespace quellix
