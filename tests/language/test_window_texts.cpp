// Every window walked widget by widget in one language (CORVANE_TEST_LANGUAGE:
// en or zh; ctest runs both): under English no Chinese character may be left
// in any visible text, under Chinese no English word but the units, names and
// values the windows' Chinese texts use themselves. The windows are driven on
// the simulator so that the texts of a live window (monitor lines, message
// boxes, grid tooltips, the report pane, the chart's legend) are walked too.
#include "app/monitormenu.h"
#include "app/splash.h"
#include "settings/settingsrig.h"
#include "support/simprocess.h"
#include "support/windowharness.h"
#include "textwalk.h"
#include "trend/window/trendwindow.h"
#include "widgets/language.h"
#include "widgets/languagemenu.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

using langtest::Text;

widgets::Language TestLanguage()
{
    return qEnvironmentVariable("CORVANE_TEST_LANGUAGE") == QLatin1String("en") ? widgets::Language::English
                                                                                : widgets::Language::Chinese;
}

// The texts that break the language's rule, one line each.
QStringList Offences(const QVector<Text> &texts)
{
    QStringList out;
    for (const Text &t : texts) {
        // The language menu names each language in itself: 中文, English.
        if (t.where.endsWith(QLatin1String("actLanguageChinese")) || t.where.endsWith(QLatin1String("actLanguageEnglish")))
            continue;
        if (TestLanguage() == widgets::Language::English) {
            if (langtest::HasChinese(t.text))
                out << t.where + QStringLiteral(": ") + t.text;
        } else {
            // An item's command-line name (k, relay-high) stands in its tooltip.
            static const QRegularExpression itemName(QStringLiteral("^[a-z][a-z0-9-]*(:[0-9]+)?$"));
            if (t.where.endsWith(QLatin1String("header tooltip")) && itemName.match(t.text).hasMatch())
                continue;
            const QStringList words = langtest::EnglishWords(t.text);
            if (!words.isEmpty())
                out << t.where + QStringLiteral(": ") + t.text + QStringLiteral("  [") + words.join(QLatin1Char(' '))
                           + QLatin1Char(']');
        }
    }
    out.removeDuplicates();
    return out;
}

QVector<Text> Plain(const QString &where, const QStringList &texts)
{
    QVector<Text> out;
    for (const QString &t : texts)
        out.append({where, t});
    return out;
}

#define CHECK_TEXTS(texts)                                                                                            \
    do {                                                                                                              \
        const QStringList bad = Offences(texts);                                                                      \
        QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("\n") + bad.join(QLatin1Char('\n'))));                      \
    } while (false)

constexpr int kWaitMs = 30000;

} // namespace

class TestWindowTexts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const int loaded = widgets::InstallTranslators(
            TestLanguage(), {QStringLiteral("corvane"), QStringLiteral("corvane-settings"),
                             QStringLiteral("corvane-trend"), QStringLiteral("corvane-widgets")});
        // Every catalog found, or the walk would test the source texts.
        QCOMPARE(loaded, TestLanguage() == widgets::Language::English ? 4 : 1);
    }

    // Qt's own buttons and dialogs follow the window.
    void qtTexts()
    {
        QMessageBox box(QMessageBox::Question, QStringLiteral("x"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QVector<Text> texts;
        for (QAbstractButton *b : box.buttons())
            texts.append({QStringLiteral("message box button"), b->text()});
        if (TestLanguage() == widgets::Language::Chinese) {
            QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("否"));
        } else {
            QCOMPARE(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("No"));
        }
        QFileDialog dialog(nullptr, QStringLiteral("x"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        texts += langtest::VisibleTexts(&dialog);
        // The dialog's list of the current folder holds file names, not texts.
        QVector<Text> own;
        for (const Text &t : texts) {
            if (!t.where.contains(QLatin1String(" cell")))
                own.append(t);
        }
        CHECK_TEXTS(own);
    }

    void splash()
    {
        app::frmSplash s;
        CHECK_TEXTS(langtest::VisibleTexts(&s));
    }

    void mainWindow()
    {
        e2e::SimProcess sim(e2e::SimulatorProgram(), {});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        e2e::WindowHarness h({sim.path()});
        QVector<Text> texts = langtest::VisibleTexts(&h.window());
        // Every button once with the port closed: each says why not.
        for (QPushButton *b : h.window().findChildren<QPushButton *>()) {
            if (b->isVisibleTo(&h.window()) && b->isEnabled() && b->objectName() != QLatin1String("cmdOpenPort"))
                b->click();
        }
        QVERIFY(!h.messages.isEmpty());
        QVERIFY(h.open(1, 9600));
        h.setText(QStringLiteral("Slaveaddr"), QStringLiteral("1"));
        h.select(QStringLiteral("CHx"), 0);
        h.select(QStringLiteral("DACch"), 0);
        for (const char *read : {"Command30", "Command45", "Command37", "Command34", "Command46", "Command18"})
            QVERIFY2(h.exchange(QString::fromLatin1(read)), qPrintable(h.monitor()));
        h.setText(QStringLiteral("Array_Rp"), QStringLiteral("x"));
        h.click(QStringLiteral("Command24")); // not a number
        texts += langtest::VisibleTexts(&h.window());
        for (const e2e::Message &m : h.messages)
            texts.append({QStringLiteral("message box (%1)").arg(m.title), m.text + QLatin1Char(' ') + m.title});
        auto *menu = h.window().findChild<app::MonitorMenu *>(QStringLiteral("monitorMenu"));
        QVERIFY(menu);
        std::unique_ptr<QMenu> m(menu->BuildMenu());
        texts += langtest::VisibleTexts(m.get());
        // The monitor's lines came in the window's language.
        const QString sent = TestLanguage() == widgets::Language::English ? QStringLiteral("Sent: ")
                                                                          : QStringLiteral("发送: ");
        QVERIFY2(h.monitor().contains(sent), qPrintable(h.monitor()));
        CHECK_TEXTS(texts);
    }

    // The main window's page keeps its pixel layout: every caption and list
    // entry fits its control, and a group's caption ends before the buttons
    // on its top edge.
    void mainWindowFits()
    {
        e2e::WindowHarness h({});
        QWidget &w = h.window();
        QStringList cut;
        auto check = [&cut](const QWidget *c, const QString &text, int room) {
            const int need = c->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&')));
            if (need > room)
                cut << QStringLiteral("%1 \"%2\": %3 px in %4").arg(c->objectName(), text).arg(need).arg(room);
        };
        for (const QPushButton *b : w.findChildren<QPushButton *>()) {
            if (b->isVisibleTo(&w))
                check(b, b->text(), b->width() - 6);
        }
        for (const QLabel *l : w.findChildren<QLabel *>())
            check(l, l->text(), l->width());
        for (const QComboBox *c : w.findChildren<QComboBox *>()) {
            for (int i = 0; i < c->count(); ++i)
                check(c, c->itemText(i), c->width() - 22); // less the arrow
        }
        for (const QGroupBox *g : w.findChildren<QGroupBox *>()) {
            int room = g->width() - 8;
            for (const QPushButton *b : g->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (b->y() < 6) // on the top edge, beside the caption
                    room = std::min(room, b->x() - 8);
            }
            check(g, g->title(), room);
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
    }

    void settingsWindow()
    {
        settingstest::Rig rig;
        QString error;
        QVERIFY2(rig.start(&error), qPrintable(error));
        QVector<Text> texts = langtest::VisibleTexts(rig.w());
        QVERIFY(rig.connectCom1());
        QVERIFY(rig.readAll());
        // One edit the module takes, written: the report pane has its lines.
        grid::GridModel *g = rig.gridOf(QStringLiteral("k"));
        QVERIFY(g->setData(rig.at(QStringLiteral("k"), 2), QStringLiteral("1234")));
        texts += langtest::VisibleTexts(rig.w()); // the edit's marks
        QVERIFY(rig.write());
        texts += langtest::VisibleTexts(rig.w());
        QVERIFY(rig.disconnect());
        texts += langtest::VisibleTexts(rig.w());
        // The port lock's refusal, naming the holder.
        {
            e2e::WindowHarness holder({rig.path()});
            QVERIFY(holder.open(1, 9600));
            QSignalSpy changed(rig.w(), &settingswindow::SettingsWindow::connectionChanged);
            widgets::LinkSettings s;
            s.port = 1;
            rig.w()->setLink(s);
            rig.w()->connectLink();
            QVERIFY(changed.count() > 0 || changed.wait(kWaitMs));
            QVERIFY(!rig.w()->linkConnected());
            QVERIFY2(rig.w()->messageText().contains(QString::number(QCoreApplication::applicationPid())),
                     qPrintable(rig.w()->messageText()));
            texts += langtest::VisibleTexts(rig.w());
        }
        texts += Plain(QStringLiteral("question"), rig.questions());
        for (QMenu *m : rig.w()->findChildren<QMenu *>())
            texts += langtest::VisibleTexts(m);
        CHECK_TEXTS(texts);
    }

    void trendWindow()
    {
        QTemporaryDir dir;
        e2e::SimProcess sim(e2e::SimulatorProgram(), {});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        qputenv("CORVANE_PORTS", sim.path().toLocal8Bit());
        ReloadPortTable();
        window::TrendWindow w([&dir] {
            return std::make_unique<QSettings>(dir.filePath(QStringLiteral("trend.ini")), QSettings::IniFormat);
        });
        w.show();
        QVector<Text> texts = langtest::VisibleTexts(&w);
        QSignalSpy shown(&w, &window::TrendWindow::sampleShown);
        window::LinkSettings s;
        s.port = 1;
        s.intervalMs = 200;
        s.deviceTemperature = true;
        w.setLinkSettings(s);
        w.connectLink();
        QVERIFY(QTest::qWaitFor([&] { return shown.count() >= 3; }, kWaitMs));
        texts += langtest::VisibleTexts(&w);
        for (QMenu *m : w.findChildren<QMenu *>())
            texts += langtest::VisibleTexts(m);
        w.disconnectLink();
        texts += langtest::VisibleTexts(&w);
        CHECK_TEXTS(texts);
    }
};

QTEST_MAIN(TestWindowTexts)
#include "test_window_texts.moc"
