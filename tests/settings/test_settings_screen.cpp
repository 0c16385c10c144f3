// The settings window on the screen it is given (offscreen, or Xvfb at
// 1366x768, also at 1.5x scaling): the first size with its frame and status
// line fits the available area, the size is remembered, columns stay readable
// or scroll, a selected cell keeps its mark's colour, the legend names every
// mark in a colour of its own.
#include "settings/grid/gridmodel.h"
#include "settings/grid/gridview.h"
#include "settings/window/settingswindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using grid::Mark;

class TestSettingsScreen : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<settingswindow::SettingsWindow> w_;

    void open()
    {
        w_ = std::make_unique<settingswindow::SettingsWindow>([this] {
            return std::make_unique<QSettings>(dir_.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        });
        w_->setConfirm([](const QString &) { return true; });
        w_->show();
        QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    }

    static QString Rect(const QRect &r)
    {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
    }

private slots:
    void init() { QFile::remove(dir_.filePath(QStringLiteral("s.ini"))); }
    void cleanup() { w_.reset(); }

    void firstSizeFitsTheScreen()
    {
        open();
        const QRect available = w_->screen()->availableGeometry();
        qInfo().noquote() << "screen" << Rect(available) << "dpr" << w_->devicePixelRatio() << "window"
                          << Rect(w_->frameGeometry());
        QTRY_VERIFY2(available.contains(w_->frameGeometry()),
                     qPrintable(Rect(w_->frameGeometry()) + QStringLiteral(" not in ") + Rect(available)));
        QStatusBar *status = w_->statusBar();
        QVERIFY(status->isVisible());
        const QRect statusOnScreen(status->mapToGlobal(QPoint(0, 0)), status->size());
        QVERIFY2(available.contains(statusOnScreen), qPrintable(Rect(statusOnScreen)));
        // Where the screen has room, the preferred size.
        if (available.width() >= 1300 && available.height() >= 820)
            QCOMPARE(w_->size(), settingswindow::SettingsWindow::kPreferred);
    }

    void sizeIsRemembered()
    {
        open();
        const QSize wanted = QSize(760, 540).boundedTo(w_->screen()->availableGeometry().size() - QSize(40, 80));
        w_->resize(wanted);
        QTRY_COMPARE(w_->size(), wanted);
        QVERIFY(w_->close());
        w_.reset();
        open();
        QCOMPARE(w_->size(), wanted);
    }

    // At a small size every relay source ("CH12传感器温度") is whole in its
    // column; the grid scrolls instead.
    void columnsReadableOrScroll()
    {
        open();
        w_->resize(640, 420);
        QTRY_VERIFY(w_->width() <= 700);
        grid::GridView *relays = w_->relayView();
        int widest = 0;
        const QModelIndex source = w_->relays()->find(QStringLiteral("relay-source"), 0);
        for (const QString &entry : items::EntriesOf(*w_->relays()->cell(source.row(), 0).item))
            widest = qMax(widest, relays->fontMetrics().horizontalAdvance(entry));
        QVERIFY(widest > 0);
        for (int c = 0; c < w_->relays()->columnCount(); ++c)
            QVERIFY2(relays->columnWidth(c) >= widest, qPrintable(QString::number(relays->columnWidth(c))));
    }

    // A selected cell shows its mark's colour (the selection is a frame around it).
    void selectedCellKeepsItsMark()
    {
        open();
        grid::GridModel *m = w_->channels();
        const QModelIndex k1 = m->find(QStringLiteral("k"), 0);
        QVERIFY(m->setData(k1, QStringLiteral("7")));
        grid::GridView *view = w_->channelView();
        view->setFocus();
        view->selectionModel()->select(k1, QItemSelectionModel::ClearAndSelect);
        view->setCurrentIndex(k1);
        QApplication::processEvents();
        const QRect cell = view->visualRect(k1);
        QVERIFY(cell.width() > 12 && cell.height() > 12);
        const QImage image = view->viewport()->grab().toImage();
        const qreal dpr = image.devicePixelRatio();
        const QColor inside = image.pixelColor(QPoint(int((cell.left() + 8) * dpr), int(cell.center().y() * dpr)));
        QCOMPARE(inside.name(), grid::MarkColour(Mark::Edited).name());
    }

    // The legend lists every mark, each in its own colour.
    void legendNamesEveryColour()
    {
        open();
        QSet<QString> colours;
        for (Mark mk : grid::LegendMarks()) {
            auto *label = w_->findChild<QLabel *>(QStringLiteral("lblLegend%1").arg(int(mk)));
            QVERIFY(label);
            QCOMPARE(label->text(), grid::MarkName(mk));
            QVERIFY(label->styleSheet().contains(grid::MarkColour(mk).name()));
            colours.insert(grid::MarkColour(mk).name());
        }
        QCOMPARE(colours.size(), int(grid::LegendMarks().size()));
        QVERIFY(grid::LegendMarks().contains(Mark::Unverified) && grid::LegendMarks().contains(Mark::NotWritten));
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "test_settings_screen.moc"
