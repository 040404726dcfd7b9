#pragma once

#include "marlingui_export.h"
#include "actions/previeweroutput_p.h"

#include <QString>

class QLabel;
class QProcess;
class QStackedLayout;
class QTimer;
class QWidget;

namespace Marlin {

class PreviewPanel;
class PreviewPlugin;
class PreviewWidget;

// The back end of a preview panel.
class MARLINGUI_EXPORT PreviewPanelPrivate
{
public:
    explicit PreviewPanelPrivate(PreviewPanel* panel);
    virtual ~PreviewPanelPrivate();

    static PreviewPanelPrivate* get(PreviewPanel* panel);

    // Shows localPath, which exists.
    virtual void showPreview() = 0;

    void setEntryPath(const QString& path);
    void showTimeout();
    void showNothing();

    // The previewer program, empty when it is missing; looked up once.
    static QString previewerProgram();
    // The first preview plug-in that may be loaded; looked up once.
    static QString pluginPath();
    // For tests: the previewer program and the folder of the preview
    // plug-ins in place of the system's; the next lookups use them.
    static void setLookupPaths(const QString& previewer, const QString& pluginFolder);

    static QString loadingText();
    static QString nothingText();

    QWidget* panel;
    QStackedLayout* stack;
    QLabel* statusLabel;
    QTimer* showTimer;
    QString localPath;
};

// Hosts the widget of a preview plug-in.
class MARLINGUI_EXPORT PreviewPanelPrivateDefault : public PreviewPanelPrivate
{
public:
    explicit PreviewPanelPrivateDefault(PreviewPanel* panel);
    ~PreviewPanelPrivateDefault() override;

    void showPreview() override;

    PreviewPlugin* plugin = nullptr;
    PreviewWidget* previewWidget = nullptr;
};

// Runs the previewer program per file and embeds its window.
class MARLINGUI_EXPORT PreviewPanelPrivateX11 : public PreviewPanelPrivate
{
public:
    explicit PreviewPanelPrivateX11(PreviewPanel* panel);
    ~PreviewPanelPrivateX11() override;

    void showPreview() override;
    void readOutput();
    // Takes a last line that came without its line feed: no more output
    // came for a while, or the previewer ended.
    void takeWaitingOutput();
    void embedWindow(quint32 id);
    void sendShowRequest();
    // Ends the running previewer, killing it when it does not end soon.
    void stopPreviewer();

    QProcess* process = nullptr;
    QWidget* container = nullptr;
    QTimer* showRequestTimer = nullptr;
    QTimer* waitingTimer = nullptr;
    PreviewerOutput output;
    // While a previewer is being ended: its last output is of no use.
    bool stopping = false;
};

} // namespace Marlin
