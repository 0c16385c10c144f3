// Backup files and station-00 takes as they come from a disk or a line.
//
// The input is a backup file: it is refused with a reason, or taken whole
// with every setting once, each text showing its register value (the
// window's text of it, or the text that says what the register holds); a
// document taken once writes out and reads back the same. The same bytes, as a take
// from a station-00 read of four registers, are judged one module's reply
// only when they are exactly such a frame, or two such frames of one station
// (the scan then asks that station by its address).
#include "check.h"
#include "backup/document.h"
#include "whole/anystation.h"
#include "modbus/frame.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QVector<backup::Problem> problems;
    const std::optional<backup::Document> doc = backup::ParseDocument(bytes, &problems);
    FUZZ_CHECK(doc.has_value() == problems.isEmpty(), fuzzcheck::Hex(bytes.left(64)));
    for (const backup::Problem &p : problems)
        FUZZ_CHECK(!p.reason.isEmpty(), p.item);
    if (doc) {
        int expected = 0;
        for (const backup::Setting &s : backup::Settings())
            expected += backup::Count(s);
        FUZZ_CHECK(doc->values.size() == expected, QString::number(doc->values.size()));
        for (const backup::Value &v : doc->values) {
            const backup::Setting &s = *v.setting;
            FUZZ_CHECK(backup::TextShows(s, v.text, v.raw) || v.text == backup::Text(s, v.raw)
                           || v.text == backup::WindowText(s, v.raw),
                       v.item());
            QString why;
            FUZZ_CHECK(backup::StationInRange(s, v.raw, QString(), &why), v.item());
        }
        QVector<backup::Problem> again;
        const std::optional<backup::Document> back = backup::ParseDocument(doc->ToJson(), &again);
        FUZZ_CHECK(back.has_value(), again.isEmpty() ? QString() : again.first().text());
        for (int i = 0; i < doc->values.size(); ++i)
            FUZZ_CHECK(back->values[i].raw == doc->values[i].raw && back->values[i].text == doc->values[i].text,
                       doc->values[i].item());
        // A document's own file is taken by its reader, whatever the registers.
        const std::optional<backup::Document> rewritten =
            backup::ParseDocument(backup::FromRegisters([&doc] {
                                      QVector<QVector<quint16>> raws;
                                      for (const backup::Setting &s : backup::Settings()) {
                                          QVector<quint16> run;
                                          for (int i = 0; i < backup::Count(s); ++i)
                                              run << doc->find(s, i)->raw;
                                          raws << run;
                                      }
                                      return raws;
                                  }())
                                      .ToJson(),
                                  &again);
        FUZZ_CHECK(rewritten.has_value(), again.isEmpty() ? QString() : again.first().text());
    }

    const whole::AnyStationReply r = whole::JudgeAnyStationReply(bytes, 4);
    const auto isFrame = [](const QByteArray &b) {
        return b.size() == 13 && CheckFrameCRC(b, 13) && quint8(b[1]) == 0x03 && quint8(b[2]) == 8;
    };
    const bool frame =
        isFrame(bytes)
        || (bytes.size() == 26 && isFrame(bytes.left(13)) && isFrame(bytes.mid(13)) && bytes[0] == bytes[13]);
    FUZZ_CHECK((r.answer == whole::AnyStationAnswer::Module) == frame, fuzzcheck::Hex(bytes.left(32)));
    FUZZ_CHECK(r.answer != whole::AnyStationAnswer::Module || r.station == quint8(bytes[0]), fuzzcheck::Hex(bytes));
    FUZZ_CHECK(r.answer != whole::AnyStationAnswer::Module || r.values.size() == 4, fuzzcheck::Hex(bytes));
    FUZZ_CHECK((r.answer == whole::AnyStationAnswer::Silent) == bytes.isEmpty(), fuzzcheck::Hex(bytes.left(32)));
    return 0;
}
