#pragma once

#include "marlingui_export.h"

#include <QLabel>

namespace Marlin {

// A label whose every line is shortened in the middle to fit its width.
// The text is plain text (paths and names are never markup), and the label
// asks for little width, so a window that grew can shrink again.
class MARLINGUI_EXPORT ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());

    // Keeps the whole text; QLabel::text() gives what is shown.
    void setText(const QString& text);
    QString fullText() const { return m_fullText; }
    void updateDisplayText();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_fullText;
};

} // namespace Marlin
