#pragma once

#include "marlingui_export.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace Marlin {

// Files in Qt's INI format, read and written without QSettings. Lines,
// quotes, escapes, sections and key escapes are read as QSettings reads
// them, but a value becomes only a text, a byte array ("@ByteArray(...)"),
// a list of texts or, for "@Invalid()", an invalid variant: the other "@"
// forms ("@Variant(...)", "@DateTime(...)" and the rest) stay plain text,
// so nothing in a file reaches Qt's stream readers and their trust in the
// counts they read. The writer lays values out as QSettings writes them.
class MARLINGUI_EXPORT PlainIniFile
{
public:
    // Keys are "group/key" as QSettings names them; keys of the section
    // "[General]" and of none have no group.
    static PlainIniFile parse(const QByteArray& bytes);

    QStringList childGroups() const;
    bool contains(const QString& key) const;
    // The value stored, which may be an invalid variant; defaultValue when
    // the key is missing.
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;

    // Values of the types bool, int, QString and QByteArray; each key is
    // written once, in the order first set, each group's keys together.
    void setValue(const QString& key, const QVariant& value);
    QByteArray toBytes() const;

private:
    QMap<QString, QVariant> m_values;
    QList<QString> m_order;
};

} // namespace Marlin
