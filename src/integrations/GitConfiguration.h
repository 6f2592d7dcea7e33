#pragma once

#include <QObject>
#include <QStringList>
#include <optional>

namespace ledgerly {

// What the Git source reads: the folders the user chose and the author identities that count as the user,
// kept in the settings under "Git Folders" and "Git Authors". Until the user sets identities of their own,
// the identity is the user.email of their global git configuration (none when it has none).
//
// Lives on the GUI thread; a pull takes a copy of both lists when it starts.
class GitConfiguration final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList folders READ folders WRITE setFolders NOTIFY changed)
    Q_PROPERTY(QStringList authors READ authors WRITE setAuthors NOTIFY changed)
public:
    explicit GitConfiguration(QObject* parent = nullptr);

    QStringList folders() const { return m_folders; }
    // The stored authors, or else the user's e-mail address from git's configuration, read on first use (with
    // `git config`: not before the tray icon shows).
    QStringList authors() const;

    // Each stores the list at once. Blank and repeated items are dropped.
    void setFolders(const QStringList& folders);
    void setAuthors(const QStringList& authors);
    void addFolder(const QString& folder);
    void removeFolder(const QString& folder);
    void addAuthor(const QString& author);
    void removeAuthor(const QString& author);

    // The user.email of the user's global git configuration, read with `git config --global`; empty when there
    // is none, or no git. Waits for git (briefly; a git that takes longer than two seconds counts as none).
    static QString globalAuthorEmail();

Q_SIGNALS:
    // Fires after the folders or the authors changed.
    void changed();

private:
    QStringList m_folders;
    mutable std::optional<QStringList> m_authors;
};

} // namespace ledgerly
