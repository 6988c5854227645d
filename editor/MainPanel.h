#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include "FolderButton.h"
#include "SoundControlsComponent.h"
#include "TamborixLookAndFeel.h"

#include <array>
#include <atomic>
#include <map>

class TamborixV2AudioProcessor;
struct PresetItem;

/** The editor's whole user interface, always laid out in 1036 x 600 (the editor scales it): the
    top bar with the preset and file buttons, the version label and the update button, the sound
    panel, and the strip of twelve drum pads. It plays the pads from the computer keyboard and
    keeps the keyboard focus on them.

    Message thread only. Owns its children, the look and feel they inherit, the settings object
    handed to the update check and the preset menu's table. */
class MainPanel : public juce::Component,
                  private juce::Timer
{
public:
    /** The twelve pads, one per MIDI note 36..47. Each shows and acts on the slot that the note
        map gives it: mute and solo boxes, a note area that selects the slot, a body that plays the
        note, a name band that cycles the note map.

        Message thread only, except handleNoteOn and handleNoteOff, which the keyboard state calls
        on whichever thread changes it (the audio thread for host notes) while it holds its lock:
        they only record the note in an atomic flag, and the 16 ms timer applies it. */
    class DrumPadComponent : public juce::Component,
                             public juce::MidiKeyboardState::Listener,
                             private juce::Timer,
                             public juce::TooltipClient
    {
    public:
        DrumPadComponent (TamborixV2AudioProcessor&, MainPanel& owner);
        ~DrumPadComponent() override;

        void triggerPad (int pad);
        void releasePad (int pad);
        /** The first pad whose bounds hold the point, or -1. */
        int padIndexAt (juce::Point<float> position) const;
        /** True when the key code is one of the twelve pad keys (the pad is then triggered). */
        bool handleKeyPress (int keyCode);
        /** Releases every active pad whose key is not held down. */
        void handleKeyRelease();
        /** Releases the pads that keys hold: once another window or component has the keyboard,
            their key releases never reach the panel. */
        void releaseKeyHeldPads();

        void resized() override;
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        juce::String getTooltip() override;
        void focusLost (FocusChangeType) override;

        void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

        struct PadState
        {
            juce::Rectangle<int> bounds;
            bool isActive = false;
            float flashLevel = 0.0f;
        };

        /** The parts of one pad, derived from its bounds alone, for painting, clicks and tooltips.
            The mute and solo boxes answer clicks only inside their 1-pixel rims. */
        struct Regions
        {
            juce::Rectangle<int> inner, header, muteBox, soloBox, noteArea, body, nameBand, hitArea;
        };

        static Regions regionsOf (juce::Rectangle<int> padBounds);

        /** One step of the 16 ms timer: takes over the note-ons and note-offs the keyboard state
            reported since the last step, then lights or fades each pad; repaints only when a pad
            changed or the processor's note map, mute, solo or slot names differ from what the
            strip last showed. */
        void advanceFlash();

        /** The slot shown in the sound panel; -1 until the owner first selects one. */
        int selectedSound = -1;

        std::array<PadState, 12> pads {};

    private:
        void timerCallback() override;
        void recordNoteEvent (int midiNoteNumber, bool isNoteOn);
        void paintPad (juce::Graphics&, int pad);

        /** What the strip shows of the processor besides the pads' own activity. Kit loads, host
            state, renames and sample loads all write these without telling the strip, so the
            timer compares them with what it last showed. */
        struct ShownSlots
        {
            std::array<int, 12> mapping {};
            std::array<bool, 12> muted {}, soloed {};
            std::array<juce::String, 12> names;
        };

        bool showsProcessorState() const;
        ShownSlots readProcessorState() const;
        void triggerPadFromKey (int pad, int keyCode);

        TamborixV2AudioProcessor& processor;
        MainPanel& owner;
        std::map<int, int> keyToNote;
        ShownSlots shown;

        // Pads a key put down, with the code that key press arrived as (a modifier can turn a
        // digit into another character, so repeats are recognised by that code).
        std::array<bool, 12> heldByKey {};
        std::array<int, 12> heldKeyCode {};

        // What the keyboard state reported per pad since the last timer step, as the bits below.
        // The listener may run on the audio thread, so it only sets these; the timer takes them.
        static constexpr int noteOnSeen = 1, lastEventOn = 2, lastEventOff = 4;
        std::array<std::atomic<int>, 12> pendingNoteEvents {};

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrumPadComponent)
    };

    explicit MainPanel (TamborixV2AudioProcessor&);
    ~MainPanel() override;

    void selectSound (int slot);
    void updateVersionLabel();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;

    // Preset navigation and dialogs.
    void showPresetMenu();
    void addPresetSubMenu (juce::PopupMenu& menu, const PresetItem& folder, int& nextId);
    void handlePresetMenuResult (int menuId);
    void loadPresetWithCheck (const juce::String& path, int targetSound);
    /** As loadPresetWithCheck, asking at most once, then loading the first of the paths that
        loads; the paths are all kits or all sounds. */
    void loadFirstPresetWithCheck (const juce::StringArray& paths, int targetSound);
    /** True when the preset loaded; a failed load leaves the panel as it was. */
    bool applyPresetLoad (const juce::String& path, int targetSound);
    void loadPreviousKit();
    void loadNextKit();
    void saveCurrentPreset();
    void showSaveAsDialog();
    void handleSaveAsResult (int result, juce::AlertWindow* window);
    void openPresetsFolder();
    void showSupportDialog();

    // Update check.
    void onUpdateCheckResult (bool available, const juce::String& version);
    void openWebsite();

    TamborixV2AudioProcessor& processor;
    SoundControlsComponent soundControls;
    DrumPadComponent drumPads;
    juce::TextButton presetButton;
    juce::String currentPresetPath { "Default" };
    juce::TextButton saveButton { "Save" };
    juce::TextButton saveAsButton { "Save As..." };
    FolderButton folderButton { "Folder" };
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton supportButton { "Support" };
    juce::Label versionLabel;
    juce::TextButton updateButton { "Update Available!" };
    juce::ApplicationProperties appProperties;
    /** Set on the panel, so every child inherits it. Popup menus and dialog windows are not
        children: menus are shown through tamborix::showMenuFor, dialogs set it themselves. */
    TamborixLookAndFeel lookAndFeel;
    std::map<int, juce::String> menuIdToPath;

private:
    void timerCallback() override;
    /** Gives the pads the keyboard focus, unless a dialog holds it. */
    void focusPads();

    /** Whenever the keyboard comes back to the editor's window (a dialog or menu closed, the
        window was activated again), JUCE leaves it on the window itself or on the control that
        opened a menu, where no key reaches the panel; this passes it on to the pads. It looks
        again at every change of focus and at the end of every modal window in front of the
        panel. JUCE on X11 may restore such focus only as a key arrives, so a pad key that reaches
        the window from there is played as well. Focus inside the panel stays where it is (keys
        rise from there to the panel, a text field keeps its typing), and so does focus in
        another window or in a text field. */
    class KeyboardReturn : private juce::FocusChangeListener,
                           private juce::KeyListener
    {
    public:
        explicit KeyboardReturn (MainPanel&);
        ~KeyboardReturn() override;

    private:
        void globalFocusChanged (juce::Component*) override;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;

        /** Is the keyboard in the panel's window, where the panel's keys would not reach it? */
        bool isStrandedInWindow (const juce::Component* focused) const;
        /** Does a key that reached the window's listeners come from outside the panel? */
        bool keysMissThePanel() const;
        void returnToPads();
        void lookAgainWhenTheModalWindowCloses();
        void modalWindowClosed();

        MainPanel& panel;
        juce::Component::SafePointer<juce::Component> awaitedModal, window;
    };

    KeyboardReturn keyboardReturn { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanel)
};
