// The sound device: the platform's mixer, standing in for DirectSound. Start-up
// opens it when the project has sound (a failure is named in a box, and the
// run goes on without sound unless the project requires it); shutdown closes
// it.
#pragma once
#include <cstdint>

// 1 while the device is open; while it is 0 no buffer is ever made and
// sounds stay silent.
extern uint8_t gDirectSound;

// 1 on success; 0 after the box that names the failure.
int InitDirectSound(void);
// Closes the device (only when it is open).
void ReleaseSoundDevice(void);
