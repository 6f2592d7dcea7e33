#pragma once

#include "core/Result.h"

#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace ledgerly {

class EntryContext;

// The entry store: one SQLite file named after the container, $XDG_DATA_HOME/NAME/NAME.sqlite unless a
// path is given. It never deletes, truncates or recreates a file it could not open.
class EntryStore final
{
public:
    explicit EntryStore(QString name, QString path = {});
    ~EntryStore();
    EntryStore(const EntryStore&) = delete;
    EntryStore& operator=(const EntryStore&) = delete;

    // Opens the file, creating it and its schema on first use. Fails when the file is not an entry store,
    // was written by a newer Ledgerly, or is locked by another process.
    Result<void> load();

    // The GUI thread's context; valid after a successful load.
    EntryContext* context() const { return m_context.get(); }

    const QString& name() const { return m_name; }
    const QString& storePath() const { return m_path; }
    // The Qt SQL connection of the open file, for a context of one's own (benchmarks, tools).
    const QString& connectionName() const { return m_connectionName; }

    static QString defaultPath(const QString& name);

private:
    // Checks the open file and readies it for use: schema, journal, durability.
    Result<void> prepare(QSqlDatabase& db) const;

    QString m_name;
    QString m_path;
    QString m_connectionName;
    std::unique_ptr<EntryContext> m_context;
};

} // namespace ledgerly
