#pragma once

#include <memory>
#include <type_traits>

#include <sys/acl.h>
#include <sys/types.h>

namespace Marlin {

// The POSIX ACLs a copy takes from its source item: its access ACL and, of
// a folder, its default ACL. A source whose mode tells all its rights has
// none, and its copy gets its mode alone, as any copy.
//
// A copy is made with the narrowed mode, under which nobody has more than
// under the ACL, and gets the ACL once made; where its file system holds
// no ACL the narrowed mode stays. The mode of a file with an ACL shows the
// mask in the group bits, which as a plain mode would give the owning
// group the rights of the named entries.
class ItemAcl
{
public:
    // Reads the ACLs of the open node fd, a folder where folder is set (its
    // descriptor may be one of O_PATH). 0 or the error; a file system
    // without ACLs has none to read. A look at whether there is any comes
    // first, which is all a source without one costs.
    int read(int fd, bool folder);
    bool isEmpty() const { return !m_access; }
    // mode with its permission bits narrowed to what the access ACL gives
    // each class at most: the owning group its entry within the mask, and
    // the group and others no more than any named user or group has, whom
    // they would stand for without the ACL. mode as it is where empty.
    mode_t narrowed(mode_t mode) const;
    // Gives the node fd, made by the job and held by it, the ACLs: the
    // access ACL, and to a folder the source's default ACL in place of any
    // it inherited where it was made. Comes after the narrowed mode, which
    // stays where the file system holds no ACL. 0 or the error.
    int giveTo(int fd) const;
    // Gives the folder fd, made by the job and held by it, before anything
    // goes into it: the source's default ACL in place of any it inherited
    // where it was made (none where the source has none), so that what
    // goes into it inherits as it would in the source. 0 or the error.
    int giveDefaultTo(int fd) const;
    // The same, and the access ACL it has while the job fills it: the
    // source's, with all rights for the owner, who writes into it; the end
    // of the job gives it the source's own (giveTo). kept is false where
    // its file system holds no ACL, and the folder is as it was made. 0 or
    // the error.
    int giveWhileFilling(int fd, bool* kept) const;
    // Whether the open node fd has an access ACL beyond its mode, as a
    // folder made in one with a default ACL inherits; true where that
    // cannot be told.
    static bool hasAccessAcl(int fd);

private:
    using Acl = std::remove_pointer_t<acl_t>;
    std::shared_ptr<Acl> m_access;
    std::shared_ptr<Acl> m_default;
    // A folder's access ACL with the owner's entry widened to all rights.
    std::shared_ptr<Acl> m_filling;
    bool m_folder = false;
    mode_t m_bits = 0;
};

} // namespace Marlin
