// The audio interface and its driver table.
#include "platform/audio.h"

void tavl_audio_close_current()
{
}
