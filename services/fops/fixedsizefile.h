#pragma once

#include <QIODevice>

namespace Marlin {

// A file read as exactly the size it had when it was opened, so that a
// request body always matches the Content-Length sent before it. A file
// that ends early fails the read; bytes added later are never read.
// Random access, so that the network layer can send it again from the start.
class FixedSizeFile : public QIODevice
{
    Q_OBJECT
public:
    explicit FixedSizeFile(const QString& path, QObject* parent = nullptr);
    // The file name inside the open folder (not owned; needed only while
    // the file opens), so that nothing above it is looked up again.
    FixedSizeFile(int folder, const QByteArray& name, QObject* parent = nullptr);
    ~FixedSizeFile() override;

    // Opens for reading only and takes the size. A symbolic link is not
    // followed: its target is not the file that was chosen.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;
    qint64 size() const override;
    bool atEnd() const override;
    // Whether the file still has the size it was opened with and no read
    // came up short.
    bool isUnchanged() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    Q_DISABLE_COPY(FixedSizeFile)
    int m_folder;
    QByteArray m_name;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_short = false;
};

} // namespace Marlin
