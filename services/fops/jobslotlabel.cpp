#include "jobslotlabel.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPixmap>
#include <QTextDocument>

JobSlotLabel::JobSlotLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // A text label from the start: its height for a width is known before
    // the first message, so the window follows that one too.
    // (QLabel ignores a text equal to the one it has).
    setText(QStringLiteral(" "));
    setText(QString());
}

JobSlotLabel::~JobSlotLabel() = default;

void JobSlotLabel::setMessage(const QString& text, Qt::TextFormat format)
{
    setTextFormat(format == Qt::RichText ? Qt::RichText : Qt::PlainText);
    setText(text);
    if (format != Qt::RichText)
        return;
    // The label lays rich text out in a document of its own, which asks
    // its parent for images by an invokable loadResource(int, QUrl): the
    // document is given this label as parent, once it exists.
    (void)sizeHint();
    const auto documents = findChildren<QTextDocument*>();
    for (QTextDocument* document : documents) {
        QObject* const control = document->parent();
        if (control == this)
            continue;
        document->setParent(this);
        // The label makes a new layout for every text; the document goes
        // with the layout that used it.
        connect(control, &QObject::destroyed, document, &QObject::deleteLater);
        document->markContentsDirty(0, document->characterCount());
    }
    updateGeometry();
    update();
}

QVariant JobSlotLabel::loadResource(int type, const QUrl& name) const
{
    if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("mimeicon"))
        return QVariant();
    const QString mimeName =
        name.host(QUrl::FullyDecoded) + name.path(QUrl::FullyDecoded);
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mimeName);
    QIcon icon;
    if (mime.isValid()) {
        icon = QIcon::fromTheme(mime.iconName());
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull())
        return QVariant();
    return icon.pixmap(48, 48);
}
