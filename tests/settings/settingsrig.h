// The settings window on a simulator of its own: the simulator's pty is the
// user's COM1 (through the port table), its log tells what reached the module,
// and corvane-cli runs as its own process on the same pty.
#pragma once

#include "serial/porttable.h"
#include "settings/grid/gridmodel.h"
#include "settings/window/settingswindow.h"
#include "support/programrun.h"
#include "widgets/connectionbar.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace settingstest {

// Generous: a loaded two-core machine, retries on a silent line.
constexpr int kWaitMs = 30000;

inline e2e::ProgramRun Cli(const QString &port, const QStringList &args)
{
    return e2e::RunProgram(QStringLiteral(CORVANE_CLI), QStringList{QStringLiteral("--port"), port} + args);
}

inline QString Dump(const e2e::ProgramRun &r)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(r.exitCode).arg(r.out, r.err);
}

struct Written {
    int function; // 6 or 16
    int address;
};

// The write requests (functions 06 and 16) in a simulator log, in order.
inline QVector<Written> WritesIn(const QString &log)
{
    static const QRegularExpression rx(QStringLiteral("RX [0-9A-F]{2} (06|10) ([0-9A-F]{2}) ([0-9A-F]{2})"));
    QVector<Written> out;
    for (auto it = rx.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1).toInt(nullptr, 16), m.captured(2).toInt(nullptr, 16) << 8 | m.captured(3).toInt(nullptr, 16)});
    }
    return out;
}

// The log after its last write request.
inline QString AfterLastWrite(const QString &log)
{
    static const QRegularExpression rx(QStringLiteral("RX [0-9A-F]{2} (06|10) [^\\n]*\\n"));
    qsizetype end = 0;
    for (auto it = rx.globalMatch(log); it.hasNext();)
        end = it.next().capturedEnd();
    return log.mid(end);
}

// The reads (function 03) in a log: first register and count.
inline QVector<QPair<int, int>> ReadsIn(const QString &log)
{
    static const QRegularExpression rx(
        QStringLiteral("RX [0-9A-F]{2} 03 ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2}) ([0-9A-F]{2})"));
    QVector<QPair<int, int>> out;
    for (auto it = rx.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1).toInt(nullptr, 16) << 8 | m.captured(2).toInt(nullptr, 16),
                    m.captured(3).toInt(nullptr, 16) << 8 | m.captured(4).toInt(nullptr, 16)});
    }
    return out;
}

class Rig {
public:
    explicit Rig(const QStringList &simArgs = {}) : sim_(simArgs) {}

    bool start(QString *error)
    {
        if (!dir_.isValid() || !sim_.start()) {
            *error = sim_.error();
            return false;
        }
        qputenv("CORVANE_PORTS", sim_.path().toLocal8Bit());
        ReloadPortTable();
        openWindow();
        return true;
    }

    void openWindow()
    {
        w_ = std::make_unique<settingswindow::SettingsWindow>([this] { return store(); });
        w_->setConfirm([this](const QString &q) {
            questions_ << q;
            return answer_;
        });
        // Unwritten edits: yes discards them, no keeps them, unless a file is set to save them to.
        w_->setChooseEdits([this](const QString &q) {
            questions_ << q;
            using Choice = settingswindow::SettingsWindow::EditsChoice;
            if (!editsFile_.isEmpty())
                return Choice::Save;
            return answer_ ? Choice::Discard : Choice::Cancel;
        });
        w_->setEditsPath([this] { return editsFile_; });
        w_->show();
    }

    std::unique_ptr<QSettings> store() const
    {
        return std::make_unique<QSettings>(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    }

    settingswindow::SettingsWindow *w() const { return w_.get(); }
    void closeWindow() { w_.reset(); }
    QString path() const { return sim_.path(); }
    QString log() const { return sim_.log(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    void answer(bool yes) { answer_ = yes; }
    // Unwritten edits are saved to this file when the window asks (empty: not saved).
    void saveEditsTo(const QString &path) { editsFile_ = path; }
    QStringList &questions() { return questions_; }

    // COM1 at the simulator's 9600 8N1, station 1.
    bool connectCom1()
    {
        widgets::LinkSettings s;
        s.port = 1;
        w_->setLink(s);
        w_->connectLink();
        return QTest::qWaitFor([this] { return w_->linkConnected(); }, kWaitMs);
    }

    bool readAll()
    {
        QSignalSpy done(w_.get(), &settingswindow::SettingsWindow::readFinished);
        w_->readAll();
        return done.count() > 0 || done.wait(kWaitMs);
    }

    bool write()
    {
        QSignalSpy done(w_.get(), &settingswindow::SettingsWindow::writeFinished);
        w_->writeEdits();
        return done.count() > 0 || done.wait(kWaitMs);
    }

    // Disconnects and waits until the worker has let the port go (no job under way).
    bool disconnect()
    {
        w_->disconnectLink();
        return QTest::qWaitFor([this] { return !w_->busy(); }, kWaitMs) && !w_->linkConnected();
    }

    void pauseLive(bool pause)
    {
        auto *box = w_->findChild<QAbstractButton *>(QStringLiteral("chkPauseLive"));
        QVERIFY(box);
        box->setChecked(pause);
    }

    // The grid that holds an item, and the cell of item:index (0-based).
    grid::GridModel *gridOf(const QString &item) const
    {
        for (grid::GridModel *m : {w_->channels(), w_->relays(), w_->moduleGrid()}) {
            if (m->find(item, 0).isValid())
                return m;
        }
        return nullptr;
    }
    const grid::Cell &cell(const QString &item, int index) const
    {
        grid::GridModel *m = gridOf(item);
        const QModelIndex i = m->find(item, index);
        return m->cell(i.row(), i.column());
    }
    QModelIndex at(const QString &item, int index) const { return gridOf(item)->find(item, index); }
    QString text(const QString &item, int index) const { return at(item, index).data().toString(); }
    QString tip(const QString &item, int index) const { return at(item, index).data(Qt::ToolTipRole).toString(); }

    // Every cell with this mark, as "item:n".
    QStringList marked(grid::Mark mark) const
    {
        QStringList out;
        for (grid::GridModel *m : {w_->channels(), w_->relays(), w_->moduleGrid()}) {
            for (int r = 0; r < m->rowCount(); ++r) {
                for (int c = 0; c < m->columnCount(); ++c) {
                    const grid::Cell &cell = m->cell(r, c);
                    if (cell.mark == mark)
                        out << QStringLiteral("%1:%2").arg(QLatin1String(cell.item->name)).arg(c + 1);
                }
            }
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    e2e::LoggedSim sim_;
    std::unique_ptr<settingswindow::SettingsWindow> w_;
    bool answer_ = true;
    QString editsFile_;
    QStringList questions_;
};

} // namespace settingstest
