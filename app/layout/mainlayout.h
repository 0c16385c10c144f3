// The controls of the main window, built from tables.
//
// BuildMainWindowControls() creates every group, control and timer of frmMain
// as a child of the given widget, each with its designer name as objectName,
// so the window's behaviour finds them with findChild<...>("name"):
//
//   QGroupBox      every group ("Frame1" .. "Frame24", "StopBits", "B_setmain")
//   QLabel         "Label5" (title), "Label1" (relay group)
//   QPushButton    every button; "Command1" is created hidden and stays hidden
//   QLineEdit      every value box, text centred
//   QComboBox      every list, pick-only, starting without a selection
//   QPlainTextEdit "txtMonitor", holding its start text
//   QTimer         "timerPCComm" (50 ms) and "Timer1" (300 ms, single shot), both stopped
//
// The page is laid out in pixels on a fixed client area; see kClientSize.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace app {

// The maker's web address, shown in capitals in the window caption.
inline constexpr char kMakerWebAddress[] = "www.telvorin.example";

// The window's outer size is 880 x 708 pixels. Qt fixes the client area
// only, so the client is the outer size less a nominal frame: a 4 px border
// left, right and below, and a 28 px caption bar above. A window system whose
// frame differs moves the outer size by that difference; the page itself
// never depends on it.
inline constexpr QSize kOuterSize{880, 708};
inline constexpr int kFrameBorder = 4;
inline constexpr int kCaptionBar = 28;
inline constexpr QSize kClientSize{kOuterSize.width() - 2 * kFrameBorder,
                                   kOuterSize.height() - kCaptionBar - kFrameBorder};

// The window caption: "Corvane 调试软件 WWW.TELVORIN.EXAMPLE V1.1".
QString MainWindowTitle();

// Font roles of the page. Sizes are the original point sizes at 96 dpi,
// fixed in pixels so that the pixel layout holds at any screen resolution.
enum class FontRole {
    Window, // 14.25 pt -> 19 px
    Normal, // 10.5 pt  -> 14 px: most groups, lists, boxes and buttons
    Small,  // 9 pt     -> 12 px: port panel, "set all"/"Reset" buttons, monitor
    Title,  // 27.75 pt -> 37 px, bold
};

// "宋体" (SimSun) when the system has it, else a Song-style CJK face.
QFont PageFont(FontRole role);

void BuildMainWindowControls(QWidget *frmMain);

} // namespace app
