#include "settings/window/settingswindow.h"

#include "settings/grid/celldelegate.h"
#include "settings/grid/gridmodel.h"
#include "widgets/connectionbar.h"
#include "serial/porttable.h"
#include "widgets/portpanel.h"
#include "module/registers.h"

#include "settings/window/writereport.h"
#include "widgets/failuretext.h"
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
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

constexpr int kLiveIntervalMs = 1000;

QStringList Numbered(const QString &prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << prefix + QString::number(i);
    return out;
}

widgets::ConnectionBarTexts BarTexts()
{
    widgets::ConnectionBarTexts t;
    t.port = settingswindow::SettingsWindow::tr("串口");
    t.stopBits = settingswindow::SettingsWindow::tr("停止位");
    t.station = settingswindow::SettingsWindow::tr("站地址");
    t.tcp = settingswindow::SettingsWindow::tr("TCP 网关");
    t.host = settingswindow::SettingsWindow::tr("主机");
    t.connect = settingswindow::SettingsWindow::tr("连接");
    t.disconnect = settingswindow::SettingsWindow::tr("断开");
    return t;
}

// The report pane's line tips, made with the first report.
LineTips *TipsOf(QPlainTextEdit *pane)
{
    auto *tips = pane->findChild<LineTips *>();
    return tips ? tips : new LineTips(pane);
}

// An item as its grid names it: "K值 CH3" ("K of CH3"), or the row alone for
// the module's own settings.
QString ItemCaption(const grid::GridModel *grid, const backup::Change &c)
{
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

std::unique_ptr<QSettings> OpenSettingsStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, app::settings::Organization,
                                       QStringLiteral("corvane-settings"));
}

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
      delegate_(new grid::CellDelegate(this)),
      message_(new QLabel),
      report_(new QPlainTextEdit),
      live_(new QTimer(this))
{
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Corvane 模块设置"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("corvane")));
    confirm_ = [this](const QString &question) {
        return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
    };
    for (grid::GridModel *m : grids())
        m->setUndoStack(undo_);

    bar_->connectButton()->setObjectName(QStringLiteral("cmdConnect"));
    bar_->setObjectName(QStringLiteral("barConnection"));
    {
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
    lowerRow->addWidget(relayView_, 3);
    lowerRow->addWidget(moduleView_, 1);
    report_->setObjectName(QStringLiteral("txtReport"));
    report_->setReadOnly(true);
    report_->setMaximumBlockCount(2000);
    lowerRow->addWidget(report_, 2);

    auto *split = new QSplitter(Qt::Vertical);
    split->addWidget(channelView_);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto *central = new QWidget;
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(bar_);
    column->addWidget(buildTools());
    column->addWidget(split, 1);
    setCentralWidget(central);
    message_->setObjectName(QStringLiteral("lblMessage"));
    statusBar()->addWidget(message_, 1);
    resize(1280, 760);

    auto *undoAction = new QAction(tr("撤销"), this);
    undoAction->setShortcut(QKeySequence::Undo);
    connect(undoAction, &QAction::triggered, this, &SettingsWindow::undo);
    addAction(undoAction);

    live_->setObjectName(QStringLiteral("tmrLive"));
    live_->setInterval(kLiveIntervalMs);
    connect(live_, &QTimer::timeout, this, &SettingsWindow::liveTick);
    connect(bar_, &widgets::ConnectionBar::connectClicked, this, &SettingsWindow::connectLink);
    connect(bar_, &widgets::ConnectionBar::disconnectClicked, this, [this] { disconnectLink(); });
    connect(delegate_, &grid::CellDelegate::refused, this, &SettingsWindow::onRefused);
    connect(undo_, &QUndoStack::indexChanged, this, &SettingsWindow::updateButtons);

    worker::LinkWorker *w = link_.worker();
    connect(w, &worker::LinkWorker::opened, this, &SettingsWindow::onOpened);
    connect(w, &worker::LinkWorker::closed, this, &SettingsWindow::onClosed);
    connect(w, &worker::LinkWorker::readProgress, this, &SettingsWindow::onReadProgress);
    connect(w, &worker::LinkWorker::readDone, this, &SettingsWindow::onReadDone);
    connect(w, &worker::LinkWorker::liveDone, this, &SettingsWindow::onLiveDone);
    connect(w, &worker::LinkWorker::writeProgress, this, &SettingsWindow::onWriteProgress);
    connect(w, &worker::LinkWorker::writeDone, this, &SettingsWindow::onWriteDone);
    updateButtons();
}

SettingsWindow::~SettingsWindow()
{
    // The stack clears itself as a child, after this window is gone: none of
    // its signals may reach this window's slots then.
    undo_->disconnect(this);
    delete undo_;
}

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

    connect(readAll_, &QPushButton::clicked, this, &SettingsWindow::readAll);
    connect(cancel_, &QPushButton::clicked, this, &SettingsWindow::cancelRead);
    connect(write_, &QPushButton::clicked, this, &SettingsWindow::writeEdits);
    connect(discard_, &QPushButton::clicked, this, [this] {
        if (ask(tr("放弃 %1 个未写入的修改吗？").arg(editCount())))
            discardChanges();
    });
    connect(save_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(
            this, tr("保存模块设置"),
            QStringLiteral("module-%1.json")
                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))),
            tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            saveTo(path);
    });
    connect(open_, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, tr("载入备份文件"), QString(), tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            openFile(path);
    });
    connect(compare_, &QPushButton::clicked, this, [this] {
        const QString path =
            QFileDialog::getOpenFileName(this, tr("与备份文件比较"), QString(), tr("备份文件 (*.json)"));
        if (!path.isEmpty())
            compareWith(path);
    });
    return tools;
}

grid::GridView *SettingsWindow::buildView(grid::GridModel *model, const QString &name)
{
    auto *view = new grid::GridView;
    view->setObjectName(name);
    view->setModel(model);
    view->setItemDelegate(delegate_);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                          | QAbstractItemView::AnyKeyPressed);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Sized once: a header that follows its contents measures them at every change.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setMinimumWidth(view->fontMetrics().horizontalAdvance(tr("错误输出值")) + 16);
    connect(view, &grid::GridView::pasted, this, &SettingsWindow::onPasted);
    return view;
}

QVector<grid::GridModel *> SettingsWindow::grids() const { return {channels_, relays_, module_}; }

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

void SettingsWindow::setLink(const widgets::LinkSettings &s) { bar_->setSettings(s); }

bool SettingsWindow::ask(const QString &question) { return confirm_ ? confirm_(question) : true; }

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

void SettingsWindow::showMessage(const QString &text) { message_->setText(text); }

void SettingsWindow::saveLink()
{
    auto settings = openStore_();
    widgets::SaveLinkSettings(*settings, lastLink_);
    settings->sync();
}

void SettingsWindow::connectLink()
{
    if (connected_ || opening_)
        return;
    const widgets::LinkSettings s = bar_->settings();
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
    opening_ = true;
    ++pending_;
    bar_->setConnected(true); // not editable while it opens
    showMessage(tr("正在连接 %1…").arg(widgets::DescribeLink(s)));
    const connection::Settings line = line_;
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w, line] { w->open(line); });
    updateButtons();
}

void SettingsWindow::onOpened(bool ok, const QString &message)
{
    --pending_;
    opening_ = false;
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

bool SettingsWindow::disconnectLink()
{
    if (!connected_)
        return true;
    if (hasEdits() && !ask(tr("有 %1 个未写入的修改，断开连接将放弃它们。仍要断开吗？").arg(editCount())))
        return false;
    live_->stop();
    worker::LinkWorker *w = link_.worker();
    w->cancel();
    QMetaObject::invokeMethod(w, [w] { w->close(); });
    connected_ = false;
    bar_->setConnected(false);
    discardChanges();
    for (grid::GridModel *m : grids())
        m->forget();
    showMessage(tr("已断开"));
    updateButtons();
    emit connectionChanged(false);
    return true;
}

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

void SettingsWindow::readAll()
{
    if (!connected_ || reading_)
        return;
    reading_ = true;
    ++pending_;
    progress_->setRange(0, 1);
    progress_->setValue(0);
    showMessage(tr("正在读取全部…"));
    worker::LinkWorker *w = link_.worker();
    w->rearm();
    QMetaObject::invokeMethod(w, [w] { w->readAll(); });
    updateButtons();
}

void SettingsWindow::cancelRead()
{
    if (reading_)
        link_.worker()->cancel();
}

void SettingsWindow::onReadProgress(int done, int total)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
}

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
    int failed = 0;
    for (const items::Row &r : rows)
        failed += r.ok ? 0 : 1;
    if (cancelled)
        showMessage(tr("读取已取消：%1 项未读取").arg(failed));
    else if (failed)
        showMessage(tr("已读取 %1 项，%2 项读取失败（见单元格提示）").arg(rows.size() - failed).arg(failed));
    else
        showMessage(tr("已读取全部 %1 项").arg(rows.size()));
    updateButtons();
    emit readFinished();
}

void SettingsWindow::liveTick()
{
    if (!connected_ || pauseLive_->isChecked() || pending_ > 0)
        return; // a job under way: the next tick asks again
    ++pending_;
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w] { w->readLive(); });
}

void SettingsWindow::onLiveDone(const QVector<items::Row> &rows)
{
    --pending_;
    if (connected_)
        channels_->showRows(rows);
    emit liveRefreshed();
}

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
        if (!withComm && values.size() == comm.size()) {
            showMessage(tr("未写入：通信参数的修改保留在表格中"));
            return;
        }
    }
    backup::Document file;
    for (const backup::Value &v : values) {
        if (withComm || !v.setting->comm)
            file.values << v;
    }
    file.station = line_.station;
    const QModelIndex id = module_->find(QStringLiteral("id"), 0);
    if (id.isValid() && module_->cell(id.row(), id.column()).known)
        file.moduleId = module_->cell(id.row(), id.column()).raw; // the module's own: not a clone
    writing_ = true;
    ++pending_;
    progress_->setRange(0, int(file.values.size()));
    progress_->setValue(0);
    showMessage(tr("正在写入 %1 个修改…").arg(file.values.size()));
    worker::LinkWorker *w = link_.worker();
    QMetaObject::invokeMethod(w, [w, file, withComm] { w->write(file, withComm); });
    updateButtons();
}

void SettingsWindow::onWriteProgress(int done, int total)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
}

void SettingsWindow::onWriteDone(const worker::WriteOutcome &outcome)
{
    --pending_;
    writing_ = false;
    const whole::RestoreResult &r = outcome.result;
    for (grid::GridModel *m : grids())
        m->showSteps(r.steps, r.error);
    int verified = 0, failed = 0, notWritten = 0, refused = 0;
    for (const whole::RestoreStep &s : r.steps) {
        switch (s.state) {
        case whole::StepState::Verified:
            ++verified;
            break;
        case whole::StepState::Mismatch:
        case whole::StepState::Refused:
            ++refused;
            break;
        case whole::StepState::Failed:
            (r.error.kind == connection::Failure::Exception ? refused : failed) += 1;
            break;
        case whole::StepState::Written:
            ++failed;
            break;
        case whole::StepState::NotWritten:
        case whole::StepState::Planned:
            ++notWritten;
            break;
        }
    }
    LineTips *tips = TipsOf(report_);
    tips->append(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss")));
    const auto caption = [this](const backup::Change &c) { return ItemCaption(gridOf(*c.setting), c); };
    for (const ReportLine &line : WriteReport(r, caption))
        tips->append(QStringLiteral("  ") + line.text, line.tip);
    QString text = tr("写入 %1 项：%2 项已确认，%3 项被拒绝，%4 项未确认，%5 项未写入")
                       .arg(r.steps.size())
                       .arg(verified)
                       .arg(refused)
                       .arg(failed)
                       .arg(notWritten);
    if (r.error.kind != connection::Failure::None)
        text += tr("（%1）").arg(widgets::FailureText(r.error));
    if (outcome.reconnected) {
        line_ = outcome.settings;
        widgets::LinkSettings s = bar_->settings();
        s.station = line_.station;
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

bool SettingsWindow::moduleDocument(backup::Document *doc, QString *why) const
{
    for (const backup::Setting &s : backup::Settings()) {
        grid::GridModel *m = gridOf(s);
        for (int i = 0; i < backup::Count(s); ++i) {
            const QModelIndex at = m->find(s.item, i);
            const grid::Cell &c = m->cell(at.row(), at.column());
            if (!c.known) {
                *why = tr("%1 的值未知，请先读取全部").arg(ItemCaption(m, {&s, i, {}, 0, {}, 0}));
                return false;
            }
            doc->values.append({&s, i, c.text, c.raw});
        }
    }
    const QModelIndex id = module_->find(QStringLiteral("id"), 0);
    const grid::Cell &idCell = module_->cell(id.row(), id.column());
    if (!idCell.known) {
        *why = tr("模块编号未知，请先读取全部");
        return false;
    }
    doc->moduleId = idCell.raw;
    const QModelIndex temp = module_->find(QStringLiteral("device-temp"), 0);
    doc->deviceTemp = module_->cell(temp.row(), temp.column()).text;
    doc->station = line_.station;
    doc->connection = connection::Describe(line_);
    doc->tool = QStringLiteral("corvane-settings " CORVANE_VERSION);
    doc->time = QDateTime::currentDateTimeUtc();
    return true;
}

bool SettingsWindow::saveTo(const QString &path)
{
    backup::Document doc;
    QString why;
    if (!moduleDocument(&doc, &why)) {
        showMessage(tr("未保存：%1").arg(why));
        return false;
    }
    const QByteArray json = doc.ToJson();
    // All or nothing: an old file stays as it was until the new one is complete.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(json) != json.size() || !out.commit()) {
        showMessage(tr("未保存：无法写入 %1：%2").arg(path, out.errorString()));
        return false;
    }
    const int edits = editCount();
    showMessage(edits ? tr("已将模块的值保存到 %1（%2 个未写入的修改不在文件中）").arg(path).arg(edits)
                      : tr("已将模块的值保存到 %1").arg(path));
    return true;
}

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
    const bool withComm = withComm_->isChecked();
    undo_->beginMacro(tr("载入 %1").arg(path));
    for (const backup::Value &v : file->values) {
        if (v.setting->comm && !withComm)
            continue;
        grid::GridModel *m = gridOf(*v.setting);
        m->setData(m->find(v.setting->item, v.index), v.text, Qt::EditRole);
    }
    undo_->endMacro();
    const int changes = int(backup::Differences(module, *file, withComm).size());
    const int commLeft = withComm ? 0 : int(backup::Differences(module, *file, true).size()) - changes;
    showMessage(commLeft ? tr("已载入 %1：%2 处修改；%3 个通信参数不同，未载入").arg(path).arg(changes).arg(commLeft)
                         : tr("已载入 %1：%2 处修改").arg(path).arg(changes));
    updateButtons();
    return true;
}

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
                                  : tr("%1 处与 %2 不同（见标记的单元格）").arg(changes.size()).arg(path));
    return true;
}

void SettingsWindow::onRefused(const QModelIndex &, const QString &why) { showMessage(why); }

void SettingsWindow::onPasted(const grid::PasteResult &r)
{
    QString text = tr("粘贴了 %1 个值").arg(r.taken);
    if (r.refused)
        text += tr("，%1 个不符合规则被拒绝（见标记的单元格）").arg(r.refused);
    if (r.outside)
        text += tr("，%1 个超出表格").arg(r.outside);
    showMessage(text);
    updateButtons();
}

void SettingsWindow::updateButtons()
{
    const bool edits = hasEdits();
    readAll_->setEnabled(connected_ && !reading_ && !writing_);
    cancel_->setEnabled(reading_);
    write_->setEnabled(connected_ && edits && !writing_ && !reading_);
    discard_->setEnabled(edits);
    save_->setEnabled(connected_);
    open_->setEnabled(connected_);
    compare_->setEnabled(connected_);
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    if (hasEdits() && !ask(tr("有 %1 个未写入的修改，关闭窗口将放弃它们。仍要关闭吗？").arg(editCount()))) {
        event->ignore();
        return;
    }
    discardChanges();
    disconnectLink();
    saveLink();
    QMainWindow::closeEvent(event);
}

} // namespace settingswindow
