#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <sys/fsuid.h>
#include <unistd.h>

// Full and read-only stores without mounting anything, for root as for everyone else: tests run them on
// every machine instead of skipping where mounting is not allowed.
namespace ledgerly::test {

// Caps the file of an open store at the pages it has now, through the store's own connection, so the next
// save that needs another page fails with SQLite's "database or disk is full", as on a full disk. The cap
// goes with the object (or with makeRoom()).
class FullDisk
{
public:
    explicit FullDisk(QString connectionName)
        : m_connectionName(std::move(connectionName))
    {
        QSqlQuery pages(QSqlDatabase::database(m_connectionName, false));
        if (pages.exec(QStringLiteral("PRAGMA page_count")) && pages.next())
            m_capped = setLimit(pages.value(0).toLongLong());
    }
    ~FullDisk() { makeRoom(); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool isFull() const { return m_capped; }
    void makeRoom()
    {
        // SQLite's own ceiling: what a connection allows when nothing was set.
        if (m_capped)
            setLimit(0xfffffffe);
        m_capped = false;
    }

private:
    bool setLimit(qint64 pages) const
    {
        QSqlQuery limit(QSqlDatabase::database(m_connectionName, false));
        return limit.exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pages)) && limit.next() &&
               limit.value(0).toLongLong() == pages;
    }

    QString m_connectionName;
    bool m_capped = false;
};

// Makes the store's own connection refuse every write (PRAGMA query_only) while the object lives: SQLite then
// answers each save as for a file it could open only for reading, "attempt to write a readonly database".
class ReadOnlyConnection
{
public:
    explicit ReadOnlyConnection(QString connectionName)
        : m_connectionName(std::move(connectionName))
    {
        m_readOnly = set(true);
    }
    ~ReadOnlyConnection()
    {
        if (m_readOnly)
            set(false);
    }
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;

    bool isReadOnly() const { return m_readOnly; }

private:
    bool set(bool on) const
    {
        QSqlQuery pragma(QSqlDatabase::database(m_connectionName, false));
        return pragma.exec(QStringLiteral("PRAGMA query_only=%1").arg(on ? 1 : 0));
    }

    QString m_connectionName;
    bool m_readOnly = false;
};

// File access of this thread checked as an ordinary user (nobody) while the object lives, so that file and
// folder modes bind even when the tests run as root, as they do on CI. Root changes only its file-system
// identity (setfsuid), which takes away its power to override modes and gives it back afterwards; for any
// other user the modes bind anyway and nothing changes.
class WithoutRootOverride
{
public:
    WithoutRootOverride()
    {
        if (::geteuid() != 0)
            return;
        ::setfsgid(Nobody);
        ::setfsuid(Nobody);
        // setfsuid answers with the previous identity whether or not it changed it: ask again to know.
        m_dropped = ::setfsuid(Nobody) == int(Nobody);
    }
    ~WithoutRootOverride()
    {
        if (::geteuid() != 0)
            return;
        ::setfsuid(0);
        ::setfsgid(0);
    }
    WithoutRootOverride(const WithoutRootOverride&) = delete;
    WithoutRootOverride& operator=(const WithoutRootOverride&) = delete;

    // Whether modes bind now (always, but for a root that may not change its identity).
    bool modesBind() const { return ::geteuid() != 0 || m_dropped; }

private:
    static constexpr uid_t Nobody = 65534;
    bool m_dropped = false;
};

} // namespace ledgerly::test
