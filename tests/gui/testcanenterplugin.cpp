// A props plug-in whose "Size" column lets folders named "entrusted*" be
// entered without the search permission, as a plug-in for a remote file
// system would.
#include "entry.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"

#include <QObject>

namespace {

// Offers one column whose cells carry a flag worked out from the entry's name. prepareData stores
// the flag and propertyData hands it out under role 259 without looking at the entry it is passed,
// so prepareData has to run first.
class CanEnterSet : public Marlin::EntryPropertySet
{
public:
    void prepareData(const Marlin::Entry& entry) override
    {
        // The comparison is case-sensitive and sees the last path section alone: "entrusted-a"
        // sets the flag, "Entrusted" does not. The kind of entry plays no part.
        m_entrusted = entry.lastPathSection().startsWith(QLatin1String("entrusted"));
    }
    QVariant propertyData(const Marlin::Entry&, int, int role) override
    {
        if (role == 259)
            return m_entrusted;
        return role == 0 ? QVariant(QString()) : QVariant();
    }

private:
    bool m_entrusted = false;
};

} // namespace

class TestCanEnterPlugin : public QObject, public Marlin::PropsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin)

public:
    QString pluginName() const override { return QStringLiteral("canenter"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Can enter"); }
    int orderPriority() override { return 10; }
    int propertySetSize() const override { return 1; }
    QVariant propertyHeaderData(int index, int role) override
    {
        if (index != 0)
            return QVariant();
        if (role == 256)
            return QStringLiteral("Size");
        return role == 0 ? QVariant(QStringLiteral("Size")) : QVariant();
    }
    bool isPropertySortable(int) override { return true; }
    // Each call makes a fresh set, because a set holds the flag of the entry it last prepared.
    Marlin::EntryPropertySet* createPropertySet() const override { return new CanEnterSet; }
};

#include "testcanenterplugin.moc"
