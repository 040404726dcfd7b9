// A FUSE file system that passes a folder through and injects faults set
// per file or folder with extended attributes on the mounted paths; a fault
// set on a folder applies to everything below it:
//   user.fault.read-eio = OFFSET    reads reaching OFFSET fail with EIO
//   user.fault.read-hold = OFFSET   the first read reaching OFFSET waits
//                                   until user.fault.release is set
//   user.fault.list-hold = 1        the first listing of a folder below waits
//                                   until user.fault.release is set
//   user.fault.list-eio = 1         opening a folder below for its listing
//                                   fails with EIO
//   user.fault.readdir-eio = 1      a folder below opens, and reading its
//                                   records fails with EIO
//   user.fault.short-write = 1      each write takes half of what it is given
//   user.fault.enospc = BYTES       writes beyond BYTES fail with ENOSPC
//   user.fault.fsync-eio = 1        fsync and fdatasync fail with EIO
//   user.fault.durable = 1          (on the root) from now on, data, names
//                                   and removals are durable only once the
//                                   program syncs them: a file's data (and
//                                   size) by fsync or fdatasync of the
//                                   file, the names in a folder by fsync of
//                                   the folder; what is there now is
//                                   durable. syncfs never reaches a FUSE
//                                   file system and syncs nothing here.
//   user.fault.sync-hold = N        the Nth sync (file or folder) since
//                                   durable mode began waits, before it
//                                   takes effect, until user.fault.release
//                                   is set
//   user.fault.cut = FOLDER         (on the root) writes what is durable
//                                   into FOLDER, as a power cut would leave
//                                   it: files whose data was never synced
//                                   are empty
//   user.fault.cut-here = 1         (on the root) turns the mounted tree
//                                   itself into what a power cut would
//                                   leave, every file and folder that
//                                   stays the same inode as before (in
//                                   durable mode a removed one is kept
//                                   aside for this, in a folder of the
//                                   source hidden from the mount); a call
//                                   held meanwhile fails when released and
//                                   has no effect. What is there then is
//                                   durable.
//   user.fault.step-hold = N        the Nth step since this was set (a call
//                                   that makes, removes or renames a name,
//                                   or a sync) waits, before it takes
//                                   effect, until user.fault.release is set
//   user.fault.made-meanwhile = NAME  the next call below that makes a
//                                   folder named NAME finds it made just
//                                   before, as by another program that won
//                                   a race to make it: the folder is made
//                                   (mode 0755), then the call goes on and
//                                   fails with EEXIST
// Read back (getxattr):
//   user.fault.held                 "1" while a read, a sync or a step is
//                                   held below the path
//   user.fault.syncs                the file sizes at each sync below the
//                                   path, comma-separated
//   user.fault.sync-count           (on the root) the syncs since durable
//                                   mode began
//   user.fault.step-count           (on the root) the steps since step-hold
//                                   was set
// Usage: faultfs SOURCE MOUNTPOINT [FUSE options, e.g. -o subtype=sshfs]

#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

int rootFd = -1;

struct Faults
{
    long long readEio = -1;
    long long readHold = -1;
    bool listHold = false;
    bool listEio = false;
    bool readdirEio = false;
    bool shortWrite = false;
    long long enospc = -1;
    bool fsyncEio = false;
};

std::mutex mutex;
std::condition_variable released;
std::map<std::string, Faults> faults;
// Paths with a held read; a release drops the hold and wakes it.
std::map<std::string, bool> holding;
std::map<std::string, bool> holdDone;
std::vector<std::pair<std::string, long long>> syncs;

// Durable mode: what a power cut would leave, by inode.
struct Node
{
    ino_t inode = 0;
    char kind = 'f'; // 'f', 'd', 'l'
    std::string link;
};
bool durable = false;
std::map<ino_t, std::string> durableData;
std::map<ino_t, std::map<std::string, Node>> durableNames;
int syncCount = 0;
int syncHold = -1;
int stepCount = 0;
int stepHold = -1;
// Folders (relative to the root) below which the next folder made of the
// name given is made first by another.
std::map<std::string, std::string> madeMeanwhile;
// A sync or step held; cuts made, so that a call held over one fails.
bool syncHeld = false;
int cuts = 0;
// Durable mode: removed files and folders, by inode, for cut-here.
const std::string keptName = ".faultfs-kept";
int keptFd = -1;

// Under the lock.
std::string contentsOf(int fd)
{
    std::string data;
    char buffer[65536];
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        data.append(buffer, size_t(n));
        at += n;
    }
    return data;
}

// Under the lock: the names in the folder (relative to the root) now.
void keepNames(const std::string& folder)
{
    const int fd = openat(rootFd, folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    struct stat self;
    fstat(fd, &self);
    std::map<std::string, Node> names;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name == keptName)
            continue;
        struct stat st;
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        Node node;
        node.inode = st.st_ino;
        node.kind = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
        if (node.kind == 'l') {
            char text[4096];
            const ssize_t n = readlinkat(fd, name.c_str(), text, sizeof text);
            node.link.assign(text, size_t(n > 0 ? n : 0));
        }
        names[name] = node;
    }
    durableNames[self.st_ino] = names;
    closedir(dir);
}

// Under the lock: everything below the folder is durable as it is now.
void keepAll(const std::string& folder)
{
    keepNames(folder);
    const int fd = openat(rootFd, folder.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat self;
    if (fd < 0 || fstat(fd, &self) != 0)
        return;
    close(fd);
    for (const auto& [name, node] : durableNames[self.st_ino]) {
        const std::string path = folder == "." ? name : folder + "/" + name;
        if (node.kind == 'd') {
            keepAll(path);
        } else if (node.kind == 'f') {
            const int file = openat(rootFd, path.c_str(), O_RDONLY);
            if (file >= 0) {
                durableData[node.inode] = contentsOf(file);
                close(file);
            }
        }
    }
}

// Under the lock: the durable folder written out below out.
bool writeDurable(ino_t folder, const std::string& out)
{
    bool ok = true;
    for (const auto& [name, node] : durableNames[folder]) {
        const std::string path = out + "/" + name;
        if (node.kind == 'd') {
            ok = mkdir(path.c_str(), 0755) == 0 && writeDurable(node.inode, path) && ok;
        } else if (node.kind == 'l') {
            ok = symlink(node.link.c_str(), path.c_str()) == 0 && ok;
        } else {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            const std::string& data = durableData[node.inode];
            ok = fd >= 0 && write(fd, data.data(), data.size()) == ssize_t(data.size()) && ok;
            if (fd >= 0)
                close(fd);
        }
    }
    return ok;
}

// A step of the program, a sync or not: counted, held when asked; false
// when a cut came while it was held, and it is to have no effect.
bool stepPoint(std::unique_lock<std::mutex>& lock, bool sync)
{
    bool hold = ++stepCount == stepHold;
    if (sync && durable && ++syncCount == syncHold)
        hold = true;
    if (!hold)
        return true;
    const int cutsBefore = cuts;
    syncHeld = true;
    released.wait(lock, [] { return !syncHeld; });
    return cuts == cutsBefore;
}

// The names in the open folder fd, "." and ".." left out.
std::vector<std::string> namesIn(int fd)
{
    std::vector<std::string> names;
    const int listed = dup(fd);
    DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            close(listed);
        return names;
    }
    rewinddir(dir);
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Under the lock, in durable mode: a file at path (relative to the root)
// is kept aside by its inode before its name goes, so that a cut can bring
// it back. 0 or the error.
int keepAside(const std::string& path)
{
    struct stat st;
    if (!durable || keptFd < 0 || fstatat(rootFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
        || S_ISDIR(st.st_mode))
        return 0;
    const std::string key = std::to_string(st.st_ino);
    return linkat(rootFd, path.c_str(), keptFd, key.c_str(), 0) == 0 || errno == EEXIST ? 0 : errno;
}

// Under the lock, in durable mode: the folder at path is removed by moving
// it aside; 0 or the error of the removal.
int removeFolderAside(const std::string& path)
{
    struct stat st;
    if (fstatat(rootFd, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    const int fd = openat(rootFd, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const bool empty = fd >= 0 && namesIn(fd).empty();
    if (fd >= 0)
        close(fd);
    if (!empty)
        return ENOTEMPTY;
    return renameat(rootFd, path.c_str(), keptFd, std::to_string(st.st_ino).c_str()) == 0 ? 0 : errno;
}

// Under the lock: everything below the open folder moves aside by its
// inode, a folder after what it holds.
void stash(int folder)
{
    for (const std::string& name : namesIn(folder)) {
        if (name == keptName)
            continue;
        struct stat st;
        if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd >= 0) {
                stash(fd);
                close(fd);
            }
        }
        const std::string key = std::to_string(st.st_ino);
        struct stat kept;
        // A second name of a file kept aside already.
        if (fstatat(keptFd, key.c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0)
            unlinkat(folder, name.c_str(), 0);
        else
            renameat(folder, name.c_str(), keptFd, key.c_str());
    }
}

// Under the lock: the durable names of the folder inode put back into the
// open folder from what was moved aside, with the files' durable data.
void rebuild(ino_t inode, int folder)
{
    const std::map<std::string, Node> names = durableNames[inode];
    for (const auto& [name, node] : names) {
        if (node.kind == 'l') {
            symlinkat(node.link.c_str(), folder, name.c_str());
            continue;
        }
        const std::string key = std::to_string(node.inode);
        if (renameat(keptFd, key.c_str(), folder, name.c_str()) != 0) {
            // A second name of one file: a file of its own here.
            if (node.kind == 'd')
                mkdirat(folder, name.c_str(), 0755);
            else
                close(openat(folder, name.c_str(), O_WRONLY | O_CREAT, 0644));
        }
        if (node.kind == 'f') {
            const int fd = openat(folder, name.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW);
            const std::string& data = durableData[node.inode];
            if (fd >= 0) {
                if (write(fd, data.data(), data.size()) != ssize_t(data.size()))
                    std::perror("faultfs: cut-here");
                close(fd);
            }
        } else {
            const int fd = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (fd >= 0) {
                rebuild(node.inode, fd);
                close(fd);
            }
        }
    }
}

// Under the lock: the tree becomes what is durable, in place.
bool cutHere()
{
    struct stat root;
    if (!durable || keptFd < 0 || fstat(rootFd, &root) != 0)
        return false;
    stash(rootFd);
    rebuild(root.st_ino, rootFd);
    // What no durable name holds is gone.
    for (const std::string& name : namesIn(keptFd)) {
        if (unlinkat(keptFd, name.c_str(), 0) != 0)
            unlinkat(keptFd, name.c_str(), AT_REMOVEDIR);
    }
    durableData.clear();
    durableNames.clear();
    keepAll(".");
    ++cuts;
    return true;
}

std::string relative(const char* path)
{
    while (*path == '/')
        ++path;
    return *path ? std::string(path) : std::string(".");
}

bool below(const std::string& path, const std::string& folder)
{
    return folder == "." || path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
            && path[folder.size()] == '/');
}

// The faults of the path and of every folder above it.
Faults faultsOf(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex);
    Faults merged;
    for (const auto& [where, f] : faults) {
        if (!below(path, where))
            continue;
        if (f.readEio >= 0)
            merged.readEio = f.readEio;
        if (f.readHold >= 0)
            merged.readHold = f.readHold;
        merged.shortWrite |= f.shortWrite;
        merged.listHold |= f.listHold;
        merged.listEio |= f.listEio;
        merged.readdirEio |= f.readdirEio;
        if (f.enospc >= 0)
            merged.enospc = f.enospc;
        merged.fsyncEio |= f.fsyncEio;
    }
    return merged;
}

bool hasFaults(const std::string& path)
{
    const Faults f = faultsOf(path);
    return f.readEio >= 0 || f.readHold >= 0 || f.shortWrite || f.enospc >= 0 || f.fsyncEio;
}

int fsGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    if (fi)
        return fstat(int(fi->fh), st) == 0 ? 0 : -errno;
    const std::string name = relative(path);
    if (below(name, keptName))
        return -ENOENT;
    return fstatat(rootFd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int fsReadlink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = readlinkat(rootFd, relative(path).c_str(), buffer, size - 1);
    if (n < 0)
        return -errno;
    buffer[n] = 0;
    return 0;
}

int fsReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags)
{
    const std::string name = relative(path);
    if (faultsOf(name).readdirEio)
        return -EIO;
    if (faultsOf(name).listHold) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!holdDone[name]) {
            holding[name] = true;
            released.wait(lock, [&] { return !holding[name]; });
            holdDone[name] = true;
        }
    }
    const int fd = openat(rootFd, name.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return -errno;
    }
    while (dirent* entry = readdir(dir)) {
        if (name != "." || entry->d_name != keptName)
            fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags(0));
    }
    closedir(dir);
    return 0;
}

int fsOpendir(const char* path, fuse_file_info*)
{
    return faultsOf(relative(path)).listEio ? -EIO : 0;
}

int fsMknod(const char* path, mode_t mode, dev_t rdev)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    return mknodat(rootFd, relative(path).c_str(), mode, rdev) == 0 ? 0 : -errno;
}

int fsMkdir(const char* path, mode_t mode)
{
    const std::string name = relative(path);
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    const std::string base = name.substr(name.rfind('/') + 1);
    for (auto it = madeMeanwhile.begin(); it != madeMeanwhile.end(); ++it) {
        if (it->second == base && name != it->first && below(name, it->first)) {
            madeMeanwhile.erase(it);
            mkdirat(rootFd, name.c_str(), 0755);
            break;
        }
    }
    return mkdirat(rootFd, name.c_str(), mode) == 0 ? 0 : -errno;
}

int fsUnlink(const char* path)
{
    const std::string name = relative(path);
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    if (const int error = keepAside(name))
        return -error;
    return unlinkat(rootFd, name.c_str(), 0) == 0 ? 0 : -errno;
}

int fsRmdir(const char* path)
{
    const std::string name = relative(path);
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    if (durable && keptFd >= 0) {
        const int error = removeFolderAside(name);
        return error == 0 ? 0 : -error;
    }
    return unlinkat(rootFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

int fsSymlink(const char* target, const char* path)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    return symlinkat(target, rootFd, relative(path).c_str()) == 0 ? 0 : -errno;
}

int fsRename(const char* from, const char* to, unsigned int flags)
{
    if (flags)
        return -EINVAL;
    const std::string target = relative(to);
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    // What the rename replaces is kept aside as a removal is.
    struct stat st;
    struct stat moved;
    if (durable && keptFd >= 0 && fstatat(rootFd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
        && fstatat(rootFd, relative(from).c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_ino != st.st_ino) {
        const int error = S_ISDIR(st.st_mode) && S_ISDIR(moved.st_mode) ? removeFolderAside(target)
                                                                          : keepAside(target);
        if (error != 0)
            return -error;
    }
    return renameat(rootFd, relative(from).c_str(), rootFd, target.c_str()) == 0 ? 0 : -errno;
}

int fsLink(const char* from, const char* to)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, false))
        return -EIO;
    return linkat(rootFd, relative(from).c_str(), rootFd, relative(to).c_str(), 0) == 0 ? 0 : -errno;
}

int fsChmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (fi)
        return fchmod(int(fi->fh), mode) == 0 ? 0 : -errno;
    return fchmodat(rootFd, relative(path).c_str(), mode, 0) == 0 ? 0 : -errno;
}

int fsChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    if (fi)
        return fchown(int(fi->fh), uid, gid) == 0 ? 0 : -errno;
    return fchownat(rootFd, relative(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int fsTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (fi)
        return ftruncate(int(fi->fh), size) == 0 ? 0 : -errno;
    const int fd = openat(rootFd, relative(path).c_str(), O_WRONLY);
    if (fd < 0)
        return -errno;
    const int result = ftruncate(fd, size) == 0 ? 0 : -errno;
    close(fd);
    return result;
}

int fsUtimens(const char* path, const timespec times[2], fuse_file_info* fi)
{
    if (fi)
        return futimens(int(fi->fh), times) == 0 ? 0 : -errno;
    return utimensat(rootFd, relative(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

void setIo(const std::string& path, fuse_file_info* fi)
{
    // Faulty files bypass the page cache, so that every read and write
    // reaches the faults.
    fi->direct_io = hasFaults(path) ? 1 : 0;
}

int fsOpen(const char* path, fuse_file_info* fi)
{
    const std::string name = relative(path);
    const int fd = openat(rootFd, name.c_str(), fi->flags & ~O_NOFOLLOW);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    setIo(name, fi);
    return 0;
}

int fsCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    const std::string name = relative(path);
    int fd = -1;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!stepPoint(lock, false))
            return -EIO;
        fd = openat(rootFd, name.c_str(), fi->flags | O_CREAT, mode);
    }
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    setIo(name, fi);
    return 0;
}

int fsRead(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const std::string name = relative(path);
    const Faults f = faultsOf(name);
    const long long end = (long long)offset + (long long)size;
    if (f.readHold >= 0 && end > f.readHold) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!holdDone[name]) {
            holding[name] = true;
            released.wait(lock, [&] { return !holding[name]; });
            holdDone[name] = true;
        }
    }
    if (f.readEio >= 0 && end > f.readEio) {
        if (offset >= f.readEio)
            return -EIO;
        size = size_t(f.readEio - offset);
    }
    const ssize_t n = pread(int(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int fsWrite(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    const Faults f = faultsOf(relative(path));
    if (f.enospc >= 0 && (long long)offset + (long long)size > f.enospc) {
        if (offset >= f.enospc)
            return -ENOSPC;
        size = size_t(f.enospc - offset);
    }
    if (f.shortWrite && size > 1)
        size = (size + 1) / 2;
    const ssize_t n = pwrite(int(fi->fh), buffer, size, offset);
    return n < 0 ? -errno : int(n);
}

int fsStatfs(const char*, struct statvfs* st)
{
    return fstatvfs(rootFd, st) == 0 ? 0 : -errno;
}

int fsRelease(const char*, fuse_file_info* fi)
{
    close(int(fi->fh));
    return 0;
}

int fsFsync(const char* path, int datasync, fuse_file_info* fi)
{
    const std::string name = relative(path);
    struct stat st;
    const long long size = fstat(int(fi->fh), &st) == 0 ? (long long)st.st_size : -1;
    {
        std::unique_lock<std::mutex> lock(mutex);
        syncs.emplace_back(name, size);
        if (!stepPoint(lock, true))
            return -EIO;
    }
    if (faultsOf(name).fsyncEio)
        return -EIO;
    const int result = datasync ? fdatasync(int(fi->fh)) : fsync(int(fi->fh));
    if (result == 0) {
        std::lock_guard<std::mutex> lock(mutex);
        if (durable) {
            // The program's descriptor may be open for writing only.
            const std::string own = "/proc/self/fd/" + std::to_string(fi->fh);
            const int reader = open(own.c_str(), O_RDONLY);
            durableData[st.st_ino] = reader >= 0 ? contentsOf(reader) : std::string();
            if (reader >= 0)
                close(reader);
        }
    }
    return result == 0 ? 0 : -errno;
}

int fsFsyncdir(const char* path, int, fuse_file_info*)
{
    const std::string name = relative(path);
    std::unique_lock<std::mutex> lock(mutex);
    if (!stepPoint(lock, true))
        return -EIO;
    if (durable)
        keepNames(name);
    return 0;
}

int fsSetxattr(const char* path, const char* attribute, const char* value, size_t size, int)
{
    const std::string key(attribute);
    if (key.compare(0, 11, "user.fault.") != 0)
        return -ENOTSUP;
    const std::string name = relative(path);
    const std::string text(value, size);
    const long long number = std::atoll(text.c_str());
    std::lock_guard<std::mutex> lock(mutex);
    Faults& f = faults[name];
    if (key == "user.fault.read-eio")
        f.readEio = number;
    else if (key == "user.fault.read-hold")
        f.readHold = number;
    else if (key == "user.fault.list-hold")
        f.listHold = number != 0;
    else if (key == "user.fault.list-eio")
        f.listEio = number != 0;
    else if (key == "user.fault.readdir-eio")
        f.readdirEio = number != 0;
    else if (key == "user.fault.short-write")
        f.shortWrite = number != 0;
    else if (key == "user.fault.enospc")
        f.enospc = number;
    else if (key == "user.fault.fsync-eio")
        f.fsyncEio = number != 0;
    else if (key == "user.fault.durable") {
        durable = number != 0;
        durableData.clear();
        durableNames.clear();
        syncCount = 0;
        if (durable) {
            mkdirat(rootFd, keptName.c_str(), 0700);
            if (keptFd < 0)
                keptFd = openat(rootFd, keptName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            // What was kept for an earlier state is of no use now.
            for (const std::string& kept : namesIn(keptFd)) {
                if (unlinkat(keptFd, kept.c_str(), 0) != 0)
                    unlinkat(keptFd, kept.c_str(), AT_REMOVEDIR);
            }
            keepAll(".");
        }
    } else if (key == "user.fault.sync-hold")
        syncHold = int(number);
    else if (key == "user.fault.step-hold") {
        stepHold = int(number);
        stepCount = 0;
    } else if (key == "user.fault.made-meanwhile") {
        madeMeanwhile[name] = text;
    } else if (key == "user.fault.cut-here") {
        if (!cutHere())
            return -EIO;
    } else if (key == "user.fault.cut") {
        struct stat root;
        if (fstat(rootFd, &root) != 0 || !writeDurable(root.st_ino, text))
            return -EIO;
    } else if (key == "user.fault.release") {
        for (auto& [where, held] : holding) {
            if (below(where, name))
                held = false;
        }
        syncHeld = false;
        released.notify_all();
    } else
        return -ENOTSUP;
    return 0;
}

int fsGetxattr(const char* path, const char* attribute, char* value, size_t size)
{
    const std::string key(attribute);
    const std::string name = relative(path);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (key == "user.fault.held") {
            text = syncHeld ? "1" : "0";
            for (const auto& [where, held] : holding) {
                if (held && below(where, name))
                    text = "1";
            }
        } else if (key == "user.fault.sync-count") {
            text = std::to_string(syncCount);
        } else if (key == "user.fault.step-count") {
            text = std::to_string(stepCount);
        } else if (key == "user.fault.syncs") {
            for (const auto& [where, at] : syncs) {
                if (!below(where, name))
                    continue;
                if (!text.empty())
                    text += ',';
                text += std::to_string(at);
            }
        } else {
            return -ENODATA;
        }
    }
    if (size == 0)
        return int(text.size());
    if (size < text.size())
        return -ERANGE;
    std::memcpy(value, text.data(), text.size());
    return int(text.size());
}

int fsAccess(const char* path, int mask)
{
    return faccessat(rootFd, relative(path).c_str(), mask, 0) == 0 ? 0 : -errno;
}

void* fsInit(fuse_conn_info*, fuse_config* config)
{
    // Every test sees the file system as it is now.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE MOUNTPOINT [FUSE options]\n", argv[0]);
        return 2;
    }
    rootFd = open(argv[1], O_RDONLY | O_DIRECTORY);
    if (rootFd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    fuse_operations ops = {};
    ops.getattr = fsGetattr;
    ops.readlink = fsReadlink;
    ops.mknod = fsMknod;
    ops.mkdir = fsMkdir;
    ops.unlink = fsUnlink;
    ops.rmdir = fsRmdir;
    ops.symlink = fsSymlink;
    ops.rename = fsRename;
    ops.link = fsLink;
    ops.chmod = fsChmod;
    ops.chown = fsChown;
    ops.truncate = fsTruncate;
    ops.open = fsOpen;
    ops.read = fsRead;
    ops.write = fsWrite;
    ops.statfs = fsStatfs;
    ops.release = fsRelease;
    ops.fsync = fsFsync;
    ops.fsyncdir = fsFsyncdir;
    ops.setxattr = fsSetxattr;
    ops.getxattr = fsGetxattr;
    ops.readdir = fsReaddir;
    ops.opendir = fsOpendir;
    ops.init = fsInit;
    ops.access = fsAccess;
    ops.create = fsCreate;
    ops.utimens = fsUtimens;

    // The folder goes; the mount point and the options stay.
    std::vector<char*> args{argv[0], argv[2]};
    for (int i = 3; i < argc; ++i)
        args.push_back(argv[i]);
    static char foreground[] = "-f";
    args.push_back(foreground);
    return fuse_main(int(args.size()), args.data(), &ops, nullptr);
}
