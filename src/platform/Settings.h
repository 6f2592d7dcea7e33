#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ledgerly {

// The user's settings: ~/.config/Ledgerly/Ledgerly.conf through one QSettings, with the keys exactly as the
// rest of Ledgerly spells them. The file is read once, at the first call; reads come from memory and every
// write goes through to the file at once. Safe to use from any thread.
class Settings
{
public:
    // Every key Ledgerly stores, spelled once.
    struct Keys
    {
        static constexpr auto ActivePull = "Active Pull";
        static constexpr auto HeaderBackground = "Header Background";
        static constexpr auto HeaderText = "Header Text";
        static constexpr auto BodyBackground = "Body Background";
        static constexpr auto BodyText = "Body Text";
        // Set once start at login was turned on for a new install, so that turning it off lasts.
        static constexpr auto StartAtLoginOffered = "Start At Login Offered";
        static constexpr auto GitFolders = "Git Folders";
        static constexpr auto GitAuthors = "Git Authors";
        // The folder another program shares between the user's machines; absent while sync is off.
        static constexpr auto SyncFolder = "Sync Folder";
        // This machine's id among the synced ones, made once.
        static constexpr auto SyncDevice = "Sync Device";
        static QString pattern(const QString& ruleName) { return QStringLiteral("Pattern: ") + ruleName; }
        static QString templateText(const QString& ruleName) { return QStringLiteral("Template: ") + ruleName; }
    };

    // The text stored under key, or nothing when the key is absent or holds no text.
    static std::optional<QString> string(const QString& key);
    static void setString(const QString& key, const QString& value);

    // The texts stored under key as a list, or nothing when the key is absent or holds something else.
    static std::optional<QStringList> stringList(const QString& key);
    static void setStringList(const QString& key, const QStringList& value);

    // The bool stored under key; false when absent.
    static bool boolValue(const QString& key);
    static void setBool(const QString& key, bool value);

    static bool contains(const QString& key);
    static void remove(const QString& key);

    // Reads the file again if another process changed it; writes already reach the file.
    static void sync();
    // Makes the settings' folder, only the user may enter, or takes group's and others' access away from the
    // folder and the settings file when they exist. Before the first write.
    static void makePrivateFolder();
};

} // namespace ledgerly
