#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace ledgerly {

// One statement of a store's connection, prepared once and reused: bound by position (from 1), stepped, reset.
// Failures carry SQLite's own message and extended result code. Speaks to SQLite directly, since the row-by-row
// cost of Qt SQL (a QVariant per value, named placeholders looked up per bind) is most of a day's fetch.
class SqlStatement final
{
public:
    SqlStatement() = default;
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // The connection of a Qt SQL connection name (the store's QSQLITE connection), or null when it is not open.
    // Only for a connection that sameLibrary accepted.
    static sqlite3* handleOf(const QString& connectionName);
    // Whether Qt's SQLite driver runs the SQLite that Ledgerly links (their source ids, driverSourceId as the
    // driver's connection reports it): two copies must never drive one connection. The failure says which.
    static Result<void> sameLibrary(const QString& driverSourceId);
    static Result<void> sameLibrary(const QString& driverSourceId, const char* linkedSourceId);
    // Runs statements without results (BEGIN, COMMIT, a pragma); what is a failure's context for its message.
    static Result<void> exec(sqlite3* db, const char* sql, const QString& what);
    // An Error of SQLite's last failure on db: what, a colon, SQLite's message.
    static Error lastError(sqlite3* db, const QString& what, const QString& domain = QStringLiteral("Ledgerly.Store"));

    // Prepares sql on db unless done already; kept until this object goes. A failure carries SQLite's message.
    Result<void> prepare(sqlite3* db, const char* sql);
    bool isPrepared() const { return m_statement != nullptr; }

    void bind(int index, qint64 value);
    // Null when absent; unpaired surrogates become U+FFFD (SQLite would read past them). The text is held until the
    // reset.
    void bind(int index, const std::optional<QString>& text);
    void bindNull(int index);
    // Text already in UTF-8, copied.
    void bindUtf8(int index, QByteArrayView text);
    // The position of a named parameter (":pk"), 0 when the statement has none of that name.
    int parameter(const char* name) const;

    // True with a row to read, false when done; a failure (SQLite's message alone, see inContext) leaves the
    // statement reset.
    Result<bool> step();
    // The failure with what was being done in front of SQLite's message.
    static Error inContext(const Error& failure, const QString& what);
    // Clears the bindings and readies the statement for its next use.
    void reset();

    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // The column's text, or nothing when it is null: one look at the column where isNull and text take two.
    std::optional<QString> optionalText(int column) const;
    // The column's UTF-8 bytes, valid until the next step; a null view (data() null) when the column is null.
    QByteArrayView utf8(int column) const;

private:
    static QString fromColumn(QByteArrayView bytes);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    std::vector<QByteArray> m_texts; // the bound texts, until the reset
};

} // namespace ledgerly
