/*
 * Opens entries by sorting them by kind and starting what fits each: programs and scripts run,
 * URLs go to a browser, mail client or scheme handler, network places are browsed or mounted, and
 * other files go to the application for their MIME type. openEntries records the caller's window
 * and hands over to dispatch, which fills the buckets and then works through them. The target of a
 * Link entry, or a file reached by a finished job, goes back into dispatch. Commands end in
 * runArguments, where kiosk mode is checked. Nested requests share the caller window and the link
 * depth, so both are restored after use.
 */
#include "openobject.h"

#include "runtime/core.h"
#include "runtime/corepaths.h"
#include "runtime/global.h"
#include "places/guiauthenticator.h"
#include "mimeappscore.h"
#include "mimerundialog.h"
#include "mounting/mountfuseentryjob.h"
#include "runtime/service.h"
#include "runtime/settings.h"
#include "runtime/terminal.h"
#include "mounting/updatenetworkplacejob.h"
#include "urlshortcut.h"
#include "vfs.h"
#include "wrenuidesktopentry.h"
#include "wrenwmcommand.h"

#include <KShell>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QMap>
#include <QMimeDatabase>
#include <QPointer>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>
#include <QUrl>
#include <QUrlQuery>
#include <QTimer>
#include <QWindow>
#include <QX11Info>

#include <memory>

namespace Marlin {

namespace {

const QString runningError = QStringLiteral("Running error");

// The slash is tested before QUrl sees the text, so an absolute path stays a file even with a
// colon in its name. A name without a scheme, such as "notes.txt", counts as a file too.
bool isUrl(const QString& item)
{
    return !item.startsWith(QLatin1Char('/')) && !QUrl(item).scheme().isEmpty();
}

// Raw characters that would leave a field of the compose argument.
QString encodeFieldValue(const QString& value)
{
    QString result;
    for (const QChar c : value) {
        // A comma ends a field and quotes delimit values, so "a,b" becomes "a%2Cb" and a line feed
        // becomes "%0A". Percent signs pass through, which leaves values that are already
        // percent-encoded as they are.
        if (c == QLatin1Char('\'') || c == QLatin1Char(',') || c == QLatin1Char('"') || c.unicode() < 0x20
            || c.unicode() == 0x7f)
            result += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            result += c;
    }
    return result;
}

// Fills every placeholder of one word in one pass: a value holding a
// placeholder name stays as it is.
QString fillTemplateWord(const QString& word, const QMap<QString, QString>& values)
{
    static const QRegularExpression placeholder(QStringLiteral("%(address|cc|bcc|subject|body|attach)"));
    QString result;
    int last = 0;
    // Matches are sought in the template word, not in the inserted values: "to=%address,cc=%cc"
    // with the values "x" and "y" gives "to=x,cc=y".
    auto it = placeholder.globalMatch(word);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += word.midRef(last, m.capturedStart() - last);
        result += values.value(m.captured(1));
        last = m.capturedEnd();
    }
    result += word.midRef(last);
    return result;
}

} // namespace

OpenObject::OpenObject(QObject* parent) : QObject(parent)
{
}

OpenObject::~OpenObject() = default;

// Splits by shell quoting rules and expands a leading tilde, without running a shell. The caller's
// list is written only on success.
bool OpenObject::splitCommand(const QString& commandLine, QStringList* words)
{
    KShell::Errors error = KShell::NoError;
    QStringList split = KShell::splitArgs(commandLine, KShell::TildeExpand, &error);
    if (error != KShell::NoError)
        return false;
    for (QString& word : split) {
        word.replace(QStringLiteral("\\`"), QStringLiteral("`"));
        word.replace(QStringLiteral("\\!"), QStringLiteral("!"));
    }
    *words = split;
    return true;
}

void OpenObject::showError(const QString& title, const QString& text, const QString& detail)
{
    // The box has no parent widget; runOverCaller ties it to the caller's window.
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::NoButton, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // Names from files are shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    const int size = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    box.setIconPixmap(QIcon::fromTheme(QStringLiteral("system-run")).pixmap(size, size));
    runOverCaller(box);
}

// True comes only from the Yes button. Pressing Enter on the untouched box or closing it counts as
// a refusal, which askTrust and the attachment question rely on.
bool OpenObject::askYes(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    QMessageBox box(icon, title, text, QMessageBox::Yes | QMessageBox::No, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return runOverCaller(box) == QMessageBox::Yes;
}

// Returns the result of exec. A nested event loop runs meanwhile, so other requests and finished
// jobs can be handled before this returns; they have to put back the members they change, as
// CallerWindow does.
int OpenObject::runOverCaller(QDialog& dialog)
{
    // A window of another program that the user did not just click comes
    // up behind the active one: over the caller's window, as its transient,
    // it is seen.
    std::unique_ptr<QWindow> caller;
    // The id is an X11 window id, so it is used just with the xcb platform plugin. Otherwise, or
    // with an id of 0, the dialog gets no transient parent.
    if (m_callerWindow != 0 && QGuiApplication::platformName() == QLatin1String("xcb")) {
        caller.reset(QWindow::fromWinId(WId(m_callerWindow)));
        // The native window first, so that it is mapped as the transient.
        dialog.winId();
        if (dialog.windowHandle())
            dialog.windowHandle()->setTransientParent(caller.get());
    }
    // Shown by exec itself, to be modal; raised once it is.
    QTimer::singleShot(0, &dialog, [&dialog] {
        dialog.raise();
        dialog.activateWindow();
    });
    const int result = dialog.exec();
    // The wrapper of the caller's window is deleted when this method ends, while the dialog lives
    // on in the calling method, so the link between them is cut first.
    if (caller && dialog.windowHandle())
        dialog.windowHandle()->setTransientParent(nullptr);
    return result;
}

bool OpenObject::askTrust(const QString& path)
{
    return askYes(QMessageBox::Warning, QStringLiteral("Untrusted launcher"),
                  QStringLiteral("Run '%1' although it is not marked as executable?").arg(path));
}

// For commands that come as one text; callers that already hold separate words go to runArguments
// and need no quoting.
bool OpenObject::runCommand(const QString& commandLine, const QVariantMap& options)
{
    QStringList words;
    if (!splitCommand(commandLine, &words)) {
        // Handing the text to a shell would let quotes in a file name start
        // commands of their own.
        showError(runningError,
                  Settings::ptr()->isKioskMode() ? QStringLiteral("Failed to parse the command in kiosk mode.")
                                                 : QStringLiteral("Failed to parse the command."),
                  commandLine);
        return false;
    }
    return runArguments(words, commandLine, options);
}

// True when one configured line permits the call. The program must be an absolute path, because it
// is compared with the line's program after that has been looked up in PATH.
bool OpenObject::kioskAllows(const QString& program, const QStringList& arguments)
{
    const QStringList lines = Settings::ptr()->kioskExecs();
    for (const QString& line : lines) {
        QStringList words;
        // A blank line gives no words and has to be skipped here, since takeFirst needs a
        // non-empty list.
        if (!splitCommand(line, &words) || words.isEmpty())
            continue;
        QString lineProgram = words.takeFirst();
        // A cheap test before the search through PATH: "/usr/bin/viewer" ends with "viewer", so
        // that line goes on to the exact comparison below.
        if (!program.endsWith(lineProgram))
            continue;
        if (!lineProgram.startsWith(QLatin1Char('/')))
            lineProgram = QStandardPaths::findExecutable(lineProgram);
        if (lineProgram != program)
            continue;
        bool matches = true;
        // Words are compared in order up to the first one that begins with a percent sign. The
        // line "viewer --new %f" matches the arguments "--new /tmp/a", but not "/tmp/a" alone.
        for (int i = 0; i < words.size(); ++i) {
            if (words[i].startsWith(QLatin1Char('%')))
                break;
            if (i >= arguments.size() || arguments[i] != words[i]) {
                matches = false;
                break;
            }
        }
        if (matches)
            return true;
    }
    return false;
}

// Finds the program, checks kiosk mode and starts it. Failures are reported here, so callers need
// no box of their own; the text in shown serves the messages and has no effect on what is started.
bool OpenObject::runArguments(const QStringList& words, const QString& shown, const QVariantMap& options)
{
    // An empty list gives an empty program here instead of an invalid access. openWebUrls and
    // openWithApplication pass one to reach the message below.
    QString program = words.value(0);
    if (!program.isEmpty() && !program.startsWith(QLatin1Char('/')))
        program = QStandardPaths::findExecutable(program);
    if (program.isEmpty()) {
        showError(runningError, QStringLiteral("Failed to detect an application to start."), shown);
        return false;
    }
    const QStringList arguments = words.mid(1);
    // This has to follow the PATH search: kioskAllows compares absolute paths, so a bare program
    // name would match no line.
    if (Settings::ptr()->isKioskMode() && !kioskAllows(program, arguments)) {
        showError(runningError, QStringLiteral("You are not allowed to run the command in kiosk mode."), shown);
        return false;
    }
    // Holds just the ids sent by the caller. They let the desktop tie the new window to the user's
    // action, through startup notification or an activation token.
    QProcessEnvironment environment;
    const QString startupId = options.value(QStringLiteral("desktop-startup-id")).toString();
    if (!startupId.isEmpty())
        environment.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startupId);
    const QString token = options.value(QStringLiteral("xdg-activation-token")).toString();
    if (!token.isEmpty())
        environment.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    const QString workingDir = options.value(QStringLiteral("workingDir")).toString();
    if (!Core::startProcess(program, arguments, workingDir, environment)) {
        showError(runningError, QStringLiteral("Can't start the application"),
                  program + QLatin1Char(' ') + KShell::joinArgs(arguments));
        return false;
    }
    return true;
}

bool OpenObject::expandExec(const QString& exec, const QStringList& items, QList<QStringList>* starts)
{
    return expandExec(exec, items, AppInfo(), starts);
}

// Turns an Exec line and its items into one word list per process to start. A blank line succeeds
// with no starts, whereas false means that no start could be built; callers have to check for
// both.
bool OpenObject::expandExec(const QString& exec, const QStringList& items, const AppInfo& app,
                            QList<QStringList>* starts)
{
    starts->clear();
    if (exec.trimmed().isEmpty())
        return true;
    QStringList kept;
    for (const QString& item : items) {
        if (isUrl(item)) {
            kept << item;
        } else {
            // Symbolic links are resolved. A file that does not exist has an empty canonical path
            // and is left out without a message.
            const QString canonical = QFileInfo(item).canonicalFilePath();
            if (!canonical.isEmpty())
                kept << canonical;
        }
    }
    // Files and URLs take turns in one list, as gio gives them: each code
    // for one takes the next, a code for all takes the rest.
    WrenUIDesktopEntry::ExecFormatString format(exec);
    format.filePathList(kept).listSep(QStringLiteral(" ")).name(app.name());
    const QString desktopFile = app.desktopSourceFilePath();
    if (!desktopFile.isEmpty()) {
        // The Icon key as written: the record's own icon may be a fallback.
        format.icon(WrenUIDesktopEntry(desktopFile).getBestAvailableIcon()).desktopFile(desktopFile);
    }
    *starts = format.starts();
    return !starts->isEmpty();
}

// Uses the given application or, if it is null, the default one for the MIME type. False without a
// message means that there is no default, but false also follows a reported failure; openMimeGroup
// goes on to its chooser in both cases.
bool OpenObject::openWithApplication(const QString& mimeType, const QStringList& items, AppInfo app,
                                     const QVariantMap& options)
{
    if (app.isNull())
        app = MimeAppsCore::ptr()->defaultMimeTypeApplication(mimeType);
    if (app.isNull())
        return false;
    QList<QStringList> starts;
    if (!expandExec(app.exec(), items, app, &starts)) {
        // A line that splits without the items cannot take them safely.
        const bool wellFormed = !WrenUIDesktopEntry::ExecFormatString(app.exec()).arguments().isEmpty();
        showError(runningError,
                  wellFormed ? QStringLiteral("The application's command cannot take these files safely.")
                             : QStringLiteral("Failed to parse the command."),
                  app.exec());
        return false;
    }
    // Reached with a blank Exec line: the empty word list makes runArguments report that there is
    // no application.
    if (starts.isEmpty())
        return runArguments(QStringList(), app.exec(), options);
    // Each call below stands before "&& started", so one failure does not stop the remaining
    // starts. If the first of three fails, the other two are still tried and the result is false.
    bool started = true;
    for (const QStringList& words : qAsConst(starts)) {
        if (app.terminal())
            started = runInTerminal(Terminal::Application, words, QString(), options) && started;
        else
            started = runArguments(words, KShell::joinArgs(words), options) && started;
    }
    return started;
}

// Wraps the command in the words of the terminal found for this use. The result goes through
// runArguments, so in kiosk mode it is the terminal's command line that is checked.
bool OpenObject::runInTerminal(Terminal::Use use, const QStringList& command, const QString& shown,
                               const QVariantMap& options)
{
    const Terminal terminal = Terminal::find(use);
    if (terminal.isNull()) {
        showError(runningError,
                  QStringLiteral("There is no terminal to run it in: neither %1 nor %2 is installed.")
                      .arg(Terminal::familyProgram(), Terminal::alternativeProgram()),
                  shown.isEmpty() ? KShell::joinArgs(command) : shown);
        return false;
    }
    // A script's output stays readable once it has ended.
    const QStringList words = terminal.commandWords(command, use == Terminal::Script);
    return runArguments(words, shown.isEmpty() ? KShell::joinArgs(words) : shown, options);
}

void OpenObject::openInFileManager(const QString& path, const QVariantMap& options)
{
    const QStringList words{QStringLiteral("marlin"), path};
    runArguments(words, KShell::joinArgs(words), options);
}

// True for a file in an applications or autostart folder, at any depth below it. The folders on
// both sides are made canonical, so a symbolic link among them does not hide a match.
static bool isTrustedPlace(const QString& path)
{
    // The closing slash makes the prefix test work on whole names: "/usr/share/applications-old/"
    // does not begin with "/usr/share/applications/".
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() + QLatin1Char('/');
    QStringList trusted = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    const QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (const QString& c : config)
        trusted << c + QStringLiteral("/autostart");
    for (const QString& t : qAsConst(trusted)) {
        const QString canonical = QFileInfo(t).canonicalFilePath();
        // A missing folder has an empty canonical path. With the slash added it would become "/"
        // and match any absolute path, so it is ruled out first.
        if (!canonical.isEmpty() && folder.startsWith(canonical + QLatin1Char('/')))
            return true;
    }
    return false;
}

// Handles the launchers one by one; a broken or refused one is skipped and the next still gets its
// turn.
void OpenObject::openDesktopEntries(const QStringList& localPaths, const QVariantMap& options)
{
    for (const QString& path : localPaths) {
        const WrenUIDesktopEntry entry(path);
        if (!entry.isValid()) {
            showError(QStringLiteral("Open error"), QStringLiteral("Failed to open desktop entry %1").arg(path),
                      QString());
            continue;
        }
        if (entry.getType() == QLatin1String("Link")) {
            // Nothing is asked about a link yet. openLink hands the path of an untrusted one on,
            // and dispatch asks when the target turns out to be a program or script.
            openLink(path, entry.getURL(), isTrustedPlace(path) || QFileInfo(path).isExecutable());
            continue;
        }
        const QString exec = entry.getExec().trimmed();
        if (exec.isEmpty()) {
            showError(runningError, QStringLiteral("Invalid desktop entry"), path);
            continue;
        }
        // Any file could be a launcher: one that is neither installed nor
        // marked as executable runs only when the user says so.
        if (!isTrustedPlace(path) && !QFileInfo(path).isExecutable() && !askTrust(path))
            continue;
        // Gives expandExec the launcher's own name and file for the codes that stand for them. No
        // items are passed, so the line is expanded without files.
        AppInfo launcher;
        launcher.setName(entry.getBestAvailableName());
        launcher.setSource(AppInfo::DesktopFileSource, path);
        QList<QStringList> starts;
        if (!expandExec(exec, QStringList(), launcher, &starts) || starts.isEmpty()) {
            showError(runningError, QStringLiteral("Failed to parse the command."), exec);
            continue;
        }
        QStringList words = starts.first();
        // A copy for this launcher, so that its Path does not become the working folder of the
        // next one. A Path in the entry wins over the caller's workingDir.
        QVariantMap entryOptions = options;
        if (!entry.getPath().isEmpty())
            entryOptions.insert(QStringLiteral("workingDir"), entry.getPath());
        // These commands are meant for the window manager. With Terminal set they run through
        // wren-wmfunc in a terminal; otherwise the line is sent with a line feed added, which
        // needs an X11 display.
        const bool wmCommand = exec.startsWith(QLatin1String("WRENWM_"));
        if (entry.getTerminal()) {
            if (wmCommand)
                words.prepend(QStringLiteral("wren-wmfunc"));
            runInTerminal(Terminal::Application, words, exec, entryOptions);
        } else if (wmCommand) {
            if (QX11Info::isPlatformX11())
                SendCommandToWM(QX11Info::display(), (exec + QLatin1Char('\n')).toLocal8Bit().constData());
        } else {
            runArguments(words, exec, entryOptions);
        }
    }
}

void OpenObject::openLink(const QString& path, const QString& url, bool trusted)
{
    // A Link naming itself, or two naming each other, would never end.
    const int maxLinkDepth = 8;
    // The depth counts the openLink calls still on the stack. A link to itself passes at depths 0
    // to 7; the ninth call finds 8 and shows the error.
    if (url.isEmpty() || m_linkDepth >= maxLinkDepth) {
        showError(runningError, QStringLiteral("Wrong link"), path);
        return;
    }
    // Home is put in before variables are resolved, so a "~" that comes out of a variable is not
    // expanded here. With the home folder "/home/user", "~/Docs" becomes "/home/user/Docs".
    QString target = url;
    // Only a local path starts at home: a "~" anywhere else belongs to the
    // link ("https://example.org/~alice/").
    if (target == QLatin1String("~") || target.startsWith(QLatin1String("~/")))
        target = QDir::homePath() + target.mid(1);
    target = resolveEnvironmentVariables(target);
    // Raised before dispatch and lowered after it; a return added in between would leave the count
    // too high for later links.
    ++m_linkDepth;
    // The target is a request of its own: the caller's options stay behind.
    dispatch(EntryList(VFS::ptr()->entry(target)), QVariantMap(), trusted ? QString() : path);
    --m_linkDepth;
}

// Starts a request. The guard has to outlive dispatch, because runOverCaller reads the window from
// the member that the guard sets.
void OpenObject::openEntries(const EntryList& entries, const QVariantMap& options)
{
    const CallerWindow window(this, options);
    dispatch(entries, options, QString());
}

// Sets the caller's window for the lifetime of this object. A missing or non-numeric
// "parent-window" gives 0, so the outer request's window is not inherited.
OpenObject::CallerWindow::CallerWindow(OpenObject* object, const QVariantMap& options)
    : m_object(object), m_saved(object->m_callerWindow)
{
    // A request inside the nested loop of another's dialog has its own.
    bool ok = false;
    const qulonglong id = options.value(QStringLiteral("parent-window")).toULongLong(&ok);
    object->m_callerWindow = ok ? quintptr(id) : 0;
}

// Nested guards end in the reverse order of their creation, so the outer request finds its own
// window again.
OpenObject::CallerWindow::~CallerWindow()
{
    m_object->m_callerWindow = m_saved;
}

namespace {

// The buckets of one request, each in input order.
struct Buckets
{
    EntryList executables, scripts, places;
    QStringList mailto, web, qthelp, other;
    // The map is sorted by MIME type, so groups open in that order and not in the order of the
    // request.
    QMap<QString, EntryList> mimeGroups;

    // Sorts by the scheme as written, in lower case. What matches none of the prefixes is later
    // opened by the handler of its own scheme.
    void addUrl(const QString& url)
    {
        if (url.startsWith(QLatin1String("mailto:")))
            mailto << url;
        else if (url.startsWith(QLatin1String("http:")) || url.startsWith(QLatin1String("https:")))
            web << url;
        else if (url.startsWith(QLatin1String("qthelp:")))
            qthelp << url;
        else
            other << url;
    }
};

bool isAppImage(const QString& mimeType)
{
    return mimeType == QLatin1String("application/vnd.appimage")
        || mimeType == QLatin1String("application/x-iso9660-appimage");
}

// The target of an Internet shortcut file as one URL text; a local file
// keeps its URL, so that it goes to the handler of "file" links and is
// never run as a program.
QString shortcutTarget(const QString& localPath)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Shortcuts are a few lines; a huge file is no shortcut.
    const QString url = urlShortcutTarget(file.read(1 << 20));
    if (url.isEmpty())
        return QString();
    const EntryList entries = VFS::ptr()->entriesFromUrls({QUrl(url)});
    const Entry entry = entries.value(0);
    if (entry.isNull())
        return QString();
    return entry.isCustomUrl() || entry.isFuseUrl() ? entry.path() : url;
}

} // namespace

// Sorts in a first pass and opens in a second, so that files of one type reach their application
// together and messages about missing files come before the starts. untrustedLauncher is the path
// of the launcher that led here, or empty if there is nothing to ask.
void OpenObject::dispatch(const EntryList& entries, const QVariantMap& options, const QString& untrustedLauncher)
{
    if (entries.isEmpty())
        return;
    const bool dialog = options.value(QStringLiteral("dialog")).toBool();
    Buckets b;
    for (const Entry& entry : entries) {
        if (entry.isNull())
            continue;
        if (entry.isPlace() || entry.isFuseUrl()) {
            b.places << entry;
            continue;
        }
        if (entry.isCustomUrl()) {
            b.addUrl(entry.path());
            continue;
        }
        const QString local = entry.localPath();
        const QString mimeType = mimeTypeForFile(local, true);
        // The generic type alone does not prove that a file is missing, since existing files of
        // unknown content have it too.
        if (mimeType == QLatin1String("application/octet-stream") && !entry.isExists()) {
            showError(QStringLiteral("Open error"), QStringLiteral("File '%1' doesn't exist.").arg(local), QString());
            continue;
        }
        // With the dialog option no local file is run directly: programs, scripts and shortcuts
        // are grouped like documents, and openMimeGroup offers the chooser for them.
        if (dialog) {
            b.mimeGroups[mimeType] << entry;
        } else if (mimeType == QLatin1String("application/x-executable")) {
            b.executables << entry;
        } else if ((mimeType == QLatin1String("application/x-sharedlib") || isAppImage(mimeType))
                   && entry.isExecutable()) {
            // Position-independent programs can be detected as shared libraries, so the executable
            // bit decides. Without it the file goes to its MIME group.
            b.executables << entry;
        } else if (mimeType == QLatin1String("application/x-shellscript") && entry.isExecutable()) {
            b.scripts << entry;
        } else if (mimeType == QLatin1String("application/x-mswinurl")) {
            const QString url = shortcutTarget(local);
            if (!url.isEmpty())
                b.addUrl(url);
        } else {
            b.mimeGroups[mimeType] << entry;
        }
    }

    // A program reached through an untrusted launcher runs only when the
    // user says so.
    const auto allowed = [&] { return untrustedLauncher.isEmpty() || askTrust(untrustedLauncher); };
    // The question is asked inside the loop, once per program, and a refusal skips just that one.
    for (const Entry& entry : qAsConst(b.executables)) {
        const QString local = entry.localPath();
        if (allowed())
            runArguments(QStringList(local), KShell::quoteArg(local), options);
    }
    for (const Entry& entry : qAsConst(b.scripts)) {
        if (allowed())
            runInTerminal(Terminal::Script, QStringList(entry.localPath()), QString(), options);
    }
    openPlaces(b.places, options, untrustedLauncher);
    if (!b.mailto.isEmpty())
        openMailtoUrls(b.mailto, options);
    if (!b.web.isEmpty())
        openWebUrls(b.web, options);
    // Each URL is opened on its own because the schemes can differ: an "ftp:" one looks for the
    // application of "x-scheme-handler/ftp".
    for (const QString& url : qAsConst(b.other))
        openWithApplication(QStringLiteral("x-scheme-handler/") + QUrl(url).scheme(), QStringList(url), AppInfo(),
                            options);
    if (!b.qthelp.isEmpty()) {
        const QStringList words = qthelpCommand(b.qthelp);
        runArguments(words, KShell::joinArgs(words), options);
    }
    for (auto it = b.mimeGroups.cbegin(); it != b.mimeGroups.cend(); ++it)
        openMimeGroup(it.key(), it.value(), options);
}

void OpenObject::openWebUrls(const QStringList& urls, const QVariantMap& options)
{
    // The configured browser wins over the handler for http links. If both are blank, the empty
    // word list below makes runArguments show its message.
    QString command = MimeAppsCore::ptr()->defaultWebBrowserExec();
    if (command.isEmpty())
        command = MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("x-scheme-handler/http")).exec();
    if (command.trimmed().isEmpty()) {
        runArguments(QStringList(), command, options);
        return;
    }
    // One start for all with %U, one per link otherwise.
    AppInfo browser;
    browser.setExec(command);
    openWithApplication(QString(), urls, browser, options);
}

// Tries the default application first and falls back to the chooser; with the dialog option the
// chooser comes at once.
void OpenObject::openMimeGroup(const QString& mimeType, const EntryList& entries, const QVariantMap& options)
{
    const bool dialog = options.value(QStringLiteral("dialog")).toBool();
    if (!dialog && mimeType == QLatin1String("application/x-desktop")) {
        // A ".directory" file has the type of a launcher but holds the settings of a folder, so it
        // is opened as a document and not run.
        QStringList folderSettings, launchers;
        for (const Entry& entry : entries)
            (entry.fileName() == QLatin1String(".directory") ? folderSettings : launchers) << entry.localPath();
        if (!folderSettings.isEmpty())
            openWithApplication(mimeType, folderSettings, AppInfo(), options);
        if (!launchers.isEmpty())
            openDesktopEntries(launchers, options);
        return;
    }
    const QStringList paths = entries.localPaths();
    if (!dialog && openWithApplication(mimeType, paths, AppInfo(), options))
        return;
    MimeRunDialog chooser(nullptr);
    chooser.setMime(mimeType);
    chooser.setEntries(entries);
    if (runOverCaller(chooser) == QDialog::Accepted)
        openWithApplication(mimeType, paths, chooser.selectedApplication(), options);
}

// Hands what can be browsed to the file manager and starts a job for the rest. The loop does not
// wait for these jobs; their targets are opened when they finish.
void OpenObject::openPlaces(const EntryList& entries, const QVariantMap& options, const QString& untrustedLauncher)
{
    VFS* vfs = VFS::ptr();
    for (const Entry& entry : entries) {
        const QString url = entry.path();
        if (entry.isPlace()) {
            openInFileManager(url, options);
            continue;
        }
        // If there is no matching network resource, the URL goes on to the tests below.
        if (url.startsWith(QLatin1String("smb:")) && Settings::ptr()->followSmbToNetworkResources()) {
            const Entry resource = vfs->networkResourceEntryForSmb(url);
            if (!resource.isNull()) {
                openInFileManager(resource.path(), options);
                continue;
            }
        }
        // An smb URL without a host names no share that could be mounted, so it is browsed.
        if (url.startsWith(QLatin1String("smb:")) && QUrl(url).authority().isEmpty()) {
            openInFileManager(url, options);
            continue;
        }
        if (url.startsWith(QLatin1String("marlin:"))) {
            const Entry network = vfs->networkEntry();
            // Separates the place's name from the path below it. With the prefix "/Network/", the
            // path "/Network/Share/docs/a.txt" leaves "Share/docs/a.txt"; the slash is at 5, the
            // name is "Share" and the tail "docs/a.txt".
            const QString prefix = QUrl(vfs->placeUrl(network)).path(QUrl::FullyDecoded) + QLatin1Char('/');
            const QString p = QUrl::fromUserInput(url).path(QUrl::FullyDecoded);
            const QString rest = p.startsWith(prefix) ? p.mid(prefix.size()) : QString();
            // Without a slash this is -1, and left(-1) returns the whole text, so a URL of the
            // place itself works too and has an empty tail.
            const int slash = rest.indexOf(QLatin1Char('/'));
            const Entry place = rest.isEmpty()
                                    ? Entry()
                                    : vfs->entry(network.path() + QLatin1Char('/') + rest.left(slash));
            if (!place.isFavoriteNetworkPlace()) {
                openInFileManager(url, options);
                continue;
            }
            const QString tail = slash < 0 ? QString() : rest.mid(slash + 1);
            startJob(new UpdateNetworkPlaceJob(QSharedPointer<Authenticator>(new GuiAuthenticator(nullptr)), place,
                                               this),
                     [place, tail](Job*) { return VFS::ptr()->child(place, tail); }, options, untrustedLauncher);
            continue;
        }
        // The lambda receives the very job created here, so the cast holds. It reads the path
        // after the job has succeeded.
        startJob(new MountFuseEntryJob(QSharedPointer<Authenticator>(new GuiAuthenticator(nullptr)), url, this),
                 [](Job* job) { return VFS::ptr()->entry(static_cast<MountFuseEntryJob*>(job)->path()); }, options,
                 untrustedLauncher);
    }
}

// Starts the job without waiting for it. The target function is called only after success, so it
// may rely on the job's results.
void OpenObject::startJob(Job* job, const std::function<Entry(Job*)>& target, const QVariantMap& options,
                          const QString& untrustedLauncher)
{
    // The service must not quit on its idle timer between the start of the
    // job and the end of what follows it: nothing else holds it then.
    QPointer<Service> service = qobject_cast<Service*>(parent());
    // With a parent that is no Service the pointer is null and no lock is taken. It also becomes
    // null if the service is destroyed before the job ends.
    if (service)
        service->lockUnloader();
    // Connected before the start, so that a job which ends at once is handled as well. The lambda
    // copies its values, since the references passed to startJob may be gone by then.
    connect(job, &Job::finished, this, [=](Job* finished) {
        // Later, outside the request: its window still is the caller's.
        const CallerWindow window(this, options);
        finishJob(finished, finished->error() != 0 ? Entry() : target(finished), options, untrustedLauncher);
        // Released after finishJob, which may show boxes and start programs. Each lock needs this
        // one unlock, or the service would stay loaded.
        if (service)
            service->unlockUnloader();
    });
    job->start();
}

void OpenObject::onJobFinished(Job* job, const Entry& target, const QVariantMap& options)
{
    finishJob(job, target, options, QString());
}

// Shows the job's error, or else browses a folder or place and passes a file to dispatch. The
// error is tested first because startJob sends a null target with it.
void OpenObject::finishJob(Job* job, const Entry& target, const QVariantMap& options, const QString& untrustedLauncher)
{
    if (job->error() != 0) {
        // The text comes from servers and URLs: never markup.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"), job->errorString(), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        runOverCaller(box);
        return;
    }
    if (target.isDir() || target.isPlace()) {
        openInFileManager(target.path(), options);
        return;
    }
    // The file is sorted by its local path like one opened directly. The launcher's path goes
    // along, so that a program behind an untrusted link is still asked about.
    dispatch(EntryList(VFS::ptr()->entry(target.localPath())), QVariantMap(), untrustedLauncher);
}

// One start shows all pages: two URLs give "assistant -showUrl first -showUrl second".
QStringList OpenObject::qthelpCommand(const QStringList& urls)
{
    QStringList words(QStringLiteral("assistant"));
    for (const QString& url : urls)
        words << QStringLiteral("-showUrl") << url;
    return words;
}

// Sets templated to true for a line whose placeholders are to be filled, and to false for a plain
// Exec line that takes the URL. The result is empty when there is neither a mail command nor a
// mailto handler.
QString OpenObject::mailCommand(bool* templated)
{
    QString mail = MimeAppsCore::ptr()->defaultMailSenderExec();
    *templated = !mail.isEmpty();
    if (*templated)
        return mail;
    mail = MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("x-scheme-handler/mailto")).exec();
    QString client;
    for (const char* name : {"thunderbird", "tolvar-desktop", "desktop-x"}) {
        // The space belongs to the test: "thunderbird %u" matches, "thunderbird-beta %u" does not.
        if (mail.contains(QLatin1String(name) + QLatin1Char(' '))) {
            client = QLatin1String(name);
            break;
        }
    }
    if (client.isEmpty())
        return mail;
    *templated = true;
    // The double quotes keep the compose argument one word when the line is split. The single
    // quotes inside survive the split and hold the comma-separated attachments together.
    mail = client
           + QStringLiteral(
               " -compose \"to=%address,cc=%cc,bcc=%bcc,subject=%subject,body=%body,attachment='%attach'\"");
    if (client == QLatin1String("desktop-x"))
        mail += QStringLiteral(" -mail");
    return mail;
}

// Gives each link a start of its own. A plain handler gets the URL whole; for a template the URL
// is taken apart and its fields are filled in.
void OpenObject::openMailtoUrls(const QStringList& urls, const QVariantMap& options)
{
    bool templated = false;
    const QString mail = mailCommand(&templated);
    if (urls.isEmpty() || mail.isEmpty())
        return;
    if (!templated) {
        for (const QString& url : urls)
            openWithApplication(QString(), QStringList(url),
                                [&] {
                                    AppInfo app;
                                    app.setExec(mail);
                                    return app;
                                }(),
                                options);
        return;
    }
    // The template is split before values are put in, so a space or quote in a subject or file
    // name cannot make further words.
    QStringList templateWords;
    if (!splitCommand(mail, &templateWords) || templateWords.isEmpty()) {
        showError(runningError, QStringLiteral("Failed to parse the command."), mail);
        return;
    }
    const bool recognised = mail.contains(QLatin1String("thunderbird")) || mail.contains(QLatin1String("tolvar-desktop"))
                            || mail.contains(QLatin1String("desktop-x"));
    for (const QString& url : urls) {
        MailtoFields fields = parseMailto(url, recognised);
        const QStringList& attachments = fields.attachments;
        // Only files the user can see in the box: a link names any file.
        QStringList files;
        for (const QString& a : qAsConst(attachments)) {
            const QFileInfo info(a);
            if (info.isAbsolute() && info.isFile())
                files << info.absoluteFilePath();
        }
        // A refusal drops the files, but the mail is still composed with its other fields.
        if (!files.isEmpty()
            && !askYes(QMessageBox::Question, QStringLiteral("Attach files"),
                       QStringLiteral("Attach these files to the new mail?\n%1").arg(files.join(QLatin1Char('\n')))))
            files.clear();
        // A subject in the link wins over one made from a file name. The path is encoded here
        // because mailSubjectFromAttachment decodes its input first.
        if (fields.subject.isEmpty() && !files.isEmpty() && Settings::ptr()->fillMailtoSubjectFromAttachments())
            fields.subject = mailSubjectFromAttachment(QString::fromUtf8(QUrl::toPercentEncoding(files.first())),
                                                       files.size() > 1);
        const QStringList words = fillComposeTemplate(templateWords, fields, files);
        runArguments(words, KShell::joinArgs(words), options);
    }
}

// Values stay percent-encoded, apart from attachments. A repeated cc, bcc, subject or body
// replaces the earlier one, while attachments add up; other fields are ignored.
OpenObject::MailtoFields OpenObject::parseMailto(QString url, bool recognised)
{
    MailtoFields fields;
    url.remove(QStringLiteral("mailto:"));
    const int question = url.indexOf(QLatin1Char('?'));
    fields.address = question < 0 ? url : url.left(question);
    const QString query = question < 0 ? QString() : url.mid(question).remove(QLatin1Char('?'));
    const QStringList parts = query.split(QLatin1Char('&'));
    for (const QString& part : parts) {
        const auto take = [&](const char* prefix, QString* value) {
            if (!part.startsWith(QLatin1String(prefix)))
                return false;
            *value = part.mid(int(qstrlen(prefix)));
            return true;
        };
        QString attach;
        if (take("cc=", &fields.cc) || take("bcc=", &fields.bcc) || take("subject=", &fields.subject)
            || take("body=", &fields.body))
            continue;
        if (take("attach=", &attach) || take("attachment=", &attach)) {
            // openMailtoUrls looks for attachments on disk, so they have to become paths: for a
            // recognised client "%2Ftmp%2Fa.txt" turns into "/tmp/a.txt". For other commands the
            // text stays as written unless it is a file URL.
            QString decoded = recognised ? QUrl::fromPercentEncoding(attach.toUtf8()) : attach;
            if (decoded.startsWith(QLatin1String("file://")))
                decoded = QUrl(decoded).toLocalFile();
            fields.attachments << decoded;
        }
    }
    return fields;
}

QStringList OpenObject::fillComposeTemplate(const QStringList& words, const MailtoFields& fields,
                                            const QStringList& files)
{
    // Commas separate the files, so none may be left inside a name: "/tmp/a,b.txt" changes when
    // encoded and therefore goes as a file URL ending in "a%2Cb.txt".
    QStringList attachValues;
    for (const QString& file : files) {
        // A name that would leave the field goes as its file URL.
        if (encodeFieldValue(file) == file)
            attachValues << file;
        else
            attachValues << encodeFieldValue(QString::fromUtf8(QUrl::fromLocalFile(file).toEncoded()));
    }
    const QMap<QString, QString> values{{QStringLiteral("address"), encodeFieldValue(fields.address)},
                                        {QStringLiteral("cc"), encodeFieldValue(fields.cc)},
                                        {QStringLiteral("bcc"), encodeFieldValue(fields.bcc)},
                                        {QStringLiteral("subject"), encodeFieldValue(fields.subject)},
                                        {QStringLiteral("body"), encodeFieldValue(fields.body)},
                                        {QStringLiteral("attach"), attachValues.join(QLatin1Char(','))}};
    QStringList result;
    for (const QString& word : words)
        result << fillTemplateWord(word, values);
    return result;
}

// Takes a percent-encoded path and returns a percent-encoded subject: "%2Ftmp%2Freport.pdf" gives
// "report", and with more set "report%2C%20...".
QString OpenObject::mailSubjectFromAttachment(const QString& value, bool more)
{
    QString name = QFileInfo(QUrl::fromPercentEncoding(value.toUtf8())).fileName();
    // The MIME database knows compound suffixes, so "data.tar.gz" loses ".tar.gz" and not just
    // ".gz". The extra 1 in the chop is for the dot.
    const QString suffix = QMimeDatabase().suffixForFileName(name);
    if (!suffix.isEmpty())
        name.chop(suffix.size() + 1);
    if (more)
        name += QStringLiteral(", ...");
    return QString::fromLatin1(QUrl::toPercentEncoding(name));
}

// False means that a mailto link's command names one of the listed clients and that program is not
// in PATH. Other paths, other commands and an empty command give true.
bool OpenObject::canOpen(const QString& path)
{
    if (!path.startsWith(QLatin1String("mailto:")))
        return true;
    // Looks in the same order as mailCommand, so that the answer concerns the client
    // openMailtoUrls would use.
    QString mail = MimeAppsCore::ptr()->defaultMailSenderExec();
    if (mail.isEmpty())
        mail = MimeAppsCore::ptr()->defaultMimeTypeApplication(QStringLiteral("x-scheme-handler/mailto")).exec();
    for (const char* name : {"thunderbird", "tolvar-desktop", "desktop-x", "evolution"}) {
        if (mail.contains(QLatin1String(name) + QLatin1Char(' '))
            && QStandardPaths::findExecutable(QLatin1String(name)).isEmpty())
            return false;
    }
    return true;
}

} // namespace Marlin
