#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QFileDialog;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace ledgerly {

class ColourScheme;
class EventConfigurationView;
class GitConfiguration;
class GitSource;

// The configuration of the Git source: the folders it reads, each with its remove button, and "Add folder…",
// which asks for a folder with a directory picker; the author identities that count as the user, removed per
// row and added with a field; below them the source's rules, edited like any integration's. Every change goes
// to the GitConfiguration at once, which stores it.
class GitConfigurationView final : public QWidget
{
    Q_OBJECT
public:
    GitConfigurationView(GitSource* gitSource, ColourScheme* colourScheme, QWidget* parent = nullptr);

    const QList<EventConfigurationView*>& ruleViews() const { return m_ruleViews; }

    // "Add folder…": opens the directory picker, or raises the one open; the folder chosen is added.
    void chooseFolder();
    // The directory picker while it is open, else nullptr.
    QFileDialog* folderDialog() const;
    // The author field's Return and its button: adds the address typed, and empties the field.
    void addAuthor();

private:
    void rebuildLists();
    // A folder's row in the folder list, an author's in the author list.
    void addItemRow(QVBoxLayout* list, const QString& item, const QString& removeLabel);
    void chainTabOrder();
    void updateColours();

    GitConfiguration* m_configuration;
    ColourScheme* m_colourScheme;
    QVBoxLayout* m_folderRows;
    QVBoxLayout* m_authorRows;
    QPushButton* m_addFolderButton = nullptr;
    QLineEdit* m_authorField = nullptr;
    QPushButton* m_addAuthorButton = nullptr;
    QPointer<QFileDialog> m_folderDialog;
    QList<EventConfigurationView*> m_ruleViews;
};

} // namespace ledgerly
