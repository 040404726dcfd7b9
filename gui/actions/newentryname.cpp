/*
 * Works out a proposed name, a suffix and a validation pattern for a new folder, file, shortcut or
 * template copy, then asks the user in a dialog. The public methods differ in their texts and
 * suffix and all end in askNewEntryName(). For a template, templateProposal() first derives the
 * base name, suffix and label, if need be by running a command named in the template. Suffixes
 * from templates pass usableSuffix() before they reach the name or the pattern.
 */
#include "actions/newentryname.h"
#include "actions/newentryname_p.h"

#include "runtime/corepaths.h"
#include "dialogs/stringdialog.h"
#include "wrenuidesktopentry.h"

#include <KShell>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegExp>

namespace Marlin {

namespace {

int extensionCommandTimeout = 30000;

QString translated(const char* text)
{
    return QCoreApplication::translate("NewEntryName", text);
}

// "Name" and " Name " both become "Name:", while "Name:" stays as it is. An empty label stays
// empty and gets no lone colon.
QString labelWithColon(const QString& label)
{
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char(':')))
        return trimmed;
    return trimmed + QLatin1Char(':');
}

// A suffix becomes part of a name and of the pattern: one that could
// leave the folder, or that is no name at all, is not taken.
QString usableSuffix(const QString& suffix)
{
    // One bad character drops the whole suffix: "a/b" gives a null text, and the name is then
    // asked for without a required suffix.
    for (const QChar c : suffix) {
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return QString();
    }
    return suffix;
}

QString askNewEntryName(QWidget* parent, const QString& title, const QString& label,
                        const QString& dirPath, const QString& baseName, const QString& suffix,
                        bool atCursor)
{
    const QString name = NewEntryNameRules::defaultName(dirPath, baseName, suffix);
    if (name.isNull())
        return QString();
    // The part before the dot: "New text file.txt" has 17 characters, less 3 for the suffix and 1
    // for the dot leaves 13 selected. Typing then replaces the name and keeps the suffix.
    const int selected = suffix.isEmpty() ? name.size() : name.size() - suffix.size() - 1;
    int options = StringDialog::WarnLeadingSpace | StringDialog::TrimTrailingSpaces;
    if (atCursor)
        options |= StringDialog::AtCursor;
    bool ok = false;
    // The match is case-sensitive, so with the suffix "desktop" a name ending in ".Desktop"
    // doesn't fit the pattern.
    const QString text = StringDialog::getText(
        parent, title, label, name,
        QRegExp(NewEntryNameRules::namePattern(suffix), Qt::CaseSensitive, QRegExp::RegExp), &ok,
        selected, options);
    // A name of blanks alone is gone once its trailing spaces are.
    if (!ok || text.isEmpty())
        return QString();
    return text;
}

} // namespace

namespace NewEntryNameRules {

void setExtensionCommandTimeout(int milliseconds)
{
    extensionCommandTimeout = milliseconds;
}

bool runExtensionCommand(const QString& command, QByteArray* output)
{
    KShell::Errors error = KShell::NoError;
    // Shell characters such as a pipe or semicolon make the split fail instead of being passed on,
    // as do unbalanced quotes. Quoted words stay together and a leading tilde is expanded.
    QStringList args = KShell::splitArgs(command, KShell::AbortOnMeta | KShell::TildeExpand, &error);
    if (error != KShell::NoError || args.isEmpty())
        return false;
    QProcess process;
    // takeFirst() also removes the program from the list, so this has to come before the list is
    // set as the arguments.
    process.setProgram(args.takeFirst());
    process.setArguments(args);
    // With the null device as input, a command that reads gets end of file at once instead of
    // waiting until the bound.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start();
    if (!process.waitForStarted(extensionCommandTimeout))
        return false;
    // Start and run share one bound: a start that took 100 of 30,000 ms leaves 29,900. The lower
    // limit of 0 matters because QProcess takes -1 as "wait without limit".
    const int left = int(qMax<qint64>(0, extensionCommandTimeout - clock.elapsed()));
    if (!process.waitForFinished(left)) {
        // What it printed so far may be cut anywhere: not a suffix.
        process.kill();
        // Lets the killed process end before the QProcess object is destroyed.
        process.waitForFinished();
        return false;
    }
    // A crash or a non-zero code counts as failure, and output is left untouched then.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    *output = process.readAllStandardOutput();
    return true;
}

QString suffixFromOutput(const QByteArray& output)
{
    const QString suffix = QString::fromLocal8Bit(output).trimmed();
    // The limit counts bytes in the local encoding, not characters: in UTF-8, 16 two-byte letters
    // make 32 and pass, 17 make 34 and are refused.
    if (suffix.isEmpty() || suffix.toLocal8Bit().size() > 32)
        return QString();
    // Blanks at the ends, such as the newline after "odt", are trimmed by now; one inside, as in
    // "a b", refuses the whole text.
    for (const QChar c : suffix) {
        if (c == QLatin1Char('/') || c.isSpace() || c.category() == QChar::Other_Control)
            return QString();
    }
    return suffix;
}

Proposal templateProposal(const QString& templatePath, const CommandRunner& run)
{
    Proposal proposal;
    if (templatePath.endsWith(QLatin1String(".desktop"))) {
        const WrenUIDesktopEntry entry(templatePath);
        proposal.baseName = entry.getBestAvailableName();
        proposal.label = entry.getBestAvailableComment();
        const QString type = entry.getType();
        if (type == QLatin1String("Link")) {
            const QFileInfo target(entry.getAbsoluteURL());
            // exists() follows links and is false for a dangling one, so isSymLink() is asked too:
            // a target that is itself a broken link still counts as present.
            if (entry.getAbsoluteURL().isEmpty() || (!target.exists() && !target.isSymLink())) {
                proposal.missingTarget = true;
                return proposal;
            }
            // The target's file name only: "/a.b/c" has no suffix.
            proposal.suffix = target.suffix();
        } else if (type == QLatin1String("Application")) {
            // The command has the first say. Without one, or when it fails or prints nothing
            // usable, the first MIME type supplies the suffix.
            const QString command = entry.getEntry(QStringLiteral("X-Wren-ExtensionExec"));
            QByteArray output;
            if (!command.isEmpty() && run && run(command, &output))
                proposal.suffix = suffixFromOutput(output);
            const QStringList mimeTypes = entry.getMimeType();
            if (proposal.suffix.isEmpty() && !mimeTypes.isEmpty())
                proposal.suffix = QMimeDatabase().mimeTypeForName(mimeTypes.constFirst()).preferredSuffix();
        }
        if (proposal.baseName.isEmpty())
            proposal.baseName = QFileInfo(templatePath).completeBaseName();
    } else {
        const QString fileName = QFileInfo(templatePath).fileName();
        const QStringList suffixes = QMimeDatabase().mimeTypeForFile(templatePath).suffixes();
        for (const QString& suffix : suffixes) {
            // At least one character must remain before the dot: for "odt", "a.odt" passes with 5
            // > 4 and gives "a", but ".odt" fails with 4 > 4.
            if (fileName.size() > suffix.size() + 1
                && fileName.endsWith(QLatin1Char('.') + suffix)) {
                proposal.baseName = fileName.left(fileName.size() - suffix.size() - 1);
                proposal.suffix = suffix;
                break;
            }
        }
        if (proposal.baseName.isEmpty()) {
            // A leading dot belongs to the name, as for hidden files.
            const int dot = fileName.indexOf(QLatin1Char('.'), 1);
            // Splits at the first dot after the first character: "a.b.c" gives "a" and "b.c",
            // while ".profile" has no such dot and stays whole.
            proposal.baseName = dot < 0 ? fileName : fileName.left(dot);
            proposal.suffix = dot < 0 ? QString() : fileName.mid(dot + 1);
        }
    }
    if (proposal.baseName.isEmpty())
        proposal.baseName = translated("New file");
    proposal.suffix = usableSuffix(proposal.suffix);
    proposal.label = labelWithColon(proposal.label);
    return proposal;
}

QString namePattern(const QString& suffix)
{
    if (suffix.isEmpty() || suffix == QLatin1String("txt"))
        return QStringLiteral("[^/]+");
    // Escaped, since a suffix may hold pattern characters: "c++" must match two plus signs
    // literally.
    return QStringLiteral("[^/]+\\.") + QRegExp::escape(suffix) + QLatin1Char('$');
}

QString defaultName(const QString& dirPath, const QString& baseName, const QString& suffix)
{
    QString base = baseName;
    // Done before the free name is sought: "a/b" becomes "a-b", where the slash would otherwise
    // point into a subfolder.
    base.replace(QLatin1Char('/'), QLatin1Char('-'));
    base.replace(QChar(0), QLatin1Char('-'));
    return uniqueFileName(dirPath, base, suffix);
}

} // namespace NewEntryNameRules

QString NewEntryName::getNewDirName(const QString& dirPath, bool atCursor, QWidget* parent)
{
    return askNewEntryName(parent, translated("Folder creation"),
                           translated("Folder name") + QLatin1Char(':'), dirPath,
                           translated("New folder"), QString(), atCursor);
}

QString NewEntryName::getNewFileName(const QString& dirPath, QWidget* parent)
{
    // "txt" is proposed only; namePattern() doesn't insist on it, so the user may delete it.
    return askNewEntryName(parent, translated("File creation"),
                           translated("File name") + QLatin1Char(':'), dirPath,
                           translated("New text file"), QStringLiteral("txt"), true);
}

QString NewEntryName::getNewShortcutName(const QString& dirPath, QWidget* parent)
{
    return askNewEntryName(parent, translated("Shortcut creation"),
                           translated("Shortcut file name") + QLatin1Char(':'), dirPath,
                           translated("Shortcut"), QStringLiteral("desktop"), true);
}

QString NewEntryName::getNewTemplateName(const QString& templatePath, const QString& dirPath,
                                         QWidget* parent)
{
    // May run the template's command, so the call can block for up to the command's bound before
    // the dialog appears.
    const NewEntryNameRules::Proposal proposal =
        NewEntryNameRules::templateProposal(templatePath, NewEntryNameRules::runExtensionCommand);
    if (proposal.missingTarget)
        return QString();
    return askNewEntryName(parent, translated("File creation"), proposal.label, dirPath,
                           proposal.baseName, proposal.suffix, true);
}

} // namespace Marlin
