#include "Sound.h"

void Sound::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
}
