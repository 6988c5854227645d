#include "SoundControlsComponent.h"
#include "SoundControlsWidgets.h"
#include "NameDialogs.h"
#include "engine/PluginProcessor.h"

#include <sys/stat.h>

// The sound panel's user actions: sample loading by chooser and by drop, rename, copy, paste and
// evolve. Everything acts on the slot shown when the action starts; with no slot shown, nothing.

namespace
{
bool hasSampleFileName (const juce::String& path)
{
    for (auto* ending : { ".wav", ".aif", ".aiff", ".mp3" })
        if (path.endsWithIgnoreCase (ending))
            return true;

    return false;
}

/** Only a regular file (or a link to one) is read as a sample: a folder, a device or a pipe named
    "x.wav" would block or feed the decoder endless data. */
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty() && stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}
} // namespace

void SoundControlsComponent::showSampleChooser()
{
    if (! isSlotShown())
        return;

    auto chooser = std::make_shared<juce::FileChooser> ("Select Sample",
                                                        juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                        "*.wav;*.aif;*.aiff", true);

    juce::Component::SafePointer<SoundControlsComponent> safeThis (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safeThis, chooser] (const juce::FileChooser& fc)
                          {
                              const auto file = fc.getResult();

                              if (safeThis != nullptr && isRegularFile (file))
                                  safeThis->loadSampleFile (file);
                          });
}

void SoundControlsComponent::loadSampleFile (const juce::File& file)
{
    if (! isSlotShown())
        return;

    // A file that could not be read leaves the slot as it was, waveform included.
    if (processor.loadSampleIntoSlot (soundIndex, file))
    {
        setSlotParameter (slotPrefix(), "oscWaveform", (float) OscWaveform::sample);
        repaintWithEditor();  // the slot is now named after the file
    }
}

bool SoundControlsComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& file : files)
        if (hasSampleFileName (file))
            return true;

    return false;
}

void SoundControlsComponent::fileDragEnter (const juce::StringArray& files, int x, int y) { fileDragMove (files, x, y); }

void SoundControlsComponent::fileDragMove (const juce::StringArray&, int x, int y)
{
    const auto over = oscSectionBounds.contains (x, y);

    if (over != isFileDragOver)
    {
        isFileDragOver = over;
        repaint();
    }
}

void SoundControlsComponent::fileDragExit (const juce::StringArray&)
{
    isFileDragOver = false;
    repaint();
}

void SoundControlsComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (oscSectionBounds.contains (x, y) && isSlotShown())
    {
        for (const auto& path : files)
        {
            if (! hasSampleFileName (path) || ! juce::File::isAbsolutePath (path))
                continue;

            const juce::File file (path);

            if (isRegularFile (file))
            {
                loadSampleFile (file);
                break;
            }
        }
    }

    isFileDragOver = false;
    repaint();
}

//==============================================================================
void SoundControlsComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.y >= titleHeight || event.x >= getWidth() / 2 || ! isSlotShown())
        return;

    const auto slot = soundIndex;
    auto* window = new juce::AlertWindow ("Rename Sound", "Enter new name:", juce::MessageBoxIconType::NoIcon, this);
    // Drawn like the panel (a window outliving it falls back to JUCE's default look).
    window->setLookAndFeel (&lookAndFeel);
    window->addTextEditor ("name", processor.sounds[(size_t) slot].name, {}, false);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<SoundControlsComponent> safeThis (this);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, window, slot] (int result)
    {
        if (result == 1 && safeThis != nullptr)
            safeThis->renameSound (slot, window->getTextEditorContents ("name"));

        delete window;
    }), false);

    // Typing replaces the old name at once; Return confirms from anywhere in the window.
    tamborix::focusNameField (*window, "name");
}

void SoundControlsComponent::renameSound (int slot, const juce::String& newName)
{
    processor.sounds[(size_t) slot].name = newName;
    repaintWithEditor();
}

void SoundControlsComponent::repaintWithEditor()
{
    repaint();

    // The pads show the slot names too.
    if (auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>())
        editor->repaint();
}

//==============================================================================
void SoundControlsComponent::copySound()
{
    updateWaveform();

    if (! isSlotShown())
        return;

    processor.presetManager.copySound (soundIndex);
    pasteButton.setEnabled (! processor.presetManager.clipboardValues.empty());
}

void SoundControlsComponent::pasteSound()
{
    if (isSlotShown())
        processor.presetManager.pasteSound (soundIndex);
}

void SoundControlsComponent::evolveSound()
{
    if (! isSlotShown())
        return;

    processor.presetManager.randomiseSound (soundIndex, 0.03f);
    updateVisualizers();
}
