#pragma once

#include "runtime/appinfo.h"

#include <KCModule>

#include <QMap>

class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;

namespace Marlin {

class AppsChooseWidget;
class MimesTreeWidget;

// The editor of the MIME-type associations and of the programs that open
// web and mail URLs. It reads the store once, when it is made; nothing is
// written before save(), and the lists edited for several types wait in
// memory until then.
class MimeAppsConfig : public KCModule
{
    Q_OBJECT
public:
    // args: "NetworkAppsTab" first shows the network tab first.
    MimeAppsConfig(QWidget* parent, const QVariantList& args);
    ~MimeAppsConfig() override;

Q_SIGNALS:
    void networkFieldReturnPressed();

public Q_SLOTS:
    void load() override;
    void save() override;
    void lvMimeSelectionChanged();
    void pbWebBrowserBrowseClicked();
    void slotMimeAppsChanged();
    void selectWebBrowserFromMenu();

private:
    void buildForm();
    void loadWebBrowser();
    void loadMailClient();
    void keepEditedList();
    static void fillApplications(QComboBox* box, const QString& mimeType);
    static AppInfo currentApplication(const QComboBox* box);

    QString m_mimeType;
    bool m_listEdited = false;
    QMap<QString, AppInfoList> m_editedLists;

    QTabWidget* pTab = nullptr;
    QLineEdit* pLEMimeSearch = nullptr;
    MimesTreeWidget* pLVMimes = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* emptyPage = nullptr;
    AppsChooseWidget* availableAppsPage = nullptr;
    QRadioButton* pRBWebBrowserApp = nullptr;
    QComboBox* pCBWebBrowserApp = nullptr;
    QRadioButton* pRBWebBrowserCommand = nullptr;
    QLineEdit* pLEWebBrowser = nullptr;
    QToolButton* pTBWebBrowserFromMenu = nullptr;
    QToolButton* pPBWebBrowserBrowse = nullptr;
    QRadioButton* pRBMailClientApp = nullptr;
    QComboBox* pCBMailClientApp = nullptr;
    QRadioButton* pRBMailClientCommand = nullptr;
    QComboBox* pCBMailClient = nullptr;
};

} // namespace Marlin
