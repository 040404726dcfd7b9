#pragma once

#include "wrenplatformgui_export.h"

#include <QImage>
#include <QString>

// Thumbnail images of files, made on request and not stored: callers keep
// what they want to keep. Safe on any thread.
class WRENPLATFORMGUI_EXPORT WrenThumbnails
{
public:
    enum Size {
        Normal = 0, // 128 pixels on the longer side
        Large = 1,  // 256 pixels
    };

    // Whether the MIME type belongs to a group of the thumbnail options: a
    // media type ("image", "video", ...) takes every type below it and
    // every type that derives from one; a full type name ("application/pdf")
    // takes itself and the types that derive from it.
    static bool isMimeTypeFromGroup(const QString& mimeType, const QString& group);
    // The longer side of a thumbnail of the given size; 0 for an unknown size.
    static int pixelSize(int size);
    // The picture of the file at path scaled down to the size, or a null
    // image when the file cannot be read as a picture. Smaller pictures are
    // not scaled up. mimeType, when known, names the format to try first.
    static QImage thumbnailImage(const QString& path, int size, const QString& mimeType);
};
