/*
 * Matches MIME types against groups and reads pictures scaled down to a square extent.
 * thumbnailImage takes the extent from pixelSize, asks the reader to scale when the size is known
 * beforehand, and shrinks what still comes out too large.
 */
#include "wrenthumbnails.h"

#include <QImageReader>
#include <QMimeDatabase>

bool WrenThumbnails::isMimeTypeFromGroup(const QString& mimeType, const QString& group)
{
    if (mimeType.isEmpty() || group.isEmpty())
        return false;
    const bool mediaType = !group.contains(QLatin1Char('/'));
    // The added slash keeps the group "image" from taking a type such as "imagex/png".
    const QString prefix = group + QLatin1Char('/');
    auto matches = [&](const QString& name) {
        return mediaType ? name.startsWith(prefix) : name == group;
    };
    if (matches(mimeType))
        return true;
    // A type the database does not know can match by its own name only, as it has no ancestors to
    // try.
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    if (!type.isValid())
        return false;
    const QStringList ancestors = type.allAncestors();
    for (const QString& ancestor : ancestors) {
        if (matches(ancestor))
            return true;
    }
    return false;
}

int WrenThumbnails::pixelSize(int size)
{
    switch (size) {
    case Normal:
        return 128;
    case Large:
        return 256;
    default:
        return 0;
    }
}

QImage WrenThumbnails::thumbnailImage(const QString& path, int size, const QString& mimeType)
{
    const int extent = pixelSize(size);
    if (extent <= 0 || path.isEmpty())
        return QImage();
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!mimeType.isEmpty()) {
        // The format a MIME type stands for saves guessing; the content
        // still decides when the name lied.
        const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
        const QByteArray suffix = type.preferredSuffix().toLatin1();
        if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix))
            reader.setFormat(suffix);
    }
    if (!reader.canRead())
        return QImage();
    // The stored orientation may swap width and height after scaling; the bounds are square, so
    // the picture still fits.
    reader.setAutoTransform(true);
    QSize imageSize = reader.size();
    if (imageSize.isValid()
        && (imageSize.width() > extent || imageSize.height() > extent)) {
        // At extent 128, 4000x1000 becomes 128x32, but 10000x10 would become 128x0, an empty size,
        // so each side is raised to at least 1.
        imageSize.scale(extent, extent, Qt::KeepAspectRatio);
        reader.setScaledSize(imageSize.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return QImage();
    // Formats that cannot scale while reading (or report no size) are
    // scaled here.
    if (image.width() > extent || image.height() > extent)
        image = image.scaled(extent, extent, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}
