/*
 * Lets plug-ins be switched on or off per account. Choosing an account rebuilds the plug-in list,
 * taking each tick from the pending changes first and from the stored switches second. Ticking a
 * box only records the new state in m_pending, under the uid and the plug-in's file name. Nothing
 * is written until done(), which passes the running user's switches to UserPropCaps and puts those
 * of other accounts into the system-wide settings.
 */
#include "dialogs/userpropcapswidget.h"

#include "models/corepluginsmanager.h"
#include "runtime/global.h"
#include "dialogs/guardedsignalblocker.h"
#include "models/propsplugin.h"
#include "models/userpropcaps.h"

#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QSettings>
#include <QVBoxLayout>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace Marlin {

namespace {

const QString group = QStringLiteral("userPropertyCapabilities");

// The system-wide file every account's settings read where its own is
// silent; Global sets where it lies.
QSettings systemSettings()
{
    // Called for its effect on where QSettings looks, so it has to come before the object is
    // built.
    Global::ptr();
    return QSettings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("norvale"),
                     QStringLiteral("marlin"));
}

// For uid 1000 and a plug-in file libx.so the key is userPropertyCapabilities/1000/libx.so.
QString switchKey(uint uid, const QString& fileName)
{
    return group + QLatin1Char('/') + QString::number(uid) + QLatin1Char('/') + fileName;
}

struct Account
{
    QString name;
    uint uid;
};

// Every account in database order. An entry larger than the buffer is
// reported as ERANGE, which must not read as the end; some databases move
// past that entry all the same, so the walk starts again with a larger
// buffer and skips what it has already.
QList<Account> allAccounts()
{
    QList<Account> accounts;
    std::vector<char> buffer(4096);
    setpwent();
    // Entries of a restarted walk still to be passed over because they are in the list already.
    int skip = 0;
    for (;;) {
        passwd entry;
        passwd* result = nullptr;
        const int error = getpwent_r(&entry, buffer.data(), buffer.size(), &result);
        // The buffer doubles from 4096 bytes up to 16 MiB. ERANGE at that size falls through to
        // the next test and ends the walk with the accounts found so far.
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            setpwent();
            // With three accounts in the list, the new walk passes over three entries and takes
            // the fourth, the one that did not fit.
            skip = accounts.size();
            continue;
        }
        if (error != 0 || !result)
            break;
        if (skip > 0) {
            --skip;
            continue;
        }
        // The name is copied now, as pw_name points into the buffer that the next call overwrites.
        accounts.append({QString::fromLocal8Bit(result->pw_name), uint(result->pw_uid)});
    }
    endpwent();
    return accounts;
}

QList<Account> ownAccount()
{
    std::vector<char> buffer(4096);
    for (;;) {
        passwd entry;
        passwd* result = nullptr;
        const int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result);
        if (error == ERANGE && buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A uid without a database entry gives no error but a null result. The number then serves
        // as the name, so the user still gets a row.
        if (error != 0 || !result)
            return {{QString::number(getuid()), uint(getuid())}};
        return {{QString::fromLocal8Bit(result->pw_name), uint(result->pw_uid)}};
    }
}

} // namespace

UserPropCapsWidget::UserPropCapsWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr("Access control"), this);
    auto* lists = new QHBoxLayout(box);
    m_users = new QListWidget(box);
    m_plugins = new QListWidget(box);
    lists->addWidget(m_users);
    lists->addWidget(m_plugins);
    layout->addWidget(box);

    connect(m_users, &QListWidget::currentItemChanged, this, &UserPropCapsWidget::userSelected);
    connect(m_plugins, &QListWidget::itemChanged, this, &UserPropCapsWidget::pluginChanged);
    fillUsers();
}

UserPropCapsWidget::~UserPropCapsWidget() = default;

void UserPropCapsWidget::fillUsers()
{
    {
        const GuardedSignalBlocker blocker(m_users);
        m_users->clear();
    }
    {
        const GuardedSignalBlocker blocker(m_plugins);
        m_plugins->clear();
    }
    // Changes that done() has not written are dropped here, so a refill starts from the stored
    // state.
    m_pending.clear();

    const QList<Account> accounts = getuid() == 0 ? allAccounts() : ownAccount();
    for (const Account& account : accounts) {
        auto* item = new QListWidgetItem(account.name, m_users);
        item->setData(Qt::UserRole, account.uid);
    }
    // The blocker's scope has ended, so this emits currentItemChanged and userSelected fills the
    // plug-in list. The constructor therefore connects the signal before it calls fillUsers.
    if (m_users->count() > 0)
        m_users->setCurrentRow(0);
}

bool UserPropCapsWidget::storedSwitch(uint uid, const QString& fileName) const
{
    if (uid == uint(getuid()))
        return UserPropCaps::ptr()->isAccessible(uid, fileName);
    // A switch that the file does not hold counts as on.
    return systemSettings().value(switchKey(uid, fileName), true).toBool();
}

void UserPropCapsWidget::userSelected(QListWidgetItem* current, QListWidgetItem*)
{
    if (!current)
        return;
    // Setting up an item emits itemChanged, which pluginChanged would otherwise record as an edit
    // for this account.
    const GuardedSignalBlocker blocker(m_plugins);
    const uint uid = current->data(Qt::UserRole).toUInt();
    // value() adds no entry to m_pending for an account that is merely looked at.
    const QMap<QString, bool> pending = m_pending.value(uid);
    m_plugins->clear();

    auto add = [&](const QString& title, const QString& fileName) {
        auto* item = new QListWidgetItem(title, m_plugins);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::UserRole, fileName);
        const auto it = pending.constFind(fileName);
        // A pending change wins over the stored switch, so ticks survive a visit to another
        // account and back.
        const bool on = it != pending.constEnd() ? it.value() : storedSwitch(uid, fileName);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    CorePluginsManager* manager = CorePluginsManager::ptr();
    for (PropsPlugin* plugin : manager->propsPlugins())
        add(plugin->title(), manager->pluginFileName(plugin));
    // Switched off for the running user, so never loaded here: listed by
    // file name so that it can be switched on again.
    for (const QString& fileName : manager->skippedFileNames())
        add(fileName, fileName);
}

void UserPropCapsWidget::pluginChanged(QListWidgetItem* item)
{
    const QListWidgetItem* user = m_users->currentItem();
    if (!user || !item)
        return;
    // A box ticked and then cleared again stays recorded with its last state, and done() writes it
    // even if it equals the stored one.
    m_pending[user->data(Qt::UserRole).toUInt()][item->data(Qt::UserRole).toString()] =
        item->checkState() == Qt::Checked;
}

void UserPropCapsWidget::done()
{
    const uint self = uint(getuid());
    bool own = false;
    bool others = false;
    QSettings system = systemSettings();
    for (auto user = m_pending.constBegin(); user != m_pending.constEnd(); ++user) {
        for (auto it = user.value().constBegin(); it != user.value().constEnd(); ++it) {
            // For root too, the own switches take this branch, matching where storedSwitch reads
            // them.
            if (user.key() == self) {
                UserPropCaps::ptr()->setAccessibility(self, it.key(), it.value());
                own = true;
            } else {
                system.setValue(switchKey(user.key(), it.key()), it.value());
                others = true;
            }
        }
    }
    // On disk at once: the next process of the account reads them.
    if (own)
        Global::ptr()->settings()->sync();
    if (others)
        system.sync();
}

} // namespace Marlin
