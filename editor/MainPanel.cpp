/*
 * Builds the editor's main panel: it lays out the top bar, sound panel and pad strip in design
 * pixels, plays the pads from the computer keyboard and keeps the keyboard focus on them. The
 * constructor wires each top-bar button to its action, restores the shown preset from the
 * processor and starts the update check, whose answer comes back through a SafePointer.
 * KeyboardReturn hears every global focus change and the keys reaching the panel's window, and
 * hands stranded focus back to the pads once no modal window blocks the panel.
 */
#include "MainPanel.h"
#include "UpdateCheck.h"
#include "EditorSettings.h"
#include "engine/PluginProcessor.h"

namespace
{
// Per-user XML settings, written 3 seconds after a change; appProperties takes these options and
// is handed to the update check.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Tamborix V2";
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE places a Linux settings folder directly in the home folder; application data lives in
    // ~/.config here.
    options.folderName = ".config/Radevudu Vaviz";
   #else
    options.folderName = "Radevudu Vaviz";
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

// Design-pixel layout: the toolbar row is 634 wide, or 778 while the update button shows at 668
// with width 110 (668 + 110 = 778).
constexpr int barHeight = 36;
constexpr int rowWidth = 634;
constexpr int rowWidthWithUpdate = 778;
constexpr int contentMargin = 12;
constexpr int padStripHeight = 110;
constexpr int titleX = 16, titleWidth = 150;
constexpr float titleFontHeight = 18.0f;

/** The title's bold font, shrunk until the title fits the width. */
juce::Font titleFontFor (const juce::String& title, int width)
{
    juce::Font font (titleFontHeight, juce::Font::bold);

    // Shrinks half a point at a time until the title fits; the 1-point floor ends the loop even
    // when nothing fits, and drawText then cuts the title with an ellipsis.
    while (font.getHeight() > 1.0f && font.getStringWidthFloat (title) > (float) width)
        font.setHeight (font.getHeight() - 0.5f);

    return font;
}
} // namespace

MainPanel::MainPanel (TamborixV2AudioProcessor& p) : processor (p), soundControls (p), drumPads (p, *this)
{
    appProperties.setStorageParameters (settingsOptions());

    addAndMakeVisible (soundControls);
    addAndMakeVisible (drumPads);

    presetButton.setButtonText ("Select Preset...");
    addAndMakeVisible (presetButton);
    presetButton.onClick = [this] { showPresetMenu(); };

    addAndMakeVisible (saveButton);
    addAndMakeVisible (saveAsButton);
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (folderButton);
    folderButton.setTooltip ("Open Presets Folder");
    folderButton.onClick = [this] { openPresetsFolder(); };

    addAndMakeVisible (supportButton);
    supportButton.onClick = [this] { showSupportDialog(); };

    addAndMakeVisible (versionLabel);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    versionLabel.setFont (juce::Font (12.0f));

    saveButton.onClick = [this] { saveCurrentPreset(); };
    saveAsButton.onClick = [this] { showSaveAsDialog(); };
    prevButton.onClick = [this] { loadPreviousKit(); };
    nextButton.onClick = [this] { loadNextKit(); };

    setWantsKeyboardFocus (true);
    // One-shot: 120 ms later timerCallback moves the focus to the pads once more and stops the
    // timer.
    startTimer (120);

    // The strip starts with no slot selected (-1); this shows slot 0 and makes it the slot that
    // sound loads and saves act on.
    selectSound (0);

    // The button shows the text after the last "/", so "Kits/Rock" reads "Rock", while
    // currentPresetPath keeps the full path for Save and the kit steps.
    const auto& presetName = processor.presetManager.currentPresetName;
    if (presetName.isNotEmpty())
    {
        currentPresetPath = presetName;
        presetButton.setButtonText (presetName.fromLastOccurrenceOf ("/", false, false));
    }

    setLookAndFeel (&lookAndFeel);
    focusPads();

    // Hidden until onUpdateCheckResult shows it and redoes the layout.
    addChildComponent (updateButton);
    updateButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff34d1ff));
    updateButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    updateButton.onClick = [this] { openWebsite(); };

    checkForUpdates (appProperties, [panel = juce::Component::SafePointer<MainPanel> (this)] (bool available, juce::String version)
    {
        if (panel != nullptr)
            panel->onUpdateCheckResult (available, version);
    });

    updateVersionLabel();
}

MainPanel::~MainPanel()
{
    // lookAndFeel is declared after the children, so it is destroyed before them; the panel stops
    // using it here, while every member still exists.
    setLookAndFeel (nullptr);
}

void MainPanel::selectSound (int slot)
{
    drumPads.selectedSound = slot;
    drumPads.repaint();
    soundControls.setSound (slot);
}

void MainPanel::updateVersionLabel()
{
    versionLabel.setColour (juce::Label::textColourId, juce::Colour (0x80ffffff));
    versionLabel.setText (juce::String ("v ") + tamborix::currentVersionString, juce::dontSendNotification);
}

void MainPanel::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff15181d), 0.0f, 0.0f,
                                             juce::Colour (0xff101116), 0.0f, (float) getHeight(), false));
    g.fillAll();

    g.setColour (juce::Colour (0xff1c1f26));
    g.fillRect (0, 0, getWidth(), barHeight);
    g.setColour (juce::Colour (0xff282c35));
    g.drawRect (0, barHeight - 1, getWidth(), 1, 1);

    // The toolbar row is centred and wider while the update button shows; its "<" then starts
    // within the title's box, so the title keeps to the space before it (with the row's own gap).
    const juce::String title ("TAMBORIX V2");
    // With the update button the row starts at (1036 - 778) / 2 = 129, so the title gets min(150,
    // 129 - 20) = 109 pixels; without it the row starts at 201 and the title keeps 150. A width of
    // zero or less skips the title.
    const auto width = juce::jmin (titleWidth, prevButton.getX() - 4 - titleX);

    if (width > 0)
    {
        g.setColour (juce::Colour (0xff34d1ff));
        g.setFont (titleFontFor (title, width));
        g.drawText (title, titleX, 0, width, barHeight, juce::Justification::centredLeft, true);
    }
}

void MainPanel::resized()
{
    const auto width = getWidth();
    const auto barH = juce::jmin (barHeight, getHeight());
    // Buttons sit 4 pixels in from top and bottom: a 36-pixel bar gives 28-pixel buttons; a bar
    // under 8 pixels gives zero-height ones.
    const auto bh = juce::jmax (0, barH - 8);
    const auto withUpdate = updateButton.isVisible();
    const auto x0 = (width - (withUpdate ? rowWidthWithUpdate : rowWidth)) / 2;

    prevButton.setBounds (x0, 4, 30, bh);
    presetButton.setBounds (x0 + 34, 4, 200, bh);
    nextButton.setBounds (x0 + 238, 4, 30, bh);
    folderButton.setBounds (x0 + 272, 4, 30, bh);
    supportButton.setBounds (x0 + 312, 4, 80, bh);
    supportButton.setVisible (true);
    saveButton.setBounds (x0 + 480, 4, 80, bh);
    // With the update button, Save As widens to 100 and ends at 664, 4 pixels before the button at
    // 668; without it, 564 + 70 = 634 fills rowWidth exactly.
    saveAsButton.setBounds (x0 + 564, 4, withUpdate ? 100 : 70, bh);
    if (withUpdate)
        updateButton.setBounds (x0 + 668, 4, 110, bh);

    versionLabel.setBounds (width - 170, 10, 160, 20);

    // At 1036 x 600: rest = 600 - 36 - 24 = 540, the pads take 110 pixels from y 478, and the
    // sound panel fills y 48 to 478; the clamps keep both heights non-negative on a tiny panel.
    const auto rest = juce::jmax (0, getHeight() - barH - 2 * contentMargin);
    const auto padsH = juce::jmin (padStripHeight, rest);
    const auto cw = juce::jmax (0, width - 2 * contentMargin);
    drumPads.setBounds (contentMargin, barH + contentMargin + rest - padsH, cw, padsH);
    soundControls.setBounds (contentMargin, barH + contentMargin, cw, rest - padsH);
}

bool MainPanel::keyPressed (const juce::KeyPress& key)
{
    // Only pad keys are consumed; any other key returns false and goes on to the parent
    // components.
    return drumPads.handleKeyPress (key.getKeyCode());
}

bool MainPanel::keyStateChanged (bool)
{
    drumPads.handleKeyRelease();
    // Returning false leaves the key-state change to other listeners too.
    return false;
}

void MainPanel::mouseDown (const juce::MouseEvent&)
{
    focusPads();
}

void MainPanel::focusGained (FocusChangeType)
{
    focusPads();
}

void MainPanel::timerCallback()
{
    focusPads();
    stopTimer();
}

MainPanel::KeyboardReturn::KeyboardReturn (MainPanel& p) : panel (p)
{
    // Registered for the panel's whole lifetime, so every focus change on the desktop reaches
    // globalFocusChanged.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

MainPanel::KeyboardReturn::~KeyboardReturn()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (window != nullptr)
        window->removeKeyListener (this);
}

void MainPanel::KeyboardReturn::globalFocusChanged (juce::Component*)
{
    // The panel's window is known once the panel is on screen; keys that reach it from outside
    // the panel are listened to from then on (a new window, say after the editor moved, replaces
    // the old one).
    if (auto* top = panel.getTopLevelComponent(); top != &panel && top != window.getComponent())
    {
        // The old window stops sending keys here before the new one starts, so each key arrives
        // once.
        if (window != nullptr)
            window->removeKeyListener (this);

        window = top;
        top->addKeyListener (this);
    }

    returnToPads();
}

bool MainPanel::KeyboardReturn::isStrandedInWindow (const juce::Component* focused) const
{
    // True only for a focused component in the panel's own window but outside the panel that is
    // not a text-input target, so a text field keeps its typing; nothing focused gives false.
    return focused != nullptr && focused != &panel && ! panel.isParentOf (focused)
           && focused->getTopLevelComponent() == panel.getTopLevelComponent()
           && dynamic_cast<const juce::TextInputTarget*> (focused) == nullptr;
}

void MainPanel::KeyboardReturn::returnToPads()
{
    // A dialog in front keeps the keyboard; instead, wait for it to end and look again then.
    if (panel.isCurrentlyBlockedByAnotherModalComponent())
    {
        lookAgainWhenTheModalWindowCloses();
        return;
    }

    if (isStrandedInWindow (juce::Component::getCurrentlyFocusedComponent()))
        panel.focusPads();
}

// Keys reach the window's listeners from wherever the keyboard is in the window, the panel
// included, or from the window itself when nothing in it has the keyboard; only those that did
// not pass the panel are the panel's to take.
bool MainPanel::KeyboardReturn::keysMissThePanel() const
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return ! panel.isCurrentlyBlockedByAnotherModalComponent() && (focused == nullptr || isStrandedInWindow (focused));
}

bool MainPanel::KeyboardReturn::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // Plays only a pad key that missed the panel; the pads then take the focus so following keys
    // reach the panel directly, and true stops the key going further.
    if (! keysMissThePanel() || ! panel.keyPressed (key))
        return false;

    panel.focusPads();
    return true;
}

bool MainPanel::KeyboardReturn::keyStateChanged (bool isKeyDown, juce::Component*)
{
    // Releases go through the same way, so a pad played from the window is released when its key
    // comes up.
    if (keysMissThePanel())
        panel.keyStateChanged (isKeyDown);

    return false;
}

void MainPanel::KeyboardReturn::lookAgainWhenTheModalWindowCloses()
{
    auto& modalWindows = *juce::ModalComponentManager::getInstance();
    auto* modal = modalWindows.getModalComponent (0);

    // Attaching again to the modal already awaited would stack another callback on it at each
    // focus change.
    if (modal == nullptr || modal == awaitedModal.getComponent())
        return;

    awaitedModal = modal;
    // The modal may end after the panel is deleted, hence the SafePointer.
    modalWindows.attachCallback (modal, juce::ModalCallbackFunction::create (
                                            [safePanel = juce::Component::SafePointer<MainPanel> (&panel)] (int)
                                            {
                                                if (safePanel != nullptr)
                                                    safePanel->keyboardReturn.modalWindowClosed();
                                            }));
}

void MainPanel::KeyboardReturn::modalWindowClosed()
{
    // Cleared so a later modal is awaited anew; returnToPads then waits on the next modal if one
    // still blocks the panel.
    awaitedModal = nullptr;
    returnToPads();
}

void MainPanel::focusPads()
{
    // An open dialog keeps the keyboard: the typing meant for its field must not play the pads.
    if (! isCurrentlyBlockedByAnotherModalComponent())
        drumPads.grabKeyboardFocus();
}
