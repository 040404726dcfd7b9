// A props plug-in for the item models' tests, with two sortable columns:
// "Size" (the file size; bad entries and enterable folders by name) and
// "Value" (a sort value whose type the name chooses: "s-x" the text x,
// "i-n" the int n, "l-n" the 64-bit n, anything else none).
#include "entry.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"

#include <QObject>

namespace {

// Holds the values of one entry at a time. propertyData() ignores the entry it is given and
// answers from what prepareData() stored, so prepareData() has to run first for each entry.
class ModelColumnsSet : public Marlin::EntryPropertySet
{
public:
    void prepareData(const Marlin::Entry& entry) override
    {
        m_name = entry.lastPathSection();
        // -1 marks an entry that is not a file. It shows as empty text but is still returned as a
        // number for role 256, below a real size of 0.
        m_size = entry.isFile() ? qint64(entry.fileSize()) : -1;
    }
    QVariant propertyData(const Marlin::Entry&, int index, int role) override
    {
        if (index == 0) {
            switch (role) {
            case 0:
                return m_size < 0 ? QString() : QString::number(m_size);
            case 256:
                // The number itself, not its text: as text, "10" would sort before "9".
                return m_size;
            case 257:
                return m_name.startsWith(QLatin1String("bad"));
            case 259:
                return m_name.startsWith(QLatin1String("enter"));
            default:
                return QVariant();
            }
        }
        // Any index other than 0 is treated as the "Value" column.
        if (role == 0)
            return m_name;
        if (role != 256)
            return QVariant();
        // Drops the two-character prefix, so "i-42" leaves "42". The rest is used only once a
        // prefix has matched.
        const QString rest = m_name.mid(2);
        if (m_name.startsWith(QLatin1String("s-")))
            return rest;
        // A rest that is no number gives 0, not an invalid value: "i-abc" yields the int 0.
        if (m_name.startsWith(QLatin1String("i-")))
            return rest.toInt();
        if (m_name.startsWith(QLatin1String("l-")))
            return rest.toLongLong();
        return QVariant();
    }

private:
    QString m_name;
    qint64 m_size = -1;
};

} // namespace

// Q_INTERFACES lets qobject_cast find the PropsPlugin side of the object.
class TestModelPlugin : public QObject, public Marlin::PropsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin)

public:
    QString pluginName() const override { return QStringLiteral("modelcolumns"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Model columns"); }
    int orderPriority() override { return 10; }
    // Must agree with the indexes 0 and 1 handled in propertyHeaderData() and propertyData().
    int propertySetSize() const override { return 2; }
    QVariant propertyHeaderData(int index, int role) override
    {
        static const char* const keys[] = {"Size", "Value"};
        // Keeps the index inside the two-element key array.
        if (index < 0 || index > 1)
            return QVariant();
        if (role == 256)
            return QLatin1String(keys[index]);
        return role == 0 ? QVariant(QStringLiteral("%1 column").arg(QLatin1String(keys[index])))
                         : QVariant();
    }
    bool isPropertySortable(int) override { return true; }
    // Returns a new set on each call and keeps no pointer to it, so the caller has to delete it.
    Marlin::EntryPropertySet* createPropertySet() const override { return new ModelColumnsSet; }
};

#include "testmodelplugin.moc"
