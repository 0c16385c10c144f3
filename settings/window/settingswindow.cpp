/*
 * Runs the window that reads a module's settings over a serial or TCP link into three grids, takes
 * edits there, and writes, saves, loads or compares them. Requests go to the link worker through
 * invokeMethod, and its signals come back to slots that update grids, flags and buttons. The flags
 * for connected, opening, reading, writing and reconnecting decide what may start, while pending_
 * counts unanswered requests so that live refreshes wait. Unwritten edits live in the grids, over
 * one shared undo stack. They survive a lost link, but a chosen disconnect or close passes through
 * settleEdits first.
 */
#include "settings/window/settingswindow.h"

#include "settings/grid/celldelegate.h"
#include "settings/grid/gridmodel.h"
#include "settings/window/helpwindow.h"
#include "settings/window/recentfiles.h"
#include "widgets/connectionbar.h"
#include "serial/porttable.h"
#include "widgets/portpanel.h"
#include "module/registers.h"

#include "settings/window/writereport.h"
#include "widgets/failuretext.h"
#include "widgets/languagemenu.h"
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "0"
#endif

namespace settingswindow {

namespace {

// Milliseconds between live refreshes. liveTick skips a tick while a job is pending, so a slow
// line gets fewer refreshes, not a growing queue.
constexpr int kLiveIntervalMs = 1000;

// Counts from 1, so the prefix CH with a count of 3 gives CH1, CH2 and CH3; a count of zero gives
// an empty list.
QStringList Numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << prefix + QString::number(i);
    return out;
}

// The bar gets its captions from its caller, so they are translated here in this window's context.
widgets::ConnectionBarTexts BarTexts()
{
    widgets::ConnectionBarTexts t;
    t.port = settingswindow::SettingsWindow::tr("串口");
    t.stopBits = settingswindow::SettingsWindow::tr("停止位");
    t.station = settingswindow::SettingsWindow::tr("站地址");
    t.tcp = settingswindow::SettingsWindow::tr("TCP 网关");
    t.host = settingswindow::SettingsWindow::tr("主机");
    t.direct = settingswindow::SettingsWindow::tr("直连");
    t.echo = settingswindow::SettingsWindow::tr("回显");
    t.echoAuto = settingswindow::SettingsWindow::tr("自动");
    t.echoYes = settingswindow::SettingsWindow::tr("有");
    t.echoNo = settingswindow::SettingsWindow::tr("无");
    t.echoTip = settingswindow::SettingsWindow::tr(
        "串口线路是否回显每个请求（转换器发送时也能听到自己）；自动：由第一次读取得知");
    t.connect = settingswindow::SettingsWindow::tr("连接");
    t.disconnect = settingswindow::SettingsWindow::tr("断开");
    return t;
}

// The report pane's line tips, made with the first report.
LineTips *TipsOf(QPlainTextEdit *pane)
{
    // Looked up as a child of the pane, so a later report adds to the same tips instead of making
    // a second set.
    auto *tips = pane->findChild<LineTips *>();
    return tips ? tips : new LineTips(pane);
}

// An item as its grid names it: "K值 CH3" ("K of CH3"), or the row alone for
// the module's own settings.
QString ItemCaption(const grid::GridModel *grid, const backup::Change &c)
{
    // A null grid, or a grid without this setting, falls back to the change's own item text.
    const QModelIndex at = grid ? grid->find(c.setting->item, c.index) : QModelIndex();
    if (!at.isValid())
        return c.item();
    QString row = grid->headerData(at.row(), Qt::Vertical).toString();
    if (grid->columnCount() == 1)
        return row;
    return SettingsWindow::tr("%1 %2").arg(row, grid->headerData(at.column(), Qt::Horizontal).toString());
}

QPushButton *Button(const QString &name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// The caller owns the store; destroying it also writes back pending changes. The constructor uses
// this factory when it is given none.
std::unique_ptr<QSettings> OpenSettingsStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app::settings::Organization,
                                       QStringLiteral("corvane-settings"));
}

// The order of the steps matters. The views and buildTools' buttons must exist before buildActions
// ties them to the menu actions and before the tab chain is set, and the saved geometry is tried
// before a size is chosen. updateButtons runs last, when all it touches has been made.
SettingsWindow::SettingsWindow(StoreFactory store, QWidget *parent)
    : QMainWindow(parent),
      openStore_(store ? std::move(store) : StoreFactory(&OpenSettingsStore)),
      undo_(new QUndoStack(this)),
      bar_(new widgets::ConnectionBar(BarTexts())),
      channels_(new grid::GridModel(
          {
              {"temp", tr("实时温度")},
              {"input-type", tr("输入类型")},
              {"enable", tr("通道使能")},
              {"offset", tr("偏移值")},
              {"conv-high", tr("物理量上限")},
              {"conv-low", tr("物理量下限")},
              {"error-output", tr("错误输出值")},
              {"k", tr("K值")},
              {"b", tr("B值")},
              {"raw", tr("原始值")},
              {"resistance", tr("电阻值")},
          },
          Numbered(QStringLiteral("CH"), module::kChannels), this)),
      relays_(new grid::GridModel(
          {
              {"relay-mode", tr("模式")},
              {"relay-source", tr("输入源")},
              {"relay-high", tr("上限")},
              {"relay-low", tr("下限")},
          },
          Numbered(QStringLiteral("R"), module::kRelays), this)),
      module_(new grid::GridModel(
          {
              {"address", tr("站地址")},
              {"baud", tr("波特率")},
              {"parity", tr("校验")},
              {"stop", tr("停止位")},
              {"id", tr("硬件随机编号")},
              {"device-temp", tr("设备温度")},
          },
          {tr("值")}, this)),
      message_(new QLabel),
      report_(new QPlainTextEdit),
      live_(new QTimer(this))
{
    retry_ = new QTimer(this);
    retry_->setObjectName(QStringLiteral("tmrReconnect"));
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &SettingsWindow::retryLink);
    chooseEdits_ = [this](const QString &question) {
        const auto answer =
            QMessageBox::question(this, windowTitle(), question,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        // Whatever is neither Save nor Discard, such as closing the box with Esc, counts as Cancel
        // and keeps the edits.
        return answer == QMessageBox::Save      ? EditsChoice::Save
               : answer == QMessageBox::Discard ? EditsChoice::Discard
                                                : EditsChoice::Cancel;
    };
    // A dismissed file dialog gives an empty path, which settleEdits takes as a reason to stop the
    // disconnect or close.
    editsPath_ = [this] {
        return QFileDialog::getSaveFileName(this, tr("保存未写入的修改"), defaultFileName(true),
                                            tr("备份文件 (*.json)"));
    };
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Corvane 模块设置"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("corvane")));
    // Only Yes confirms; closing the box is a no.
    confirm_ = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    // The three grids share one stack, so that loading a file can be a single undo step across all
    // of them.
    for (grid::GridModel *m : grids())
        m->setUndoStack(undo_);

    bar_->connectButton()->setObjectName(QStringLiteral("cmdConnect"));
    bar_->setObjectName(QStringLiteral("barConnection"));
    {
        // lastLink_ starts as the stored link and changes only when connectLink accepts the bar or
        // a write moves the module to new settings. Values typed in the bar but not connected with
        // are therefore not stored on closing.
        auto settings = openStore_();
        lastLink_ = widgets::LoadLinkSettings(*settings);
    }
    bar_->setSettings(lastLink_);

    channelView_ = buildView(channels_, QStringLiteral("tblChannels"));
    relayView_ = buildView(relays_, QStringLiteral("tblRelays"));
    moduleView_ = buildView(module_, QStringLiteral("tblModule"));

    auto *lower = new QWidget;
    auto *lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(0, 0, 0, 0);
    lowerRow->addWidget(relayView_, 5);
    lowerRow->addWidget(moduleView_, 2);
    report_->setObjectName(QStringLiteral("txtReport"));
    report_->setReadOnly(true);
    report_->setTabChangesFocus(true);
    // Past 2000 lines the pane drops its oldest, so a long session does not grow the report
    // without limit.
    report_->setMaximumBlockCount(2000);
    lowerRow->addWidget(report_, 3);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(channelView_);
    split->addWidget(lower);
    // By their rows: eleven channel rows over the module's six.
    split->setStretchFactor(0, 12);
    split->setStretchFactor(1, 7);

    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar_);
    column->addWidget(buildTools());
    column->addWidget(split, 1);
    column->addWidget(buildLegend());
    // Below this the grids scroll: every column stays readable on a small screen.
    central->setMinimumSize(kSmallest);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("scrCentral"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(central);
    setCentralWidget(scroll);
    message_->setObjectName(QStringLiteral("lblMessage"));
    // A long message never widens the window; the whole text is its tool tip.
    message_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    message_->setMinimumWidth(0);
    statusBar()->setObjectName(QStringLiteral("barStatus"));
    statusBar()->setSizeGripEnabled(true);
    statusBar()->addWidget(message_, 1);
    {
        auto settings = openStore_();
        const QByteArray geometry = settings->value(QStringLiteral("Window/Geometry")).toByteArray();
        // Missing or rejected geometry leaves the flag false; fitToScreen then picks the size now,
        // and showEvent checks it once more.
        geometryRestored_ = !geometry.isEmpty() && restoreGeometry(geometry);
    }
    if (!geometryRestored_)
        fitToScreen();

    buildActions();
    // Tab runs through the buttons, then the grids in reading order, then the report.
    QWidget *chain[] = {readAll_, cancel_,    write_,       discard_,   save_,       open_,  withComm_,
                        compare_, pauseLive_, channelView_, relayView_, moduleView_, report_};
    // Each pair links one widget to the next, so the array order is the tab order; a widget left
    // out of the array keeps no defined place in it.
    for (size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    live_->setObjectName(QStringLiteral("tmrLive"));
    live_->setInterval(kLiveIntervalMs);
    connect(live_, &QTimer::timeout, this, &SettingsWindow::liveTick);
    connect(bar_, &widgets::ConnectionBar::connectClicked, this, &SettingsWindow::connectLink);
    connect(bar_, &widgets::ConnectionBar::disconnectClicked, this, [this] { disconnectLink(); });
    connect(undo_, &QUndoStack::indexChanged, this, &SettingsWindow::updateButtons);

    // The worker's answers. With this window as the receiver, the slots run in the window's own
    // thread and may touch widgets.
    worker::LinkWorker *w = link_.worker();
    connect(w, &worker::LinkWorker::opened, this, &SettingsWindow::onOpened);
    connect(w, &worker::LinkWorker::closed, this, &SettingsWindow::onClosed);
    connect(w, &worker::LinkWorker::readProgress, this, &SettingsWindow::onReadProgress);
    connect(w, &worker::LinkWorker::readDone, this, &SettingsWindow::onReadDone);
    connect(w, &worker::LinkWorker::liveDone, this, &SettingsWindow::onLiveDone);
    connect(w, &worker::LinkWorker::writeProgress, this, &SettingsWindow::onWriteProgress);
    connect(w, &worker::LinkWorker::writeDone, this, &SettingsWindow::onWriteDone);
    connect(w, &worker::LinkWorker::lost, this, &SettingsWindow::onLost);
    updateButtons();
}

SettingsWindow::~SettingsWindow()
{
    // The stack clears itself as a child, after this window is gone: none of
    // its signals may reach this window's slots then.
    undo_->disconnect(this);
    // Deleting the stack here also takes it off the window's list of children, so it is not
    // deleted a second time.
    delete undo_;
}

// Makes the buttons without connecting them; buildActions does that. The two check boxes need no
// slot, because openFile and liveTick read them when they run.
QWidget *SettingsWindow::buildTools()
{
    auto *tools = new QWidget;
    auto *row = new QHBoxLayout(tools);
    row->setContentsMargins(4, 0, 4, 0);
    readAll_ = Button(QStringLiteral("cmdReadAll"), tr("读取全部"), tools);
    progress_ = new QProgressBar(tools);
    progress_->setObjectName(QStringLiteral("prgReadAll"));
    progress_->setMaximumWidth(160);
    progress_->setTextVisible(true);
    progress_->setValue(0);
    cancel_ = Button(QStringLiteral("cmdCancel"), tr("取消"), tools);
    write_ = Button(QStringLiteral("cmdWrite"), tr("写入修改"), tools);
    discard_ = Button(QStringLiteral("cmdDiscard"), tr("放弃修改"), tools);
    save_ = Button(QStringLiteral("cmdSave"), tr("保存到文件…"), tools);
    open_ = Button(QStringLiteral("cmdOpen"), tr("从文件载入…"), tools);
    withComm_ = new QCheckBox(tr("包括通信参数"), tools);
    withComm_->setObjectName(QStringLiteral("chkWithComm"));
    withComm_->setToolTip(tr("载入文件时也载入站地址、波特率、校验和停止位（同一线路上两个模块不可同地址）"));
    compare_ = Button(QStringLiteral("cmdCompare"), tr("与文件比较…"), tools);
    pauseLive_ = new QCheckBox(tr("暂停实时刷新"), tools);
    pauseLive_->setObjectName(QStringLiteral("chkPauseLive"));

    row->addWidget(readAll_);
    row->addWidget(progress_);
    row->addWidget(cancel_);
    row->addSpacing(12);
    row->addWidget(write_);
    row->addWidget(discard_);
    row->addSpacing(12);
    row->addWidget(save_);
    row->addWidget(open_);
    row->addWidget(withComm_);
    row->addWidget(compare_);
    row->addStretch(1);
    row->addWidget(pauseLive_);

    return tools;
}

// Takes names and colours from the same functions that define the marks, so a new legend mark gets
// its swatch without a change here.
QWidget *SettingsWindow::buildLegend()
{
    auto *legend = new QWidget;
    legend->setObjectName(QStringLiteral("wgtLegend"));
    auto *row = new QHBoxLayout(legend);
    row->setContentsMargins(4, 0, 4, 2);
    row->setSpacing(6);
    for (grid::Mark m : grid::LegendMarks()) {
        auto *swatch = new QLabel(grid::MarkName(m), legend);
        swatch->setObjectName(QStringLiteral("lblLegend%1").arg(int(m)));
        // Background and text colour are set together, so a dark theme's light text cannot land on
        // a light swatch.
        swatch->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; padding: 1px 6px; }")
                                  .arg(grid::MarkColour(m).name()));
        row->addWidget(swatch);
    }
    row->addStretch(1);
    return legend;
}

// Sizes and centres the window on the free area of its screen, frame included. It runs before the
// first show with estimated margins, and may run again from showEvent with the real ones.
void SettingsWindow::fitToScreen()
{
    // Falls back to the primary screen; with no screen at all the window just takes its preferred
    // size, unplaced.
    QScreen *s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) {
        resize(kPreferred);
        return;
    }
    const QRect available = s->availableGeometry();
    // The frame is the window manager's and known only once shown: until
    // then, room for a title bar and borders as the style draws them.
    QMargins frame =
        frameGeometry().isValid() && isVisible()
            ? QMargins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                       frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom())
            : QMargins(0, 0, 0, 0);
    if (!isVisible()) {
        // A style that reports a title height of 20 gives 24 + 4 = 28 pixels at the top, and 4 on
        // each other side.
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        frame = QMargins(4, qMax(title, 24) + 4, 4, 4);
    }
    // What is left for the window without its frame: an area of 1366 by 768 with margins of 28 and
    // 4 leaves 1358 by 736.
    const QSize room(available.width() - frame.left() - frame.right(),
                     available.height() - frame.top() - frame.bottom());
    // The preferred size cut down to the room, and not below the layout's minimum unless the room
    // itself is smaller than that.
    const QSize size = kPreferred.boundedTo(room).expandedTo(minimumSizeHint().boundedTo(room));
    resize(size);
    const QPoint topLeft(available.left() + qMax(0, (room.width() - size.width()) / 2) + frame.left(),
                         available.top() + qMax(0, (room.height() - size.height()) / 2) + frame.top());
    // resize() takes the size without the frame, but move() places the frame's corner, so the
    // margins added to topLeft come off again.
    move(topLeft - QPoint(frame.left(), frame.top()));
}

// Checks the window's place once, after the first show, when the real frame can be measured.
// Restored geometry is left as the user had it.
void SettingsWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (shownOnce_ || geometryRestored_)
        return;
    shownOnce_ = true;
    // Once the frame is known: the whole window, frame and status line, on the screen.
    QTimer::singleShot(0, this, [this] {
        QScreen *s = screen();
        if (s && !s->availableGeometry().contains(frameGeometry()))
            fitToScreen();
    });
}

// Gives each menu action its work and ties the buttons to the actions. Most actions go through
// runAction, which commits open editors first; cancel is connected directly, so that it does not
// commit anything.
void SettingsWindow::buildActions()
{
    actions_ = BuildMenus(this);
    if (auto *language = findChild<widgets::LanguageMenu *>())
        connect(language, &widgets::LanguageMenu::message, this, [this](const QString &text) { showMessage(text); });
    const WindowActions &a = actions_;
    runAction(a.readAll, [this] { readAll(); });
    runAction(a.write, [this] { writeEdits(); });
    // Asked first, because discardChanges also empties the undo stack and the edits cannot be
    // brought back.
    runAction(a.discard, [this] {
        if (ask(tr("放弃 %n 个未写入的修改吗？", nullptr, int(editCount()))))
            discardChanges();
    });
    runAction(a.save, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("保存模块设置"), defaultFileName(false), tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            saveTo(path);
    });
    runAction(a.open, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("载入备份文件"), QString(), tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            openFile(path);
    });
    runAction(a.compare, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("与备份文件比较"), QString(), tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            compareWith(path);
    });
    runAction(a.connect, [this] {
        if (connected_)
            disconnectLink();
        else
            connectLink();
    });
    runAction(a.undo, [this] { undo(); });
    runAction(a.redo, [this] { redo(); });
    runAction(a.copy, [this] { copyCells(); });
    runAction(a.paste, [this] { pasteCells(); });
    runAction(a.quit, [this] { close(); });
    runAction(a.help, [this] { ShowManual(this); });
    runAction(a.about, [this] { QMessageBox::about(this, tr("关于 Corvane 模块设置"), AboutText()); });
    // Esc: an open editor takes it first (and abandons its edit), so this
    // only runs when none is open.
    connect(a.cancel, &QAction::triggered, this, &SettingsWindow::cancelRead);
    connect(a.recent, &QMenu::aboutToShow, this, &SettingsWindow::fillRecentMenu);
    // Filled now as well, so that the menu starts out disabled when there are no recent files.
    fillRecentMenu();

    const QPair<QPushButton *, QAction *> pairs[] = {{readAll_, a.readAll}, {cancel_, a.cancel}, {write_, a.write},
                                                     {discard_, a.discard}, {save_, a.save},     {open_, a.open},
                                                     {compare_, a.compare}};
    // A click triggers the action instead of calling the method, so button, menu and shortcut
    // share one path. updateButtons must keep both enabled states in step.
    for (const auto &[button, action] : pairs) {
        button->setToolTip(ToolTipOf(action));
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
    }
}

// Commits a cell editor that is still open before the work runs, so a value being typed counts in
// the write or save that follows. The work is copied into the connection and need not outlive this
// call.
void SettingsWindow::runAction(QAction *action, const std::function<void()> &work)
{
    connect(action, &QAction::triggered, this, [this, work] {
        commitOpenEditors();
        work();
    });
}

// Goes through all three grids, since the editor may be open in one that is not the last used.
void SettingsWindow::commitOpenEditors()
{
    for (grid::GridView *v : {channelView_, relayView_, moduleView_})
        v->commitOpenEditor();
}

// Picks the grid that a copy or paste is meant for. Focus inside an open cell editor counts as its
// grid's. When the focus is elsewhere, the grid that had it last is used, or the channels grid if
// none has had it yet.
grid::GridView *SettingsWindow::focusedGrid() const
{
    for (grid::GridView *v : {channelView_, relayView_, moduleView_}) {
        if (v->hasFocus() || v->isAncestorOf(QApplication::focusWidget()))
            return v;
    }
    return lastGrid_ ? lastGrid_ : channelView_;
}

void SettingsWindow::copyCells() { focusedGrid()->copySelection(); }

void SettingsWindow::pasteCells() { focusedGrid()->pasteClipboard(); }

// Stores the path and rebuilds the menu from the store at once, so the menu and the stored list
// agree.
void SettingsWindow::rememberFile(const QString &path)
{
    auto store = openStore_();
    AddRecentFile(*store, path);
    fillRecentMenu();
}

void SettingsWindow::fillRecentMenu()
{
    QMenu *menu = actions_.recent;
    menu->clear();
    auto store = openStore_();
    const QStringList files = RecentFiles(*store);
    for (const QString &path : files) {
        QAction *a = menu->addAction(path);
        // The path is captured by value, as the list it comes from is gone by the time the entry
        // is chosen.
        runAction(a, [this, path] { openFile(path); });
    }
    menu->setEnabled(!files.isEmpty());
}

// Makes a view over the model, with row height and smallest widths measured once from the font.
// The view has no parent yet; the constructor hands it to a layout or splitter, which takes it
// over.
grid::GridView *SettingsWindow::buildView(grid::GridModel *model, const QString &name)
{
    auto *view = new grid::GridView;
    view->setObjectName(name);
    view->setModel(model);
    // One delegate per view: a view is told only of its own editors.
    auto *delegate = new grid::CellDelegate(view);
    view->setItemDelegate(delegate);
    connect(delegate, &grid::CellDelegate::refused, this, &SettingsWindow::onRefused);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Sized once: a header that follows its contents measures them at every change.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows as high as the text needs, headers as wide as their own captions: room for the values.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    // The widest row caption, plus 16 pixels of room, becomes the least width of the row header.
    int caption = 0;
    for (int r = 0; r < model->rowCount(); ++r)
        caption = qMax(caption, view->fontMetrics().horizontalAdvance(model->headerData(r, Qt::Vertical).toString()));
    view->verticalHeader()->setMinimumWidth(caption + 16);
    // No column narrower than its widest entry: at the smallest size the grid scrolls instead.
    int widest = view->fontMetrics().horizontalAdvance(QStringLiteral("-32768.0"));
    // Column 0 stands for its whole row, since a row shows the same item in each column. The
    // longest choice in any list therefore sets the limit when it is wider than the number above.
    for (int r = 0; r < model->rowCount(); ++r) {
        for (const QString &entry : items::EntriesOf(*model->cell(r, 0).item))
            widest = qMax(widest, view->fontMetrics().horizontalAdvance(entry));
    }
    view->horizontalHeader()->setMinimumSectionSize(widest + 10);
    connect(view, &grid::GridView::pasted, this, &SettingsWindow::onPasted);
    // Remembers the grid for focusedGrid, as opening a menu can move the focus away. A null
    // widget, sent when the program loses focus, leaves the last grid as it was. The view is the
    // context, so the connection ends with it.
    connect(qApp, &QApplication::focusChanged, view, [this, view](QWidget *, QWidget *now) {
        if (now && (now == view || view->isAncestorOf(now)))
            lastGrid_ = view;
    });
    return view;
}

// Channels, relays, then the module: edits and values are gathered in this order.
QVector<grid::GridModel *> SettingsWindow::grids() const { return {channels_, relays_, module_}; }

// Never null: whatever is not a channel or relay setting belongs to the module grid.
grid::GridModel *SettingsWindow::gridOf(const backup::Setting &s) const
{
    switch (s.scope()) {
    case backup::Scope::Channel:
        return channels_;
    case backup::Scope::Relay:
        return relays_;
    case backup::Scope::Module:
        break;
    }
    return module_;
}

// Fills the bar only; lastLink_ and the stored link follow when connectLink accepts the values.
void SettingsWindow::setLink(const widgets::LinkSettings &s) { bar_->setSettings(s); }

// With no confirm_ set the answer is yes, so the question does not hold up its caller.
bool SettingsWindow::ask(const QString &question) { return confirm_ ? confirm_(question) : true; }

// Counted from the grids at each call, so there is no counter to keep in step with undo, redo and
// discard.
int SettingsWindow::editCount() const
{
    int n = 0;
    for (grid::GridModel *m : grids())
        n += int(m->edits().size());
    return n;
}

bool SettingsWindow::hasEdits() const { return editCount() > 0; }

QString SettingsWindow::messageText() const { return message_->text(); }

QString SettingsWindow::reportText() const { return report_->toPlainText(); }

// Text and tool tip are set together, so the tip cannot show an older message than the line does.
// The signal repeats the text to listeners.
void SettingsWindow::showMessage(const QString &text)
{
    message_->setText(text);
    message_->setToolTip(text);
    emit messageShown(text);
}

void SettingsWindow::saveLink()
{
    auto settings = openStore_();
    widgets::SaveLinkSettings(*settings, lastLink_);
    settings->sync();
}

// Checks the bar's values, remembers them and asks the worker to open the line; onOpened finishes
// the job. opening_ keeps out a second request until then, and the count added to pending_ is
// taken off there.
void SettingsWindow::connectLink()
{
    if (connected_ || opening_)
        return;
    const widgets::LinkSettings s = bar_->settings();
    // Refused before anything is stored, so an incomplete entry does not replace the last link
    // used.
    if (s.tcp && s.tcpHost.isEmpty()) {
        showMessage(tr("请输入网关的地址"));
        return;
    }
    if (!s.tcp && widgets::LinkDevice(s).isEmpty()) {
        showMessage(tr("%1 没有对应的设备").arg(PortName(s.port)));
        return;
    }
    lastLink_ = s;
    saveLink();
    line_ = widgets::ConnectionSettingsOf(s);
    // A new connection may lead to a different module, so the number learned on the old one must
    // not be compared with it.
    knownId_.reset();
    opening_ = true;
    ++pending_;
    bar_->setConnected(true); // not editable while it opens
    showMessage(tr("正在连接 %1…").arg(widgets::DescribeLink(s)));
    // Copied for the lambda, which may run after line_ has changed.
    const connection::Settings line = line_;
    const bool direct = s.direct;
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w, line, direct] { w->open(line, direct); });
    updateButtons();
}

// Ends both a first open and a retry; reconnecting_ tells which. A failed retry leaves
// reconnecting_ set and starts the timer again, while a failed first open just unlocks the bar.
void SettingsWindow::onOpened(bool ok, const QString &message)
{
    --pending_;
    opening_ = false;
    if (reconnecting_) {
        if (!ok) {
            // The wait doubles with each failed try: attempts 1, 2 and 3 give 2, 4 and 8 times
            // kFirstRetryMs, up to kLongestRetryMs. The shift stops at 8, so the factor stays at
            // 256 however long the line is gone.
            const int wait = qMin(kLongestRetryMs, kFirstRetryMs << qMin(attempt_, 8));
            showMessage(tr("重新连接失败（第 %1 次）：%2；%3 秒后再试")
                            .arg(attempt_)
                            .arg(message)
                            .arg(wait / 1000.0, 0, 'f', 0));
            retry_->start(wait);
            updateButtons();
            return;
        }
        reconnecting_ = false;
        connected_ = true;
        bar_->setConnected(true);
        live_->start();
        showMessage(tr("已重新连接：%1，正在检查模块…").arg(message));
        // Set before the read is asked for, so that onReadDone compares the module's number with
        // the earlier one instead of giving its usual summary.
        checkModule_ = true;
        updateButtons();
        emit connectionChanged(true);
        readAll();
        return;
    }
    connected_ = ok;
    bar_->setConnected(ok);
    if (ok) {
        showMessage(tr("已连接：%1").arg(message));
        live_->start();
    } else {
        showMessage(tr("连接失败：%1").arg(message));
    }
    updateButtons();
    emit connectionChanged(ok);
}

// Returns true when the caller may go on and drop the edits; it discards nothing itself. The text
// in when names the step about to happen and is put into the question. With no chooser set, the
// edits are given up without asking.
bool SettingsWindow::settleEdits(const QString &when)
{
    if (!hasEdits())
        return true;
    const EditsChoice choice =
        chooseEdits_
            ? chooseEdits_(tr("有 %1 个未写入的修改，%2将放弃它们。先把它们保存到文件吗？\n"
                              "（文件中是模块的值加上这些修改，标明为未写入的修改；“从文件载入”可以把它们找回）")
                               .arg(editCount())
                               .arg(when))
            : EditsChoice::Discard;
    if (choice == EditsChoice::Cancel)
        return false;
    // Save counts only once the file is written: a dismissed path or a failed save returns false,
    // and the caller stops.
    if (choice == EditsChoice::Save) {
        const QString path = editsPath_ ? editsPath_() : QString();
        if (path.isEmpty() || !saveEditsTo(path))
            return false; // the edits stay; the message says why
    }
    return true;
}

// Returns false only when settleEdits keeps the edits, and then nothing has changed. While
// reconnecting it ends the retries; with neither a link nor a reconnect it does nothing and
// returns true.
bool SettingsWindow::disconnectLink()
{
    if (reconnecting_) {
        if (!settleEdits(tr("断开连接")))
            return false;
        retry_->stop();
        reconnecting_ = false;
        bar_->setConnected(false);
        discardChanges();
        for (grid::GridModel *m : grids())
            m->forget();
        showMessage(tr("已断开"));
        updateButtons();
        return true;
    }
    if (!connected_)
        return true;
    if (!settleEdits(tr("断开连接")))
        return false;
    live_->stop();
    worker::LinkWorker *w = link_.worker();
    // Called directly, not queued behind the running job, which it could then no longer stop.
    w->cancel();
    QMetaObject::invokeMethod(w, [w] { w->close(); });
    // Cleared without waiting for the worker, so that answers still on their way do not refill the
    // grids and onClosed returns at once.
    connected_ = false;
    bar_->setConnected(false);
    // Empties the undo stack before the grids forget their values, so no undo step is left for a
    // grid without a module.
    discardChanges();
    for (grid::GridModel *m : grids())
        m->forget();
    showMessage(tr("已断开"));
    updateButtons();
    emit connectionChanged(false);
    return true;
}

// Starts the retries and keeps both values and edits in the grids. The bar stays locked, since the
// retries use the settings of the lost link.
void SettingsWindow::onLost(const QString &message)
{
    if (!connected_)
        return;
    connected_ = false;
    reconnecting_ = true;
    attempt_ = 0;
    live_->stop();
    showMessage(tr("连接中断：%1。正在重新连接…（未写入的修改保留）").arg(message));
    // The first try comes after half of kFirstRetryMs; the longer, doubling waits begin in
    // onOpened when a try fails.
    retry_->start(kFirstRetryMs / 2);
    updateButtons();
    emit connectionChanged(false);
    emit linkLost();
}

// Runs one try each time retry_ fires. The timer is single-shot and started again only after an
// answer, so tries do not overlap.
void SettingsWindow::retryLink()
{
    if (!reconnecting_ || opening_)
        return;
    ++attempt_;
    opening_ = true;
    ++pending_;
    // Each try opens the port anew, so a program that took it meanwhile is named again.
    const connection::Settings line = line_;
    const bool direct = lastLink_.direct; // as the first open chose
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w, line, direct] { w->open(line, direct); });
    updateButtons();
}

// With number 4711 and station 5 the name begins corvane-4711-station5, followed by the time and,
// for unwritten edits, -edits. While the number is unknown it begins corvane-station5.
QString SettingsWindow::defaultFileName(bool edits) const
{
    const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const std::optional<quint16> id = moduleId();
    const QString who = id ? QStringLiteral("corvane-%1-station%2").arg(*id).arg(line_.station)
                           : QStringLiteral("corvane-station%1").arg(line_.station);
    return QStringLiteral("%1-%2%3.json").arg(who, time, edits ? QStringLiteral("-edits") : QString());
}

// Taken from the id cell of the module grid, so asking costs no trip to the module; empty while
// that cell holds no known value.
std::optional<quint16> SettingsWindow::moduleId() const
{
    const QModelIndex id = module_->find(QStringLiteral("id"), 0);
    const grid::Cell &c = module_->cell(id.row(), id.column());
    if (!c.known)
        return std::nullopt;
    return c.raw;
}

// Decides what becomes of the kept edits after the read that follows a reconnect. Without edits
// there is nothing to decide. An unknown number keeps them with a warning, and a changed number
// asks the user.
void SettingsWindow::checkModuleAfterReconnect()
{
    const std::optional<quint16> now = moduleId();
    // Copied first, because knownId_ is replaced below and the comparison needs the earlier
    // number.
    const std::optional<quint16> before = knownId_;
    if (now)
        knownId_ = now;
    if (!hasEdits())
        return;
    if (!now) {
        showMessage(tr("已重新连接，但未能读到模块的硬件随机编号：%n 个未写入的修改保留，写入前请确认模块", nullptr,
                       int(editCount())));
        return;
    }
    if (before && *before != *now) {
        // The edits were made against the other module's values, so they stay for this one only on
        // a yes.
        if (!ask(tr("另一个模块应答了：硬件随机编号 %1（之前是 %2），站地址 %3。\n"
                    "这 %4 个未写入的修改是给这个模块的吗？（选“否”放弃它们）")
                     .arg(*now)
                     .arg(*before)
                     .arg(line_.station)
                     .arg(editCount()))) {
            discardChanges();
            showMessage(tr("已重新连接到另一个模块（硬件随机编号 %1，站地址 %2）：未写入的修改已放弃")
                            .arg(*now)
                            .arg(line_.station));
            return;
        }
        showMessage(tr("已重新连接到另一个模块（硬件随机编号 %1，站地址 %2）：%3 个未写入的修改保留，将写入这个模块")
                        .arg(*now)
                        .arg(line_.station)
                        .arg(editCount()));
        return;
    }
    showMessage(tr("已重新连接到同一模块（硬件随机编号 %1，站地址 %2）：%3 个未写入的修改保留")
                    .arg(*now)
                    .arg(line_.station)
                    .arg(editCount()));
}

// Does nothing for a close that disconnectLink asked for, since that has already cleared
// connected_. Otherwise values and edits stay in the grids.
void SettingsWindow::onClosed()
{
    // The worker let the line go on its own (a reconnect after a restart failed).
    if (!connected_)
        return;
    connected_ = false;
    live_->stop();
    bar_->setConnected(false);
    updateButtons();
    emit connectionChanged(false);
}

// Asks the worker for a full read and returns at once; onReadDone ends it. reading_ stays set
// until then and turns a second request away.
void SettingsWindow::readAll()
{
    if (!connected_ || reading_)
        return;
    reading_ = true;
    ++pending_;
    // A range of 0 to 1 shows an empty bar, where 0 to 0 would show Qt's busy animation;
    // onReadProgress sets the real total.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    showMessage(tr("正在读取全部…"));
    worker::LinkWorker *w = link_.worker();
    w->rearm();
    QMetaObject::invokeMethod(w, [w] { w->readAll(); });
    updateButtons();
}

// Only asks the worker to stop. The flags and buttons change when onReadDone or onWriteDone
// arrives.
void SettingsWindow::cancelRead()
{
    // A write stops before its next step, as a read does.
    if (reading_ || writing_)
        link_.worker()->cancel();
}

void SettingsWindow::onReadProgress(int done, int total)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
}

// Shows the rows in the grids and reports one outcome. readFinished is emitted on every path, also
// after a disconnect, so a listener is not left waiting.
void SettingsWindow::onReadDone(const QVector<items::Row> &rows, bool cancelled)
{
    --pending_;
    reading_ = false;
    if (!connected_) {
        updateButtons();
        emit readFinished();
        return; // disconnected while it read: the grids were cleared
    }
    for (grid::GridModel *m : grids())
        m->showRows(rows);
    int failed = 0, older = 0;
    for (const items::Row &r : rows)
        failed += r.ok ? 0 : 1;
    for (grid::GridModel *m : grids())
        older += m->olderCount();
    // The flag is good for one read. The check gives its own message and updates knownId_, so the
    // summary below must not run and overwrite that message.
    if (checkModule_) {
        checkModule_ = false;
        checkModuleAfterReconnect();
        updateButtons();
        emit readFinished();
        return;
    }
    // Kept for the next reconnect to compare with. An unknown number does not erase the one
    // learned before.
    if (const std::optional<quint16> id = moduleId())
        knownId_ = id;
    // With 100 rows of which 4 failed, the message gives 96 read and 4 failed. After a cancel, the
    // same count is given as items not read.
    if (cancelled)
        showMessage(older ? tr("读取已取消：%1 项未读取，其中 %2 项保留之前读到的值（标为较旧）").arg(failed).arg(older)
                          : tr("读取已取消：%n 项未读取", nullptr, int(failed)));
    else if (failed)
        showMessage(tr("已读取 %1 项，%2 项读取失败（见单元格提示）").arg(rows.size() - failed).arg(failed));
    else
        showMessage(tr("已读取全部 %n 项", nullptr, int(rows.size())));
    updateButtons();
    emit readFinished();
}

// A refresh still unanswered counts in pending_ too, so no more than one is under way. The timer
// keeps running while paused, and the check box is looked at on each tick.
void SettingsWindow::liveTick()
{
    if (!connected_ || pauseLive_->isChecked() || pending_ > 0)
        return; // a job under way: the next tick asks again
    ++pending_;
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w] { w->readLive(); });
}

// Live rows go to the channels grid only, and are dropped if the link has ended meanwhile;
// pending_ must go down in either case, or no later tick would get through.
void SettingsWindow::onLiveDone(const QVector<items::Row> &rows)
{
    --pending_;
    if (connected_)
        channels_->showRows(rows);
    emit liveRefreshed();
}

// Collects the edits, asks about communication settings and hands the worker one document. The
// edits stay in the grids meanwhile; onWriteDone passes them the result of each step.
void SettingsWindow::writeEdits()
{
    if (!connected_ || writing_)
        return;
    QVector<backup::Value> values;
    QStringList comm;
    for (grid::GridModel *m : grids()) {
        for (const backup::Value &v : m->edits()) {
            values << v;
            if (v.setting->comm)
                comm << v.item() + QStringLiteral(" = ") + v.text;
        }
    }
    if (values.isEmpty()) {
        showMessage(tr("没有要写入的修改"));
        return;
    }
    bool withComm = false;
    if (!comm.isEmpty()) {
        withComm = ask(tr("通信参数（%1）在模块重启后才生效。其它修改写入后，将写入通信参数、重启模块，"
                          "并以新的参数重新连接。写入通信参数吗？\n（选“否”只写入其它修改）")
                           .arg(comm.join(QStringLiteral("，"))));
        // A no with nothing but communication edits leaves nothing to write. With three edits, one
        // of them the baud rate, a no still writes the other two.
        if (!withComm && values.size() == comm.size()) {
            showMessage(tr("未写入：通信参数的修改保留在表格中"));
            return;
        }
    }
    // Built from the module's state; the values gathered above serve only the checks and the
    // question. The worker gets its own copy, so an edit made during the write is not part of it.
    const backup::Document file = work::SettingsWork::WriteDocument(moduleState(), withComm);
    writing_ = true;
    ++pending_;
    progress_->setRange(0, int(file.values.size()));
    progress_->setValue(0);
    showMessage(tr("正在写入 %n 个修改…", nullptr, int(file.values.size())));
    worker::LinkWorker *w = link_.worker();
    w->rearm();
    QMetaObject::invokeMethod(w, [w, file, withComm] { w->write(file, withComm); });
    updateButtons();
}

void SettingsWindow::onWriteProgress(int done, int total)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
}

// Marks the grids with the result of each step, adds a report under the current time and, when the
// worker has reconnected, takes over the new line settings.
void SettingsWindow::onWriteDone(const worker::WriteOutcome &outcome)
{
    --pending_;
    writing_ = false;
    const whole::RestoreResult &r = outcome.result;
    for (grid::GridModel *m : grids())
        m->showSteps(r.steps, r.error);
    LineTips *tips = TipsOf(report_);
    tips->append(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    const auto caption = [this](const backup::Change &c) { return ItemCaption(gridOf(*c.setting), c); };
    for (const ReportLine &line : WriteReport(r, caption))
        tips->append(QStringLiteral("  ") + line.text, line.tip);
    // Counted as corvane-cli restore counts the same restore.
    QString text = work::SettingsWork::OutcomeText(r, widgets::FailureText(r.error));
    // The module now answers under its new settings. The line, the bar and the stored link must
    // all follow, or the next reconnect would use the old ones.
    if (outcome.reconnected) {
        line_ = outcome.settings;
        widgets::LinkSettings s = bar_->settings();
        s.station = line_.station;
        // Over TCP only the station is taken over; the bar's serial fields keep their values.
        if (!s.tcp) {
            s.baud = line_.baud;
            s.parity = line_.parity;
            s.stopBits = line_.stopBits;
        }
        bar_->setSettings(s);
        lastLink_ = s;
        saveLink();
        text += tr("；模块已重启，已以新的参数重新连接：%1").arg(widgets::DescribeLine(line_));
    }
    showMessage(text);
    updateButtons();
    emit writeFinished();
}

// Drops the edits in the grids first, then the undo steps, so that no undo can bring back an edit
// that was given up. Values read from the module are not touched by clearing the stack.
void SettingsWindow::discardChanges()
{
    for (grid::GridModel *m : grids())
        m->discardEdits();
    undo_->clear();
    updateButtons();
}

void SettingsWindow::undo()
{
    undo_->undo();
    updateButtons();
}

void SettingsWindow::redo()
{
    undo_->redo();
    updateButtons();
}

// Gathers what the grids hold, with known values and edits kept apart, so a document can be made
// with or without the edits.
work::ModuleState SettingsWindow::moduleState() const
{
    work::ModuleState m;
    for (grid::GridModel *g : grids()) {
        m.known += g->knownValues();
        m.edits += g->edits();
    }
    m.moduleId = moduleId();
    // The constructor gives the module grid this row; without it the lookup below would have no
    // valid cell.
    const QModelIndex temp = module_->find(QStringLiteral("device-temp"), 0);
    m.deviceTemp = module_->cell(temp.row(), temp.column()).text;
    m.line = line_;
    return m;
}

// Fills doc only on success and otherwise leaves it as it was. The lambda names settings as the
// grids do, so that a reason can point to a cell the user sees.
bool SettingsWindow::moduleDocument(backup::Document *doc, QString *why) const
{
    std::optional<backup::Document> d =
        work::SettingsWork::ModuleDocument(moduleState(), why, [this](const backup::Setting &s, int i) {
            // The caption needs just the setting and its index; the other fields of the change are
            // left empty or zero.
            return ItemCaption(gridOf(s), {&s, i, {}, 0, {}, 0});
        });
    if (d)
        *doc = *d;
    return bool(d);
}

bool SettingsWindow::writeDocument(const backup::Document &doc, const QString &path)
{
    // All or nothing: an old file stays as it was until the new one is complete.
    QString error;
    if (!work::SettingsWork::Save(doc, path, &error)) {
        showMessage(tr("未保存：无法写入 %1：%2").arg(path, error));
        return false;
    }
    // Reached only after a successful save, so the recent list does not gain a file that could not
    // be written.
    rememberFile(path);
    return true;
}

// Saves the module's values together with the edits. The edits also stay in the grids, and
// dropping them is left to the caller of settleEdits.
bool SettingsWindow::saveEditsTo(const QString &path)
{
    QString why;
    const std::optional<backup::Document> doc =
        work::SettingsWork::EditsDocument(moduleState(), &why, [this](const backup::Setting &s, int i) {
            return ItemCaption(gridOf(s), {&s, i, {}, 0, {}, 0});
        });
    if (!doc) {
        showMessage(tr("未保存修改：%1").arg(why));
        return false;
    }
    if (!writeDocument(*doc, path))
        return false;
    showMessage(tr("已将 %n 个未写入的修改（连同模块的其它值）保存到 %1", nullptr, int(editCount())).arg(path));
    return true;
}

// Saves the values read from the module without the unwritten edits, and says how many were left
// out, so the file is not taken for what the grids show.
bool SettingsWindow::saveTo(const QString &path)
{
    backup::Document doc;
    QString why;
    if (!moduleDocument(&doc, &why)) {
        showMessage(tr("未保存：%1").arg(why));
        return false;
    }
    if (!writeDocument(doc, path))
        return false;
    const int edits = editCount();
    showMessage(edits ? tr("已将模块的值保存到 %1（%2 个未写入的修改不在文件中）").arg(path).arg(edits)
                      : tr("已将模块的值保存到 %1").arg(path));
    return true;
}

// For a file that cannot be used, the status line gets a short message and the report pane gets
// each problem on its own line. The callers stop on the empty result before they change a grid.
std::optional<backup::Document> SettingsWindow::readFile(const QString &path)
{
    QVector<backup::Problem> problems;
    std::optional<backup::Document> doc = backup::ReadDocumentFile(path, &problems);
    if (!doc) {
        QStringList lines;
        for (const backup::Problem &p : problems)
            lines << p.text();
        showMessage(tr("文件 %1 不可用，未作任何改动").arg(path));
        report_->appendPlainText(tr("%1 不可用：").arg(path));
        for (const QString &l : lines)
            report_->appendPlainText(QStringLiteral("  ") + l);
    }
    return doc;
}

// Loads the file's values as edits; nothing is sent to the module until writeEdits. The module's
// own document is needed first, because the reported changes are counted against it.
bool SettingsWindow::openFile(const QString &path)
{
    const std::optional<backup::Document> file = readFile(path);
    if (!file)
        return false;
    backup::Document module;
    QString why;
    if (!moduleDocument(&module, &why)) {
        showMessage(tr("未载入：%1").arg(why));
        return false;
    }
    // A file of unwritten edits brings back every edit, its communication settings too.
    const bool withComm = withComm_->isChecked() || file->unwrittenEdits;
    // One macro makes the whole file a single undo step. It must be closed by endMacro, so nothing
    // between the two may return early.
    undo_->beginMacro(tr("载入 %1").arg(path));
    for (const backup::Value &v : file->values) {
        if (v.setting->comm && !withComm)
            continue;
        grid::GridModel *m = gridOf(*v.setting);
        m->setData(m->find(v.setting->item, v.index), v.text, Qt::EditRole);
    }
    undo_->endMacro();
    rememberFile(path);
    const int changes = int(backup::Differences(module, *file, withComm).size());
    // With 5 differences without the communication settings and 7 with them, 7 - 5 = 2 are
    // reported as not loaded.
    const int commLeft = withComm ? 0 : int(backup::Differences(module, *file, true).size()) - changes;
    if (file->unwrittenEdits)
        showMessage(tr("已载入 %1 中未写入的修改：%2 处").arg(path).arg(changes));
    else
        showMessage(commLeft
                        ? tr("已载入 %1：%2 处修改；%3 个通信参数不同，未载入").arg(path).arg(changes).arg(commLeft)
                        : tr("已载入 %1：%2 处修改").arg(path).arg(changes));
    updateButtons();
    return true;
}

// Compares communication settings too, whatever the check box says. It uses the module's own
// values, not the unwritten edits, and changes nothing but the marks.
bool SettingsWindow::compareWith(const QString &path)
{
    const std::optional<backup::Document> file = readFile(path);
    if (!file)
        return false;
    backup::Document module;
    QString why;
    if (!moduleDocument(&module, &why)) {
        showMessage(tr("未比较：%1").arg(why));
        return false;
    }
    const QVector<backup::Change> changes = backup::Differences(module, *file, true);
    for (grid::GridModel *m : grids())
        m->showDifferences(changes);
    showMessage(changes.isEmpty() ? tr("模块与 %1 相同").arg(path)
                                  : tr("%n 处与 %1 不同（见标记的单元格）", nullptr, int(changes.size())).arg(path));
    return true;
}

void SettingsWindow::onRefused(const QModelIndex &index, const QString &why)
{
    // The refusal shows on its cell too, not only in the status line.
    for (grid::GridModel *m : grids()) {
        // An index belongs to one model, so only the grid that refused the value marks the cell.
        if (index.model() == m)
            m->markRefused(index, why);
    }
    showMessage(why);
}

// Builds one sentence from the parts that apply, so a paste without trouble gives just the number
// of values taken.
void SettingsWindow::onPasted(const grid::PasteResult &r)
{
    QString text = tr("粘贴了 %n 个值", nullptr, int(r.taken));
    if (r.refused)
        text += tr("，%n 个不符合规则被拒绝（见标记的单元格）", nullptr, int(r.refused));
    // Taken, refused and outside values add up to the length of the pasted column: 6 + 1 + 1
    // reports 8.
    if (r.acrossTheRow)
        text += tr("（一列 %1 个值，按通道横向填入这一行）").arg(r.taken + r.refused + r.outside);
    if (r.outside)
        text += tr("，%1 个超出表格被拒绝：%2").arg(r.outside).arg(r.outsideNames.join(QStringLiteral("、")));
    showMessage(text);
    updateButtons();
}

// Works out the enabled states from the flags and the edits alone, so code that changes a flag
// must call it afterwards.
void SettingsWindow::updateButtons()
{
    const bool edits = hasEdits();
    readAll_->setEnabled(connected_ && !reading_ && !writing_);
    cancel_->setEnabled(reading_ || writing_);
    write_->setEnabled(connected_ && edits && !writing_ && !reading_);
    discard_->setEnabled(edits);
    save_->setEnabled(connected_);
    open_->setEnabled(connected_);
    compare_->setEnabled(connected_);
    const WindowActions &a = actions_;
    // The actions are null until buildActions has filled them; up to then only the buttons are
    // set.
    if (!a.readAll)
        return;
    a.readAll->setEnabled(readAll_->isEnabled());
    a.cancel->setEnabled(cancel_->isEnabled());
    // Enabled without a committed edit: Ctrl+Return commits the open editor first.
    a.write->setEnabled(connected_ && !writing_ && !reading_);
    a.discard->setEnabled(edits);
    a.save->setEnabled(connected_);
    a.open->setEnabled(connected_);
    a.compare->setEnabled(connected_);
    a.undo->setEnabled(undo_->canUndo());
    a.redo->setEnabled(undo_->canRedo());
    // While the line is opening the caption already reads as a disconnect, but the action stays
    // disabled until onOpened has the answer.
    a.connect->setText(connected_ || opening_ ? tr("断开") : tr("连接"));
    a.connect->setEnabled(!opening_);
}

// Asks about unwritten edits before anything is undone, so a refused close leaves the link and
// grids as they were. Only then are the link settings and the geometry stored.
void SettingsWindow::closeEvent(QCloseEvent *event)
{
    if (!settleEdits(tr("关闭窗口"))) {
        event->ignore();
        return;
    }
    // The question has been answered, so the edits go before disconnectLink, which would otherwise
    // ask a second time.
    discardChanges();
    disconnectLink();
    saveLink();
    {
        auto settings = openStore_();
        settings->setValue(QStringLiteral("Window/Geometry"), saveGeometry());
        settings->sync();
    }
    QMainWindow::closeEvent(event);
}

} // namespace settingswindow
