#include "backup/settings.h"

#include "master/values.h"

namespace backup {

namespace {

// A restored station address must be one that a Modbus master can reach.
constexpr int kFirstStation = 1;
constexpr int kLastStation = 247;

Setting Make(const char *name, bool comm)
{
    const items::Item *item = items::FindItem(QString::fromLatin1(name));
    Q_ASSERT(item);
    return Setting{item, comm};
}

} // namespace

const QVector<Setting> &Settings()
{
    static const QVector<Setting> settings = {
        Make("input-type", false), Make("enable", false),       Make("offset", false),     Make("conv-high", false),
        Make("conv-low", false),   Make("error-output", false), Make("k", false),          Make("b", false),
        Make("relay-mode", false), Make("relay-source", false), Make("relay-high", false), Make("relay-low", false),
        Make("baud", true),        Make("parity", true),        Make("stop", true),        Make("address", true),
    };
    return settings;
}

const Setting *FindSetting(const QString &item)
{
    for (const Setting &s : Settings()) {
        if (item == QLatin1String(s.item->name))
            return &s;
    }
    return nullptr;
}

int Count(const Setting &s) { return items::IndexCount(*s.item); }

quint16 Address(const Setting &s, int index) { return items::RegisterOf(*s.item, index); }

QString ItemName(const Setting &s, int index)
{
    return s.scope() == Scope::Module ? s.name() : s.name() + QLatin1Char(':') + QString::number(index + 1);
}

QString Text(const Setting &s, quint16 raw) { return items::ReadText(*s.item, raw); }

bool Parse(const Setting &s, const QString &text, quint16 *raw, QString *why)
{
    const std::optional<quint16> word = items::WriteWord(*s.item, text, why);
    if (!word)
        return false;
    if (s.item->form == items::Form::StationAddress && (*word < kFirstStation || *word > kLastStation)) {
        *why = QStringLiteral("a restored station address must be from %1 to %2, got %3")
                   .arg(kFirstStation)
                   .arg(kLastStation)
                   .arg(text);
        return false;
    }
    *raw = *word;
    return true;
}

} // namespace backup
