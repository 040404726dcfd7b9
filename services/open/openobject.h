#pragma once

#include "runtime/appinfo.h"
#include "runtime/terminal.h"
#include "entrylist.h"

#include <QMessageBox>
#include <QObject>
#include <functional>
#include <QStringList>
#include <QVariantMap>

namespace Marlin {

class Job;

// The object on /Open: starts programs for the open requests. Programs are
// started with argument vectors, never through a shell; failures are shown
// in modal boxes.
class OpenObject : public QObject
{
    Q_OBJECT
public:
    explicit OpenObject(QObject* parent = nullptr);
    ~OpenObject() override;

    // Opens any mix of files, places and URLs with their programs: programs,
    // scripts, places and network locations (mounted first), mail, web
    // links, other URL schemes, help links, then files by MIME type in the
    // order of the type names. A type without a default application, or
    // every type when options holds "dialog", asks which application to use.
    void openEntries(const EntryList& entries, const QVariantMap& options);
    // The continuation of a mount or network-place job: a failure is shown,
    // a folder goes to the file manager, anything else is opened afresh
    // without the caller's options.
    void onJobFinished(Marlin::Job* job, const Marlin::Entry& target, const QVariantMap& options);

    // A command line in shell syntax, split into words; one that cannot be
    // split is refused.
    bool runCommand(const QString& commandLine, const QVariantMap& options);
    // Starts the words: checks the program and the kiosk list. shown names
    // the command in the boxes.
    bool runArguments(const QStringList& words, const QString& shown, const QVariantMap& options);
    // The command in the terminal installed for the use (Terminal), kept
    // open after a script; with none, the user is told which were looked
    // for. shown as for runArguments, the terminal's command line when
    // empty.
    bool runInTerminal(Terminal::Use use, const QStringList& command, const QString& shown,
                       const QVariantMap& options);
    // Null application: the type's default. One start per item where the
    // Exec takes a single file or URL.
    bool openWithApplication(const QString& mimeType, const QStringList& items, AppInfo app,
                             const QVariantMap& options);
    // The argument vectors of the starts of an Exec line for the items (local
    // paths, taken canonical and dropped when missing, or URLs kept as they
    // are), as gio launch gives them; false when the Exec is malformed or
    // cannot take the items without making shell code of one.
    static bool expandExec(const QString& exec, const QStringList& items, QList<QStringList>* starts);
    // The same with the application's name, icon and desktop file for
    // "%c", "%i" and "%k".
    static bool expandExec(const QString& exec, const QStringList& items, const AppInfo& app,
                           QList<QStringList>* starts);
    void openInFileManager(const QString& path, const QVariantMap& options);
    // Desktop entries given by local path; Link entries are the
    // dispatcher's.
    void openDesktopEntries(const QStringList& localPaths, const QVariantMap& options);
    static QStringList qthelpCommand(const QStringList& urls);
    void openMailtoUrls(const QStringList& urls, const QVariantMap& options);
    static QString mailSubjectFromAttachment(const QString& value, bool more);

    struct MailtoFields
    {
        QString address, cc, bcc, subject, body;
        // As given, decoded when the client is a recognised one.
        QStringList attachments;
    };
    static MailtoFields parseMailto(QString url, bool recognised);
    // The words of a compose template with the placeholders filled in one
    // pass; values cannot leave their field: quotes, commas and control
    // characters are percent-encoded.
    static QStringList fillComposeTemplate(const QStringList& words, const MailtoFields& fields,
                                           const QStringList& files);
    // Whether a path or URL can be opened: a mailto URL needs its client.
    bool canOpen(const QString& path);

    // The words of a command line; false on a quoting error.
    static bool splitCommand(const QString& commandLine, QStringList* words);

private:
    // untrustedLauncher names a Link entry that failed the trust rule and
    // led here: programs and scripts then run only when the user says so.
    void dispatch(const EntryList& entries, const QVariantMap& options, const QString& untrustedLauncher);
    void openPlaces(const EntryList& entries, const QVariantMap& options, const QString& untrustedLauncher);
    void startJob(Job* job, const std::function<Entry(Job*)>& target, const QVariantMap& options,
                  const QString& untrustedLauncher);
    void finishJob(Job* job, const Entry& target, const QVariantMap& options, const QString& untrustedLauncher);
    void openLink(const QString& path, const QString& url, bool trusted);
    void openWebUrls(const QStringList& urls, const QVariantMap& options);
    void openMimeGroup(const QString& mimeType, const EntryList& entries, const QVariantMap& options);
    // Whether the words may run in kiosk mode.
    bool kioskAllows(const QString& program, const QStringList& arguments);
    void showError(const QString& title, const QString& text, const QString& detail);
    // A question whose safe answer, No, is the default.
    bool askYes(QMessageBox::Icon icon, const QString& title, const QString& text);
    bool askTrust(const QString& path);
    // Runs a modal dialog of the request raised over the caller's window,
    // transient for it on X11.
    int runOverCaller(QDialog& dialog);

    // The caller's window from the request's options ("parent-window": an
    // X11 window id) while the request runs.
    class CallerWindow
    {
    public:
        CallerWindow(OpenObject* object, const QVariantMap& options);
        ~CallerWindow();

    private:
        OpenObject* const m_object;
        const quintptr m_saved;
    };
    // The mail command for the mailto URLs, and whether it is a template.
    QString mailCommand(bool* templated);

    // How many Link entries are being followed inside one another.
    int m_linkDepth = 0;
    quintptr m_callerWindow = 0;
};

} // namespace Marlin
