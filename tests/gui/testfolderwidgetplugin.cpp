// A props plug-in giving the folder panel's tests the columns a table
// usually has: "Size", "Modified", "Created", "Deleted" and "Source path".
// "Created" cannot be sorted by. Values: the file size, then the name with
// the column's key.
#include "entry.h"
#include "models/entrypropertyset.h"
#include "models/propsplugin.h"

#include <QObject>

namespace {

// Serves five columns whose cells can be foretold from the entry, so a test can compare them
// exactly. This table ties the parts together: the header returns a key under role 256, and the
// cells after the first are built from the same key. A set answers from what prepareData stored,
// so that call comes first.
const char* const keys[] = {"Size", "Modified", "Created", "Deleted", "Source path"};
// Must match the length of keys, since propertyHeaderData checks the index against it before
// reading the table.
constexpr int count = 5;

class FolderWidgetColumnsSet : public Marlin::EntryPropertySet
{
public:
    void prepareData(const Marlin::Entry& entry) override
    {
        m_name = entry.lastPathSection();
        // -1 marks an entry that is no file, which keeps it apart from an empty file of size 0.
        m_size = entry.isFile() ? qint64(entry.fileSize()) : -1;
    }
    QVariant propertyData(const Marlin::Entry&, int index, int role) override
    {
        if (role != 0 && role != 256)
            return QVariant();
        // A file of 1200 bytes gives the text "1200" for role 0 and the number 1200 for role 256;
        // a folder gives an empty text and -1.
        if (index == 0)
            return role == 0 ? QVariant(m_size < 0 ? QString() : QString::number(m_size))
                             : QVariant(m_size);
        // Both roles get the same text, such as "Modified a.txt" for index 1. The two values go in
        // together, so a "%1" within a name stays as it is.
        return QStringLiteral("%1 %2").arg(QLatin1String(keys[index]), m_name);
    }

private:
    QString m_name;
    qint64 m_size = -1;
};

} // namespace

class TestFolderWidgetPlugin : public QObject, public Marlin::PropsPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "kavolinux.marlin.PropsPlugin/1.0")
    Q_INTERFACES(Marlin::PropsPlugin)

public:
    QString pluginName() const override { return QStringLiteral("folderwidgetcolumns"); }
    QString pluginVersion() const override { return QStringLiteral("1.0"); }
    QString title() override { return QStringLiteral("Folder widget columns"); }
    int orderPriority() override { return 10; }
    int propertySetSize() const override { return count; }
    QVariant propertyHeaderData(int index, int role) override
    {
        if (index < 0 || index >= count)
            return QVariant();
        if (role == 256)
            return QLatin1String(keys[index]);
        return role == 0 ? QVariant(QStringLiteral("%1 shown").arg(QLatin1String(keys[index])))
                         : QVariant();
    }
    bool isPropertySortable(int index) override { return index != 2; }
    Marlin::EntryPropertySet* createPropertySet() const override { return new FolderWidgetColumnsSet; }
};

#include "testfolderwidgetplugin.moc"
