#include "journal/SqlStatement.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringDecoder>
#include <sqlite3.h>

namespace ledgerly {

namespace {

// The text with every unpaired surrogate replaced by U+FFFD.
QString wellFormed(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (!c.isSurrogate())
            continue;
        if (result.isNull())
            result = text;
        result[i] = QChar::ReplacementCharacter;
    }
    return result.isNull() ? text : result;
}

} // namespace

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_statement);
}

sqlite3* SqlStatement::handleOf(const QString& connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

Result<void> SqlStatement::sameLibrary(const QString& driverSourceId)
{
    return sameLibrary(driverSourceId, sqlite3_sourceid());
}

Result<void> SqlStatement::sameLibrary(const QString& driverSourceId, const char* linkedSourceId)
{
    const QString linked = QString::fromUtf8(linkedSourceId);
    if (driverSourceId == linked)
        return {};
    return Error(QStringLiteral("Ledgerly.Store"), SQLITE_MISUSE,
                 QStringLiteral("Qt's SQLite driver runs another SQLite (%1) than Ledgerly (%2); install the "
                                "driver built for this system's SQLite")
                     .arg(driverSourceId.isEmpty() ? QStringLiteral("unknown") : driverSourceId, linked));
}

Error SqlStatement::lastError(sqlite3* db, const QString& what, const QString& domain)
{
    if (!db)
        return Error(domain, SQLITE_MISUSE, what + QStringLiteral(": the entry store is not open"));
    return Error(domain, sqlite3_extended_errcode(db),
                 what + QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db)));
}

Result<void> SqlStatement::exec(sqlite3* db, const char* sql, const QString& what)
{
    if (!db || sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return lastError(db, what);
    return {};
}

Result<void> SqlStatement::prepare(sqlite3* db, const char* sql)
{
    if (m_statement && m_db == db)
        return {};
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_texts.clear();
    m_db = db;
    if (!db || sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
        return lastError(db, QStringLiteral("Cannot read the entry store"));
    }
    return {};
}

void SqlStatement::bind(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqlStatement::bind(int index, const std::optional<QString>& text)
{
    if (!text) {
        sqlite3_bind_null(m_statement, index);
        return;
    }
    // In UTF-8, as the file holds it, and kept here until the reset: SQLite would otherwise copy the UTF-16 and
    // convert it at the step.
    QByteArray utf8 = wellFormed(*text).toUtf8();
    sqlite3_bind_text(m_statement, index, utf8.isNull() ? "" : utf8.constData(), int(utf8.size()), SQLITE_STATIC);
    m_texts.push_back(std::move(utf8));
}

void SqlStatement::bindUtf8(int index, QByteArrayView text)
{
    sqlite3_bind_text(m_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

void SqlStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

Error SqlStatement::inContext(const Error& failure, const QString& what)
{
    return Error(failure.domain(), failure.code(), what + QStringLiteral(": ") + failure.message());
}

Result<bool> SqlStatement::step()
{
    const int status = sqlite3_step(m_statement);
    if (status == SQLITE_ROW)
        return true;
    if (status == SQLITE_DONE)
        return false;
    // The error is read before the reset, which would report it again under another code.
    Error failure = m_db ? Error(QStringLiteral("Ledgerly.Store"), sqlite3_extended_errcode(m_db),
                                 QString::fromUtf8(sqlite3_errmsg(m_db)))
                         : lastError(m_db, {});
    reset();
    return failure;
}

void SqlStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_texts.clear();
}

int SqlStatement::parameter(const char* name) const
{
    return sqlite3_bind_parameter_index(m_statement, name);
}

bool SqlStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqlStatement::int64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QByteArrayView SqlStatement::utf8(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QByteArrayView(text, sqlite3_column_bytes(m_statement, column));
}

QString SqlStatement::text(int column) const
{
    return fromColumn(utf8(column));
}

std::optional<QString> SqlStatement::optionalText(int column) const
{
    // Each call into SQLite takes the connection's lock; a null column has no text.
    const QByteArrayView bytes = utf8(column);
    if (bytes.data() == nullptr)
        return std::nullopt;
    return fromColumn(bytes);
}

QString SqlStatement::fromColumn(QByteArrayView bytes)
{
    // As SQLite's own conversion to UTF-16 does: the non-characters U+FFFE and U+FFFF read as U+FFFD. Both start
    // with the byte EF in UTF-8, so most texts need no look at their characters.
    if (!bytes.contains('\xef'))
        return QString::fromUtf8(bytes);
    // QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; the text keeps it.
    QString text = bytes.startsWith("\xef\xbb\xbf")
                       ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom).decode(bytes)
                       : QString::fromUtf8(bytes);
    for (QChar& c : text) {
        if ((c.unicode() & 0xfffe) == 0xfffe) [[unlikely]]
            c = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace ledgerly
