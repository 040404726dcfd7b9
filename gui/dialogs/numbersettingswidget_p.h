#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

namespace Marlin {

// The shape both number pages of the control dialog share: a caption with
// its unit and a short field that takes digits only, within a range.
class NumberSettingsWidget : public QWidget
{
    Q_OBJECT
public:
    NumberSettingsWidget(const QString& caption, const QString& unit, qint64 minimum,
                         qint64 maximum, QWidget* parent);

    QLineEdit* lineEdit() const { return m_edit; }
    QLabel* label() const { return m_label; }
    // Whether the field holds a number within the range.
    bool isAcceptable() const;

protected:
    // The field's number; only when isAcceptable().
    qint64 number() const;
    // Shows number and remembers it as the loaded text.
    void setLoaded(qint64 number);
    bool isUntouched() const;

Q_SIGNALS:
    void acceptableChanged();

private:
    QLabel* m_label;
    QLineEdit* m_edit;
    QString m_loaded;
    qint64 m_minimum;
    qint64 m_maximum;
};

} // namespace Marlin
