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
    // Codes 1 to 4 are those of isExecSuitable().
    enum SuitableError {
        NoError = 0,
        ExecEmpty = 1,
        ExecMalformed = 2,
        ExecNotExist = 3,
        ExecNotFound = 4,
        NotValid = 5,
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

    // Expands the field codes of an Exec value into argument vectors as gio
    // launch does: each value is quoted for the shell and put into the
    // line, which is then split as GLib splits it. Every file, URL, name or
    // path given stands whole in one argument, as itself or, from a code
    // inside double quotes, as its quoted text for the shell that argument
    // is meant for; it never becomes shell code. A malformed Exec, or one
    // that cannot hold a value so, gives nothing.
    class WRENPLATFORM_EXPORT ExecFormatString
    {
    public:
        explicit ExecFormatString(const QString& exec);
        ExecFormatString(const ExecFormatString& other);
        ExecFormatString& operator=(const ExecFormatString& other);
        ~ExecFormatString();

        ExecFormatString& filePathList(const QStringList& paths);
        ExecFormatString& filePath(const QString& path);
        // Files stand in for the URL codes when no URL is given: then both
        // kinds of code take from the one list.
        ExecFormatString& urlList(const QStringList& urls);
        // Joins the quoted items of %F and %U (a blank: one argument
        // each).
        ExecFormatString& listSep(const QString& separator);
        // For "%i" ("--icon" and the icon), "%c" and "%k"; empty ones give
        // nothing.
        ExecFormatString& icon(const QString& iconName);
        ExecFormatString& name(const QString& name);
        ExecFormatString& desktopFile(const QString& path);

        // One start: "%f" and "%u" take the next file or URL, "%F" and
        // "%U" all that are left.
        QStringList arguments() const;
        // As many starts as it takes to give every file and URL to the
        // codes, a line without such a code taking one per start at its
        // end.
        QList<QStringList> starts() const;
        // The arguments quoted for a shell.
        QString toString() const;
        operator QString() const { return toString(); }

    private:
        struct Data;
        Data* d;
    };

    // An empty path makes a new entry, to be given a path and saved.
    WrenUIDesktopEntry();
    explicit WrenUIDesktopEntry(const QString& filePath);
    WrenUIDesktopEntry(const WrenUIDesktopEntry& other);
    WrenUIDesktopEntry& operator=(const WrenUIDesktopEntry& other);
    ~WrenUIDesktopEntry();

    // Parses the file again; false when it is no readable desktop entry.
    // Values set and not saved are dropped.
    bool load();
    // Writes the keys set since the last load or save into the file at the
    // entry's path, atomically, keeping every other group and key there.
    bool save();
    // Writes the keys set into a new file at the entry's path: made whole
    // under another name in the same folder and given the path only while
    // nothing is there, a link included. False when anything is.
    bool saveNew();

    // The file was read and has a [Desktop Entry] group.
    bool isValid() const;
    // Whether the entry may be used on this desktop: not hidden, not limited
    // to other desktops, and its TryExec program (when given) is present.
    bool isSuitable(SuitableError* error = nullptr) const;
    // Whether a file manager lists the entry: valid, not Hidden, not
    // NoDisplay, and not limited to other desktops by OnlyShowIn/NotShowIn.
    bool isDisplayable(DisplayableError* error = nullptr) const;
    // Whether a command line can be started: not empty, well formed, and
    // its program an executable file or found in PATH.
    static bool isExecSuitable(const QString& command, SuitableError* error = nullptr);

    QString getType() const;
    QString getExec() const;
    QString getTryExec() const;
    QString getPath() const;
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

    void setFilePath(const QString& path);
    void setType(const QString& type);
    void setURL(const QString& url);
    void setName(const QString& name);
    // The name in the current locale's key.
    void setLocalName(const QString& name);
    void setComment(const QString& comment);
    void setLocalComment(const QString& comment);
    void setExec(const QString& exec);
    void setIcon(const QString& icon);
    void setTerminal(bool terminal);
    void setMimeType(const QStringList& types);

    // Folders searched for application desktop files, the user's first.
    static QStringList getAllAppDesktopEntrySearchPaths();
    // Every application desktop file below those folders; a desktop-file id
    // found first hides later ones. In folder order, then by id.
    static QStringList getAllAppDesktopEntryPaths();
    // The application entries, not Hidden, whose MimeType lists the type
    // or one of its aliases, in the order above.
    static QList<WrenUIDesktopEntry> getApplicationDesktopEntriesForMime(const QString& mimeType);

private:
    void set(const QString& key, const QString& value);

    QSharedDataPointer<WrenUIDesktopEntryPrivate> d;
};
