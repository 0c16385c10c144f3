// The splash screen: stands for two seconds at start-up, brings up the main
// window on its 15th tick of 100 ms and closes itself on its 20th.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;
class QTimer;

namespace app {

// True from the program's start until the splash brings up the main window.
extern bool StartupPending;

class frmSplash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 801;
    static constexpr int kHeight = 712;
    static constexpr int kBandHeight = 67;
    static constexpr int kTickMs = 100;
    static constexpr int kShowMainTick = 15;
    static constexpr int kCloseTick = 20;

    explicit frmSplash(QWidget *parent = nullptr);

    // Brings up the main window; the program entry supplies it.
    std::function<void()> ShowMainWindow;

    int TickCount() const { return m_ticks; }

    // The background picture, drawn by the program itself.
    static QPixmap PaintBackground(const QSize &size);

signals:
    // The splash has been painted on screen for the first time.
    void FirstPainted();

public slots:
    void Timer1_Timer();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void Form_Activate();
    void Form_Click();
    void SetUrlColour(const QColor &colour);

    QPixmap m_background;
    QTimer *m_timer1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_labURL = nullptr;
    int m_ticks = 0;
    bool m_painted = false;
    bool m_shown = false;
};

} // namespace app
