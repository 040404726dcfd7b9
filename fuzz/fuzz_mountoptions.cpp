// The VFS service's reading of what other programs put in the kernel's
// tables: mount option texts (the CIFS owner filter, the xrdp owner) and
// /proc/<pid>/cmdline, whose last argument names an archive's mount folder.
// Input: one line "====" parts: the option text, then the command line.

#include "cifsmountfilter.h"
#include "fuzzsupport.h"
#include "processcommandline.h"

using namespace Marlin;

// Reads the first part as mount options and the second as a command line, and compares each result
// with a plainer reading of the same bytes. The single option values are checked first, since the
// later check of the filter uses the same optionValue and parseNumber to work out why a mount was
// listed.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 2);
    const QString options = QString::fromLocal8Bit(parts.value(0));

    for (const QString& key : {QStringLiteral("uid"), QStringLiteral("gid"),
                              QStringLiteral("username"), QStringLiteral("user_id")}) {
        const QString value = CifsMountFilter::optionValue(options, key);
        MARLIN_FUZZ_CHECK(!value.contains(QLatin1Char(',')), value);
        // An empty value is exempt, so the text need not hold the key at all.
        if (!value.isEmpty())
            MARLIN_FUZZ_CHECK(options.contains(key + QLatin1Char('=') + value), value);
        uint number = 0;
        if (CifsMountFilter::parseNumber(value, &number)) {
            bool digits = !value.isEmpty();
            for (const QChar c : value)
                digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            MARLIN_FUZZ_CHECK(digits, value);
            // Compared in 64 bits, so a number too large for uint can't pass by wrapping:
            // 4294967296 must not be accepted as 0.
            MARLIN_FUZZ_CHECK(value.toULongLong() == number, value);
        }
    }

    CifsMountFilter filter;
    filter.userId = 1000;
    filter.groupIds = {1000, 27};
    filter.loginName = QStringLiteral("ann");
    // Before the loop sets a switch, the filter must let any option text through.
    MARLIN_FUZZ_CHECK(filter.lists(options), options);
    // The bits give each mix with at least one switch on; 5 sets byUid and byUsername.
    for (int switches = 1; switches < 8; ++switches) {
        filter.byUid = switches & 1;
        filter.byUidAndGid = switches & 2;
        filter.byUsername = switches & 4;
        const bool listed = filter.lists(options);
        // Listed only through an option that names this user.
        if (listed) {
            uint id = 0;
            const bool byUid = (filter.byUid || filter.byUidAndGid)
                && CifsMountFilter::parseNumber(CifsMountFilter::optionValue(options, QStringLiteral("uid")), &id)
                && id == 1000;
            const bool byGid = filter.byUidAndGid
                && CifsMountFilter::parseNumber(CifsMountFilter::optionValue(options, QStringLiteral("gid")), &id)
                && (id == 1000 || id == 27);
            const bool byName = filter.byUsername
                && CifsMountFilter::optionValue(options, QStringLiteral("username")) == QLatin1String("ann");
            // Checks one direction only: a mount left out is not questioned, and under byUidAndGid
            // a matching uid or gid alone is reason enough.
            MARLIN_FUZZ_CHECK(byUid || byGid || byName, options);
        }
    }

    const QByteArray commandLine = parts.value(1);
    const QByteArray last = ProcessCommandLine::lastArgument(commandLine);
    MARLIN_FUZZ_CHECK(!last.contains('\0'), QString::fromLatin1(last.toHex()));
    // Only one closing NUL is dropped, so "a\0\0" leaves "a\0" and the last argument must be
    // empty.
    QByteArray body = commandLine;
    if (body.endsWith('\0'))
        body.chop(1);
    MARLIN_FUZZ_CHECK(body.endsWith(last), QString::fromLatin1(commandLine.toHex()));
    // The byte before the last argument must be a NUL, which proves that it was not cut short:
    // "tool\0/mnt" has 9 bytes, and 9 - 4 - 1 = 4 is the index of the NUL.
    if (!body.contains('\0'))
        MARLIN_FUZZ_CHECK(last == body, QString::fromLatin1(commandLine.toHex()));
    else
        MARLIN_FUZZ_CHECK(body.at(body.size() - last.size() - 1) == '\0',
                          QString::fromLatin1(commandLine.toHex()));
    return 0;
}
