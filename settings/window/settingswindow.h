// The settings window: the whole module in three grids (channels, relays, the
// module), read at line speed, edited in place, written through the restore
// job, saved to and compared with backup files. The line is the worker
// thread's; the window only posts jobs to it and shows what comes back.
#pragma once

#include "backup/document.h"
#include "settings/grid/gridview.h"
#include "settings/worker/linkworker.h"
#include "settings/window/windowactions.h"
#include "settings/work/settingswork.h"
#include "widgets/linksettings.h"

#include <QMainWindow>
#include <QSize>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QTimer;
class QUndoStack;

namespace widgets {
class ConnectionBar;
}

namespace grid {
class GridModel;
class CellDelegate;
} // namespace grid

namespace settingswindow {

class SettingsWindow : public QMainWindow {
    Q_OBJECT
public:
    using StoreFactory = std::function<std::unique_ptr<QSettings>()>;
    // A yes/no question to the user; tests answer it themselves.
    using Confirm = std::function<bool(const QString &question)>;
    // What to do with unwritten edits when disconnecting or closing.
    enum class EditsChoice { Save, Discard, Cancel };
    using ChooseEdits = std::function<EditsChoice(const QString &question)>;
    // The file to save unwritten edits to; empty: none (the user cancelled).
    using EditsPath = std::function<QString()>;
    // Reconnecting after a lost link: the first wait, doubled after every
    // failed try up to the longest.
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLongestRetryMs = 16000;
    // The first size where the screen has room; below the smallest the grids scroll.
    static constexpr QSize kPreferred{1280, 760};
    static constexpr QSize kSmallest{880, 440};

    explicit SettingsWindow(StoreFactory store = StoreFactory(), QWidget *parent = nullptr);
    ~SettingsWindow() override;

    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    void setChooseEdits(ChooseEdits choose) { chooseEdits_ = std::move(choose); }
    void setEditsPath(EditsPath path) { editsPath_ = std::move(path); }

    widgets::ConnectionBar *connectionBar() const { return bar_; }
    void setLink(const widgets::LinkSettings &s);

    void connectLink();
    // Asks first when there are unwritten edits; false when the user said no.
    bool disconnectLink();
    bool linkConnected() const { return connected_; }
    // The link was lost and is being opened again.
    bool reconnecting() const { return reconnecting_; }

    void readAll();
    void cancelRead();
    void writeEdits();
    void discardChanges();
    void undo();
    void redo();
    // Copy and paste of the grid that has the focus (or had it last).
    void copyCells();
    void pasteCells();
    const WindowActions &actions() const { return actions_; }

    bool saveTo(const QString &path);
    // The module's values with the unwritten edits applied, marked as such.
    bool saveEditsTo(const QString &path);
    // The file dialog's first name: "corvane-23100-station1-20261231-082508.json"
    // (hardware ID, station, time), "…-edits.json" for unwritten edits.
    QString defaultFileName(bool edits) const;
    bool openFile(const QString &path);
    bool compareWith(const QString &path);

    bool busy() const { return pending_ > 0; }
    bool hasEdits() const;
    QString messageText() const;
    QString reportText() const;

    grid::GridModel *channels() const { return channels_; }
    grid::GridModel *relays() const { return relays_; }
    grid::GridModel *moduleGrid() const { return module_; }
    grid::GridView *channelView() const { return channelView_; }
    grid::GridView *relayView() const { return relayView_; }
    grid::GridView *moduleView() const { return moduleView_; }

signals:
    void connectionChanged(bool connected);
    // Every text the status line shows, as it shows it.
    void messageShown(const QString &text);
    void readFinished();
    void liveRefreshed();
    void writeFinished();
    void linkLost();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onOpened(bool ok, const QString &message);
    void onClosed();
    void onReadProgress(int done, int total);
    void onReadDone(const QVector<items::Row> &rows, bool cancelled);
    void onLiveDone(const QVector<items::Row> &rows);
    void onWriteProgress(int done, int total);
    void onWriteDone(const worker::WriteOutcome &outcome);
    void onLost(const QString &message);
    void retryLink();
    // After a reconnect's read: the same module keeps the edits; another asks.
    void checkModuleAfterReconnect();
    std::optional<quint16> moduleId() const;
    // Asks what becomes of unwritten edits; false when the user keeps them (cancel).
    bool settleEdits(const QString &when);
    bool writeDocument(const backup::Document &doc, const QString &path);
    void liveTick();
    void showMessage(const QString &text);
    void updateButtons();
    void saveLink();
    bool ask(const QString &question);
    int editCount() const;
    QVector<grid::GridModel *> grids() const;
    grid::GridModel *gridOf(const backup::Setting &s) const;
    // The module's settings as a backup document; false with *why when a
    // value is not known.
    bool moduleDocument(backup::Document *doc, QString *why) const;
    // What the grids hold of the module, for the work without widgets.
    work::ModuleState moduleState() const;
    std::optional<backup::Document> readFile(const QString &path);
    void onRefused(const QModelIndex &index, const QString &why);
    void onPasted(const grid::PasteResult &r);
    QWidget *buildTools();
    QWidget *buildLegend();
    // The first size: the preferred one where the screen's available area
    // has room for it with the frame, else as much as there is.
    void fitToScreen();
    void buildActions();
    // Runs an action's work after committing an edit still open in a grid:
    // the typed text would be lost otherwise.
    void runAction(QAction *action, const std::function<void()> &work);
    void commitOpenEditors();
    grid::GridView *focusedGrid() const;
    void rememberFile(const QString &path);
    void fillRecentMenu();
    grid::GridView *buildView(grid::GridModel *model, const QString &name);

    StoreFactory openStore_;
    Confirm confirm_;
    ChooseEdits chooseEdits_;
    EditsPath editsPath_;
    QTimer *retry_;
    int attempt_ = 0;
    bool reconnecting_ = false;
    bool geometryRestored_ = false;
    bool shownOnce_ = false;
    bool checkModule_ = false;
    std::optional<quint16> knownId_; // the module's hardware ID as last read on this link
    worker::LinkThread link_;
    QUndoStack *undo_;
    widgets::ConnectionBar *bar_;
    grid::GridModel *channels_;
    grid::GridModel *relays_;
    grid::GridModel *module_;
    WindowActions actions_;
    grid::GridView *lastGrid_ = nullptr;
    grid::GridView *channelView_ = nullptr;
    grid::GridView *relayView_ = nullptr;
    grid::GridView *moduleView_ = nullptr;
    QPushButton *readAll_ = nullptr;
    QPushButton *cancel_ = nullptr;
    QPushButton *write_ = nullptr;
    QPushButton *discard_ = nullptr;
    QPushButton *save_ = nullptr;
    QPushButton *open_ = nullptr;
    QPushButton *compare_ = nullptr;
    QCheckBox *withComm_ = nullptr;
    QCheckBox *pauseLive_ = nullptr;
    QProgressBar *progress_ = nullptr;
    QLabel *message_;
    QPlainTextEdit *report_;
    QTimer *live_;
    widgets::LinkSettings lastLink_;
    connection::Settings line_; // the line as opened
    bool connected_ = false;
    bool opening_ = false;
    bool reading_ = false;
    bool writing_ = false;
    int pending_ = 0; // jobs posted to the worker and not done yet
};

// The window's store of the last connection: per user, the configuration
// window's organization.
std::unique_ptr<QSettings> OpenSettingsStore();

} // namespace settingswindow
