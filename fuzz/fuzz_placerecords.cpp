// Place records read from data streams (settings of older versions, caches):
// reading any bytes never fails, and a record read without a stream fault is
// written and read back unchanged.

#include "entry.h"
#include "favoriteplace.h"
#include "favouriteplace.h"
#include "fuzzsupport.h"
#include "metatypes.h"
#include "networkplace.h"
#include "networkplacev2.h"

#include <QBuffer>
#include <QDataStream>
#include <QGuiApplication>

using namespace Marlin;

namespace {

QStringList fields(const Entry& e)
{
    return {e.path(), QString::number(e.type())};
}
QStringList fields(const FavoritePlace& p)
{
    return {QString::number(p.m_id), p.m_name, p.m_path, QString::number(uint(p.m_flags))};
}
QStringList fields(const NetworkPlaceV2& p)
{
    return {QString::number(p.m_id), p.m_name, p.m_url, p.m_localPath,
            QString::number(uint(p.m_flags))};
}
QStringList fields(const NetworkPlace& p)
{
    return {p.m_name, p.m_url, p.m_localPath};
}
QStringList fields(const FavouritePlace& p)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << p;
    return {QString::fromLatin1(bytes.toHex())};
}

template<typename Record>
void readAll(QDataStream& stream, int version)
{
    while (!stream.atEnd()) {
        Record record;
        stream >> record;
        if (stream.status() != QDataStream::Ok)
            return;
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(version);
            out << record;
        }
        QDataStream in(bytes);
        in.setVersion(version);
        Record again;
        in >> again;
        MARLIN_FUZZ_CHECK(in.status() == QDataStream::Ok && in.atEnd(),
                          QString::fromLatin1(bytes.toHex()));
        MARLIN_FUZZ_CHECK(fields(again) == fields(record),
                          fields(record).join(QLatin1Char('|')) + QStringLiteral(" -> ")
                              + fields(again).join(QLatin1Char('|')));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startApplication();
    registerMetaTypes();
    // The GUI library present without a GUI application, as in the
    // programs of the core library: GUI types in a stream must not be
    // loaded then.
    QGuiApplication::desktopSettingsAware();
    return 0;
}

// The first byte picks the record type, the second the stream version: the
// settings' form (Qt 4.0) or the current one. The reader chooses the
// version, not the data, and no reader of ours asks for another.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const int versions[] = {QDataStream::Qt_4_0, QDataStream::Qt_DefaultCompiledVersion};
    const int version = versions[data[1] % 2];
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 2, int(size - 2));
    QDataStream stream(bytes);
    stream.setVersion(version);
    switch (data[0] % 5) {
    case 0:
        readAll<Entry>(stream, version);
        break;
    case 1:
        readAll<FavoritePlace>(stream, version);
        break;
    case 2:
        readAll<NetworkPlaceV2>(stream, version);
        break;
    case 3:
        readAll<NetworkPlace>(stream, version);
        break;
    case 4:
        readAll<FavouritePlace>(stream, version);
        break;
    }
    return 0;
}
