// The standalone program on the test's display, driven by real X key presses and clicks (xdotool)
// and looked at through screenshots (ImageMagick's import). The screenshots stay in the build
// folder for review: standalone-editor.png (as opened), standalone-editor-keys.png (Q held),
// standalone-editor-kit-before.png and standalone-editor-kit.png (the pads before and after a kit
// loads), standalone-editor-rename.png (a slot renamed by typing),
// standalone-save-preset-picked.png (the kind picked with the mouse in "Save Preset"),
// standalone-keys-after-dialogs.png (a pad played from the keyboard after a dialog or menu) and
// standalone-editor-kept-kit.png (the kit kept in a settings file that JUCE wrote).
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "JuceSettingsFile.h"
#include "engine/PluginProcessor.h"
#include "state/SettingsFiles.h"

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const juce::File buildFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();

// The standalone window's frame around the editor (JUCE's own title bar and border).
constexpr int editorLeft = 4, editorTop = 30;

/** The standard output of a command that is given 20 seconds. Errors stay out of the answer: an X
    error printed by "xdotool search" (a window that went away while it looked) must not pass
    for a window id, or "import" would wait for a click on a window that nobody makes. */
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    juce::StringArray bounded { "timeout", "20" };
    bounded.addArray (command);
    if (! process.start (bounded, juce::ChildProcess::wantStdOut))
        return {};
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (10000);
    return output.trim();
}

class StandaloneProgram
{
public:
    StandaloneProgram()
    {
        const auto program = buildFolder.getChildFile ("TamborixV2_artefacts/Release/Standalone/Tamborix V2");
        if (! program.existsAsFile())
            return;

        const std::string path = program.getFullPathName().toStdString();
        char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
        if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }

    ~StandaloneProgram()
    {
        if (pid > 0 && ! quitCleanly())
            ::kill (pid, SIGKILL);
    }

    /** The X window of the program, once it is on screen. */
    juce::String waitForWindow()
    {
        for (int i = 0; pid > 0 && i < 300; ++i)
        {
            const auto found = run ({ "xdotool", "search", "--onlyvisible", "--name", "^Tamborix V2$" });
            if (found.isNotEmpty())
                return found.upToFirstOccurrenceOf ("\n", false, false);
            juce::Thread::sleep (100);
        }
        return {};
    }

    /** Ctrl-C in a terminal: JUCE quits the program in order. */
    bool quitCleanly()
    {
        ::kill (pid, SIGINT);
        for (int i = 0; i < 150; ++i)
        {
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
            {
                pid = -1;
                return WIFEXITED (status) && WEXITSTATUS (status) == 0;
            }
            juce::Thread::sleep (100);
        }
        return false;
    }

    pid_t pid = -1;
};

/** openbox on the test's display while it lives: with a window manager X gives the keyboard to
    the window it activates (a dialog takes it from the editor), as on a desktop. */
class WindowManager
{
public:
    WindowManager()
    {
        char name[] = "openbox";
        char* argv[] = { name, nullptr };
        if (posix_spawnp (&pid, "openbox", nullptr, nullptr, argv, environ) != 0)
            pid = -1;

        // A loaded machine can take many seconds to start it.
        for (int i = 0; pid > 0 && i < 600 && ! isRunning(); ++i)
            juce::Thread::sleep (50);
    }

    ~WindowManager()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    /** A window manager announces itself on the root window. */
    static bool isRunning() { return run ({ "xprop", "-root", "_NET_SUPPORTING_WM_CHECK" }).contains ("window id"); }

    pid_t pid = -1;
};

juce::Image screenshot (const juce::String& window, const juce::String& name)
{
    const auto file = buildFolder.getChildFile (name);
    file.deleteFile();
    run ({ "import", "-window", window, file.getFullPathName() });
    return juce::ImageFileFormat::loadFrom (file);
}

juce::String pixel (const juce::Image& image, int editorX, int editorY)
{
    return image.getPixelAt (editorLeft + editorX, editorTop + editorY).toDisplayString (true);
}

/** Screenshots until the pixel shows the colour (a loaded machine paints late), at most about
    five seconds; the last screenshot stays under the name. */
juce::Image waitForPixel (const juce::String& window, const juce::String& name, int x, int y, const juce::String& colour)
{
    juce::Image image;
    for (int i = 0; i < 50; ++i)
    {
        image = screenshot (window, name);
        if (image.isValid() && pixel (image, x, y) == colour)
            break;
        juce::Thread::sleep (100);
    }
    return image;
}

/** The first visible window with exactly this name, waited for up to ten seconds (a loaded
    machine runs several of these programs at once). */
juce::String waitForWindowNamed (const juce::String& name, int tries = 200)
{
    for (int i = 0; i < tries; ++i)
    {
        const auto found = run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" });
        if (found.isNotEmpty())
            return found.upToFirstOccurrenceOf ("\n", false, false);
        juce::Thread::sleep (50);
    }
    return {};
}

bool waitUntilGone (const juce::String& name, int tries = 200)
{
    for (int i = 0; i < tries; ++i)
    {
        if (run ({ "xdotool", "search", "--onlyvisible", "--name", "^" + name + "$" }).isEmpty())
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

/** The window's top left corner on the screen. */
juce::Point<int> originOf (const juce::String& window)
{
    juce::StringArray lines;
    lines.addLines (run ({ "xdotool", "getwindowgeometry", "--shell", window }));
    const auto valueOf = [&] (const char* key)
    {
        for (const auto& line : lines)
            if (line.startsWith (juce::String (key) + "="))
                return line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        return 0;
    };
    return { valueOf ("X"), valueOf ("Y") };
}

void clickAt (juce::Point<int> screen)
{
    run ({ "xdotool", "mousemove", juce::String (screen.x), juce::String (screen.y) });
    run ({ "xdotool", "click", "1" });
}

/** The window manager may still be placing the window when it first shows. */
juce::Point<int> settledOriginOf (const juce::String& window)
{
    auto origin = originOf (window);
    for (int i = 0; i < 50; ++i)
    {
        juce::Thread::sleep (100);
        const auto now = originOf (window);
        if (now == origin)
            break;
        origin = now;
    }
    return origin;
}

/** The program's visible windows. */
juce::StringArray visibleWindowsOf (pid_t pid)
{
    auto windows = juce::StringArray::fromLines (run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (pid) }));
    windows.removeEmptyStrings();
    return windows;
}

int countVisibleWindowsOf (pid_t pid) { return visibleWindowsOf (pid).size(); }

/** Waits until the program no longer shows the window (a menu that closed); false after ten
    seconds. */
bool waitUntilHidden (pid_t pid, const juce::String& window, int tries = 200)
{
    for (int i = 0; i < tries; ++i)
    {
        if (! visibleWindowsOf (pid).contains (window))
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

/** Waits until the program shows a different number of windows than it did (a menu opened or
    closed); false after ten seconds. */
bool waitForWindowCountOtherThan (pid_t pid, int count)
{
    for (int i = 0; i < 200; ++i)
    {
        if (countVisibleWindowsOf (pid) != count)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

bool waitForFile (const juce::File& file)
{
    for (int i = 0; i < 200 && ! file.existsAsFile(); ++i)
        juce::Thread::sleep (50);
    return file.existsAsFile();
}

/** Clicks until a window of that name shows (a click may land before the program listens). A
    repeated click falls on the window the dialog blocks, and the window manager moves the
    focus there and back, so after one the dialog is given time to settle. */
juce::String clickForWindow (juce::Point<int> screen, const juce::String& name)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        clickAt (screen);
        if (const auto window = waitForWindowNamed (name, 100); window.isNotEmpty())
        {
            if (attempt > 0)
                juce::Thread::sleep (1000);
            return window;
        }
    }
    return {};
}

/** Does something and waits for what it should bring about, again when a loaded machine missed it
    (a key or click that came before the program listened); at most three tries. Whether it came. */
template <typename Act, typename Done>
bool triedUntil (Act&& act, Done&& done)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        act();
        if (done())
            return true;
    }
    return false;
}

/** The width and height of a window's client area. */
juce::Point<int> sizeOf (const juce::String& window)
{
    juce::StringArray lines;
    lines.addLines (run ({ "xdotool", "getwindowgeometry", "--shell", window }));
    int width = 0, height = 0;
    for (const auto& line : lines)
    {
        if (line.startsWith ("WIDTH="))
            width = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("HEIGHT="))
            height = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
    }
    return { width, height };
}

/** The height of the title bar the window manager puts above a window. */
int titleBarHeightOf (const juce::String& window)
{
    const auto extents = juce::StringArray::fromTokens (run ({ "xprop", "-id", window, "_NET_FRAME_EXTENTS" })
                                                            .fromFirstOccurrenceOf ("=", false, false), ",", {});
    return extents.size() == 4 ? extents[2].trim().getIntValue() : 0;
}

/** Clicks in a window at a point relative to its client area (negative: on its frame). */
void clickIn (const juce::String& window, int x, int y)
{
    run ({ "xdotool", "mousemove", "--window", window, juce::String (x), juce::String (y) });
    run ({ "xdotool", "click", "1" });
}

/** Clicks the control that opens a menu (again if the click came before the program listened)
    and answers the menu window that the program shows. */
juce::String clickForMenu (pid_t pid, const juce::String& window, juce::Point<int> at)
{
    const auto before = visibleWindowsOf (pid);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        clickIn (window, at.x, at.y);
        for (int i = 0; i < 100; ++i)
        {
            for (const auto& candidate : visibleWindowsOf (pid))
                if (! before.contains (candidate))
                {
                    juce::Thread::sleep (300);  // a menu ignores a release that follows its opening too closely
                    return candidate;
                }
            juce::Thread::sleep (50);
        }
    }
    return {};
}

/** Waits until X gives the keyboard to the window (the window manager activates a new one). */
bool waitForKeyboard (const juce::String& window)
{
    for (int i = 0; i < 100; ++i)
    {
        if (run ({ "xdotool", "getwindowfocus" }) == window)
            return true;
        juce::Thread::sleep (50);
    }
    return false;
}

void inEditor (const juce::String& window, const char* action, int x, int y, const char* button = "1")
{
    run ({ "xdotool", "mousemove", "--window", window, juce::String (editorLeft + x), juce::String (editorTop + y) });
    run ({ "xdotool", action, button });
}

// Functions, not constants: the test's HOME is set once main runs.
juce::File configFolder() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config"); }
juce::File programSettings() { return configFolder().getChildFile ("Tamborix V2.settings"); }
juce::File editorSettings() { return configFolder().getChildFile ("Radevudu Vaviz/Tamborix V2.settings"); }

/** The program's settings file as JUCE's own PropertiesFile writes it for these values, written
    into an emptied settings folder: its bytes. */
std::string writtenByJuce (const std::vector<std::pair<juce::String, juce::String>>& values)
{
    configFolder().deleteRecursively();
    return settingsWrittenByJuce (values);
}

juce::Array<juce::File> filesSetAside() { return configFolder().findChildFiles (juce::File::findFiles, true, "*.unreadable*"); }

// Pad 0's body, pad 4's body and pad 5's mute box, at text-free points of the editor.
constexpr int padBodyY = 478 + 8 + 3 + 20 + 4 + 10;
constexpr int pad0BodyX = 12 + 8 + 3 + 6, pad4BodyX = pad0BodyX + 4 * 83;
constexpr int padX (int pad) { return 12 + 8 + pad * 83; }
constexpr int muteBoxY = 478 + 8 + 3 + 4, nameBandY = 478 + 8 + 3 + 20 + 4 + 39 + 12;
const juce::String unlitBody { "FF1C1F26" }, litBody { "FF34D1FF" }, redMuteBox { "FFFF0000" };

// A pad's note area, beside its centred note name: lit while the pad's slot is the selected one.
constexpr int padNoteAreaX (int pad) { return padX (pad) + 3 + 18 + 4; }
const juce::String accent { "FF34D1FF" };
} // namespace

TEST (StandaloneProgram, ShowsTheEditorAndPlaysPadsFromTheKeyboardAndMouse)
{
    StandaloneProgram program;
    ASSERT_GT (program.pid, 0) << "build the standalone program first";
    const auto window = program.waitForWindow();
    ASSERT_TRUE (window.isNotEmpty()) << "no window named Tamborix V2 appeared";

    const auto opened = waitForPixel (window, "standalone-editor.png", 16, 528, "FF111317");
    ASSERT_TRUE (opened.isValid());
    EXPECT_EQ (opened.getWidth(), 1036 + 2 * editorLeft);
    EXPECT_EQ (pixel (opened, 180, 18), "FF1C1F26") << "the top bar beside the title";
    EXPECT_EQ (pixel (opened, 16, 528), "FF111317") << "the pad strip";
    EXPECT_EQ (pixel (opened, pad0BodyX, padBodyY), "FF1C1F26") << "pad 0 unlit";

    // Without a window manager the window takes the keyboard when clicked; the click lands on the
    // top bar's empty part, which hands the focus to the pads.
    inEditor (window, "click", 180, 18);
    // W goes down and up while Q is held: the display must report Q as down, or W's key changes
    // would release pad 0.
    run ({ "xdotool", "keydown", "q" });
    juce::Thread::sleep (100);
    run ({ "xdotool", "keydown", "w" });
    run ({ "xdotool", "keyup", "w" });
    juce::Thread::sleep (300);
    const auto held = screenshot (window, "standalone-editor-keys.png");
    run ({ "xdotool", "keyup", "q" });
    EXPECT_EQ (pixel (held, pad0BodyX, padBodyY), "FF34D1FF") << "Q lights pad 0 while held";
    EXPECT_NE (pixel (held, pad0BodyX + 2 * 83, padBodyY), "FF34D1FF") << "W was released";

    run ({ "xdotool", "keydown", "shift+e" });
    juce::Thread::sleep (300);
    const auto shifted = screenshot (window, "standalone-editor-shift.png");
    run ({ "xdotool", "keyup", "shift+e" });
    EXPECT_EQ (pixel (shifted, pad4BodyX, padBodyY), "FF34D1FF") << "Shift+E lights pad 4";

    inEditor (window, "click", 12 + 8 + 5 * 83 + 3 + 4, 478 + 8 + 3 + 4);
    juce::Thread::sleep (3000);
    const auto released = screenshot (window, "standalone-editor-released.png");
    EXPECT_EQ (pixel (released, pad0BodyX, padBodyY), "FF1C1F26") << "releasing Q let pad 0 fade out";
    EXPECT_EQ (pixel (released, pad4BodyX, padBodyY), "FF1C1F26") << "releasing Shift+E let pad 4 fade out";
    EXPECT_EQ (pixel (released, 12 + 8 + 5 * 83 + 3 + 4, 478 + 8 + 3 + 4), "FFFF0000") << "pad 5's mute box";

    EXPECT_TRUE (program.quitCleanly());
}

TEST (StandaloneProgram, UnderAWindowManagerModifiersAreIgnoredAndADialogReleasesHeldKeys)
{
    WindowManager windowManager;
    ASSERT_TRUE (WindowManager::isRunning()) << "openbox is needed";
    StandaloneProgram program;
    ASSERT_GT (program.pid, 0) << "build the standalone program first";
    const auto window = program.waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    waitForPixel (window, "standalone-editor-wm.png", 16, 528, "FF111317");
    inEditor (window, "click", 180, 18);

    // Shift turns 2 into another character; the pad is the physical key's all the same.
    run ({ "xdotool", "keydown", "shift+2" });
    const auto shifted = waitForPixel (window, "standalone-editor-wm.png", padX (1) + 9, padBodyY, litBody);
    run ({ "xdotool", "keyup", "shift+2" });
    EXPECT_EQ (pixel (shifted, padX (1) + 9, padBodyY), litBody) << "Shift+2 lights pad 1";

    // Q goes down, the support dialog takes the keyboard, Q comes up there; the dialog is then
    // closed with the mouse, so no key reaches the editor again.
    run ({ "xdotool", "keydown", "q" });
    const auto held = waitForPixel (window, "standalone-editor-wm.png", pad0BodyX, padBodyY, litBody);
    EXPECT_EQ (pixel (held, pad0BodyX, padBodyY), litBody) << "Q lights pad 0";
    inEditor (window, "click", 553, 18);
    const auto dialog = waitForWindowNamed ("Tamborix V2 Support");
    ASSERT_TRUE (dialog.isNotEmpty());
    run ({ "xdotool", "keyup", "q" });
    run ({ "xdotool", "mousemove", "--window", dialog, "228", "152" });
    run ({ "xdotool", "click", "1" });

    const auto after = waitForPixel (window, "standalone-editor-wm.png", pad0BodyX, padBodyY, unlitBody);
    EXPECT_EQ (pixel (after, pad0BodyX, padBodyY), unlitBody) << "pad 0 was released and faded out";
    EXPECT_TRUE (program.quitCleanly());
}

TEST (StandaloneProgram, ThePadsShowTheKitThatLoaded)
{
    WindowManager windowManager;
    StandaloneProgram program;
    ASSERT_GT (program.pid, 0) << "build the standalone program first";
    const auto window = program.waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    waitForPixel (window, "standalone-editor-kit-before.png", 16, 528, "FF111317");

    // Mute pad 1's slot and point pad 4 at another slot, then step to the previous kit.
    inEditor (window, "click", padX (1) + 3 + 4, muteBoxY);
    inEditor (window, "click", padX (4) + 30, nameBandY);
    const auto before = waitForPixel (window, "standalone-editor-kit-before.png", padX (1) + 3 + 4, muteBoxY, redMuteBox);
    ASSERT_EQ (pixel (before, padX (1) + 3 + 4, muteBoxY), redMuteBox);

    // Opening the editor stored its size in the kit, so the step asks first; Return says "Yes".
    inEditor (window, "click", 216, 18);
    ASSERT_TRUE (waitForWindowNamed ("Unsaved Changes").isNotEmpty());
    run ({ "xdotool", "key", "Return" });

    const auto after = waitForPixel (window, "standalone-editor-kit.png", padX (1) + 3 + 4, muteBoxY, "FF3A3F4B");
    EXPECT_EQ (pixel (after, padX (1) + 3 + 4, muteBoxY), "FF3A3F4B") << "the loaded kit mutes nothing";
    EXPECT_TRUE (program.quitCleanly());
}

TEST (StandaloneProgram, NameDialogsTakeTypedNamesAndReturnUnderAWindowManager)
{
    WindowManager windowManager;
    if (windowManager.pid <= 0)
        GTEST_SKIP() << "openbox is not installed";

    StandaloneProgram program;
    ASSERT_GT (program.pid, 0) << "build the standalone program first";
    const auto window = program.waitForWindow();
    if (window.isEmpty())
        screenshot ("root", "standalone-dialogs-no-window.png");
    ASSERT_TRUE (window.isNotEmpty()) << run ({ "xdotool", "search", "--pid", juce::String (program.pid) })
                                      << " / " << run ({ "xdotool", "search", "--name", "Tamborix" });
    const auto editor = settledOriginOf (window) + juce::Point<int> (editorLeft, editorTop);
    // Clicks reach the program once the window manager has made its window the active one.
    run ({ "timeout", "5", "xdotool", "windowactivate", "--sync", window });
    const auto kits = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                          .getChildFile (".config/Tamborix V2/Presets/Kits");
    const auto sounds = kits.getSiblingFile ("Sounds");

    // Rename slot 0 from its title: the typing replaces the old name, Return confirms it.
    ASSERT_TRUE (clickForWindow (editor + juce::Point<int> (12 + 20, 48 + 10), "Rename Sound").isNotEmpty());
    run ({ "xdotool", "type", "--delay", "20", "Fresh Snare" });
    run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (waitUntilGone ("Rename Sound")) << "Return closes the window";
    juce::Thread::sleep (200);
    screenshot (window, "standalone-editor-rename.png");

    // Save As under a typed name: the kit file carries the new slot name.
    const auto saveAs = editor + juce::Point<int> (765 + 35, 18);
    ASSERT_TRUE (clickForWindow (saveAs, "Save Preset").isNotEmpty());
    run ({ "xdotool", "type", "--delay", "20", "Renamed" });
    run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (waitUntilGone ("Save Preset"));
    ASSERT_TRUE (waitForFile (kits.getChildFile ("Renamed.xml"))) << "Return saved the typed name";
    EXPECT_TRUE (kits.getChildFile ("Renamed.xml").loadFileAsString().contains ("name=\"Fresh Snare\""))
        << "the rename took the typed name";

    // The kind picked with the mouse leaves the focus on the combo box; Return still saves.
    const auto dialog = clickForWindow (saveAs, "Save Preset");
    ASSERT_TRUE (dialog.isNotEmpty());
    run ({ "xdotool", "type", "--delay", "20", "Picked" });
    const auto dialogOrigin = settledOriginOf (dialog);
    const auto windowsWithoutTheList = countVisibleWindowsOf (program.pid);
    clickAt (dialogOrigin + juce::Point<int> (175, 133));  // the combo box
    ASSERT_TRUE (waitForWindowCountOtherThan (program.pid, windowsWithoutTheList)) << "the list opened";
    juce::Thread::sleep (300);  // a menu ignores a release that follows its opening too closely
    clickAt (dialogOrigin + juce::Point<int> (175, 175));  // "Individual Sound" in its list
    ASSERT_TRUE (waitForWindowCountOtherThan (program.pid, windowsWithoutTheList + 1)) << "the list closed";
    screenshot ("root", "standalone-save-preset-picked.png");
    run ({ "xdotool", "key", "Return" });
    EXPECT_TRUE (waitUntilGone ("Save Preset")) << "Return did not open the list again";
    EXPECT_TRUE (waitForFile (sounds.getChildFile ("Picked.xml")));

    // Tab leads from the name to the kind: Tab, Down, Return saves the slot as a sound.
    ASSERT_TRUE (clickForWindow (saveAs, "Save Preset").isNotEmpty());
    run ({ "xdotool", "type", "--delay", "20", "Tabbed" });
    run ({ "xdotool", "key", "--delay", "100", "Tab", "Down", "Return" });
    EXPECT_TRUE (waitUntilGone ("Save Preset"));
    EXPECT_TRUE (waitForFile (sounds.getChildFile ("Tabbed.xml"))) << "saved as Individual Sound";
    EXPECT_FALSE (kits.getChildFile ("Tabbed.xml").existsAsFile());

    EXPECT_TRUE (program.quitCleanly());
}

TEST (StandaloneProgram, TheComputerKeysPlayThePadsAgainAfterEveryDialogAndMenu)
{
    WindowManager windowManager;
    ASSERT_TRUE (WindowManager::isRunning()) << "openbox is needed";
    StandaloneProgram program;
    ASSERT_GT (program.pid, 0) << "build the standalone program first";
    const auto window = program.waitForWindow();
    ASSERT_TRUE (window.isNotEmpty());
    waitForPixel (window, "standalone-keys-after-dialogs.png", 16, 528, "FF111317");
    const auto editor = settledOriginOf (window) + juce::Point<int> (editorLeft, editorTop);
    run ({ "timeout", "5", "xdotool", "windowactivate", "--sync", window });
    const auto pid = program.pid;

    const auto answerDialog = [] (const char* title, const char* key)
    {
        return [title, key] (const juce::String&)
        {
            const auto dialog = waitForWindowNamed (title);
            ASSERT_TRUE (dialog.isNotEmpty()) << title << " opened";
            // A loaded machine may hand the new window the keyboard only after a first try.
            const auto gone = triedUntil ([&] { waitForKeyboard (dialog); run ({ "xdotool", "key", key }); },
                                          [&] { return waitUntilGone (title, 60); });
            EXPECT_TRUE (gone) << title << " closed";
        };
    };
    const auto inEditorAt = [editor] (int x, int y, const char* title)
    {
        return [editor, x, y, title] (const juce::String&)
        {
            ASSERT_TRUE (clickForWindow (editor + juce::Point<int> (x, y), title).isNotEmpty()) << title << " opened";
        };
    };
    const auto openAudioSettings = [pid] (const juce::String& main)
    {
        const auto menu = clickForMenu (pid, main, { 36, 14 });  // "Options" on the window's own bar
        ASSERT_TRUE (menu.isNotEmpty()) << "the options menu opened";
        clickIn (menu, 60, 12);  // its first item
    };
    const auto closeByTheFrame = [] (const juce::String&)
    {
        const auto dialog = waitForWindowNamed ("Audio/MIDI Settings");
        ASSERT_TRUE (dialog.isNotEmpty());
        const auto title = titleBarHeightOf (dialog);
        // A loaded machine may take a click only after a first try.
        const auto closeButton = juce::Point<int> (sizeOf (dialog).x - title / 2 - 1, -title / 2);
        EXPECT_TRUE (triedUntil ([&] { clickIn (dialog, closeButton.x, closeButton.y); },
                                 [] { return waitUntilGone ("Audio/MIDI Settings", 60); }));
    };

    using Step = std::function<void (const juce::String& window)>;
    struct Case
    {
        const char* what;
        Step open, close;
        const char* padKey;
        int pad;
    };
    // Each case plays a pad whose slot is not the selected one (slot 0 is selected when the
    // program starts and again after a reset).
    // The editor's size marks the kit changed when it opens, so "<" asks first; after "Yes" it
    // shows the previous kit, whose first "<" asks again only when something changed.
    // A key is pressed only once the menu has gone and what it chose has happened: a key that
    // reaches the program before would go to the menu, or play the editor that a reset replaces.
    juce::String menu;
    const Case cases[] = {
        { "Unsaved Changes, Escape", inEditorAt (216, 18, "Unsaved Changes"), answerDialog ("Unsaved Changes", "Escape"), "2", 1 },
        { "Unsaved Changes, Yes", inEditorAt (216, 18, "Unsaved Changes"), answerDialog ("Unsaved Changes", "Return"), "w", 2 },
        { "Save Preset, Escape", inEditorAt (800, 18, "Save Preset"), answerDialog ("Save Preset", "Escape"), "3", 3 },
        { "Save Preset, Save", inEditorAt (800, 18, "Save Preset"), answerDialog ("Save Preset", "Return"), "e", 4 },
        { "Rename Sound, Escape", inEditorAt (32, 58, "Rename Sound"), answerDialog ("Rename Sound", "Escape"), "r", 5 },
        { "Rename Sound, OK", inEditorAt (32, 58, "Rename Sound"), answerDialog ("Rename Sound", "Return"), "5", 6 },
        { "Support, Escape", inEditorAt (553, 18, "Tamborix V2 Support"), answerDialog ("Tamborix V2 Support", "Escape"), "t", 7 },
        { "Support, OK", inEditorAt (553, 18, "Tamborix V2 Support"), answerDialog ("Tamborix V2 Support", "Return"), "6", 8 },
        { "Audio/MIDI Settings, Escape", openAudioSettings, answerDialog ("Audio/MIDI Settings", "Escape"), "y", 9 },
        { "Audio/MIDI Settings, its close button", openAudioSettings, closeByTheFrame, "7", 10 },
        { "Reset to default state",
          [pid, &menu] (const juce::String& main)
          {
              menu = clickForMenu (pid, main, { 36, 14 });
              ASSERT_TRUE (menu.isNotEmpty());
              const auto lastItem = sizeOf (menu).y - 12;  // the menu's last item, "Reset to default state"
              EXPECT_TRUE (triedUntil ([&] { clickIn (menu, 60, lastItem); }, [&] { return waitUntilHidden (pid, menu, 60); }))
                  << "the menu closed";
          },
          [] (const juce::String& main)
          {
              const auto reset = waitForPixel (main, "standalone-keys-after-dialogs.png", padNoteAreaX (0), muteBoxY, accent);
              EXPECT_EQ (pixel (reset, padNoteAreaX (0), muteBoxY), accent) << "the reset selected slot 0 again";
          },
          "u", 11 },
        { "the options menu, Escape",
          [pid, &menu] (const juce::String& main)
          {
              menu = clickForMenu (pid, main, { 36, 14 });
              ASSERT_TRUE (menu.isNotEmpty());
          },
          [pid, &menu] (const juce::String&)
          {
              run ({ "xdotool", "key", "Escape" });
              EXPECT_TRUE (waitUntilHidden (pid, menu)) << "Escape closed the menu";
          },
          "q", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.open (window);
        c.close (window);

        EXPECT_TRUE (waitForKeyboard (window)) << "the program's window is in front again";
        run ({ "xdotool", "key", c.padKey });
        const auto played = waitForPixel (window, "standalone-keys-after-dialogs.png", padNoteAreaX (c.pad), muteBoxY, accent);
        EXPECT_EQ (pixel (played, padNoteAreaX (c.pad), muteBoxY), accent) << c.padKey << " plays pad " << c.pad;
    }

    EXPECT_TRUE (program.quitCleanly());
}

TEST (StandaloneProgram, OpensItsWindowBesideSettingsFilesThatJuceCannotRead)
{
    const auto config = configFolder();
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string laidOut = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n  <VALUE name=\"%\"/>\r\n</PROPERTIES>\r\n";
    const auto laidOutWith = [&] (const std::string& value) { auto text = laidOut; return text.replace (text.find ("name=\"%\""), 8, value); };

    // Without the check, JUCE's parser loops for ever on the processing instructions (the one
    // behind an overlong '<' and the one in a value that JUCE reads as XML once it drops the
    // reference to character 0), and its Base64 decoder asks for 2^64 - 1 bytes for the kept
    // states (whose names JUCE reads as "filterState"); writing the value with text before an
    // element on one line, as it reads it, crashes. The editor's update check has JUCE read its
    // own file.
    const std::string files[] = {
        declaration + "<PROPERTIES>\xc0\xbc?x?>a</PROPERTIES>",
        declaration + "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&#0;&lt;DEVICESETUP&gt;&lt;?x?&gt;a&lt;/DEVICESETUP&gt;\"/></PROPERTIES>",
        declaration + "<PROPERTIES><VALUE name=\"filterStat\xc1\xa5\" val=\"-1.AAAA\"/></PROPERTIES>",
        declaration + "<PROPERTIES><VALUE name=\"filterState&#0;\" val=\"-1.AAAA\"/></PROPERTIES>",
        declaration + "<PROPERTIES><?x?>a</PROPERTIES>",
        declaration + "<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"-1.AAAA\"/>\n</PROPERTIES>\n",
        laidOutWith ("name=\"audioSetup\" val=\"&#9;&#0;&lt;DEVICESETUP&gt;&lt;?x?&gt;a&lt;/DEVICESETUP&gt;\""),
        laidOutWith ("name=\"filterStat\xe0\x81\xa5\" val=\"-1.AAAA\""),
        declaration + "<PROPERTIES><VALUE name=\"x\"><A>a<B><C/></B></A></VALUE></PROPERTIES>",
    };

    struct Case
    {
        juce::String what;  // traced in place of the bytes, which may run to megabytes
        std::string bytes;
        bool asTheEditorsToo = true;
    };

    std::vector<Case> cases;
    for (const auto& bytes : files)
        cases.push_back ({ juce::String (bytes).replace ("\r\n", "\\r\\n"), bytes });

    // Files that JUCE itself wrote, and that its reader takes minutes over: it copies the whole
    // text read so far for each run of plain characters and each reference (1.6 million here),
    // and its device manager parses the channel mask one digit at a time over the whole number
    // (the editor reads no audio setup).
    auto longPath = writtenByJuce ({ { "lastStateFile", juce::String::repeatedString ("a\t", 800'000) } });
    ASSERT_NE (longPath.find ("a&#9;a&#9;"), std::string::npos) << "the writer puts the tab as a reference";
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioDeviceInChans", juce::String::repeatedString ("1", 3'000'000));
    cases.push_back ({ "JUCE's file for a state file's path of 800,000 \"a\" and tab", std::move (longPath) });
    cases.push_back ({ "JUCE's file for an audio setup of 3,000,000 input channels",
                       writtenByJuce ({ { "audioSetup", setup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) } }),
                       false });

    for (const auto& file : { programSettings(), editorSettings() })
    {
        for (const auto& c : cases)
        {
            if (file == editorSettings() && ! c.asTheEditorsToo)
                continue;

            SCOPED_TRACE (file.getFullPathName() + ": " + c.what);
            ASSERT_TRUE (config.deleteRecursively() && file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

            StandaloneProgram program;
            ASSERT_GT (program.pid, 0) << "build the standalone program first";
            EXPECT_TRUE (program.waitForWindow().isNotEmpty()) << "no window named Tamborix V2 appeared";

            juce::MemoryBlock kept;
            EXPECT_TRUE (file.getSiblingFile (file.getFileName() + ".unreadable").loadFileAsData (kept)) << "the file was kept";
            EXPECT_TRUE (std::string (static_cast<const char*> (kept.getData()), kept.getSize()) == c.bytes) << "kept byte for byte";
            EXPECT_TRUE (program.quitCleanly());
        }
    }

    // What the program wrote as it quit is taken at the next start, and stays.
    ASSERT_TRUE (programSettings().existsAsFile());
    const auto written = programSettings().loadFileAsString();

    for (const auto& aside : filesSetAside())
        aside.deleteFile();

    StandaloneProgram program;
    EXPECT_TRUE (program.waitForWindow().isNotEmpty()) << "no window named Tamborix V2 appeared";
    EXPECT_TRUE (program.quitCleanly());
    EXPECT_TRUE (filesSetAside().isEmpty()) << written;
}

TEST (StandaloneProgram, OpensItsWindowWithTheKeptKitAndAStateFilePathOfAnyCharacterJuceWrites)
{
    // JUCE's UTF-8 decoder takes any lead byte and yields code points up to 0x3fffff, which its
    // writer puts as references and its reader turns back into the same bytes: a path the file
    // chooser returned is kept as it came.
    struct Case
    {
        const char* what;
        const char* path;
        const char* reference;
    };

    const Case cases[] = {
        { "a lone surrogate", "/tmp/\xed\xa0\x80.state", "&#55296;" },
        { "past U+10FFFF", "/tmp/\xf4\x90\x80\x80.state", "&#1114112;" },
        { "a lead byte past UTF-8's, with three more", "/tmp/\xf8\x88\x80\x80.state", "&#2129920;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TamborixV2AudioProcessor processor;
        processor.sounds[3].name = "Kept Ride 7";
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const juce::String path (juce::CharPointer_UTF8 (c.path));

        const auto bytes = writtenByJuce ({ { tamborix::keptStateKey, state.toBase64Encoding() }, { "lastStateFile", path } });
        ASSERT_NE (bytes.find (c.reference), std::string::npos) << "JUCE writes the path's character as " << c.reference;

        StandaloneProgram program;
        ASSERT_GT (program.pid, 0) << "build the standalone program first";
        const auto window = program.waitForWindow();
        EXPECT_TRUE (window.isNotEmpty()) << "no window named Tamborix V2 appeared";
        waitForPixel (window, "standalone-editor-kept-kit.png", 16, 528, "FF111317");
        EXPECT_TRUE (program.quitCleanly());
        EXPECT_TRUE (filesSetAside().isEmpty()) << "the file was taken";

        // The program wrote its file again as it quit: the path as it was, and the kit that came
        // back through the processor.
        juce::PropertiesFile settings (tamborix::standaloneSettingsOptions());
        EXPECT_TRUE (settings.containsKey ("windowX")) << "the program wrote its file";
        EXPECT_TRUE (settings.getValue ("lastStateFile").toStdString() == path.toStdString());
        juce::MemoryBlock keptState;
        ASSERT_TRUE (keptState.fromBase64Encoding (settings.getValue (tamborix::keptStateKey)) && keptState.getSize() > 0);
        TamborixV2AudioProcessor restored;
        restored.setStateInformation (keptState.getData(), (int) keptState.getSize());
        EXPECT_EQ (restored.sounds[3].name, "Kept Ride 7");
    }
}
