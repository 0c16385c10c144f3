#include "app/layout/mainlayout.h"

#include "app/controls/names.h"
#include "module/registers.h"
#include "widgets/language.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVector>
#include <QWidget>

namespace app {

QString MainWindowTitle()
{
    return QCoreApplication::translate("MainWindow", "Corvane 调试软件") + QLatin1Char(' ')
           + QString::fromLatin1(kMakerWebAddress).toUpper() + QLatin1Char(' ') + QStringLiteral("V1.1");
}

QFont PageFont(FontRole role)
{
    QFont f;
    // SimSun first under both of its names; the Noto faces are the Song-style
    // (and then the plain) CJK faces that Debian ships.
    f.setFamilies({QStringLiteral("SimSun"), QStringLiteral("宋体"), QStringLiteral("NSimSun"),
                   QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Zen Hei")});
    f.setStyleHint(QFont::Serif);
    switch (role) {
    case FontRole::Window:
        f.setPixelSize(19);
        break;
    case FontRole::Normal:
        f.setPixelSize(14);
        break;
    case FontRole::Small:
        f.setPixelSize(12);
        break;
    case FontRole::Title:
        f.setPixelSize(37);
        f.setBold(true);
        break;
    }
    return f;
}

namespace {

using Entries = QStringList (*)();

enum class Kind { Group, Label, Button, Box, List, Monitor };

// One control of the page. parent nullptr: a direct child of the window.
struct Row {
    Kind kind;
    const char *name;
    const char *parent;
    const char *text; // caption, or the start text of a box
    QRect geometry;   // in the parent's coordinates
    FontRole font;
    const char *hint;
    Entries entries;
    bool blue; // caption drawn in blue
};

// --- list entries -------------------------------------------------------

QStringList NoEntries() { return {}; }
// The module's rates at the same positions; the tool offers no 300 or 600.
QStringList PcBaudEntries()
{
    const QString none = QCoreApplication::translate("MainWindow", "不支持");
    return QStringList{none, none} + module::BaudRateEntries().mid(2);
}
QStringList PcStopBitEntries() { return {"1", "2"}; }
QStringList PcParityEntries() { return {"None", "Odd", "Even"}; }
QStringList ChannelEntries()
{
    QStringList l;
    for (int ch = 1; ch <= module::kChannels; ++ch)
        l << QStringLiteral("CH%1").arg(ch);
    return l;
}
QStringList RelayEntries()
{
    QStringList l;
    for (int r = 1; r <= module::kRelays; ++r)
        l << QStringLiteral("RY%1").arg(r);
    return l;
}
QStringList ModuleBaudEntries() { return module::BaudRateEntries(); }
QStringList ModuleStopBitsEntries() { return module::StopBitsEntries(); }
QStringList ModuleParityEntries() { return module::ParityEntries(); }
// The lists with names: the module's column, or its English one under English.
QStringList ChannelEnableEntries()
{
    return widgets::InEnglish() ? module::ChannelEnableEntriesEnglish() : module::ChannelEnableEntries();
}
QStringList InputTypeEntries()
{
    return widgets::InEnglish() ? module::InputTypeEntriesEnglish() : module::InputTypeEntries();
}
QStringList RelayModeEntries()
{
    return widgets::InEnglish() ? module::RelayModeEntriesEnglish() : module::RelayModeEntries();
}
QStringList RelaySourceEntries()
{
    return widgets::InEnglish() ? module::RelaySourceEntriesEnglish() : module::RelaySourceEntries();
}

// --- the page grid (pixels) ----------------------------------------------
//
// Four columns between the title and the monitor; groups stacked 3 px apart.
// Heights allow for the line height of the CJK faces (20 px at 14 px size),
// which is larger than SimSun's.

constexpr int kPageWidth = kClientSize.width();
constexpr int kTitleHeight = 56;
constexpr int kTop = kTitleHeight + 2; // first row of groups
constexpr int kGap = 3;

struct Column {
    int x;
    int width;
};
constexpr Column kColumns[4] = {{3, 204}, {210, 172}, {385, 218}, {606, 263}};
static_assert(kColumns[3].x + kColumns[3].width + kGap == kPageWidth);

// Inside a group at the normal font: the caption takes the top 26 px.
constexpr int kLineTop = 28;
constexpr int kLineHeight = 26;
constexpr int kLinePitch = 29;
constexpr int kMargin = 5;
constexpr int kButtonWidth = 42; // "设置" / "读取"
constexpr int kOneLineGroupHeight = kLineTop + kLinePitch + kGap;

// The port panel at the small font: caption 23 px, lines 24 px high.
constexpr int kPanelLine1 = 24;
constexpr int kPanelLine2 = 51;
constexpr int kPanelLineHeight = 24;

// Small buttons on a group's top edge, beside the caption.
constexpr int kEdgeTop = 1;
constexpr int kEdgeHeight = 22;

// The relay group: a wider set-button column for its longer captions.
constexpr int kRelaySetWidth = 80;
constexpr int kRelayValueX = kMargin + kRelaySetWidth + kGap;
constexpr int kRelayPitch = 30;

// The monitor, and its clear button standing on its upper right corner.
constexpr QRect kMonitor{3, 574, kPageWidth - 6, 99};
constexpr QRect kClear{kMonitor.right() + 1 - 48, kMonitor.top() - 25, 48, 24};

// --- rows placed one by one ------------------------------------------------

// clang-format off
const Row kSingles[] = {
    {Kind::Label, ctl::Label5, nullptr, QT_TRANSLATE_NOOP("MainWindow", "Corvane调试软件"), {0, 0, kPageWidth, kTitleHeight},
     FontRole::Title, nullptr, nullptr, true},

    // Port panel: ComboPort, Combt, StopBit; then cmdClosePort, cmdOpenPort, Parity.
    {Kind::Group, ctl::StopBits, nullptr, QT_TRANSLATE_NOOP("MainWindow", "通迅口"), {kColumns[0].x, kTop, kColumns[0].width, 80},
     FontRole::Small, nullptr, nullptr, false},
    {Kind::List, ctl::ComboPort, ctl::StopBits, nullptr, {kMargin, kPanelLine1, 76, kPanelLineHeight},
     FontRole::Small, nullptr, NoEntries, false},
    {Kind::List, ctl::Combt, ctl::StopBits, nullptr, {84, kPanelLine1, 68, kPanelLineHeight},
     FontRole::Small, QT_TRANSLATE_NOOP("MainWindow", "不支持43000"), PcBaudEntries, false},
    {Kind::List, ctl::StopBit, ctl::StopBits, nullptr, {155, kPanelLine1, 44, kPanelLineHeight},
     FontRole::Small, QT_TRANSLATE_NOOP("MainWindow", "不支持1.5位"), PcStopBitEntries, false},
    {Kind::Button, ctl::cmdClosePort, ctl::StopBits, QT_TRANSLATE_NOOP("MainWindow", "关闭"), {kMargin, kPanelLine2, 48, kPanelLineHeight},
     FontRole::Small, nullptr, nullptr, false},
    {Kind::Button, ctl::cmdOpenPort, ctl::StopBits, QT_TRANSLATE_NOOP("MainWindow", "打开"), {56, kPanelLine2, 48, kPanelLineHeight},
     FontRole::Small, nullptr, nullptr, false},
    {Kind::List, ctl::Parity, ctl::StopBits, nullptr, {137, kPanelLine2, 62, kPanelLineHeight},
     FontRole::Small, QT_TRANSLATE_NOOP("MainWindow", "不支持43000"), PcParityEntries, false},
    // Never shown, so it may share its place with the open button.
    {Kind::Button, ctl::Command1, ctl::StopBits, QT_TRANSLATE_NOOP("MainWindow", "自动查找"), {56, kPanelLine2, 64, kPanelLineHeight},
     FontRole::Small, QT_TRANSLATE_NOOP("MainWindow", "请先关闭串口"), nullptr, false},

    // Column 2, top: channel and address side by side.
    {Kind::Group, ctl::Frame4, nullptr, QT_TRANSLATE_NOOP("MainWindow", "通道选择"), {kColumns[1].x, kTop, 95, kOneLineGroupHeight},
     FontRole::Normal, nullptr, nullptr, true},
    {Kind::List, ctl::CHx, ctl::Frame4, nullptr, {kMargin, kLineTop, 85, kLineHeight}, FontRole::Normal,
     QT_TRANSLATE_NOOP("MainWindow", "蓝色项都需要先选定通道"), ChannelEntries, false},
    {Kind::Group, ctl::Frame15, nullptr, QT_TRANSLATE_NOOP("MainWindow", "地址"),
     {kColumns[1].x + 95 + kGap, kTop, kColumns[1].width - 95 - kGap, kOneLineGroupHeight},
     FontRole::Normal, nullptr, nullptr, false},
    {Kind::Box, ctl::Slaveaddr, ctl::Frame15, "0", {kMargin, kLineTop, 64, kLineHeight},
     FontRole::Normal, QT_TRANSLATE_NOOP("MainWindow", "需要配置的设备的站地址"), nullptr, false},

    // Column 3, top band.
    {Kind::Button, ctl::Command38, nullptr, QT_TRANSLATE_NOOP("MainWindow", "重启模块"), {kColumns[2].x, kTop + 2, 78, kLineHeight},
     FontRole::Normal, nullptr, nullptr, false},
    {Kind::Button, ctl::Command83, nullptr, QT_TRANSLATE_NOOP("MainWindow", "复位通信参数"),
     {kColumns[2].x + 78 + kGap, kTop + 2, 100, kLineHeight}, FontRole::Normal,
     QT_TRANSLATE_NOOP("MainWindow", "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"), nullptr,
     false},

    // Relay group, first two rows; the other four are lines (kRelayLines).
    {Kind::Group, ctl::Frame21, nullptr, QT_TRANSLATE_NOOP("MainWindow", "继电器输出设置"),
     {kColumns[3].x, kTop, kColumns[3].width, kLineTop + 6 * kRelayPitch + 2}, FontRole::Normal,
     nullptr, nullptr, false},
    {Kind::Label, ctl::Label1, ctl::Frame21, QT_TRANSLATE_NOOP("MainWindow", "通道选择"), {kMargin, kLineTop, kRelaySetWidth, kLineHeight},
     FontRole::Normal, nullptr, nullptr, false},
    {Kind::List, ctl::DACch, ctl::Frame21, nullptr, {kRelayValueX, kLineTop, 80, kLineHeight},
     FontRole::Normal, nullptr, RelayEntries, false},
    {Kind::Button, ctl::Command36, ctl::Frame21, QT_TRANSLATE_NOOP("MainWindow", "开"),
     {kMargin, kLineTop + kRelayPitch, kRelaySetWidth, kLineHeight}, FontRole::Normal,
     QT_TRANSLATE_NOOP("MainWindow", "手动开继电器"), nullptr, false},
    {Kind::Button, ctl::Command39, ctl::Frame21, QT_TRANSLATE_NOOP("MainWindow", "关"),
     {kRelayValueX, kLineTop + kRelayPitch, kRelaySetWidth, kLineHeight}, FontRole::Normal,
     QT_TRANSLATE_NOOP("MainWindow", "手动关继电器"), nullptr, false},

    {Kind::Button, ctl::Command23, nullptr, "CLR", kClear, FontRole::Normal, nullptr, nullptr, false},
    {Kind::Monitor, ctl::txtMonitor, nullptr, QT_TRANSLATE_NOOP("MainWindow", "本软件不支持43000波特率\r\n"), kMonitor, FontRole::Small,
     nullptr, nullptr, false},
};
// clang-format on

// --- groups of set / value / read lines ------------------------------------

// One line: [set button] value control [read button]. A line without a set
// button starts its value at the left margin.
struct Line {
    const char *set;
    const char *setCaption;
    int setWidth;
    Kind valueKind;
    const char *value;
    const char *valueHint;
    Entries entries;
    const char *read;
};

struct EdgeButton {
    const char *name;
    const char *caption;
    int width;
};

struct LineGroup {
    const char *name;
    const char *caption;
    bool blue;
    const char *hint;
    int column;
    int y;
    Line lines[2];
    EdgeButton edge[2];
};

constexpr int Stack(int index, int start) { return start + index * (kOneLineGroupHeight + kGap); }
constexpr int kColumn1Top = kTop + 80 + kGap;                             // below the port panel
constexpr int kColumn3Top = kTop + 2 + kLineHeight + 4;                   // below the restart and reset buttons
constexpr int kColumn4Top = kTop + kLineTop + 6 * kRelayPitch + 2 + kGap; // below the relays

// clang-format off
const LineGroup kLineGroups[] = {
    // Column 1: module communication settings, offset, conversion range.
    {ctl::Frame5, QT_TRANSLATE_NOOP("MainWindow", "站地址设置"), false, nullptr, 0, Stack(0, kColumn1Top),
     {{ctl::Command21, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::Box, ctl::fhGPRSaddr, "1~254", nullptr, ctl::Command20}},
     {}},
    {ctl::Frame7, QT_TRANSLATE_NOOP("MainWindow", "波特率"), false, nullptr, 0, Stack(1, kColumn1Top),
     {{ctl::Command6, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::List, ctl::bt, QT_TRANSLATE_NOOP("MainWindow", "PC端不支持43000 56000"),
       ModuleBaudEntries, ctl::Command7}},
     {}},
    {ctl::Frame24, QT_TRANSLATE_NOOP("MainWindow", "停止位"), false, nullptr, 0, Stack(2, kColumn1Top),
     {{ctl::Command64, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::List, ctl::usart_stop,
       QT_TRANSLATE_NOOP("MainWindow", "PC端不支持1.5，可使用2.0停止位测试"), ModuleStopBitsEntries, ctl::Command65}},
     {}},
    {ctl::Frame23, QT_TRANSLATE_NOOP("MainWindow", "校验"), false, nullptr, 0, Stack(3, kColumn1Top),
     {{ctl::Command60, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::List, ctl::usart_PS, nullptr, ModuleParityEntries,
       ctl::Command55}},
     {}},
    {ctl::Frame1, QT_TRANSLATE_NOOP("MainWindow", "偏移值"), true, nullptr, 0, Stack(4, kColumn1Top),
     {{ctl::Command10, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::Box, ctl::TM_User_revise, "-12.8~12.7", nullptr,
       ctl::Command11}},
     {}},
    {ctl::Frame3, QT_TRANSLATE_NOOP("MainWindow", "物理量设置"), true, nullptr, 0, Stack(5, kColumn1Top),
     {{ctl::Command50, QT_TRANSLATE_NOOP("MainWindow", "上限设置"), 66, Kind::Box, ctl::Conversion_H, "-3276.8~32767", nullptr,
       ctl::Command51},
      {ctl::Command48, QT_TRANSLATE_NOOP("MainWindow", "下限设置"), 66, Kind::Box, ctl::Conversion_L, "-3276.8~32767", nullptr,
       ctl::Command49}},
     {}},

    // Column 3: channel settings.
    {ctl::Frame9, QT_TRANSLATE_NOOP("MainWindow", "电阻值"), true, nullptr, 2, Stack(0, kColumn3Top),
     {{nullptr, nullptr, 0, Kind::Box, ctl::resistance, nullptr, nullptr, ctl::Command19}},
     {}},
    {ctl::Frame8, QT_TRANSLATE_NOOP("MainWindow", "K值设置"), true, nullptr, 2, Stack(1, kColumn3Top),
     {{ctl::Command24, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::Box, ctl::Array_Rp, "1-65535", nullptr, ctl::Command25}},
     {{ctl::Command22, "set all CH", 64}}},
    {ctl::B_setmain, QT_TRANSLATE_NOOP("MainWindow", "B值设置"), true, nullptr, 2, Stack(2, kColumn3Top),
     {{ctl::B_set, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::Box, ctl::Array_Bx, "1-65535", nullptr, ctl::B_read}},
     {{ctl::Command26, "set all CH", 64}}},
    {ctl::Frame2, QT_TRANSLATE_NOOP("MainWindow", "通道使能"), true, nullptr, 2, Stack(3, kColumn3Top),
     {{ctl::Command16, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::List, ctl::CH_EN, nullptr, ChannelEnableEntries,
       ctl::Command18}},
     {{ctl::Command17, "set all CH", 64}}},
    {ctl::Frame10, QT_TRANSLATE_NOOP("MainWindow", "错误输出值"), true, "(-12.8-12.7)", 2, Stack(4, kColumn3Top),
     {{ctl::Command28, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::Box, ctl::ERRoutdata, QT_TRANSLATE_NOOP("MainWindow", "设置值不应当在测量范围内的值"),
       nullptr, ctl::Command32}},
     {{ctl::Command57, "set all", 50}, {ctl::Command27, "Reset", 44}}},
    {ctl::Frame12, QT_TRANSLATE_NOOP("MainWindow", "输入类型"), true, nullptr, 2, Stack(5, kColumn3Top),
     {{ctl::Command31, QT_TRANSLATE_NOOP("MainWindow", "设置"), kButtonWidth, Kind::List, ctl::IN_Type, QT_TRANSLATE_NOOP("MainWindow", "先读取类型再读电压值"),
       InputTypeEntries, ctl::Command30}},
     {{ctl::Command33, "set all CH", 64}}},

    // Column 4, below the relay group: module readings.
    {ctl::Frame16, QT_TRANSLATE_NOOP("MainWindow", "设备温度"), false, nullptr, 3, Stack(0, kColumn4Top),
     {{nullptr, nullptr, 0, Kind::Box, ctl::device_Temp, QT_TRANSLATE_NOOP("MainWindow", "热电偶的冷端温度"), nullptr, ctl::Command37}},
     {}},
    {ctl::Frame11, "ID", false, nullptr, 3, Stack(1, kColumn4Top),
     {{nullptr, nullptr, 0, Kind::Box, ctl::random_ID, QT_TRANSLATE_NOOP("MainWindow", "硬件随机编号"), nullptr, ctl::Command29}},
     {}},
    {ctl::Frame19, QT_TRANSLATE_NOOP("MainWindow", "实时电压值(mV)"), true, nullptr, 3, Stack(2, kColumn4Top),
     {{nullptr, nullptr, 0, Kind::Box, ctl::CH_data16BitSU, QT_TRANSLATE_NOOP("MainWindow", "先读取类型再读电压值,因不同量程不同倍率"),
       nullptr, ctl::Command52}},
     {}},
};
// clang-format on

// Relay rows 3 to 6: the same line shape inside Frame21.
// clang-format off
const Line kRelayLines[] = {
    {ctl::Command35, QT_TRANSLATE_NOOP("MainWindow", "设置模式"), kRelaySetWidth, Kind::List, ctl::relay_mode, nullptr, RelayModeEntries, ctl::Command34},
    {ctl::Command47, QT_TRANSLATE_NOOP("MainWindow", "设置输入源"), kRelaySetWidth, Kind::List, ctl::DACOUT_Type1, nullptr, RelaySourceEntries,
     ctl::Command46},
    {ctl::Command42, QT_TRANSLATE_NOOP("MainWindow", "上限设置"), kRelaySetWidth, Kind::Box, ctl::ADCOUT1_H, "-3276.8~3276.7", nullptr, ctl::Command44},
    {ctl::Command53, QT_TRANSLATE_NOOP("MainWindow", "下限设置"), kRelaySetWidth, Kind::Box, ctl::ADCOUT1_L, "-3276.8~3276.7", nullptr, ctl::Command40},
};
// clang-format on

// --- real-time temperatures --------------------------------------------------

struct TemperatureRow {
    const char *box;
    const char *button;
};
// clang-format off
const TemperatureRow kTemperatureRows[module::kChannels] = {
    {ctl::PT_T1, ctl::Command41},  {ctl::PT_T2, ctl::Command43},  {ctl::PT_T3, ctl::Command2},
    {ctl::PT_T4, ctl::Command3},   {ctl::PT_T5, ctl::Command8},   {ctl::PT_T6, ctl::Command9},
    {ctl::PT_T7, ctl::Command12},  {ctl::PT_T8, ctl::Command13},  {ctl::PT_T9, ctl::Command14},
    {ctl::PT_T10, ctl::Command15}, {ctl::PT_T11, ctl::Command56}, {ctl::PT_T12, ctl::Command54},
};
// clang-format on
constexpr int kTemperatureTop = kTop + kOneLineGroupHeight + kGap; // below the channel list
constexpr int kTemperaturePitch = 28;

// --- expanding the tables into rows ----------------------------------------------

// Row texts built at run time ("CH1读取") need storage that outlives the rows.
struct Page {
    QVector<Row> rows;
    QList<QByteArray> texts;

    const char *keep(const QString &s)
    {
        texts << s.toUtf8();
        return texts.last().constData();
    }
};

void AddLine(Page &page, const char *group, int groupWidth, int y, const Line &line)
{
    const int readX = groupWidth - kMargin - kButtonWidth;
    int valueX = kMargin;
    if (line.set) {
        page.rows << Row{
            Kind::Button, line.set, group, line.setCaption, {kMargin, y, line.setWidth, kLineHeight}, FontRole::Normal,
            nullptr,      nullptr,  false};
        valueX = kMargin + line.setWidth + kGap;
    }
    page.rows << Row{
        line.valueKind,   line.value,     group,        nullptr, {valueX, y, readX - kGap - valueX, kLineHeight},
        FontRole::Normal, line.valueHint, line.entries, false};
    page.rows << Row{Kind::Button,
                     line.read,
                     group,
                     QT_TRANSLATE_NOOP("MainWindow", "读取"),
                     {readX, y, kButtonWidth, kLineHeight},
                     FontRole::Normal,
                     nullptr,
                     nullptr,
                     false};
}

Page BuildPage()
{
    Page page;
    for (const Row &r : kSingles)
        page.rows << r;

    for (const LineGroup &g : kLineGroups) {
        const Column &col = kColumns[g.column];
        const int lines = g.lines[1].value ? 2 : 1;
        const int height = kLineTop + lines * kLinePitch + kGap;
        page.rows << Row{Kind::Group,      g.name, nullptr, g.caption, {col.x, g.y, col.width, height},
                         FontRole::Normal, g.hint, nullptr, g.blue};
        for (int i = 0; i < lines; ++i)
            AddLine(page, g.name, col.width, kLineTop + i * kLinePitch, g.lines[i]);
        // Top-edge buttons, right-aligned, the last one rightmost.
        int right = col.width - kMargin;
        for (int i = 1; i >= 0; --i) {
            const EdgeButton &e = g.edge[i];
            if (!e.name)
                continue;
            right -= e.width;
            page.rows << Row{Kind::Button,    e.name,  g.name,  e.caption, {right, kEdgeTop, e.width, kEdgeHeight},
                             FontRole::Small, nullptr, nullptr, false};
            right -= 2;
        }
    }

    const Column &relayCol = kColumns[3];
    for (int i = 0; i < int(std::size(kRelayLines)); ++i)
        AddLine(page, ctl::Frame21, relayCol.width, kLineTop + (2 + i) * kRelayPitch, kRelayLines[i]);

    const Column &tempCol = kColumns[1];
    const int rows = module::kChannels;
    page.rows << Row{Kind::Group,
                     ctl::Frame20,
                     nullptr,
                     QT_TRANSLATE_NOOP("MainWindow", "实时温度"),
                     {tempCol.x, kTemperatureTop, tempCol.width, kLineTop + (rows + 1) * kTemperaturePitch + 4},
                     FontRole::Normal,
                     nullptr,
                     nullptr,
                     false};
    // "Read CH10" needs a little more than "CH10读取": under English the
    // buttons grow into the value boxes, which still hold "-2048.8".
    const int boxWidth = widgets::InEnglish() ? 72 : 78;
    const int buttonX = kMargin + boxWidth + kGap;
    const int buttonWidth = widgets::InEnglish() ? 86 : 80;
    for (int i = 0; i < rows; ++i) {
        const int y = kLineTop + i * kTemperaturePitch;
        page.rows << Row{Kind::Box,
                         kTemperatureRows[i].box,
                         ctl::Frame20,
                         nullptr,
                         {kMargin, y, boxWidth, kLineHeight},
                         FontRole::Normal,
                         QT_TRANSLATE_NOOP("MainWindow", "实时温度"),
                         nullptr,
                         false};
        page.rows << Row{Kind::Button,
                         kTemperatureRows[i].button,
                         ctl::Frame20,
                         page.keep(QCoreApplication::translate("MainWindow", "CH%1读取").arg(i + 1)),
                         {buttonX, y, buttonWidth, kLineHeight},
                         FontRole::Normal,
                         nullptr,
                         nullptr,
                         false};
    }
    page.rows << Row{Kind::Button,
                     ctl::Command45,
                     ctl::Frame20,
                     QT_TRANSLATE_NOOP("MainWindow", "读取全部"),
                     {buttonX, kLineTop + rows * kTemperaturePitch, buttonWidth, kLineHeight},
                     FontRole::Normal,
                     nullptr,
                     nullptr,
                     false};
    return page;
}

// A table's text in the window's language (its source text under Chinese).
QString Translated(const char *text) { return text ? QCoreApplication::translate("MainWindow", text) : QString(); }

constexpr QPalette::ColorRole kTextRoles[] = {QPalette::WindowText, QPalette::Text, QPalette::ButtonText};

// A group box draws its caption in one of these roles, depending on the style.
void SetBlueText(QWidget *w)
{
    QPalette p = w->palette();
    for (QPalette::ColorRole role : kTextRoles)
        p.setColor(role, QColor(0, 0, 255));
    w->setPalette(p);
}

// The controls inside a blue group keep the window's own text colours.
void SetPlainText(QWidget *w, const QPalette &plain)
{
    QPalette p = w->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (QPalette::ColorRole role : kTextRoles)
            p.setColor(group, role, plain.color(group, role));
    w->setPalette(p);
}

} // namespace

void BuildMainWindowControls(QWidget *frmMain)
{
    const QPalette plain = frmMain->palette();

    frmMain->setObjectName(QString::fromLatin1(ctl::frmMain));
    frmMain->setWindowTitle(MainWindowTitle());
    frmMain->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                            | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    frmMain->setFixedSize(kClientSize);
    frmMain->setFont(PageFont(FontRole::Window));

    const Page page = BuildPage();
    QHash<QString, QWidget *> groups;
    QSet<QWidget *> blueGroups;
    for (const Row &r : page.rows) {
        QWidget *parent = r.parent ? groups.value(QString::fromLatin1(r.parent)) : frmMain;
        Q_ASSERT(parent);
        const QString text = Translated(r.text);
        QWidget *w = nullptr;
        switch (r.kind) {
        case Kind::Group: {
            auto *g = new QGroupBox(text, parent);
            groups.insert(QString::fromLatin1(r.name), g);
            w = g;
            break;
        }
        case Kind::Label: {
            auto *l = new QLabel(text, parent);
            l->setAlignment(r.font == FontRole::Title ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
            w = l;
            break;
        }
        case Kind::Button:
            w = new QPushButton(text, parent);
            break;
        case Kind::Box: {
            auto *e = new QLineEdit(text, parent);
            e->setAlignment(Qt::AlignCenter);
            w = e;
            break;
        }
        case Kind::List: {
            auto *c = new QComboBox(parent);
            c->setEditable(false);
            c->addItems(r.entries());
            c->setCurrentIndex(-1);
            w = c;
            break;
        }
        case Kind::Monitor: {
            auto *m = new QPlainTextEdit(parent);
            m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            m->setPlainText(text);
            w = m;
            break;
        }
        }
        w->setObjectName(QString::fromLatin1(r.name));
        w->setGeometry(r.geometry);
        w->setFont(PageFont(r.font));
        if (r.hint)
            w->setToolTip(Translated(r.hint));
        if (r.blue)
            SetBlueText(w);
        else if (parent != frmMain && blueGroups.contains(parent))
            SetPlainText(w, plain);
        if (r.kind == Kind::Group && r.blue)
            blueGroups.insert(w);
    }

    frmMain->findChild<QPushButton *>(QString::fromLatin1(ctl::Command1))->setVisible(false);

    auto *poll = new QTimer(frmMain);
    poll->setObjectName(QString::fromLatin1(ctl::timerPCComm));
    poll->setInterval(50);
    auto *reply = new QTimer(frmMain);
    reply->setObjectName(QString::fromLatin1(ctl::Timer1));
    reply->setInterval(300);
    reply->setSingleShot(true);
    // A coarse timer may run out up to 5% late; the reply would then show
    // 15 ms after the line's own waits.
    reply->setTimerType(Qt::PreciseTimer);
}

} // namespace app
