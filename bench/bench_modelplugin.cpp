// The benchmark's props plug-in: one sortable "Size" column, the entry's
// size from the file system, as a plug-in column of the item model.
#include "entry.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"

#include <QObject>

namespace {

// Adds one column to the item model: BenchSizePlugin describes it and hands out SizeSet objects,
// each of which reads an entry's size in prepareData() and answers propertyData() from the stored
// value.
class SizeSet : public Marlin::EntryPropertySet
{
public:
    void prepareData(const Marlin::Entry& entry) override
    {
        // The value -1 keeps what is not a file apart from an empty file, whose size is 0.
        m_size = entry.isFile() ? qint64(entry.fileSize()) : -1;
    }
    QVariant propertyData(const Marlin::Entry&, int, int role) override
    {
        if (role == 0)
            return m_size < 0 ? QString() : QString::number(m_size);
        // The number itself, which compares by value, where the text of role 0 would put "10"
        // before "9".
        return role == 256 ? QVariant(m_size) : QVariant();
    }

private:
    qint64 m_size = -1;
};

} // namespace

class BenchSizePlugin : public QObject, public Marlin::PropsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin)

public:
    QString pluginName() const override { return QStringLiteral("benchsize"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Size"); }
    int propertySetSize() const override { return 1; }
    QVariant propertyHeaderData(int index, int role) override
    {
        if (index != 0)
            return QVariant();
        return role == 256 || role == 0 ? QVariant(QStringLiteral("Size")) : QVariant();
    }
    bool isPropertySortable(int) override { return true; }
    // Nothing here keeps the pointer, so the set is the caller's to look after.
    Marlin::EntryPropertySet* createPropertySet() const override { return new SizeSet; }
};

#include "bench_modelplugin.moc"
