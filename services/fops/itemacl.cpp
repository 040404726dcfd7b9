#include "itemacl_p.h"

#include <QByteArray>

#include <acl/libacl.h>
#include <cerrno>
#include <sys/xattr.h>

namespace Marlin {

namespace {

// The open node fd by its entry in procfs: the calls for a default ACL
// take a path, which reaches the node itself this way.
QByteArray procPath(int fd)
{
    QByteArray path("/proc/self/fd/");
    path += QByteArray::number(fd);
    return path;
}

// The errors of a file system or driver that keeps no ACLs.
bool keepsNone(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

mode_t bitsOf(acl_entry_t entry)
{
    acl_permset_t set;
    if (acl_get_permset(entry, &set) != 0)
        return 0;
    return (acl_get_perm(set, ACL_READ) == 1 ? 4 : 0) | (acl_get_perm(set, ACL_WRITE) == 1 ? 2 : 0)
        | (acl_get_perm(set, ACL_EXECUTE) == 1 ? 1 : 0);
}

// The mode bits of the owner, the group and others that give nobody more
// than the access ACL does.
mode_t narrowestBits(acl_t acl)
{
    mode_t owner = 0;
    mode_t group = 0;
    mode_t other = 0;
    // Without a mask the entries count as they are.
    mode_t mask = 07;
    // What every named user, and every named user or group, has at least
    // (all where there is none).
    mode_t users = 07;
    mode_t named = 07;
    bool anyNamed = false;
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0)
            return 0;
        const mode_t bits = bitsOf(entry);
        switch (tag) {
        case ACL_USER_OBJ:
            owner = bits;
            break;
        case ACL_GROUP_OBJ:
            group = bits;
            break;
        case ACL_OTHER:
            other = bits;
            break;
        case ACL_MASK:
            mask = bits;
            break;
        case ACL_USER:
            users &= bits;
            named &= bits;
            anyNamed = true;
            break;
        case ACL_GROUP:
            named &= bits;
            anyNamed = true;
            break;
        default:
            return 0;
        }
    }
    // Under the ACL the owning group and each named entry have their entry
    // within the mask. Without it a named user in the owning group gets
    // the group bits, and one who is not, or a member of a named group,
    // the other bits.
    group &= mask & users;
    if (anyNamed)
        other &= named & mask;
    return (owner << 6) | (group << 3) | other;
}

// Gives the owner's entry of acl all rights; false with errno when it
// cannot.
bool widenOwner(acl_t acl)
{
    acl_entry_t entry;
    for (int id = ACL_FIRST_ENTRY; acl_get_entry(acl, id, &entry) == 1; id = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0)
            return false;
        if (tag != ACL_USER_OBJ)
            continue;
        acl_permset_t set;
        return acl_get_permset(entry, &set) == 0 && acl_add_perm(set, ACL_READ | ACL_WRITE | ACL_EXECUTE) == 0
            && acl_set_permset(entry, set) == 0;
    }
    errno = EINVAL;
    return false;
}

} // namespace

int ItemAcl::read(int fd, bool folder)
{
    *this = ItemAcl();
    const QByteArray path = folder ? procPath(fd) : QByteArray();
    // A file has an ACL beyond its mode where it has the attribute at all
    // (where its mode tells all, the kernel keeps none): one call for
    // each file copied. A folder may have a default ACL alone.
    int extended = 0;
    if (folder)
        extended = acl_extended_file(path.constData());
    else if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0)
        extended = 1;
    else if (errno != ENODATA)
        extended = -1;
    if (extended == 0 || (extended < 0 && keepsNone(errno)))
        return 0;
    if (extended < 0)
        return errno;
    const auto owned = [](acl_t acl) { return std::shared_ptr<Acl>(acl, [](acl_t held) { acl_free(held); }); };
    ItemAcl found;
    const acl_t access = folder ? acl_get_file(path.constData(), ACL_TYPE_ACCESS) : acl_get_fd(fd);
    if (!access)
        return errno;
    found.m_access = owned(access);
    if (folder) {
        // What new items in it get; none is an ACL without entries.
        const acl_t defaults = acl_get_file(path.constData(), ACL_TYPE_DEFAULT);
        if (!defaults)
            return errno;
        found.m_default = owned(defaults);
        if (acl_entries(defaults) <= 0)
            found.m_default.reset();
        found.m_folder = true;
        const acl_t filling = acl_dup(access);
        if (!filling)
            return errno;
        found.m_filling = owned(filling);
        if (!widenOwner(filling))
            return errno ? errno : EINVAL;
    }
    found.m_bits = narrowestBits(access);
    *this = found;
    return 0;
}

mode_t ItemAcl::narrowed(mode_t mode) const
{
    return m_access ? (mode & ~mode_t(0777)) | m_bits : mode;
}

int ItemAcl::giveTo(int fd) const
{
    if (!m_access)
        return 0;
    if (acl_set_fd(fd, m_access.get()) != 0)
        return keepsNone(errno) ? 0 : errno;
    return giveDefaultTo(fd);
}

int ItemAcl::giveDefaultTo(int fd) const
{
    if (!m_access || !m_folder)
        return 0;
    const QByteArray path = procPath(fd);
    const int set = m_default ? acl_set_file(path.constData(), ACL_TYPE_DEFAULT, m_default.get())
                              : acl_delete_def_file(path.constData());
    return set == 0 || keepsNone(errno) ? 0 : errno;
}

int ItemAcl::giveWhileFilling(int fd, bool* kept) const
{
    *kept = true;
    if (!m_filling)
        return 0;
    // What goes into it first: until then it is as closed as it was made.
    if (const int error = giveDefaultTo(fd))
        return error;
    if (acl_set_fd(fd, m_filling.get()) == 0)
        return 0;
    if (!keepsNone(errno))
        return errno;
    *kept = false;
    return 0;
}

bool ItemAcl::hasAccessAcl(int fd)
{
    if (::fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0)
        return true;
    return errno != ENODATA && !keepsNone(errno);
}

} // namespace Marlin
