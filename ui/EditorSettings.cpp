#include "ui/RuvaneEditor.h"

juce::PropertiesFile::Options makeSettingsOptions()
{
    // One file for both editions. On macOS it lies in ~/Library/Application Support/Quillmaren,
    // on Linux JUCE puts it in ~/Quillmaren; either way it is named Quillmaren.settings.
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmaren";
    options.filenameSuffix = "settings";
    options.folderName = "Quillmaren";
    options.osxLibrarySubFolder = "Application Support";
    return options;
}
