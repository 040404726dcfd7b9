// The mount table, whose mount points and sources any user can choose (FUSE
// mounts, labels of removable media): reading never fails, and every record
// is one whole line of the table, never the cut part of a long one.

#include "fuzzsupport.h"
#include "mounting/procmountsinfo_p.h"

#include <QFile>
#include <QSet>

using namespace Marlin;

namespace {

// A field with its escapes decoded: octal ones (\040 for a blank) and a
// doubled backslash. The table's readers differ in which octal escapes they
// decode: none, the four the kernel writes, those and '#', or any.
enum class Escapes { None, Kernel, KernelAndHash, AnyOctal };

QByteArray unescape(const QByteArray& field, Escapes escapes)
{
    static const QSet<QByteArray> kernel{"040", "011", "012", "134"};
    if (escapes == Escapes::None)
        return field;
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && field.mid(i + 1, 1) == "\\") {
            out += '\\';
            ++i;
            continue;
        }
        const QByteArray code = field.mid(i + 1, 3);
        bool octal = field.at(i) == '\\' && code.size() == 3;
        for (char c : code)
            octal = octal && c >= '0' && c <= '7';
        const bool decoded = octal
            && (escapes == Escapes::AnyOctal ? code.toInt(nullptr, 8) < 256
                                             : kernel.contains(code)
                                                   || (escapes == Escapes::KernelAndHash
                                                       && code == "043"));
        if (decoded) {
            out += char(code.toInt(nullptr, 8));
            i += 3;
        } else {
            out += field.at(i);
        }
    }
    return out;
}

// The (source, mount point) pairs that the lines of the table name.
QSet<QPair<QString, QString>> linePairs(const QByteArray& table)
{
    QSet<QPair<QString, QString>> pairs;
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray& line : lines) {
        // Readers split at blanks and tabs, some at any white space.
        for (bool anySpace : {false, true}) {
            QList<QByteArray> fields;
            QByteArray field;
            for (char c : QByteArray(line + ' ')) {
                const bool separator = anySpace ? QChar::isSpace(uchar(c)) : (c == ' ' || c == '\t');
                if (!separator) {
                    field += c;
                } else if (!field.isEmpty()) {
                    fields.append(field);
                    field.clear();
                }
            }
            if (fields.size() < 2)
                continue;
            for (Escapes escapes :
                 {Escapes::None, Escapes::Kernel, Escapes::KernelAndHash, Escapes::AnyOctal}) {
                pairs.insert({QString::fromLocal8Bit(unescape(fields.at(0), escapes)),
                              QString::fromLocal8Bit(unescape(fields.at(1), escapes))});
            }
        }
    }
    return pairs;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = Fuzz::scratchFolder() + QStringLiteral("/mounts");
    static QList<ProcMountsInfoRecord> previous;
    const QByteArray table(reinterpret_cast<const char*>(data), int(size));
    Fuzz::writeFile(path, table);

    const ProcMountsInfoScanResult result =
        ProcMountsInfoPrivate::scanRecords(QFile::encodeName(path), previous);
    const QSet<QPair<QString, QString>> pairs = linePairs(table);
    for (const ProcMountsInfoRecord& record : result.records) {
        MARLIN_FUZZ_CHECK(record.isValid(), record.mountPoint());
        MARLIN_FUZZ_CHECK(pairs.contains({record.fsName(), record.mountPoint()}),
                          record.fsName() + QLatin1Char(' ') + record.mountPoint());
    }
    // The differences to the last table account for both tables.
    MARLIN_FUZZ_CHECK(previous.size() - result.removed.size() + result.added.size()
                          == result.records.size(),
                      QString());
    previous = result.records;
    return 0;
}
