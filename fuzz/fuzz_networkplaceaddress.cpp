// The name and address a user types (or pastes) into the add-network-place
// dialog, cut at a line "====". Whatever they hold, the checks end in one of
// their messages, and OK is enabled exactly when no message is shown or the
// message is the WebDAV read-only notice; an accepted name is never empty,
// holds no "/" and is no reserved word.

#include "places/addnetworkplacedialog.h"
#include "fuzzsupport.h"
#include "places/navigation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

using namespace Marlin;

namespace {

QWidget* window = nullptr;
AddNetworkPlaceDialog* dialog = nullptr;
QLineEdit* nameEdit = nullptr;
QLineEdit* addressEdit = nullptr;
QLabel* errorLabel = nullptr;
QPushButton* ok = nullptr;

const QString notice =
    QStringLiteral("Connection to the WebDAV resource is available in read-only mode");

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::startWidgetApplication([](int& argc, char** argv) { new QApplication(argc, argv); });
    window = new QWidget;
    dialog = new AddNetworkPlaceDialog(window, new Navigation(window), QString());
    nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    addressEdit = dialog->findChild<QLineEdit*>(QStringLiteral("addressEdit"));
    errorLabel = dialog->findChild<QLabel*>(QStringLiteral("errorLabel"));
    ok = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    if (!nameEdit || !addressEdit || !errorLabel || !ok)
        Fuzz::fail("form");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QStringList messages = {
        QStringLiteral("Enter a name of the place"),
        QStringLiteral("Name can't contain '/' symbols"),
        QStringLiteral("This name is reserved"),
        QStringLiteral("Url is not valid"),
        QStringLiteral("Url must contain host name"),
        QStringLiteral("Url must contain share name"),
        QStringLiteral("Url must have a scheme (smb, ftp, sftp, davs or webdavs)"),
        notice,
    };
    static const QStringList reserved = {QStringLiteral("Samba"), QStringLiteral("SMB"),
                                         QStringLiteral("FTP"), QStringLiteral("SFTP"),
                                         QStringLiteral("SSH")};

    const QList<QByteArray> parts = Fuzz::splitInput(data, size, 2);
    // The order of typing must not matter.
    const bool addressFirst = size % 2;
    if (addressFirst)
        addressEdit->setText(QString::fromUtf8(parts.value(1)));
    nameEdit->setText(QString::fromUtf8(parts.value(0)));
    addressEdit->setText(QString::fromUtf8(parts.value(1)));

    const bool shown = !errorLabel->isHidden();
    const QString message = errorLabel->text();
    MARLIN_FUZZ_CHECK(shown != message.isEmpty(), message);
    MARLIN_FUZZ_CHECK(!shown || messages.contains(message), message);
    MARLIN_FUZZ_CHECK(ok->isEnabled() == (!shown || message == notice), message);
    if (ok->isEnabled()) {
        const QString name = dialog->name();
        MARLIN_FUZZ_CHECK(!name.isEmpty() && !name.contains(QLatin1Char('/'))
                              && !reserved.contains(name),
                          name);
        MARLIN_FUZZ_CHECK(!dialog->url().trimmed().isEmpty(), dialog->url());
    }
    return 0;
}
