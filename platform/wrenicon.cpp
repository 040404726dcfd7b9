#include "wrenicon.h"

#include <QHash>
#include <QIconEngine>
#include <QStringList>
#include <QPainter>
#include <QPixmap>

namespace {

// Paints the base icon and then each emblem into its corner.
class EmblemIconEngine : public QIconEngine
{
public:
    EmblemIconEngine(const QIcon& base, const WrenIcon::Corners& corners)
        : m_base(base), m_corners(corners)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override
    {
        // The base is painted first because the emblems must lie on top of it.
        m_base.paint(painter, rect, Qt::AlignCenter, mode, state);
        const int side = WrenIcon::emblemExtent(qMin(rect.width(), rect.height()));
        for (auto it = m_corners.cbegin(); it != m_corners.cend(); ++it) {
            if (it.value().isEmpty())
                continue;
            const QIcon emblem = QIcon::fromTheme(it.value());
            if (emblem.isNull())
                continue;
            // The square starts at the origin and is then moved. QRect's right and bottom edges
            // are inclusive in both the getters and the move calls, so the emblem ends flush with
            // the icon: in a 32-pixel rect with a side of 14, the top right emblem covers columns
            // 18 to 31.
            QRect target(0, 0, side, side);
            switch (it.key()) {
            case Qt::TopLeftCorner:
                target.moveTopLeft(rect.topLeft());
                break;
            case Qt::TopRightCorner:
                target.moveTopRight(rect.topRight());
                break;
            case Qt::BottomLeftCorner:
                target.moveBottomLeft(rect.bottomLeft());
                break;
            case Qt::BottomRightCorner:
                target.moveBottomRight(rect.bottomRight());
                break;
            }
            emblem.paint(painter, target, Qt::AlignCenter, mode, state);
        }
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap result(size);
        // A new pixmap has undefined content, so it is cleared before painting; the parts that
        // neither icon covers stay transparent.
        result.fill(Qt::transparent);
        QPainter painter(&result);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override
    {
        return m_base.availableSizes(mode, state);
    }

    // Passing on the base's name lets symbolic() work on an icon with emblems; the symbolic icon
    // it returns has none.
    QString iconName() const override { return m_base.name(); }
    QString key() const override { return QStringLiteral("WrenEmblemIcon"); }
    QIconEngine* clone() const override { return new EmblemIconEngine(m_base, m_corners); }

    void virtual_hook(int id, void* data) override
    {
        // QIcon::isNull() arrives here. The answer is the base's alone, so emblems never make an
        // empty icon count as present.
        if (id == IsNullHook) {
            *static_cast<bool*>(data) = m_base.isNull();
            return;
        }
        QIconEngine::virtual_hook(id, data);
    }

private:
    const QIcon m_base;
    const WrenIcon::Corners m_corners;
};

// Names the system asks for that no theme of the distribution holds, each
// with names of the same meaning that the common themes have; taken before
// a less specific name, which may mean something else ("user").
QStringList standInsOf(const QString& name)
{
    static const QHash<QString, QStringList> standIns = {
        {QStringLiteral("samba"), {QStringLiteral("network-workgroup")}},
        {QStringLiteral("network"), {QStringLiteral("network-workgroup")}},
        {QStringLiteral("ftp"), {QStringLiteral("folder-remote")}},
        {QStringLiteral("inode-blockdevice"), {QStringLiteral("drive-harddisk")}},
        {QStringLiteral("media-flash-compact-flash"),
         {QStringLiteral("media-flash-sd-mmc"), QStringLiteral("drive-removable-media")}},
        {QStringLiteral("user-bookmarks"),
         {QStringLiteral("folder-favorites"), QStringLiteral("bookmarks")}},
    };
    // A name without an entry gives an empty list, so the caller's loop is simply skipped.
    return standIns.value(name);
}

bool hasEmblem(const WrenIcon::Corners& corners)
{
    for (const QString& name : corners) {
        if (!name.isEmpty())
            return true;
    }
    return false;
}

} // namespace

QIcon WrenIcon::fromTheme(const QString& name, const Corners& corners, const QIcon& fallback)
{
    if (name.isEmpty())
        return fallback;
    if (QIcon::hasThemeIcon(name))
        return withEmblems(QIcon::fromTheme(name), corners);
    for (const QString& standIn : standInsOf(name)) {
        if (QIcon::hasThemeIcon(standIn))
            return withEmblems(QIcon::fromTheme(standIn), corners);
    }
    // A less specific name ("folder" for "folder-tar"), as themes do.
    const QIcon general = QIcon::fromTheme(name);
    if (!general.isNull())
        return withEmblems(general, corners);
    return fallback;
}

QIcon WrenIcon::withEmblems(const QIcon& icon, const Corners& corners)
{
    if (icon.isNull() || !hasEmblem(corners))
        return icon;
    // The QIcon takes ownership of the engine.
    return QIcon(new EmblemIconEngine(icon, corners));
}

// Integer arithmetic rounds down: 16 gives 7, 32 gives 14 and 48 gives 21. Two emblems on a
// 32-pixel side therefore leave 4 pixels between them. An extent of 1 or 2 would give 0 and is
// raised to 1.
int WrenIcon::emblemExtent(int extent)
{
    // Under half the side, so that four emblems leave the middle visible.
    return qMax(1, extent * 7 / 16);
}

QIcon WrenIcon::symbolic(const QIcon& icon)
{
    const QString name = icon.name();
    if (name.isEmpty())
        return icon;
    const QString symbolicName = name + QStringLiteral("-symbolic");
    return QIcon::hasThemeIcon(symbolicName) ? QIcon::fromTheme(symbolicName) : icon;
}
