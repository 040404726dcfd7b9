#pragma once

#include "marlingui_export.h"

#include <QWidget>

#include <memory>

class QToolButton;

namespace Marlin {

class PathButtonPrivate;

// One ancestor in the path buttons: a flat button that opens its path and
// takes drops into it, with an arrow after it.
class MARLINGUI_EXPORT PathButton : public QWidget
{
    Q_OBJECT
public:
    explicit PathButton(QWidget* parent = nullptr);
    ~PathButton() override;

    // text is the name as shown: it is never read for mnemonics.
    void setup(const QString& text, const QString& path, bool withSeparator);
    QString text() const;
    QString path() const;
    QToolButton* toolButton() const;
    bool hasSeparator() const;

Q_SIGNALS:
    void pathTriggered(const QString& path);

protected:
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<PathButtonPrivate> d;
};

} // namespace Marlin
