// The renderer's place in the engine's life: its hooks into graphics/, the
// device at the end of start-up, its release at shutdown.
#pragma once

// Fills the graphics hooks (the card frame, layer tiles, paste and capture).
void InstallRendererHooks(void);
// Starts EGL for the device on a thread of its own (start-up step 32, once
// the layers go to the card): the driver's slow start runs beside the steps
// up to StartRenderer, which waits for it. Nothing when KOTAVE_GPU turns the
// card off.
void StartCardEarly(void);
// The device when the layers are drawn on the card. 0 go on; 1 the run fell
// back to software drawing; -1 the run ends.
int StartRenderer(void);
// Releases every object of the card (shutdown).
void StopRenderer(void);
