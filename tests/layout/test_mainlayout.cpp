// The main window's controls against what the window must show: names,
// kinds, captions, entries, hints, fonts and caption colours, the window's
// size and frame, and a layout check of the whole page.
#include "app/layout/mainlayout.h"
#include "layoutcheck.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTextBlock>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What sort of control a row describes. controls() ties each value to one Qt class: QGroupBox,
// QLabel, QPushButton, QLineEdit, QComboBox and QPlainTextEdit.
enum class K { Group, Label, Button, Box, List, Monitor };

// What one control on the page must look like. Not every field counts for every kind: entries is
// compared for lists only, caption is ignored for lists and the monitor, and blue is checked for
// groups and labels only.
struct Expected {
    K kind;
    const char *name;
    const char *parent; // "" = the window itself
    const char *caption; // group/label/button caption, box start text
    // Compared with order and duplicates. An empty list means that the control must start without
    // entries, as ComboPort does.
    QStringList entries;
    // The tool tip; nullptr stands for none, because U() turns it into an empty string.
    const char *hint;
    bool blue;
    // Size in points. The font itself must be set in pixels, and Pixels() converts between the
    // two.
    double points;
};

// Has the same length as kModuleBaud and equals it from index 2 on, so an index from 2 up means
// the same rate in both lists. Dropping one of the two equal entries at the front would shift all
// the rates.
const QStringList kPcBaud = {"不支持", "不支持", "1200", "2400", "4800", "9600",
                             "19200", "38400", "43000", "56000", "57600", "115200"};
// Differs from kPcBaud only at index 0 and 1, where this list offers 300 and 600.
const QStringList kModuleBaud = {"300", "600", "1200", "2400", "4800", "9600",
                                 "19200", "38400", "43000", "56000", "57600", "115200"};
// The index counts from 0, so CH1 is entry 0 and CH12 is entry 11.
const QStringList kChannels = {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6",
                               "CH7", "CH8", "CH9", "CH10", "CH11", "CH12"};
// Entry 0 switches off; the frequencies follow from highest to lowest.
const QStringList kEnable = {"关闭", "1000HZ", "600HZ", "330HZ", "170HZ", "90HZ", "45HZ", "20HZ"};
// The two-wire PT100 and PT1000 stand at the end, away from their three-wire forms at the front.
// The order is part of what is compared, so sorting this list by family would fail the test.
const QStringList kInputTypes = {"PT100三线", "PT1000三线", "K", "J", "R", "S", "T",
                                 "E", "B", "N", "RES", "NTC", "+-100mV", "+500mV",
                                 "+1V", "+2V(0~20mA)", "4~20mA", "PT100两线", "PT1000两线"};
const QStringList kRelays = {"RY1", "RY2", "RY3", "RY4", "RY5", "RY6"};
// Entry 0 is remote control, so here the index equals the channel number: entry 1 is CH1 and entry
// 12 is CH12. In kChannels the same channel sits one index lower.
const QStringList kSources = {"远程控制",     "CH1传感器值",  "CH2传感器值",  "CH3传感器值",
                              "CH4传感器值",  "CH5传感器值",  "CH6传感器值",  "CH7传感器值",
                              "CH8传感器值",  "CH9传感器值",  "CH10传感器值", "CH11传感器值",
                              "CH12传感器值"};

// 10.5 * 96 / 72 = 14 pixels.
constexpr double N = 10.5; // most groups, lists, boxes and buttons
// 9 * 96 / 72 = 12 pixels.
constexpr double S = 9;    // port panel, "set all" / "Reset", monitor

// The whole page, one row per control, and the reference for both controls() and
// noOtherControls(). A control added to the page, renamed or removed needs the same change here.
// Names must be unique, since they serve as test row names and controls() accepts one match per
// name. The heading's 27.75 points come to 37 pixels.
const Expected kPage[] = {
    {K::Label, "Label5", "", "Corvane调试软件", {}, nullptr, true, 27.75},

    {K::Group, "StopBits", "", "通迅口", {}, nullptr, false, S},
    {K::List, "ComboPort", "StopBits", nullptr, {}, nullptr, false, S},
    {K::List, "Combt", "StopBits", nullptr, kPcBaud, "不支持43000", false, S},
    {K::List, "StopBit", "StopBits", nullptr, {"1", "2"}, "不支持1.5位", false, S},
    {K::List, "Parity", "StopBits", nullptr, {"None", "Odd", "Even"}, "不支持43000", false, S},
    {K::Button, "cmdOpenPort", "StopBits", "打开", {}, nullptr, false, S},
    {K::Button, "cmdClosePort", "StopBits", "关闭", {}, nullptr, false, S},
    {K::Button, "Command1", "StopBits", "自动查找", {}, "请先关闭串口", false, S},

    {K::Group, "Frame15", "", "地址", {}, nullptr, false, N},
    {K::Box, "Slaveaddr", "Frame15", "0", {}, "需要配置的设备的站地址", false, N},
    {K::Group, "Frame4", "", "通道选择", {}, nullptr, true, N},
    {K::List, "CHx", "Frame4", nullptr, kChannels, "蓝色项都需要先选定通道", false, N},

    {K::Group, "Frame5", "", "站地址设置", {}, nullptr, false, N},
    {K::Box, "fhGPRSaddr", "Frame5", "", {}, "1~254", false, N},
    {K::Button, "Command21", "Frame5", "设置", {}, nullptr, false, N},
    {K::Button, "Command20", "Frame5", "读取", {}, nullptr, false, N},
    {K::Group, "Frame7", "", "波特率", {}, nullptr, false, N},
    {K::List, "bt", "Frame7", nullptr, kModuleBaud, "PC端不支持43000 56000", false, N},
    {K::Button, "Command6", "Frame7", "设置", {}, nullptr, false, N},
    {K::Button, "Command7", "Frame7", "读取", {}, nullptr, false, N},
    {K::Group, "Frame24", "", "停止位", {}, nullptr, false, N},
    {K::List, "usart_stop", "Frame24", nullptr, {"1.0", "1.5", "2.0"},
     "PC端不支持1.5，可使用2.0停止位测试", false, N},
    {K::Button, "Command64", "Frame24", "设置", {}, nullptr, false, N},
    {K::Button, "Command65", "Frame24", "读取", {}, nullptr, false, N},
    {K::Group, "Frame23", "", "校验", {}, nullptr, false, N},
    {K::List, "usart_PS", "Frame23", nullptr, {"NONE", "ODD", "EVEN"}, nullptr, false, N},
    {K::Button, "Command60", "Frame23", "设置", {}, nullptr, false, N},
    {K::Button, "Command55", "Frame23", "读取", {}, nullptr, false, N},
    {K::Button, "Command38", "", "重启模块", {}, nullptr, false, N},
    {K::Button, "Command83", "", "复位通信参数", {},
     "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1", false, N},

    {K::Group, "Frame1", "", "偏移值", {}, nullptr, true, N},
    {K::Box, "TM_User_revise", "Frame1", "", {}, "-12.8~12.7", false, N},
    {K::Button, "Command10", "Frame1", "设置", {}, nullptr, false, N},
    {K::Button, "Command11", "Frame1", "读取", {}, nullptr, false, N},
    {K::Group, "Frame3", "", "物理量设置", {}, nullptr, true, N},
    {K::Box, "Conversion_H", "Frame3", "", {}, "-3276.8~32767", false, N},
    {K::Button, "Command50", "Frame3", "上限设置", {}, nullptr, false, N},
    {K::Button, "Command51", "Frame3", "读取", {}, nullptr, false, N},
    {K::Box, "Conversion_L", "Frame3", "", {}, "-3276.8~32767", false, N},
    {K::Button, "Command48", "Frame3", "下限设置", {}, nullptr, false, N},
    {K::Button, "Command49", "Frame3", "读取", {}, nullptr, false, N},
    {K::Group, "Frame9", "", "电阻值", {}, nullptr, true, N},
    {K::Box, "resistance", "Frame9", "", {}, nullptr, false, N},
    {K::Button, "Command19", "Frame9", "读取", {}, nullptr, false, N},
    {K::Group, "Frame8", "", "K值设置", {}, nullptr, true, N},
    {K::Box, "Array_Rp", "Frame8", "", {}, "1-65535", false, N},
    {K::Button, "Command24", "Frame8", "设置", {}, nullptr, false, N},
    {K::Button, "Command25", "Frame8", "读取", {}, nullptr, false, N},
    {K::Button, "Command22", "Frame8", "set all CH", {}, nullptr, false, S},
    {K::Group, "B_setmain", "", "B值设置", {}, nullptr, true, N},
    {K::Box, "Array_Bx", "B_setmain", "", {}, "1-65535", false, N},
    {K::Button, "B_set", "B_setmain", "设置", {}, nullptr, false, N},
    {K::Button, "B_read", "B_setmain", "读取", {}, nullptr, false, N},
    {K::Button, "Command26", "B_setmain", "set all CH", {}, nullptr, false, S},
    {K::Group, "Frame2", "", "通道使能", {}, nullptr, true, N},
    {K::List, "CH_EN", "Frame2", nullptr, kEnable, nullptr, false, N},
    {K::Button, "Command16", "Frame2", "设置", {}, nullptr, false, N},
    {K::Button, "Command18", "Frame2", "读取", {}, nullptr, false, N},
    {K::Button, "Command17", "Frame2", "set all CH", {}, nullptr, false, S},
    {K::Group, "Frame10", "", "错误输出值", {}, "(-12.8-12.7)", true, N},
    {K::Box, "ERRoutdata", "Frame10", "", {}, "设置值不应当在测量范围内的值", false, N},
    {K::Button, "Command28", "Frame10", "设置", {}, nullptr, false, N},
    {K::Button, "Command32", "Frame10", "读取", {}, nullptr, false, N},
    {K::Button, "Command57", "Frame10", "set all", {}, nullptr, false, S},
    {K::Button, "Command27", "Frame10", "Reset", {}, nullptr, false, S},
    {K::Group, "Frame12", "", "输入类型", {}, nullptr, true, N},
    {K::List, "IN_Type", "Frame12", nullptr, kInputTypes, "先读取类型再读电压值", false, N},
    {K::Button, "Command31", "Frame12", "设置", {}, nullptr, false, N},
    {K::Button, "Command30", "Frame12", "读取", {}, nullptr, false, N},
    {K::Button, "Command33", "Frame12", "set all CH", {}, nullptr, false, S},
    {K::Group, "Frame19", "", "实时电压值(mV)", {}, nullptr, true, N},
    {K::Box, "CH_data16BitSU", "Frame19", "", {}, "先读取类型再读电压值,因不同量程不同倍率", false, N},
    {K::Button, "Command52", "Frame19", "读取", {}, nullptr, false, N},

    {K::Group, "Frame20", "", "实时温度", {}, nullptr, false, N},
    {K::Box, "PT_T1", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command41", "Frame20", "CH1读取", {}, nullptr, false, N},
    {K::Box, "PT_T2", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command43", "Frame20", "CH2读取", {}, nullptr, false, N},
    {K::Box, "PT_T3", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command2", "Frame20", "CH3读取", {}, nullptr, false, N},
    {K::Box, "PT_T4", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command3", "Frame20", "CH4读取", {}, nullptr, false, N},
    {K::Box, "PT_T5", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command8", "Frame20", "CH5读取", {}, nullptr, false, N},
    {K::Box, "PT_T6", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command9", "Frame20", "CH6读取", {}, nullptr, false, N},
    {K::Box, "PT_T7", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command12", "Frame20", "CH7读取", {}, nullptr, false, N},
    {K::Box, "PT_T8", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command13", "Frame20", "CH8读取", {}, nullptr, false, N},
    {K::Box, "PT_T9", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command14", "Frame20", "CH9读取", {}, nullptr, false, N},
    {K::Box, "PT_T10", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command15", "Frame20", "CH10读取", {}, nullptr, false, N},
    {K::Box, "PT_T11", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command56", "Frame20", "CH11读取", {}, nullptr, false, N},
    {K::Box, "PT_T12", "Frame20", "", {}, "实时温度", false, N},
    {K::Button, "Command54", "Frame20", "CH12读取", {}, nullptr, false, N},
    {K::Button, "Command45", "Frame20", "读取全部", {}, nullptr, false, N},

    {K::Group, "Frame21", "", "继电器输出设置", {}, nullptr, false, N},
    {K::Label, "Label1", "Frame21", "通道选择", {}, nullptr, false, N},
    {K::List, "DACch", "Frame21", nullptr, kRelays, nullptr, false, N},
    {K::Button, "Command36", "Frame21", "开", {}, "手动开继电器", false, N},
    {K::Button, "Command39", "Frame21", "关", {}, "手动关继电器", false, N},
    {K::Button, "Command35", "Frame21", "设置模式", {}, nullptr, false, N},
    {K::List, "relay_mode", "Frame21", nullptr, {"报警模式", "温控模式"}, nullptr, false, N},
    {K::Button, "Command34", "Frame21", "读取", {}, nullptr, false, N},
    {K::Button, "Command47", "Frame21", "设置输入源", {}, nullptr, false, N},
    {K::List, "DACOUT_Type1", "Frame21", nullptr, kSources, nullptr, false, N},
    {K::Button, "Command46", "Frame21", "读取", {}, nullptr, false, N},
    {K::Button, "Command42", "Frame21", "上限设置", {}, nullptr, false, N},
    {K::Box, "ADCOUT1_H", "Frame21", "", {}, "-3276.8~3276.7", false, N},
    {K::Button, "Command44", "Frame21", "读取", {}, nullptr, false, N},
    {K::Button, "Command53", "Frame21", "下限设置", {}, nullptr, false, N},
    {K::Box, "ADCOUT1_L", "Frame21", "", {}, "-3276.8~3276.7", false, N},
    {K::Button, "Command40", "Frame21", "读取", {}, nullptr, false, N},

    {K::Group, "Frame16", "", "设备温度", {}, nullptr, false, N},
    {K::Box, "device_Temp", "Frame16", "", {}, "热电偶的冷端温度", false, N},
    {K::Button, "Command37", "Frame16", "读取", {}, nullptr, false, N},
    {K::Group, "Frame11", "", "ID", {}, nullptr, false, N},
    {K::Box, "random_ID", "Frame11", "", {}, "硬件随机编号", false, N},
    {K::Button, "Command29", "Frame11", "读取", {}, nullptr, false, N},

    {K::Monitor, "txtMonitor", "", nullptr, {}, nullptr, false, S},
    {K::Button, "Command23", "", "CLR", {}, nullptr, false, N},
};

// The pixel size of a point size on the 96 dpi grid of the page.
int Pixels(double points) { return qRound(points * 96.0 / 72.0); }

// Decodes as UTF-8, which the Chinese captions need; fromLatin1(), used for the control names,
// would garble them.
QString U(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Whether the caption of a group, or the text of a label, is drawn in blue:
// looks at the rendered pixels, so it holds whichever palette role the style uses.
bool DrawnInBlue(QWidget *w)
{
    QRect area = w->rect();
    // For a group, the area shrinks to the caption, so that blue pixels in the controls inside it
    // can't count. A label is searched as a whole.
    if (auto *g = qobject_cast<QGroupBox *>(w)) {
        QStyleOptionGroupBox opt;
        opt.initFrom(g);
        opt.text = g->title();
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        area = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    }
    // grab() renders the widget into a pixmap. On a scaled display that image has more pixels than
    // the area, so the loops run over the image's own size.
    const QImage img = w->grab(area).toImage();
    int blue = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Pure blue (0, 0, 255) passes. Black fails on the blue limit, and white or grey on
            // the red and green limits. Pale pixels at the edge of a glyph, such as (128, 128,
            // 255), aren't counted either.
            if (c.blue() > 160 && c.red() < 90 && c.green() < 90)
                ++blue;
        }
    // One such pixel is enough, since thin strokes at small sizes may have few pixels of full
    // colour.
    return blue > 0;
}

QString KindName(K k)
{
    switch (k) {
    case K::Group: return "group";
    case K::Label: return "label";
    case K::Button: return "button";
    case K::Box: return "box";
    case K::List: return "list";
    case K::Monitor: return "monitor";
    }
    // Reached only by a value outside the enumeration. Without a default case, a compiler can warn
    // when a new kind has no name here.
    return {};
}

} // namespace

// Builds the page once and lets the tests share it, so they must only read from it. layoutFits()
// has to change entries and style, and builds a window of its own.
class TestMainLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // A borrowed pointer; m_window keeps ownership. It is valid from initTestCase() until
    // cleanupTestCase().
    QWidget *page() { return m_window.get(); }

private slots:
    // QtTest calls this once before the other tests. The window must really be shown here, as
    // window() and command1NeverShown() ask for isVisible(), which is false for everything under a
    // hidden window.
    void initTestCase()
    {
        m_window = std::make_unique<QWidget>();
        app::BuildMainWindowControls(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // Deletes the window, and with it all its controls and timers, while the application object
    // still exists.
    void cleanupTestCase() { m_window.reset(); }

    // The column carries an index into kPage instead of the row itself, which spares Expected a
    // registration as a metatype. Each test row bears the control's name, so a failure points
    // straight at it.
    void controls_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kPage)); ++i)
            QTest::newRow(kPage[i].name) << i;
    }

    // Runs once per row of kPage. It finds the control by name, checks its parent, then what is
    // special to its kind, and last the hint, font and colour that are looked at across kinds.
    // QVERIFY and QCOMPARE leave the method when they fail, so a cast that gave null is never
    // followed by a use of the pointer.
    void controls()
    {
        QFETCH(int, row);
        const Expected &e = kPage[row];
        const QString name = QString::fromLatin1(e.name);
        const QList<QWidget *> found = page()->findChildren<QWidget *>(name);
        // Catches a missing control as well as a name given twice, which the sets in
        // noOtherControls() can't see.
        QCOMPARE(found.size(), 1);
        QWidget *w = found.first();

        const QString parentName = QString::fromLatin1(e.parent);
        // The window has an object name of its own, so it is mapped to the empty string that kPage
        // uses for it.
        QCOMPARE(w->parentWidget() == page() ? QString() : w->parentWidget()->objectName(),
                 parentName);
        // Any parent other than the window must be a group box. noOtherControls() relies on this,
        // as it searches just the window and the groups.
        if (!parentName.isEmpty())
            QVERIFY(qobject_cast<QGroupBox *>(w->parentWidget()));

        switch (e.kind) {
        case K::Group: {
            auto *g = qobject_cast<QGroupBox *>(w);
            QVERIFY2(g, qPrintable(KindName(e.kind)));
            QCOMPARE(g->title(), U(e.caption));
            break;
        }
        case K::Label: {
            auto *l = qobject_cast<QLabel *>(w);
            QVERIFY(l);
            QCOMPARE(l->text(), U(e.caption));
            break;
        }
        case K::Button: {
            auto *b = qobject_cast<QPushButton *>(w);
            QVERIFY(b);
            QCOMPARE(b->text(), U(e.caption));
            break;
        }
        case K::Box: {
            auto *b = qobject_cast<QLineEdit *>(w);
            QVERIFY(b);
            QCOMPARE(b->text(), U(e.caption));
            // alignment() also returns the vertical flags; the mask leaves only the horizontal
            // part to compare.
            QCOMPARE(b->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            break;
        }
        case K::List: {
            auto *c = qobject_cast<QComboBox *>(w);
            QVERIFY(c);
            QVERIFY(!c->isEditable());
            QStringList items;
            for (int i = 0; i < c->count(); ++i)
                items << c->itemText(i);
            QCOMPARE(items, e.entries);
            // Nothing may be selected at the start. QComboBox selects entry 0 by itself when the
            // first entry goes into an empty list, so the page has to clear the selection after
            // filling it.
            QCOMPARE(c->currentIndex(), -1);
            break;
        }
        // Only the class is checked here; monitorStart() looks at the text and the scroll bar.
        case K::Monitor:
            QVERIFY(qobject_cast<QPlainTextEdit *>(w));
            break;
        }

        QCOMPARE(w->toolTip(), U(e.hint));
        // pixelSize() returns -1 for a font that was set in points, so this also proves that the
        // size was given in pixels and doesn't change with the screen's resolution.
        QCOMPARE(w->font().pixelSize(), Pixels(e.points));
        // Of the sizes in kPage only the heading's 27.75 is above 20, so the heading must be bold
        // and everything else must not.
        QCOMPARE(w->font().bold(), e.points > 20);
        // Both ways count: a caption marked false must show no blue at all. Other kinds are left
        // to blueStaysOnTheCaption(), which compares palettes.
        if (e.kind == K::Group || e.kind == K::Label)
            QCOMPARE(DrawnInBlue(w), e.blue);
    }

    // Nothing stands in the window or its groups that the page does not list.
    void noOtherControls()
    {
        // Gathers the direct children of the window and of each group. The inner widgets of lists
        // and boxes lie one level deeper and stay out. A widget without a name adds an empty
        // string, which kPage doesn't contain, so it fails the comparison too.
        QSet<QString> expected;
        for (const Expected &e : kPage)
            expected.insert(QString::fromLatin1(e.name));
        QSet<QString> present;
        QList<QWidget *> containers{page()};
        for (QGroupBox *g : page()->findChildren<QGroupBox *>())
            containers << g;
        for (QWidget *c : containers)
            for (QObject *o : c->children())
                if (auto *w = qobject_cast<QWidget *>(o))
                    present.insert(w->objectName());
        QCOMPARE(present, expected);
    }

    // Controls inside a blue group keep the ordinary text colour.
    void blueStaysOnTheCaption_data()
    {
        QTest::addColumn<QString>("name");
        // Each of these sits in a group that kPage marks blue, and together they cover a list, two
        // buttons and a box, plus a second list in another group.
        for (const char *n : {"CHx", "Command10", "TM_User_revise", "IN_Type", "Command57"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void blueStaysOnTheCaption()
    {
        QFETCH(QString, name);
        auto *w = page()->findChild<QWidget *>(name);
        QVERIFY(w);
        // The application's palette for this class of widget, without anything taken over from a
        // parent. A blue set on the group's palette and passed down to its children would show up
        // as a difference.
        const QPalette plain = QApplication::palette(w);
        // Three roles, because labels, entry fields and buttons each draw their text with a
        // different one.
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            QCOMPARE(w->palette().color(role), plain.color(role));
    }

    void window()
    {
        QCOMPARE(page()->objectName(), QStringLiteral("frmMain"));
        QCOMPARE(page()->windowTitle(),
                 QStringLiteral("Corvane 调试软件 WWW.TELVORIN.EXAMPLE V1.1"));
        // 880 x 708 outside: less a 4 px border on three sides and a 28 px caption bar.
        const QSize client(880 - 4 - 4, 708 - 28 - 4);
        // 880 - 8 = 872 wide and 708 - 32 = 676 high. QWidget::size() leaves out the window frame,
        // hence the subtraction. Equal minimum and maximum sizes below keep the user from resizing
        // the window.
        QCOMPARE(page()->size(), client);
        QCOMPARE(page()->minimumSize(), client);
        QCOMPARE(page()->maximumSize(), client);
        const Qt::WindowFlags f = page()->windowFlags();
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QVERIFY(f & Qt::WindowTitleHint);
        // The minimize and maximize buttons must be absent as well, so the close button is the
        // only one of the three that the flags ask for.
        QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(f & Qt::WindowMinimizeButtonHint));
        QVERIFY(page()->isVisible());
    }

    // The button exists and has its row in kPage, but stays hidden.
    void command1NeverShown()
    {
        auto *b = page()->findChild<QPushButton *>(QStringLiteral("Command1"));
        QVERIFY(b);
        QVERIFY(!b->isVisible());
        // isVisible() is also false when a parent is hidden. cmdOpenPort stands in the same group,
        // so its being visible proves that Command1 is hidden by itself and not along with the
        // group.
        QVERIFY(page()->findChild<QPushButton *>(QStringLiteral("cmdOpenPort"))->isVisible());
    }

    // Expected settings of the window's two timers: one that repeats every 50 ms and one that
    // fires once after 300 ms.
    void timers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("singleShot");
        QTest::addColumn<Qt::TimerType>("type");
        QTest::newRow("poll") << QStringLiteral("timerPCComm") << 50 << false << Qt::CoarseTimer;
        // The reply must not wait 5% longer than its 300 ms.
        QTest::newRow("reply") << QStringLiteral("Timer1") << 300 << true << Qt::PreciseTimer;
    }
    void timers()
    {
        QFETCH(QString, name);
        QFETCH(int, interval);
        QFETCH(bool, singleShot);
        QFETCH(Qt::TimerType, type);
        // Looks at direct children only, so the timers must belong to the window itself and are
        // deleted with it.
        const QList<QTimer *> t = page()->findChildren<QTimer *>(name, Qt::FindDirectChildrenOnly);
        QCOMPARE(t.size(), 1);
        QCOMPARE(t.first()->interval(), interval);
        QCOMPARE(t.first()->isSingleShot(), singleShot);
        QCOMPARE(t.first()->timerType(), type);
        // Building the page must leave both timers stopped; whoever uses them starts them.
        QVERIFY(!t.first()->isActive());
    }

    void monitorStart()
    {
        auto *m = page()->findChild<QPlainTextEdit *>(QStringLiteral("txtMonitor"));
        QVERIFY(m);
        QCOMPARE(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // The start text and its line break, which leaves an empty last line.
        QCOMPARE(m->document()->blockCount(), 2);
        QCOMPARE(m->document()->firstBlock().text(), QStringLiteral("本软件不支持43000波特率"));
        QCOMPARE(m->document()->lastBlock().text(), QString());
    }

    // SimSun where it exists, otherwise a Song-style CJK face that draws
    // every character on the page.
    void fonts()
    {
        // SimSun and 宋体 are the English and Chinese names of one face, and which of them is
        // reported depends on the system, so both are accepted.
        const QStringList song = {"SimSun", "宋体", "NSimSun", "Noto Serif CJK SC"};
        for (QWidget *w : page()->findChildren<QWidget *>()) {
            // Skips the parts that Qt creates inside its own widgets, such as a scroll area's
            // viewport. They have no name or one starting with "qt_", and show none of the page's
            // text.
            if (w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                continue;
            // QFontInfo gives the family that was really matched, not the one asked for, so a
            // silent substitution by another face fails here.
            QVERIFY2(song.contains(QFontInfo(w->font()).family()),
                     qPrintable(w->objectName() + ": " + QFontInfo(w->font()).family()));
        }
        // Goes through list entries and hidden controls too, so a character that shows up only
        // after a choice is covered.
        const QStringList missing = layoutcheck::MissingGlyphs(page());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join('\n')));
    }

    // Every text fits and nothing overlaps, under each of Qt's own styles
    // (their frames and margins differ), with the port list filled with any
    // of the port numbers 1 to 100 that the load may find.
    void layoutFits_data()
    {
        QTest::addColumn<QString>("style");
        // Platform styles are filtered out, so the rows don't depend on the system beyond whether
        // these two styles are present.
        for (const QString &key : QStyleFactory::keys())
            if (key == QLatin1String("Fusion") || key == QLatin1String("Windows"))
                QTest::newRow(qPrintable(key)) << key;
    }
    void layoutFits()
    {
        QFETCH(QString, style);
        // The style belongs to the whole application and so reaches the shared window too; its
        // name is kept in order to put it back afterwards.
        const QString before = QApplication::style()->name();
        QApplication::setStyle(style);
        // A separate window, so that the added port names don't reach the shared one, where
        // ComboPort must be empty. It is built after the style is set, so the controls are created
        // under the style being tested.
        QWidget w;
        app::BuildMainWindowControls(&w);
        auto *ports = w.findChild<QComboBox *>(QStringLiteral("ComboPort"));
        QVERIFY(ports);
        // LayoutProblems() measures every entry, so the widest name, such as COM100, decides
        // whether the list is wide enough.
        for (int n = 1; n <= 100; ++n)
            ports->addItem(QStringLiteral("COM%1").arg(n));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QStringList problems = layoutcheck::LayoutProblems(&w);
        // Comes before the final check because a failing QVERIFY2 returns at once, and the next
        // test would then run under the wrong style.
        QApplication::setStyle(before);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    }
};

// Supplies main() with the application object that must exist before any widget is created.
QTEST_MAIN(TestMainLayout)
#include "test_mainlayout.moc"
