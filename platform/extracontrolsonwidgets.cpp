/*
 * Keeps a file dialog's extra check boxes and combo boxes under the caller's ids. Adding a control
 * creates its widgets, offers them to placeCheckBox or placeComboBox, and registers the control
 * only if its box was given a parent. Later calls look the id up again, so an unknown id or a
 * destroyed widget turns setters into no-ops and makes getters return an empty text, false or -1.
 */
#include "wrenfiledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace LibWrenFileDialog {

ExtraControlsOnWidgets::ExtraControlsOnWidgets() = default;

ExtraControlsOnWidgets::~ExtraControlsOnWidgets() = default;

// Null for an unknown id, a destroyed widget or a control of another type, so callers need just
// one test.
template<typename Widget>
Widget* ExtraControlsOnWidgets::control(int id) const
{
    const auto it = controls.constFind(id);
    return it == controls.cend() ? nullptr : qobject_cast<Widget*>(it->widget.data());
}

void ExtraControlsOnWidgets::removeControl(int id)
{
    const auto it = controls.find(id);
    if (it == controls.end())
        return;
    // Widgets of the dialog's own; gone ones have left null pointers.
    delete it->label.data();
    delete it->widget.data();
    controls.erase(it);
}

int ExtraControlsOnWidgets::extraControlsSupported() const
{
    return 1;
}

void ExtraControlsOnWidgets::setControlEnabled(int id, bool enabled)
{
    // For an unknown id, value() returns a default entry with a null widget and inserts nothing.
    if (QWidget* widget = controls.value(id).widget)
        widget->setEnabled(enabled);
}

void ExtraControlsOnWidgets::setControlVisible(int id, bool visible)
{
    if (QWidget* widget = controls.value(id).widget)
        widget->setVisible(visible);
}

void ExtraControlsOnWidgets::setControlLabel(int id, const QString& text)
{
    if (auto* box = control<QCheckBox>(id)) {
        box->setText(text);
    } else if (control<QComboBox>(id)) {
        // A combo box has no caption of its own; its text lives in the separate label, which may
        // be gone.
        if (auto* label = qobject_cast<QLabel*>(controls.value(id).label.data()))
            label->setText(text);
    }
}

QString ExtraControlsOnWidgets::controlLabel(int id) const
{
    if (auto* box = control<QCheckBox>(id))
        return box->text();
    if (control<QComboBox>(id)) {
        if (auto* label = qobject_cast<QLabel*>(controls.value(id).label.data()))
            return label->text();
    }
    return QString();
}

void ExtraControlsOnWidgets::addCheckBox(int id, const QString& text)
{
    // Reusing an id replaces the control: the old widgets must go before insert() overwrites the
    // entry that points to them.
    removeControl(id);
    QPointer<QCheckBox> box = new QCheckBox(text);
    placeCheckBox(id, box);
    // A box left without a parent has no owner. Deleting it clears the QPointer, so the test below
    // skips the registration.
    if (box && !box->parent())
        delete box.data();
    if (box)
        controls.insert(id, {box.data(), nullptr});
}

void ExtraControlsOnWidgets::setCheckBoxChecked(int id, bool checked)
{
    if (auto* box = control<QCheckBox>(id))
        box->setChecked(checked);
}

bool ExtraControlsOnWidgets::isCheckBoxChecked(int id) const
{
    auto* box = control<QCheckBox>(id);
    return box && box->isChecked();
}

void ExtraControlsOnWidgets::addComboBox(int id, const QString& label)
{
    removeControl(id);
    QPointer<QLabel> title = new QLabel(label);
    // The application's text, not markup.
    title->setTextFormat(Qt::PlainText);
    QPointer<QComboBox> box = new QComboBox;
    title->setBuddy(box);
    placeComboBox(id, title, box);
    if (box && !box->parent())
        delete box.data();
    // The label goes when it was not placed or when its box is gone. A placed box without its
    // label is still registered, with a null label.
    if (title && (!title->parent() || !box))
        delete title.data();
    if (box)
        controls.insert(id, {box.data(), title.data()});
}

void ExtraControlsOnWidgets::addComboBoxItem(int id, const QString& text)
{
    if (auto* box = control<QComboBox>(id))
        box->addItem(text);
}

void ExtraControlsOnWidgets::removeComboBoxItem(int id, int index)
{
    if (auto* box = control<QComboBox>(id))
        box->removeItem(index);
}

void ExtraControlsOnWidgets::setCurrentComboBoxItem(int id, int index)
{
    if (auto* box = control<QComboBox>(id))
        box->setCurrentIndex(index);
}

int ExtraControlsOnWidgets::currentComboBoxItem(int id) const
{
    auto* box = control<QComboBox>(id);
    // QComboBox also reports -1 when no item is selected, so the two cases look alike.
    return box ? box->currentIndex() : -1;
}

} // namespace LibWrenFileDialog
