/*
 * Compares, checks and transports the record of one item that an undo removes. The stream
 * operators hand over to the member functions, which write and read one D-Bus structure field by
 * field. Registration has to come before the type is used in a D-Bus call.
 */
#include "runtime/madeitem.h"

#include <QDBusArgument>
#include <QDBusMetaType>

#include <climits>

namespace Marlin {

bool MadeItem::operator==(const MadeItem& other) const
{
    // The identity's own comparison leaves out kind, renumbered and usersOwn, so records that
    // differ only there are equal.
    return folder == other.folder && folderDevice == other.folderDevice && folderInode == other.folderInode
        && name == other.name && identity == other.identity && state == other.state;
}

bool MadeItem::isWellFormed() const
{
    // The size is counted in bytes, as NAME_MAX is, not in characters.
    return folder.startsWith('/') && !name.isEmpty() && name.size() <= NAME_MAX && !name.contains('/')
        && name != "." && name != "..";
}

QByteArray MadeItem::path() const
{
    // A folder of "/" already ends in the separator: "/" and "a" give "/a", not "//a".
    return folder.endsWith('/') ? QByteArray(folder + name) : QByteArray(folder + '/' + name);
}

void MadeItem::toDBusArgument(QDBusArgument& argument) const
{
    argument.beginStructure();
    // The order and types here are the wire format and must match fromDBusArgument() and the
    // declared signature. The identity's kind is not sent, so a freshly made record that is read
    // back has kind 0.
    argument << folder << folderDevice << folderInode << name << identity.device << identity.inode
             << identity.owner << identity.born << identity.generation << state;
    argument.endStructure();
}

void MadeItem::fromDBusArgument(const QDBusArgument& argument)
{
    argument.beginStructure();
    argument >> folder >> folderDevice >> folderInode >> name >> identity.device >> identity.inode
        >> identity.owner >> identity.born >> identity.generation >> state;
    argument.endStructure();
}

void MadeItem::registerMetaTypes()
{
    qRegisterMetaType<MadeItem>("Marlin::MadeItem");
    qRegisterMetaType<QVector<MadeItem>>("QVector<Marlin::MadeItem>");
    // QtDBus needs the element type registered as well to marshal the vector.
    qDBusRegisterMetaType<MadeItem>();
    qDBusRegisterMetaType<QVector<MadeItem>>();
}

QDBusArgument& operator<<(QDBusArgument& argument, const MadeItem& item)
{
    item.toDBusArgument(argument);
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, MadeItem& item)
{
    item.fromDBusArgument(argument);
    return argument;
}

} // namespace Marlin
