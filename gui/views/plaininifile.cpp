/*
 * Reads INI text into a flat map from "section/key" to a variant and writes such values back as
 * INI text. Reading goes through parse, which takes logical lines from nextLine, keeps the current
 * section as a prefix, and passes the two sides of the "=" to unescapedKey and unescapedValue.
 * Writing goes through toBytes, which regroups the keys in the order setValue recorded and escapes
 * them with appendEscapedKey and appendEscapedText. The escaping and unescaping helpers mirror
 * each other, so a change to one side usually needs its match on the other.
 */
#include "views/plaininifile_p.h"

namespace Marlin {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns -1 for anything but a hex digit. Octal reading uses it too and rejects digits of 8 and
// above itself.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One logical line from pos on: leading blanks and ";" comment lines
// skipped; a line break inside quotes or after a backslash continues it,
// an unquoted ";" ends it. equals is the first unquoted "=", or -1.
struct Line
{
    int start = 0;
    int end = 0;
    int equals = -1;
};

// Moves pos past the line it returns, so repeated calls walk through the data. Returns false once
// only blanks and comments are left.
bool nextLine(const QByteArray& data, int& pos, Line& line)
{
    const int size = data.size();
    bool quoted = false;
    line.equals = -1;
    int start = pos;
    while (start < size && isBlank(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        const char c = data.at(i++);
        if (c == '=') {
            if (!quoted && line.equals < 0)
                line.equals = i - 1;
        } else if (c == '\n' || c == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!quoted) {
                // The line break stays unread; the next call skips it as a leading blank.
                --i;
                break;
            }
        } else if (c == '\\') {
            // The character after a backslash is taken unseen, so \" does not toggle the quotes
            // and an escaped line break does not end the line. A CR LF pair counts as one break.
            if (i < size) {
                const char next = data.at(i++);
                if (i < size) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (c == '"') {
            // While a quote is open, line breaks, ";" and "=" are ordinary text, so an unclosed
            // quote runs on to the next quote or the end of the data.
            quoted = !quoted;
        } else if (c == ';') {
            if (i == start + 1) {
                // A comment line: skip it and the blanks after it.
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isBlank(data.at(i)))
                    ++i;
                start = i;
            } else if (!quoted) {
                // Leaves the ";" for the next call, which then finds it at its start and skips it
                // as a comment line: "a=1;note" gives "a=1" and nothing more.
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.end = i;
    return i > start;
}

// A key or section name: "\" stands for "/", "%XX" and "%UXXXX" for a
// character.
QString unescapedKey(const QByteArray& data, int from, int to)
{
    QString key;
    int i = from;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        // A "%" in last place stands for itself; the test also keeps the look at the next
        // character inside the range.
        if (c != '%' || i == to - 1) {
            key += QLatin1Char(c);
            ++i;
            continue;
        }
        int digitsAt = i + 1;
        int digits = 2;
        if (data.at(digitsAt) == 'U') {
            ++digitsAt;
            digits = 4;
        }
        // The digits must fit before the end and be valid hex. Otherwise only the "%" is kept and
        // reading goes on right after it, so "%zz" stays "%zz" while "%41" becomes "A".
        bool ok = digitsAt + digits <= to;
        const ushort code = ok ? data.mid(digitsAt, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(code);
        i = digitsAt + digits;
    }
    return key;
}

// Removes trailing spaces and tabs but never shortens the text below limit, which protects blanks
// that came from escapes or quotes.
void chopBlanks(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// A value: quotes group, an unquoted "," separates list items, escapes
// give characters (bytes are Latin-1). Returns whether it is a list.
bool unescapedValue(const QByteArray& data, int from, int to, QString& text, QStringList& list)
{
    static const char simple[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},
                                     {'r', '\r'}, {'t', '\t'}, {'v', '\v'},  {'"', '"'},
                                     {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool itemQuoted = false;
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (data.at(i) == ' ' || data.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    // Length up to which the text is protected from chopBlanks. Each escape or closing quote
    // raises it: for a, \t and two spaces it is 2 after the escape, so the spaces go and the tab
    // stays.
    int chopLimit = text.size();
    bool chop = true;
    while (i < to) {
        const char c = data.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to) {
                // A lone backslash at the end keeps the blanks before it.
                chop = false;
                break;
            }
            const char kind = data.at(i++);
            bool done = false;
            for (const auto& pair : simple) {
                if (kind == pair[0]) {
                    text += QLatin1Char(pair[1]);
                    done = true;
                    break;
                }
            }
            if (done) {
                chopLimit = text.size();
                continue;
            }
            if (kind == 'x' || (kind >= '0' && kind <= '7')) {
                const int base = kind == 'x' ? 16 : 8;
                if (base == 16 && (i >= to || hexValue(data.at(i)) < 0)) {
                    // "\x" without digits gives nothing.
                    chopLimit = text.size();
                    continue;
                }
                // For octal the kind character is already the first digit: "\101" goes 1, 8, 65
                // and gives "A".
                uint code = base == 8 ? uint(kind - '0') : 0;
                // Takes as many digits as follow, with no fixed width, which is why
                // appendEscapedText must escape a hex digit after a number. Only the low 16 bits
                // of the result are kept.
                while (i < to) {
                    const int digit = hexValue(data.at(i));
                    if (digit < 0 || digit >= base)
                        break;
                    code = code * uint(base) + uint(digit);
                    ++i;
                }
                text += QChar(ushort(code));
                chopLimit = text.size();
                continue;
            }
            if (kind == '\n' || kind == '\r') {
                if (i < to) {
                    const char after = data.at(i);
                    if ((after == '\n' || after == '\r') && after != kind)
                        ++i;
                }
            }
            // Any other escaped character is dropped.
            chopLimit = text.size();
            continue;
        }
        if (c == '"') {
            ++i;
            itemQuoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                // Blanks between a closing quote and the next comma or the end are not part of the
                // value.
                skipBlanks();
                chopLimit = text.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!itemQuoted)
                chopBlanks(text, chopLimit);
            // The first comma turns the value into a list, and the text so far becomes its first
            // item. "a, b" gives "a" and "b"; "a," gives "a" and an empty item.
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(text);
            text.clear();
            itemQuoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        // Starts one past i because the character at i may be a comma inside quotes, which is text
        // here. This also makes each round advance.
        int j = i + 1;
        while (j < to && data.at(j) != '\\' && data.at(j) != '"' && data.at(j) != ',')
            ++j;
        text += QString::fromLatin1(data.constData() + i, j - i);
        i = j;
    }
    if (chop && !itemQuoted)
        chopBlanks(text, chopLimit);
    // The last item has no comma after it, so it is added here.
    if (isList)
        list.append(text);
    return isList;
}

// Only the forms that are text themselves are decoded.
QVariant textValue(const QString& text)
{
    if (text.startsWith(QLatin1Char('@'))) {
        if (text.endsWith(QLatin1Char(')'))) {
            // The prefix has 11 characters and the bracket one more: "@ByteArray(abc)" has 15, so
            // 3 are taken from position 11. Other "@" forms stay as plain text.
            if (text.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(text.midRef(11, text.size() - 12).toLatin1());
            if (text.startsWith(QLatin1String("@String(")))
                return QVariant(text.mid(8, text.size() - 9));
            if (text == QLatin1String("@Invalid()"))
                return QVariant();
        }
        if (text.startsWith(QLatin1String("@@")))
            return QVariant(text.mid(1));
    }
    return QVariant(text);
}

// Items only have a doubled "@" undone; forms such as "@ByteArray(...)" stay text inside a list.
QStringList listValue(QStringList list)
{
    for (QString& item : list) {
        if (item.startsWith(QLatin1String("@@")))
            item.remove(0, 1);
    }
    return list;
}

// The reverse of unescapedKey: "my key" becomes "my%20key", and a character above 0xFF takes four
// digits, as in "%U20AC".
void appendEscapedKey(const QString& key, QByteArray& out)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const ushort c = qc.unicode();
        if (c == '/') {
            out += '\\';
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                   || c == '_' || c == '-' || c == '.') {
            out += char(c);
        } else if (c <= 0xff) {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += digits[(c >> shift) & 0xf];
        }
    }
}

void appendEscapedText(const QString& text, QByteArray& out)
{
    // out already holds the key and "=", so the quotes must go in at this position, not at the
    // front.
    const int start = out.size();
    bool needsQuotes = false;
    // After a numeric escape a following hex digit must be escaped too, or
    // it would be read as part of the number.
    bool escapeDigit = false;
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        if (c == ';' || c == ',' || c == '=')
            needsQuotes = true;
        // The flag stays set, since a further hex digit would join this number as well: U+0001
        // followed by "ab" becomes \x1\x61\x62. The 0x80 bound comes first because the cast to
        // char would lose the high byte.
        if (escapeDigit && c < 0x80 && hexValue(char(c)) >= 0) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        escapeDigit = false;
        switch (c) {
        case 0:
            out += "\\0";
            escapeDigit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(c);
            break;
        default:
            if (c <= 0x1f || c >= 0x7f) {
                out += "\\x" + QByteArray::number(c, 16);
                escapeDigit = true;
            } else {
                out += char(c);
            }
        }
    }
    // Unquoted, a ";" would end the line, a "," would split the value and outer spaces would be
    // dropped on reading. The size test keeps empty text from being indexed.
    if (needsQuotes
        || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

// The counterpart of textValue. Text that starts with "@" gets a second one, so that reading does
// not take it for a typed form.
QString valueText(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size())
            + QLatin1Char(')');
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    }
}

} // namespace

PlainIniFile PlainIniFile::parse(const QByteArray& data)
{
    PlainIniFile file;
    QString section;
    // Skips a UTF-8 byte order mark, which would otherwise become part of the first key or section
    // line.
    int pos = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    Line line;
    while (nextLine(data, pos, line)) {
        if (data.at(line.start) == '[') {
            // Without a "]" on this line, the rest of the line is the name.
            int close = data.indexOf(']', line.start);
            if (close < 0 || close >= line.end)
                close = line.end;
            const QByteArray name = data.mid(line.start + 1, close - line.start - 1).trimmed();
            // Keys under [General] get no prefix, just like keys before the first section. A
            // section really called General is written [%General] and gives "General/", in the
            // case the file uses.
            if (name.compare("general", Qt::CaseInsensitive) == 0) {
                section.clear();
            } else if (name.compare("%general", Qt::CaseInsensitive) == 0) {
                section = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
            } else {
                section = unescapedKey(name, 0, name.size()) + QLatin1Char('/');
            }
            continue;
        }
        if (line.equals < 0)
            continue;
        int keyEnd = line.equals;
        while (keyEnd > line.start && (data.at(keyEnd - 1) == ' ' || data.at(keyEnd - 1) == '\t'))
            --keyEnd;
        // A key that appears again replaces the earlier value, because insert overwrites.
        const QString key = section + unescapedKey(data, line.start, keyEnd);
        QString text;
        QStringList list;
        if (unescapedValue(data, line.equals + 1, line.end, text, list))
            file.m_values.insert(key, listValue(list));
        else
            file.m_values.insert(key, textValue(text));
    }
    return file;
}

// Only the part before the first slash counts: "a/b/c" yields "a", and keys without a slash yield
// nothing.
QStringList PlainIniFile::childGroups() const
{
    QStringList groups;
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        const QString group = it.key().left(slash);
        if (!groups.contains(group))
            groups.append(group);
    }
    return groups;
}

bool PlainIniFile::contains(const QString& key) const
{
    return m_values.contains(key);
}

// The default is for absent keys only. A key stored as "@Invalid()" is present and returns an
// invalid variant.
QVariant PlainIniFile::value(const QString& key, const QVariant& defaultValue) const
{
    const auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? defaultValue : it.value();
}

void PlainIniFile::setValue(const QString& key, const QVariant& value)
{
    // Must run before the insert, which would make the key look known. Overwriting a value keeps
    // its recorded place.
    if (!m_values.contains(key))
        m_order.append(key);
    m_values.insert(key, value);
}

QByteArray PlainIniFile::toBytes() const
{
    // Groups in the order of their first key.
    QStringList groups;
    QMap<QString, QStringList> keysOf;
    for (const QString& key : m_order) {
        const int slash = key.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : key.left(slash);
        if (!keysOf.contains(group))
            groups.append(group);
        // Only the first level becomes a section: "a/b/c" goes under [a] as "b\c". Without a slash
        // the position is -1, so the whole key is taken.
        keysOf[group].append(key.mid(slash + 1));
    }
    QByteArray out;
    for (const QString& group : qAsConst(groups)) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        if (group.isEmpty())
            out += "General";
        else if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
            out += '%' + group.toLatin1();
        else
            appendEscapedKey(group, out);
        out += "]\n";
        for (const QString& key : keysOf.value(group)) {
            appendEscapedKey(key, out);
            out += '=';
            // The map is keyed by full names, so the group is put back in front of the key for the
            // lookup.
            appendEscapedText(valueText(
                                  m_values.value(group.isEmpty() ? key : group + QLatin1Char('/') + key)),
                              out);
            out += '\n';
        }
    }
    return out;
}

} // namespace Marlin
