// The top bar's actions: the preset menu, the question before unsaved changes are overwritten,
// previous and next kit, Save, Save As, the presets folder, the support window, and the update
// button. Message thread only; everything that answers later (menu, dialogs, the update check)
// comes back through a SafePointer and finds the panel gone when the editor has closed.

#include "MainPanel.h"
#include "DesktopOpener.h"
#include "EditorSettings.h"
#include "NameDialogs.h"
#include "engine/PluginProcessor.h"
#include "state/PresetPaths.h"

namespace
{
const juce::String kitsPrefix { "Kits/" };
const juce::String soundsPrefix { "Sounds/" };

/** What the button shows for a path: the text after its last "/". */
juce::String displayName (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

bool isSoundPath (const juce::String& path) { return path.startsWith (soundsPrefix); }

/** Would a load of this path into this slot overwrite unsaved changes? */
bool loadWouldLoseChanges (const PresetManager& manager, const juce::String& path, int slot)
{
    if (isSoundPath (path))
        return slot >= 0 && slot < TamborixV2AudioProcessor::numSounds && manager.soundDirty[slot].load();

    return manager.isDirty.load();
}

juce::StringArray kitPaths()
{
    juce::StringArray kits;

    for (const auto& path : PresetManager::getAllPresetPaths())
        if (path.startsWith (kitsPrefix))
            kits.add (path);

    return kits;
}
/** The panel's own windows look like the panel. The window holds its look and feel weakly, so one
    that outlives the panel falls back to JUCE's default look. */
void useLookOfPanel (juce::AlertWindow& window, juce::Component& panel)
{
    window.setLookAndFeel (&panel.getLookAndFeel());
}
} // namespace

void MainPanel::showPresetMenu()
{
    const auto tree = PresetManager::buildPresetTree();
    int nextId = 1;
    menuIdToPath.clear();

    juce::PopupMenu menu;
    addPresetSubMenu (menu, tree, nextId);

    tamborix::showMenuFor (presetButton, menu, [safeThis = juce::Component::SafePointer<MainPanel> (this)] (int menuId)
    {
        if (safeThis != nullptr)
            safeThis->handlePresetMenuResult (menuId);
    });
}

void MainPanel::addPresetSubMenu (juce::PopupMenu& menu, const PresetItem& folder, int& nextId)
{
    for (const auto& item : folder.children)
    {
        if (item.isFolder)
        {
            juce::PopupMenu subMenu;
            addPresetSubMenu (subMenu, item, nextId);
            menu.addSubMenu (item.name, subMenu, true);
        }
        else
        {
            menuIdToPath[nextId] = item.path;
            menu.addItem (nextId, item.name, true, false);
            ++nextId;
        }
    }
}

void MainPanel::handlePresetMenuResult (int menuId)
{
    if (menuId < 1)
        return;

    const auto found = menuIdToPath.find (menuId);

    if (found != menuIdToPath.end())
        loadPresetWithCheck (found->second, drumPads.selectedSound);
}

void MainPanel::loadPresetWithCheck (const juce::String& path, int targetSound)
{
    loadFirstPresetWithCheck ({ path }, targetSound);
}

void MainPanel::loadFirstPresetWithCheck (const juce::StringArray& paths, int targetSound)
{
    if (paths.isEmpty())
        return;

    const auto& path = paths[0];
    const auto loadFirst = [paths] (MainPanel& panel, int slot)
    {
        for (const auto& candidate : paths)
            if (panel.applyPresetLoad (candidate, slot))
                return;
    };

    if (! loadWouldLoseChanges (processor.presetManager, path, targetSound))
    {
        loadFirst (*this, targetSound);
        return;
    }

    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::QuestionIcon)
                             .withTitle ("Unsaved Changes")
                             .withMessage ("The current " + juce::String (isSoundPath (path) ? "Sound" : "Kit")
                                           + " has unsaved changes. Do you want to overwrite it?")
                             .withButton ("Yes")
                             .withButton ("Cancel");

    juce::AlertWindow::showAsync (options,
                                  [safeThis = juce::Component::SafePointer<MainPanel> (this), loadFirst, targetSound] (int result)
                                  {
                                      if (result == 1 && safeThis != nullptr)
                                          loadFirst (*safeThis, targetSound);
                                  });
}

bool MainPanel::applyPresetLoad (const juce::String& path, int targetSound)
{
    // A path that led to nothing must not be shown as loaded, or the next "Save" would write the
    // current kit under a name the user never saw it saved as.
    if (! processor.presetManager.loadPreset (path, targetSound))
        return false;

    currentPresetPath = path;
    presetButton.setButtonText (displayName (path));
    return true;
}

// A step passes over kits that do not load (an unreadable file among the user's kits would
// otherwise stop every step in front of it), asking about unsaved changes only once.
void MainPanel::loadPreviousKit()
{
    const auto kits = kitPaths();
    const auto k = kits.indexOf (currentPresetPath);
    juce::StringArray candidates;

    for (int i = k - 1; k > 0 && i >= 0; --i)
        candidates.add (kits[i]);

    loadFirstPresetWithCheck (candidates, drumPads.selectedSound);
}

void MainPanel::loadNextKit()
{
    const auto kits = kitPaths();
    const auto k = kits.indexOf (currentPresetPath);
    juce::StringArray candidates;

    for (int i = k + 1; k >= 0 && i < kits.size(); ++i)
        candidates.add (kits[i]);

    loadFirstPresetWithCheck (candidates, drumPads.selectedSound);
}

void MainPanel::saveCurrentPreset()
{
    if (currentPresetPath.isEmpty() || currentPresetPath == "Default")
    {
        saveAsButton.triggerClick();
        return;
    }

    auto& manager = processor.presetManager;

    // A factory preset is stored as the user's own copy, under a free name when the user already
    // has one of that name; from then on this panel names that copy, so "<", ">" and the next
    // "Save" all find the same file.
    if (isSoundPath (currentPresetPath))
    {
        if (manager.saveSound (drumPads.selectedSound, currentPresetPath))
            currentPresetPath = manager.lastSavedPresetPath;
        return;
    }

    if (manager.saveKit (currentPresetPath))
    {
        currentPresetPath = manager.lastSavedPresetPath;
        presetButton.setButtonText (displayName (currentPresetPath));
    }
}

void MainPanel::showSaveAsDialog()
{
    auto* window = new juce::AlertWindow ("Save Preset", "Choose what to save and enter a name:",
                                          juce::MessageBoxIconType::NoIcon, this);
    useLookOfPanel (*window, *this);

    window->addTextEditor ("name", tamborix::removeKitsOrSoundsPrefix (currentPresetPath), {});
    window->addComboBox ("type", { "Full Drum Kit", "Individual Sound" }, {});
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safeThis = juce::Component::SafePointer<MainPanel> (this), window] (int result)
                                 {
                                     if (safeThis != nullptr)
                                         safeThis->handleSaveAsResult (result, window);
                                     else
                                         delete window;
                                 }),
                             false);

    // Typing replaces the proposed name at once; Return saves and Escape cancels from anywhere.
    tamborix::focusNameField (*window, "name");
}

void MainPanel::handleSaveAsResult (int result, juce::AlertWindow* window)
{
    const std::unique_ptr<juce::AlertWindow> owned (window);

    if (result != 1 || window == nullptr)
        return;

    const auto* nameEditor = window->getTextEditor ("name");
    const auto* typeBox = window->getComboBoxComponent ("type");

    if (nameEditor == nullptr || typeBox == nullptr)
        return;

    // The name chooses the file; the combo box, not a typed prefix, chooses the kind.
    const auto name = tamborix::removeKitsOrSoundsPrefix (nameEditor->getText());

    if (name.isEmpty())
        return;

    auto& manager = processor.presetManager;

    if (typeBox->getSelectedItemIndex() == 0)
    {
        if (! manager.saveKit (kitsPrefix + name))
            return;

        currentPresetPath = manager.lastSavedPresetPath;
        presetButton.setButtonText (displayName (currentPresetPath));
    }
    else if (manager.saveSound (drumPads.selectedSound, soundsPrefix + name))
    {
        currentPresetPath = manager.lastSavedPresetPath;
    }
}

void MainPanel::openPresetsFolder()
{
    const auto folder = PresetManager::getPresetsFolder();

    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        tamborix::openWithDesktop (folder.getFullPathName());
}

void MainPanel::showSupportDialog()
{
    const auto message = "For support, write to " + juce::String (tamborix::supportEmailAddress) + "\n\n"
                         + "Version: " + tamborix::currentVersionString;

    auto* window = new juce::AlertWindow ("Tamborix V2 Support", message, juce::MessageBoxIconType::InfoIcon, this);
    useLookOfPanel (*window, *this);
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->enterModalState (true, juce::ModalCallbackFunction::create ([window] (int) { delete window; }), false);
}

void MainPanel::onUpdateCheckResult (bool available, const juce::String& version)
{
    if (! available)
        return;

    updateButton.setButtonText ("Update to v" + version + "!");
    updateButton.setVisible (true);
    resized();
}

void MainPanel::openWebsite()
{
    tamborix::openWithDesktop (tamborix::productPageAddress);
}
