#include "execwords_p.h"

#include <QFileInfo>

namespace ExecWords {

static bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

bool split(const QVector<Char>& text, QVector<Word>* words)
{
    words->clear();
    Word word;
    // A word is open once anything of it was read, an empty pair of quotes
    // included.
    bool open = false;
    const auto add = [&](const Char& ch) {
        word.text += ch.c;
        word.values << ch.value;
        open = true;
    };
    const auto close = [&] {
        if (open)
            *words << word;
        word = Word();
        open = false;
    };
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i).c;
        if (isBlank(c)) {
            close();
        } else if (c == QLatin1Char('#')
                   && (i == 0 || text.at(i - 1).c == QLatin1Char(' ') || text.at(i - 1).c == QLatin1Char('\n'))) {
            // As GLib reads it: after a blank or newline as written, escaped
            // or not; the comment takes its newline, and the word goes on
            // after it; a "#" that ends the text is an error.
            if (i + 1 >= size)
                return false;
            while (i + 1 < size && text.at(i + 1).c != QLatin1Char('\n'))
                ++i;
            ++i;
        } else if (c == QLatin1Char('\\')) {
            if (++i >= size)
                return false;
            if (text.at(i).c != QLatin1Char('\n'))
                add(text.at(i));
        } else if (c == QLatin1Char('\'')) {
            open = true;
            for (++i; i < size && text.at(i).c != QLatin1Char('\''); ++i)
                add(text.at(i));
            if (i >= size)
                return false;
        } else if (c == QLatin1Char('"')) {
            open = true;
            for (++i; i < size && text.at(i).c != QLatin1Char('"'); ++i) {
                if (text.at(i).c == QLatin1Char('\\') && i + 1 < size) {
                    const QChar next = text.at(i + 1).c;
                    if (next == QLatin1Char('$') || next == QLatin1Char('`') || next == QLatin1Char('"')
                        || next == QLatin1Char('\\') || next == QLatin1Char('\n'))
                        ++i;
                }
                add(text.at(i));
            }
            if (i >= size)
                return false;
        } else {
            add(text.at(i));
        }
    }
    close();
    return !words->isEmpty();
}

QString quote(const QString& value)
{
    QString out(QLatin1Char('\''));
    for (const QChar c : value) {
        if (c == QLatin1Char('\''))
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + QLatin1Char('\'');
}

bool plainAt(const QString& text, int position)
{
    enum State { Plain, Single, Double, Backtick, Comment } state = Plain;
    // A word starts at the beginning, after a blank or an operator: only
    // there "#" opens a comment.
    bool wordStart = true;
    for (int i = 0; i < position && i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (state) {
        case Plain:
            if (c == QLatin1Char('\\')) {
                // An escaped character: the one after it is no longer
                // plain when it is the position asked for.
                if (++i >= position)
                    return false;
                wordStart = false;
                continue;
            }
            if (c == QLatin1Char('\''))
                state = Single;
            else if (c == QLatin1Char('"'))
                state = Double;
            else if (c == QLatin1Char('`'))
                state = Backtick;
            else if (c == QLatin1Char('#') && wordStart)
                state = Comment;
            // "$'...'" takes backslash escapes inside its quotes; the body
            // of a here-document expands what it holds, quotes or not.
            else if ((c == QLatin1Char('$') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\''))
                     || (c == QLatin1Char('<') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('<')))
                return false;
            wordStart = c.isSpace() || QStringLiteral(";&|()<>").contains(c);
            break;
        case Single:
            if (c == QLatin1Char('\''))
                state = Plain;
            break;
        case Double:
            if (c == QLatin1Char('\\'))
                ++i;
            else if (c == QLatin1Char('"'))
                state = Plain;
            else if (c == QLatin1Char('`'))
                return false;
            break;
        case Backtick:
            return false;
        case Comment:
            if (c == QLatin1Char('\n')) {
                state = Plain;
                wordStart = true;
            }
            break;
        }
        if (state != Plain)
            wordStart = false;
    }
    return state == Plain;
}

bool inert(const QString& value)
{
    for (const QChar c : value) {
        if (c.unicode() >= 0x80 ? c.isSpace() : !(c.isLetterOrNumber() || QStringLiteral("/._+,:@%-").contains(c)))
            return false;
    }
    return true;
}

// Programs that run their "-c" argument as shell code.
static bool isShell(const QString& word)
{
    static const QStringList shells{"sh",   "bash", "dash", "zsh", "ksh", "ksh93", "mksh", "lksh", "pdksh",
                                    "oksh", "ash",  "posh", "yash", "rbash", "fish", "csh", "tcsh"};
    return shells.contains(QFileInfo(word).fileName());
}

QSet<int> shellScripts(const QStringList& arguments)
{
    // A shell word, then only options, one of them a cluster with "c":
    // "-c", "-ec", "-lc", "-o pipefail -c", "--norc -c", "-c --"; the next
    // word is the script.
    QSet<int> scripts;
    for (int shell = 0; shell < arguments.size(); ++shell) {
        if (!isShell(arguments.at(shell)))
            continue;
        bool command = false;
        int i = shell + 1;
        for (; i < arguments.size(); ++i) {
            const QString& word = arguments.at(i);
            if (word == QLatin1String("--")) {
                ++i;
                break;
            }
            if (!word.startsWith(QLatin1Char('-')) && !word.startsWith(QLatin1Char('+')))
                break;
            if (word.startsWith(QLatin1String("--")))
                continue;
            if (word.contains(QLatin1Char('c')))
                command = true;
            // These take the next word as their value.
            if (word.endsWith(QLatin1Char('o')) || word.endsWith(QLatin1Char('O')))
                ++i;
        }
        if (command && i < arguments.size())
            scripts.insert(i);
    }
    return scripts;
}

} // namespace ExecWords
