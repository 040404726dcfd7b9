#pragma once

#include "mounting/diritemchange.h"
#include "marlinvfs_export.h"

#include <QMap>
#include <QObject>
#include <QSharedPointer>

namespace Marlin {

class SmbDirCachePrivate;

// Keeps the names and types of the CIFS folders that are listed for
// watching, registered with the SMB watcher service, which reports their
// changes. Cached folders are listed from memory.
class MARLINVFS_EXPORT SmbDirCache : public QObject
{
    Q_OBJECT
public:
    class DirContents;

    // Walks one cached folder in ascending name order, holding the folder's
    // lock (and its contents) until it is destroyed. Move-only.
    class MARLINVFS_EXPORT Iterator
    {
    public:
        Iterator() = default;
        // Takes contents whose lock the caller already holds.
        explicit Iterator(QSharedPointer<DirContents> contents);
        Iterator(Iterator&& other) noexcept;
        Iterator& operator=(Iterator&& other) noexcept;
        ~Iterator();

        bool isValid() const { return !m_contents.isNull(); }
        bool atEnd() const;
        void advance();
        QString name() const;
        // The readdir type of the current name (4 folder, 8 file, 10 link,
        // 0 unknown); 0xFF at the end.
        unsigned char operator*() const;

    private:
        Q_DISABLE_COPY(Iterator)
        void release();

        QSharedPointer<DirContents> m_contents;
        QMap<QString, unsigned char>::const_iterator m_current;
    };

    explicit SmbDirCache(QObject* parent = nullptr);
    ~SmbDirCache() override;

    // The cached contents of the folder; with fill, a CIFS folder is loaded
    // and registered with the watcher service first. Invalid when not cached.
    Iterator getDirEntries(const QString& path, bool fill);
    bool isCached(const QString& path) const;
    bool getType(const QString& path, unsigned char* type) const;

Q_SIGNALS:
    void pathRegistered(const QString& path);
    void pathUnregistered(const QString& path);
    void pathCreated(const QString& path, const QString& fileName);
    void pathDeleted(const QString& path, const QString& fileName);
    void pathChanged(const QString& path, const QString& fileName);

private Q_SLOTS:
    void processDirReset(const QByteArray& path);
    void processDirChanges(const QByteArray& path, const QList<Marlin::DirItemChange>& changes);

private:
    bool fillDirContents(DirContents* contents, const QString& path);
    QStringList removePath(const QString& path);

    Q_DISABLE_COPY(SmbDirCache)
    SmbDirCachePrivate* const d;
    friend class SmbDirCachePrivate;
};

} // namespace Marlin
