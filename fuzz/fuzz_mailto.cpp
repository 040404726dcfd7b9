// mailto links from anywhere filled into the mail client's compose
// template: one compose argument, and no field the template lacks.

#include "fuzzsupport.h"
#include "openobject.h"

#include <QFile>

using namespace Marlin;

// Takes the first input part as the link and the others as attachment paths, fills them into a
// fixed command and checks the shape of the result. The template is split into words before input
// is filled in, so blanks and quotes from a link have no part in that splitting.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 4);
    const QString url = QString::fromUtf8(parts.first());
    QStringList files;
    for (int i = 1; i < parts.size(); ++i)
        files << QStringLiteral("/") + QFile::decodeName(parts.at(i));

    QStringList words;
    if (!OpenObject::splitCommand(
            QStringLiteral("thunderbird -compose "
                           "\"to=%address,cc=%cc,bcc=%bcc,subject=%subject,body=%body,attachment='%attach'\""),
            &words))
        Fuzz::fail("template");
    const OpenObject::MailtoFields fields = OpenObject::parseMailto(url, true);
    const QStringList command = OpenObject::fillComposeTemplate(words, fields, files);
    MARLIN_FUZZ_CHECK(command.size() == 3 && command.at(0) == words.at(0) && command.at(1) == words.at(1), url);

    const QString compose = command.at(2);
    const QStringList found = compose.split(QLatin1Char(','));
    const QStringList names{"to=", "cc=", "bcc=", "subject=", "body=", "attachment='"};
    // One piece per template field, plus one for each attachment after the first: three files give
    // 6 + 2 = 8. With no files qMax keeps the count at 6.
    MARLIN_FUZZ_CHECK(found.size() == names.size() + qMax(0, int(files.size()) - 1), url + QLatin1Char(' ') + compose);
    for (int i = 0; i < names.size(); ++i)
        MARLIN_FUZZ_CHECK(found.at(i).startsWith(names.at(i)), url + QLatin1Char(' ') + compose);
    // The two quotes are the template's own around %attach; one from the input would end the
    // attachment list early.
    MARLIN_FUZZ_CHECK(compose.count(QLatin1Char('\'')) == 2 && compose.endsWith(QLatin1Char('\'')), compose);
    for (const QChar c : compose)
        MARLIN_FUZZ_CHECK(c.unicode() >= 0x20 && c.unicode() != 0x7f, compose);
    return 0;
}
