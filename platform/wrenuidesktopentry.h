#pragma once

#include "wrenplatform_export.h"

#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class WrenUIDesktopEntryPrivate;

// A parsed freedesktop.org desktop entry: launcher, link or folder
// description. Copies share the parsed data.
class WRENPLATFORM_EXPORT WrenUIDesktopEntry
{
public:
    enum SuitableError {
        NoError = 0,
        NotValid,
        Hidden,
        NoDisplay,
        NotShownInDesktop,
        TryExecMissing,
    };

    enum DisplayableError {
        Displayable = 0,
        NotDisplayableInvalid,
        NotDisplayableHidden,
        NotDisplayableNoDisplay,
        NotDisplayableInDesktop,
    };

    WrenUIDesktopEntry();
    explicit WrenUIDesktopEntry(const QString& filePath);
    WrenUIDesktopEntry(const WrenUIDesktopEntry& other);
    WrenUIDesktopEntry& operator=(const WrenUIDesktopEntry& other);
    ~WrenUIDesktopEntry();

    // Parses the file again.
    void load();

    // The file was read and has a [Desktop Entry] group.
    bool isValid() const;
    // Whether the entry may be used on this desktop: not hidden, not limited
    // to other desktops, and its TryExec program (when given) is present.
    bool isSuitable(SuitableError* error = nullptr) const;
    // Whether a file manager lists the entry: valid, not Hidden, not
    // NoDisplay, and not limited to other desktops by OnlyShowIn/NotShowIn.
    bool isDisplayable(DisplayableError* error = nullptr) const;

    QString getType() const;
    QString getExec() const;
    QString getTryExec() const;
    bool getTerminal() const;
    QString getBestAvailableName() const;
    QString getBestAvailableGenericName() const;
    QString getBestAvailableComment() const;
    QString getBestAvailableIcon() const;
    QString getFilePath() const;
    // The URL key as written.
    QString getURL() const;
    // The URL key with a relative path taken from the entry's own folder:
    // a local target as an absolute path ("file:" URLs and "~/" included),
    // any other URL unchanged; empty when the key is.
    QString getAbsoluteURL() const;
    bool getNoDisplay() const;
    // The MimeType key as a list, empty items left out.
    QStringList getMimeType() const;
    // Any key of the main group, in its localised form when there is one.
    QString getEntry(const QString& key) const;

    // Folders searched for application desktop files, the user's first.
    static QStringList getAllAppDesktopEntrySearchPaths();

private:
    QSharedDataPointer<WrenUIDesktopEntryPrivate> d;
};
