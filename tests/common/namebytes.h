#pragma once

// The file names that every boundary a name crosses must pass unchanged:
// not UTF-8, blanks, a newline, "%", a leading "-", and 255 bytes.

#include <QByteArray>
#include <QTest>

namespace MarlinTest {

// Adds the column "name" and one row per kind of name.
inline void addNameByteRows()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("not UTF-8") << QByteArray("caf\xe9 \xff\xfe");
    QTest::newRow("blanks") << QByteArray(" two  blanks ");
    QTest::newRow("newline") << QByteArray("line\nbreak");
    QTest::newRow("percent") << QByteArray("100% %41%E4");
    QTest::newRow("leading dash") << QByteArray("-rf");
    QTest::newRow("near NAME_MAX") << QByteArray(254, 'n') + "\xe9";
}

} // namespace MarlinTest
