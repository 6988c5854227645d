#include "FolderButton.h"

// Placeholder body: the drawing arrives with the look-and-feel work.
void FolderButton::paintButton (juce::Graphics&, bool, bool) {}
