#pragma once

#include "wrenplatformgui_export.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class WrenMenuDialogPrivate;

// Lets the user pick an application from the desktop menu.
class WRENPLATFORMGUI_EXPORT WrenMenuDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WrenMenuDialog(QWidget* parent = nullptr);
    // The further numbers and switches are the menu's callers' and unused
    // here; the folder is as for WrenMenuView.
    WrenMenuDialog(const QString& folder, int, bool, bool, QWidget* parent = nullptr,
                   Qt::WindowFlags flags = Qt::WindowFlags());
    ~WrenMenuDialog() override;

    // Empty unless an application was chosen.
    QString selectedItemPath() const;
    // The chosen application's command line: its Exec as it stands when
    // nothing is given, else with the field codes filled in (a file or
    // files, a URL or URLs), each value one argument of the quoted text.
    QString selectedItemExec(const QString& file, const QString& url, const QStringList* files,
                             const QStringList* urls) const;

public Q_SLOTS:
    // Accepts only with an application chosen.
    void accept() override;

private:
    std::unique_ptr<WrenMenuDialogPrivate> d;
};
