// The settings window's work without its widgets: the backup documents it
// builds from what it holds of the module (a backup, a file of unwritten
// edits, the edits to write), saving them, and what a write came to, counted
// by the restore job's own outcomes (whole::Counts) in the order and with the
// meaning of corvane-cli restore's report.
#pragma once

#include "backup/document.h"
#include "master/connection.h"
#include "whole/restorejob.h"

#include <functional>
#include <QCoreApplication>
#include <QString>
#include <QVector>
#include <optional>

namespace work {

// What the window holds of one module: the values it read (any order; a
// setting missing here is not known) and its unwritten edits.
struct ModuleState {
    QVector<backup::Value> known;
    QVector<backup::Value> edits;
    std::optional<quint16> moduleId;
    QString deviceTemp;
    connection::Settings line; // the line it was read on
};

class SettingsWork {
    Q_DECLARE_TR_FUNCTIONS(SettingsWork)
public:
    // A backup of the module as read (or written): every setting, in the
    // format's order; nullopt with *why when one is not known.
    // caption names an item in *why as the window does (default: its
    // command-line name).
    using Caption = std::function<QString(const backup::Setting &, int index)>;
    static std::optional<backup::Document> ModuleDocument(const ModuleState &m, QString *why,
                                                          const Caption &caption = {});
    // The module's values with the edits applied, marked as unwritten edits.
    static std::optional<backup::Document> EditsDocument(const ModuleState &m, QString *why,
                                                         const Caption &caption = {});
    // The edits to write through the restore job (communication settings
    // only withComm), at the module's station and as its own (no clone).
    static backup::Document WriteDocument(const ModuleState &m, bool withComm);
    // Written whole or not at all (backup::SaveFile, as corvane-cli backup).
    static bool Save(const backup::Document &doc, const QString &path, QString *error);

    // What a write came to, one count per outcome of whole::Counts, in the
    // order of corvane-cli restore's report: "写入 4 项：2 项已写入并读回一致，
    // 1 项已写入、未读回，1 项未写入"; with the failure that stopped it
    // (the window's words for r.error) in brackets.
    static QString OutcomeText(const whole::RestoreResult &r, const QString &failure = QString());
};

} // namespace work
