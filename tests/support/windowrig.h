// What every test rig that holds a main window needs: its message boxes
// collected instead of shown, its two saved values in an INI file of the
// rig's own, and its controls by object name. A control that the window does
// not have ends the test run with a fatal message naming it.
//
//   struct Rig : e2e::ControlsByName<Rig> {
//       QTemporaryDir dir;
//       QVector<e2e::Message> messages;
//       std::unique_ptr<app::frmMain> w;
//       void load(SioLib *sio)
//       {
//           w = std::make_unique<app::frmMain>(sio, e2e::RigOptions(messages, dir.filePath("corvane.ini")));
//       }
//   };
//   rig.button("cmdOpenPort")->click();
#pragma once

#include "app/mainwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QVector>
#include <memory>

namespace e2e {

struct Message {
    QString text;
    QMessageBox::Icon icon;
    QString title;
};

// Options for a window whose message boxes are appended to messages and whose
// saved values live in the INI file at iniPath; messages must outlive the window.
inline app::frmMain::Options RigOptions(QVector<Message> &messages, const QString &iniPath)
{
    app::frmMain::Options o;
    o.message = [&messages](const QString &text, QMessageBox::Icon icon, const QString &title) {
        messages.append({text, icon, title});
    };
    o.settings = [iniPath] { return std::make_unique<QSettings>(iniPath, QSettings::IniFormat); };
    return o;
}

template <typename T>
T *FindControl(const QObject &window, const QString &name)
{
    T *c = window.findChild<T *>(name);
    if (!c)
        qFatal("the window has no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return c;
}

// Lookups by object name for a rig that keeps its window in a member w.
template <typename Rig>
class ControlsByName {
public:
    template <typename T>
    T *c(const char *name) const
    {
        return FindControl<T>(*static_cast<const Rig *>(this)->w, QString::fromLatin1(name));
    }
    QComboBox *list(const char *name) const { return c<QComboBox>(name); }
    QLineEdit *box(const char *name) const { return c<QLineEdit>(name); }
    QPushButton *button(const char *name) const { return c<QPushButton>(name); }
    QTimer *timer(const char *name) const { return c<QTimer>(name); }
};

} // namespace e2e
