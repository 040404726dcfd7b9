/*
 * Turns WWW-Authenticate text into a list of challenges and gives the cache texts for each. A
 * comma divides both whole challenges and the parameters of one, so parse cuts at the commas first
 * and then tests each item: a parameter belongs to the challenge still open, and anything else
 * must start a new one. Of the parameters only the realm is kept. cacheRealms works from the
 * parsed scheme and realm alone.
 */
#include "mounting/httpauthchallenge.h"

#include <cstring>

namespace Marlin {

namespace {

bool isTokenChar(char c)
{
    static const char specials[] = "!#$%&'*+-.^_`|~";
    // strchr also matches the terminating zero, so a NUL byte is ruled out first.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != '\0' && std::strchr(specials, c) != nullptr);
}

// A token68 value may also hold these, and ends with "=" padding.
bool isToken68Char(char c)
{
    return isTokenChar(c) || c == '/';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Splits at commas and line ends outside quoted strings.
QList<QByteArray> splitItems(const QByteArray& header)
{
    // For example, Digest realm="a, b", nonce=x gives two items: Digest realm="a, b" and nonce=x.
    QList<QByteArray> items;
    QByteArray current;
    bool quoted = false;
    for (int i = 0; i < header.size(); ++i) {
        const char c = header.at(i);
        if (quoted) {
            current.append(c);
            // An escaped character is copied with its backslash, so \" does not end the string;
            // readParameter removes the escapes later.
            if (c == '\\' && i + 1 < header.size())
                current.append(header.at(++i));
            else if (c == '"')
                quoted = false;
        } else if (c == ',' || c == '\n' || c == '\r') {
            items.append(current.trimmed());
            current.clear();
        } else {
            if (c == '"')
                quoted = true;
            current.append(c);
        }
    }
    items.append(current.trimmed());
    return items;
}

int skipBlanks(const QByteArray& text, int pos)
{
    while (pos < text.size() && isBlank(text.at(pos)))
        ++pos;
    return pos;
}

int tokenEnd(const QByteArray& text, int pos)
{
    while (pos < text.size() && isTokenChar(text.at(pos)))
        ++pos;
    return pos;
}

// Reads "name = value" from pos; false when the text is not a parameter.
bool readParameter(const QByteArray& text, int pos, QByteArray* name, QByteArray* value)
{
    const int nameEnd = tokenEnd(text, pos);
    if (nameEnd == pos)
        return false;
    int at = skipBlanks(text, nameEnd);
    if (at >= text.size() || text.at(at) != '=')
        return false;
    at = skipBlanks(text, at + 1);
    *name = text.mid(pos, nameEnd - pos);
    value->clear();
    if (at < text.size() && text.at(at) == '"') {
        for (++at; at < text.size() && text.at(at) != '"'; ++at) {
            if (text.at(at) == '\\' && at + 1 < text.size())
                ++at;
            value->append(text.at(at));
        }
        // Without a closing quote this is no parameter. Both outputs are already written by then,
        // so they count only after true.
        return at < text.size();
    }
    const int valueEnd = tokenEnd(text, at);
    *value = text.mid(at, valueEnd - at);
    // Tells padding from a value: abc== leaves its second = over and fails, so parse goes on to
    // isToken68, while abc= passes as a parameter with an empty value.
    return skipBlanks(text, valueEnd) == text.size();
}

bool isToken68(const QByteArray& text)
{
    int i = 0;
    while (i < text.size() && isToken68Char(text.at(i)))
        ++i;
    if (i == 0)
        return false;
    while (i < text.size() && text.at(i) == '=')
        ++i;
    return i == text.size();
}

} // namespace

QList<HttpAuthChallenge> HttpAuthChallenge::parse(const QByteArray& header)
{
    QList<HttpAuthChallenge> challenges;
    // Whether the last challenge still takes parameters. A malformed item closes it, so the
    // parameters after that item are not credited to an earlier challenge.
    bool open = false;
    for (const QByteArray& item : splitItems(header)) {
        if (item.isEmpty())
            continue;
        QByteArray name;
        QByteArray value;
        // Basic realm="x" fails this test, as Basic is followed by a word and not by =, and goes
        // on as a new challenge.
        if (open && readParameter(item, 0, &name, &value)) {
            if (name.compare("realm", Qt::CaseInsensitive) == 0 && challenges.last().realm.isEmpty())
                challenges.last().realm = value;
            continue;
        }
        // Otherwise a new challenge: its scheme, then maybe its first
        // parameter or a token68.
        const int schemeEnd = tokenEnd(item, 0);
        if (schemeEnd == 0 || (schemeEnd < item.size() && !isBlank(item.at(schemeEnd)))) {
            open = false;
            continue;
        }
        HttpAuthChallenge challenge;
        challenge.scheme = item.left(schemeEnd);
        const int rest = skipBlanks(item, schemeEnd);
        if (rest < item.size()) {
            if (readParameter(item, rest, &name, &value)) {
                if (name.compare("realm", Qt::CaseInsensitive) == 0)
                    challenge.realm = value;
            } else if (!isToken68(item.mid(rest))) {
                open = false;
                continue;
            }
        }
        challenges.append(challenge);
        open = true;
    }
    return challenges;
}

QStringList HttpAuthChallenge::cacheRealms() const
{
    QStringList realms;
    if (!realm.isEmpty()) {
        realms.append(QString::fromLatin1(realm));
        // The bytes C3 A9 are two characters in Latin-1 but one in UTF-8, so both texts are
        // listed; plain ASCII gives one.
        const QString utf8 = QString::fromUtf8(realm);
        if (utf8 != realms.constFirst())
            realms.append(utf8);
        return realms;
    }
    static const char* const names[] = {"Basic", "Digest", "NTLM", "Negotiate"};
    // A scheme outside the table keeps its spelling, while basic becomes Basic.
    QString canonical = QString::fromLatin1(scheme);
    for (const char* known : names) {
        if (scheme.compare(known, Qt::CaseInsensitive) == 0)
            canonical = QLatin1String(known);
    }
    realms << QString() << canonical;
    return realms;
}

} // namespace Marlin
