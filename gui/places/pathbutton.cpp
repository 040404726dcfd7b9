#include "places/pathbutton.h"

#include "views/drophelper.h"
#include "places/pathseparatorwidget.h"
#include "vfs.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QToolButton>

namespace Marlin {

class PathButtonPrivate
{
public:
    QToolButton* toolButton = nullptr;
    QAction* action = nullptr;
    QHBoxLayout* layout = nullptr;
    QPointer<PathSeparatorWidget> separator;
    QString text;
    QString path;
};

namespace {

// An action text reads "&" as a mnemonic; a name shows every "&" it holds.
QString escapedText(const QString& name)
{
    QString text = name;
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}

} // namespace

PathButton::PathButton(QWidget* parent)
    : QWidget(parent)
    , d(new PathButtonPrivate)
{
    d->toolButton = new QToolButton;
    d->toolButton->setStyleSheet(
        QStringLiteral("QToolButton { padding-left: -5px; padding-right: -5px; }"));
    d->toolButton->setAutoRaise(true);
    d->action = new QAction(d->toolButton);
    connect(d->action, &QAction::triggered, this, [this] {
        if (!d->path.isEmpty())
            Q_EMIT pathTriggered(d->path);
    });
    d->toolButton->setDefaultAction(d->action);

    d->layout = new QHBoxLayout(this);
    d->layout->setContentsMargins(0, 0, 0, 0);
    d->layout->setSpacing(0);
    d->layout->addWidget(d->toolButton);

    new DropHelper(d->toolButton, [this] { return VFS::ptr()->entry(d->path); });
}

PathButton::~PathButton() = default;

void PathButton::setup(const QString& text, const QString& path, bool withSeparator)
{
    // A reused button that stays as it was is neither changed nor measured.
    if (text == d->text && path == d->path && withSeparator == bool(d->separator)
        && !d->text.isNull())
        return;
    d->text = text;
    d->path = path;
    // The icon text set too: derived from the text it would lose the
    // name's outer blanks.
    const QString escaped = escapedText(text);
    d->action->setText(escaped);
    d->action->setIconText(escaped);
    if (!withSeparator) {
        if (d->separator) {
            d->separator->hide();
            d->separator->deleteLater();
        }
        d->separator = nullptr;
    } else if (!d->separator) {
        d->separator = new PathSeparatorWidget;
        d->layout->addWidget(d->separator);
    }
    // Fitting reads the minimum width: measured with the style sheet and
    // font the button is drawn with.
    ensurePolished();
    setMinimumWidth(sizeHint().width());
}

QString PathButton::text() const
{
    return d->text;
}

QString PathButton::path() const
{
    return d->path;
}

QToolButton* PathButton::toolButton() const
{
    return d->toolButton;
}

bool PathButton::hasSeparator() const
{
    return d->separator;
}

void PathButton::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        d->toolButton->setFont(font());
        setMinimumWidth(sizeHint().width());
    } else if (event->type() == QEvent::PaletteChange)
        d->toolButton->setPalette(palette());
}

} // namespace Marlin
