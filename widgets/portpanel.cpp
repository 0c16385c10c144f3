#include "widgets/portpanel.h"

#include <limits>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace app {

namespace {

// Optional sign and decimal digits, blanks around allowed; nothing else.
std::optional<int> wholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && t.size() > 1)
            continue;
        return std::nullopt;
    }
    bool ok = false;
    const int v = t.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<int> RateFromEntry(const QString &entry)
{
    const std::optional<int> rate = wholeNumber(entry);
    if (!rate || *rate <= 0)
        return std::nullopt;
    return rate;
}

std::optional<int> StoredPosition(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Int)
        return stored.toInt();
    if (stored.typeId() == QMetaType::LongLong) {
        // toInt would keep the low 32 bits and select some other entry.
        const qlonglong v = stored.toLongLong();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    return wholeNumber(stored.toString());
}

namespace settings {

QString ApplicationName()
{
    const QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty())
        return QCoreApplication::applicationName();
    return QFileInfo(path).completeBaseName();
}

std::unique_ptr<QSettings> OpenUserStore()
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, Organization, ApplicationName());
}

std::optional<int> ReadPosition(QSettings &store, const QString &key)
{
    store.beginGroup(Section);
    const QVariant v = store.value(key, QStringLiteral("0"));
    store.endGroup();
    return StoredPosition(v);
}

void WritePosition(QSettings &store, const QString &key, int position)
{
    store.beginGroup(Section);
    store.setValue(key, QString::number(position));
    store.endGroup();
    store.sync();
}

} // namespace settings

} // namespace app
