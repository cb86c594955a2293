// The audio interface and its driver table.
#pragma once

// Closes the open audio device, if any (the out-of-memory exit).
void tavl_audio_close_current();
