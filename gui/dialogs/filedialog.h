#pragma once

#include "actions/dialog.h"
#include "entry.h"
#include "entrylist.h"
#include "marlingui_export.h"
#include "models/modelfilter.h"

#include <QStringList>

#include <memory>

class QGridLayout;

namespace Marlin {

class FileDialogPrivate;

// The open and save dialog: places, the folder widget, the location bar
// and the navigation actions, so that choosing a file browses like the file
// manager does.
class MARLINGUI_EXPORT FileDialog : public Dialog
{
    Q_OBJECT
public:
    enum Mode { OpenMode = 0, SaveMode = 1 };
    enum FileMode : qint32 { AnyFile = 0, ExistingFile = 1, ExistingFiles = 2 };

    FileDialog(QWidget* parent, const QString& caption, const Entry& start, Mode mode,
               const QStringList& nameFilters, ModelFilter::EntryFilters filters);
    ~FileDialog() override;

    void setMode(Mode mode);
    Mode mode() const;
    void setFileMode(FileMode mode);
    FileMode fileMode() const;
    void setNameFilter(const QString& filter);
    void setNameFilters(const QStringList& filters);
    void selectNameFilter(const QString& filter);
    QString selectedNameFilter() const;
    void setConfirmOverwrite(bool confirm);
    bool confirmOverwrite() const;
    void setDefaultSuffix(const QString& suffix);
    QString defaultSuffix() const;
    void setAcceptButtonText(const QString& text);
    QString acceptButtonText() const;
    void setRejectButtonText(const QString& text);
    QString rejectButtonText() const;
    void setViewMode(int mode);
    int viewMode() const;
    void setEntryFilters(ModelFilter::EntryFilters filters);
    void setCurrent(const Entry& entry);
    Entry currentEntry() const;
    void selectEntry(const Entry& entry);
    EntryList selectedEntries() const;
    Entry selectedEntry() const;
    EntryList typedEntries() const;
    void setExtraEntries(const EntryList& entries);
    EntryList extraEntries() const;
    void addSideWidget(QWidget* widget);
    void addBottomWidget(QWidget* widget);
    QGridLayout* extraControlsLayout() const;

    // The wildcard patterns of one filter, titled ("Text (*.txt *.md)") or
    // bare ("*.txt *.md"); never an empty pattern.
    static QStringList patternsOfNameFilter(const QString& filter);
    // The filters of one text: ";;"-separated, else one a line.
    static QStringList splitNameFilter(const QString& text);
    // The names in the name field's text: one name, or, when it starts
    // with a quote, the texts between pairs of quotes.
    static QStringList typedNames(const QString& text);

    static Entry getOpenEntry(QWidget* parent, const QString& caption, const Entry& start,
                              const QStringList& nameFilters, ModelFilter::EntryFilters filters);
    static Entry getSaveEntry(QWidget* parent, const QString& caption, const Entry& start,
                              const QStringList& nameFilters, ModelFilter::EntryFilters filters);
    static EntryList getOpenEntries(QWidget* parent, const QString& caption, const Entry& start,
                                    const QStringList& nameFilters,
                                    ModelFilter::EntryFilters filters);

Q_SIGNALS:
    void filterSelected(QString filter);
    void rootEntryChanged(Marlin::Entry entry);
    void entrySelected(Marlin::Entry entry);
    void entriesSelected(Marlin::EntryList entries);
    void entryHighlighted(Marlin::Entry entry);
    void aboutToAccept();

public Q_SLOTS:
    int exec() override;
    void accept() override;
    void filterChanged(const QString& filter);
    void slotEntriesSelected();
    void updatePreview();
    void autoCompleteFileName(const QString& text);
    void checkTabletMode();

protected:
    void changeEvent(QEvent* event) override;

private:
    friend class FileDialogPrivate;
    std::unique_ptr<FileDialogPrivate> d;
};

} // namespace Marlin
