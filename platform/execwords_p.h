#pragma once

// The words of an Exec value after its field codes are put in, read as the
// shell-like parser of GLib reads them (what gio launch starts), with the
// origin of every character kept: the checks that follow tell where each
// file name, URL or name ended up.

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ExecWords {

// A character of the expanded text: from the Exec itself (value -1), or
// from the value with that number.
struct Char
{
    QChar c;
    int value;
};

struct Word
{
    QString text;
    QVector<int> values;
};

// Words at blanks, tabs and newlines; "#" at the start or after a blank or
// a newline comments to the end of its line; single quotes take everything as it is; in double
// quotes a backslash escapes "$", "`", '"', "\" and a newline, and stays
// before anything else; elsewhere it escapes any character and a
// backslash-newline vanishes. False for an unclosed quote, a trailing
// backslash or nothing but blanks and comments.
bool split(const QVector<Char>& text, QVector<Word>* words);

// The text a POSIX shell reads as one single-quoted word: "'" becomes
// "'\''".
QString quote(const QString& value);

// Whether a shell reading the text takes what follows at position from
// plainly, outside any quote, escape, comment or command substitution by
// backticks; doubtful cases are not.
bool plainAt(const QString& text, int position);

// Whether a shell takes every character of the value literally wherever it
// stands: no blank, quote, escape, expansion, glob, operator or comment.
bool inert(const QString& value);

// The indexes of the arguments that are the script of a shell started with
// "-c" ("sh -c SCRIPT", "bash -lc SCRIPT", "env sh -c SCRIPT", ...).
QSet<int> shellScripts(const QStringList& arguments);

} // namespace ExecWords
