#pragma once

#include <QLabel>
#include <QUrl>
#include <QVariant>

// The text line of a job row. It shows plain text unless told otherwise;
// in a rich message it serves the "mimeicon" images (mimeicon://text/plain)
// that the overwrite questions embed.
class JobSlotLabel : public QLabel
{
    Q_OBJECT
public:
    explicit JobSlotLabel(QWidget* parent = nullptr);
    ~JobSlotLabel() override;

    // Plain text unless format is Qt::RichText; never guessed from a tag
    // in a file name.
    void setMessage(const QString& text, Qt::TextFormat format);

    // type is a QTextDocument::ResourceType; only images are served.
    Q_INVOKABLE QVariant loadResource(int type, const QUrl& name) const;
};
