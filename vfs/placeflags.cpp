#include "placeflags_p.h"

#include "favoriteplace.h"
#include "networkplacev2.h"

#include <QByteArrayList>
#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

namespace Marlin {

namespace {

// Nested variants deeper than this hold nothing a place record could use.
constexpr int kMaxDepth = 64;

void ensurePlaceFlagsTypes()
{
    ensurePlaceFlagsType<FavoritePlace::Flags>("Marlin::FavoritePlace::Flags");
    ensurePlaceFlagsType<NetworkPlaceV2::Flags>("Marlin::NetworkPlaceV2::Flags");
}

// The type numbers of streams written before Qt 5 in today's numbering.
quint32 currentTypeId(quint32 id, int version)
{
    if (version >= QDataStream::Qt_5_0)
        return id;
    if (id == 127)
        return QMetaType::User;
    if (id >= 128)
        return id - 97;
    if (id == 75)
        return QMetaType::QSizePolicy;
    if (id > 75 && id <= 86)
        return id - 1;
    return id;
}

// Values that a place record can take a number or its flags from: numbers,
// texts, dates, the containers of those and the place flags. Loading a GUI
// type needs a GUI application (without one it aborts the program), other
// user types run foreign readers, and some of Qt's own readers (easing
// curves, bit arrays, regular expressions...) trust sizes in the stream.
bool isReadable(int id)
{
    if (id == qMetaTypeId<FavoritePlace::Flags>() || id == qMetaTypeId<NetworkPlaceV2::Flags>())
        return true;
    switch (id) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QStringList:
    case QMetaType::QByteArrayList:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::Nullptr:
    case QMetaType::QVariant:
    case QMetaType::QVariantList:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return true;
    default:
        return false;
    }
}

bool corrupt(QDataStream& stream)
{
    stream.setStatus(QDataStream::ReadCorruptData);
    return false;
}

bool readVariant(QDataStream& stream, QVariant& value, int depth);

// The containers are read element by element, without reserving for a
// count that the stream may merely claim.
template<typename Element, typename Read>
bool readSequence(QDataStream& stream, QList<Element>& list, Read read)
{
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Element element;
        if (!read(element))
            return false;
        list.append(element);
    }
    return stream.status() == QDataStream::Ok;
}

template<typename Map>
bool readVariantMap(QDataStream& stream, Map& map, int depth)
{
    quint32 count = 0;
    stream >> count;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString key;
        QVariant element;
        stream >> key;
        if (!readVariant(stream, element, depth + 1))
            return false;
        map.insert(key, element);
    }
    return stream.status() == QDataStream::Ok;
}

bool readVariant(QDataStream& stream, QVariant& value, int depth)
{
    value = QVariant();
    if (stream.status() != QDataStream::Ok)
        return false;
    // Records with variant fields have no stream form older than Qt 4.
    if (depth > kMaxDepth || stream.version() < QDataStream::Qt_4_0)
        return corrupt(stream);

    quint32 storedId = 0;
    stream >> storedId;
    qint8 isNull = 0;
    if (stream.version() >= QDataStream::Qt_4_2)
        stream >> isNull;
    if (stream.status() != QDataStream::Ok)
        return false;
    quint32 id = currentTypeId(storedId, stream.version());
    if (id == QMetaType::User) {
        QByteArray name;
        stream >> name;
        if (stream.status() != QDataStream::Ok)
            return false;
        id = quint32(QMetaType::type(name.constData()));
        if (id == QMetaType::UnknownType)
            return corrupt(stream);
    }
    if (id == QMetaType::UnknownType) {
        // Older streams follow an invalid value with an empty text.
        if (stream.version() < QDataStream::Qt_5_0) {
            QString ignored;
            stream >> ignored;
        }
        return stream.status() == QDataStream::Ok;
    }
    if (id > quint32(INT_MAX) || !isReadable(int(id)))
        return corrupt(stream);

    switch (id) {
    case QMetaType::QVariant: {
        QVariant inner;
        if (!readVariant(stream, inner, depth + 1))
            return false;
        value = QVariant(QMetaType::QVariant, &inner);
        return true;
    }
    case QMetaType::QVariantList: {
        QVariantList list;
        if (!readSequence(stream, list,
                          [&](QVariant& element) { return readVariant(stream, element, depth + 1); }))
            return false;
        value = list;
        return true;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        if (!readVariantMap(stream, map, depth))
            return false;
        value = map;
        return true;
    }
    case QMetaType::QVariantHash: {
        QVariantHash hash;
        if (!readVariantMap(stream, hash, depth))
            return false;
        value = hash;
        return true;
    }
    case QMetaType::QStringList: {
        QStringList list;
        if (!readSequence(stream, list, [&](QString& element) {
                stream >> element;
                return stream.status() == QDataStream::Ok;
            }))
            return false;
        value = list;
        return true;
    }
    case QMetaType::QByteArrayList: {
        QByteArrayList list;
        if (!readSequence(stream, list, [&](QByteArray& element) {
                stream >> element;
                return stream.status() == QDataStream::Ok;
            }))
            return false;
        value = QVariant::fromValue(list);
        return true;
    }
    default:
        break;
    }
    QVariant loaded(int(id), nullptr);
    if (!loaded.isValid() || !loaded.data() || !QMetaType::load(stream, int(id), loaded.data())) {
        if (stream.status() == QDataStream::Ok)
            corrupt(stream);
        return false;
    }
    if (stream.status() != QDataStream::Ok)
        return false;
    value = loaded;
    return true;
}

} // namespace

bool readPlaceVariant(QDataStream& stream, QVariant& value)
{
    ensurePlaceFlagsTypes();
    return readVariant(stream, value, 0);
}

} // namespace Marlin
