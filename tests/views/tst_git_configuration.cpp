#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/GitConfiguration.h"
#include "integrations/GitSource.h"
#include "integrations/IntegrationStore.h"
#include "integrations/PullSources.h"
#include "journal/AlertContext.h"
#include "journal/EntryStore.h"
#include "journal/TaskStore.h"
#include "platform/ClientConfig.h"
#include "views/ContentView.h"
#include "views/EventConfigurationView.h"
#include "views/GitConfigurationView.h"
#include "views/GitSourceView.h"
#include "views/IconButton.h"
#include "views/IntegrationListView.h"
#include "views/theme/ColourScheme.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace ledgerly;
using ledgerly::test::isolatedHome;
using ledgerly::test::TestServices;

namespace {

// The Git source beside the five integrations, none of them signed in (no credentials).
struct Sources
{
    Sources()
        : store(ClientConfig(QJsonObject()), services.services())
        , git(&configuration)
        , pull(&store, &git)
    {}

    QList<PullSource*> asked() const { return pull.pullSources(); }

    TestServices services;
    IntegrationStore store;
    GitConfiguration configuration;
    GitSource git;
    PullSources pull;
};

// The remove buttons a list of the view shows now, by the name a screen reader says.
QStringList removeButtonNames(const QWidget& view, const QString& objectName)
{
    QStringList names;
    for (QPushButton* button : view.findChildren<QPushButton*>(objectName))
        names << button->accessibleName();
    return names;
}

QPushButton* removeButton(const QWidget& view, const QString& accessibleName)
{
    for (QPushButton* button : view.findChildren<QPushButton*>()) {
        if (button->accessibleName() == accessibleName)
            return button;
    }
    return nullptr;
}

// Presses "Add folder…" and answers the picker with folder, as a user would.
void addFolderThroughPicker(GitConfigurationView& view, const QString& folder)
{
    QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("addFolderButton")), Qt::LeftButton);
    QFileDialog* dialog = view.folderDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
    dialog->selectFile(folder);
    // The picker's own answer (its accept is QDialog's, published there).
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace

class GitConfigurationTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear(); }

    // Git needs no sign-in: it is listed as installed from the start, and its gears ask for its configuration.
    void listShowsGitInstalled()
    {
        Sources sources;
        AlertContext alerts;
        IntegrationListView list(&sources.store, &alerts, &sources.git);
        list.show();
        QCOMPARE(list.section(Integration::State::Installed), QStringList{QStringLiteral("Git")});
        QVERIFY(!list.section(Integration::State::Available).contains(QStringLiteral("Git")));

        auto* gears = list.gitRow()->findChild<IconButton*>(QStringLiteral("integrationButton"));
        QVERIFY(gears);
        QCOMPARE(gears->accessibleName(), QStringLiteral("Edit Git folders, authors and rules"));
        QSignalSpy configure(&list, &IntegrationListView::configureRequested);
        QTest::mouseClick(gears, Qt::LeftButton);
        QCOMPARE(configure.count(), 1);
        QCOMPARE(configure.at(0).at(0).toString(), QStringLiteral("Git"));
    }

    // Like the integrations' rows, Git's tells when it last pulled in this run and whether that worked.
    void gitRowShowsTheLastPull()
    {
        Sources sources;
        AlertContext alerts;
        IntegrationListView list(&sources.store, &alerts, &sources.git);
        list.show();
        auto* status = list.gitRow()->findChild<QLabel*>(QStringLiteral("pullStatus"));
        QVERIFY(status);
        QVERIFY(!status->isVisible()); // nothing pulled in this run yet

        const QDateTime at(QDate(2026, 3, 5), QTime(10, 42), Qt::LocalTime);
        const QString time = QLocale().toString(QTime(10, 42), QLocale::ShortFormat);
        sources.git.pullEnded(at, {});
        QTRY_VERIFY(status->isVisible());
        QCOMPARE(status->text(), QStringLiteral("Pulled at %1").arg(time));
        QCOMPARE(status->toolTip(), QString());

        const QString broken = QStringLiteral("The pattern of the rule \"Commit\" does not compile.");
        sources.git.pullEnded(at.addSecs(60), Error(broken));
        QCOMPARE(status->text(),
                 QStringLiteral("Pull at %1 failed").arg(QLocale().toString(QTime(10, 43), QLocale::ShortFormat)));
        QCOMPARE(status->toolTip(), broken);
        QCOMPARE(status->accessibleDescription(), broken);
    }

    // Folders and authors added and removed through the view are in the configuration and the settings at
    // once, and the pull asks Git exactly while there is a folder.
    void foldersAndAuthorsThroughTheView()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString alpha = QDir(root.path()).filePath(QStringLiteral("alpha"));
        const QString beta = QDir(root.path()).filePath(QStringLiteral("beta"));
        QVERIFY(QDir().mkpath(alpha) && QDir().mkpath(beta));

        Sources sources;
        ColourScheme scheme;
        GitConfigurationView view(&sources.git, &scheme);
        view.resize(ContentView::preferredWidth, ContentView::preferredHeight);
        view.show();
        QVERIFY(!sources.asked().contains(&sources.git));

        addFolderThroughPicker(view, alpha);
        QTRY_COMPARE(sources.configuration.folders(), QStringList{alpha});
        QVERIFY(sources.asked().contains(&sources.git));
        addFolderThroughPicker(view, beta);
        QTRY_COMPARE(sources.configuration.folders(), (QStringList{alpha, beta}));

        auto* field = view.findChild<QLineEdit*>(QStringLiteral("authorField"));
        auto* addAuthor = view.findChild<QPushButton*>(QStringLiteral("addAuthorButton"));
        QVERIFY(!addAuthor->isEnabled());
        QTest::keyClicks(field, QStringLiteral("  me@example.org "));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(field->text().isEmpty());
        QTest::keyClicks(field, QStringLiteral("me@work.example"));
        QTest::mouseClick(addAuthor, Qt::LeftButton);
        const QStringList authors{QStringLiteral("me@example.org"), QStringLiteral("me@work.example")};
        QCOMPARE(sources.configuration.authors(), authors);

        QCOMPARE(removeButtonNames(view, QStringLiteral("removeFolder")),
                 (QStringList{QStringLiteral("Remove folder ") + alpha, QStringLiteral("Remove folder ") + beta}));
        QCOMPARE(removeButtonNames(view, QStringLiteral("removeAuthor")),
                 (QStringList{QStringLiteral("Remove author me@example.org"),
                              QStringLiteral("Remove author me@work.example")}));
        // Stored at once: a configuration read afresh from the settings has the same lists.
        QCOMPARE(GitConfiguration().folders(), (QStringList{alpha, beta}));
        QCOMPARE(GitConfiguration().authors(), authors);

        QTest::mouseClick(removeButton(view, QStringLiteral("Remove folder ") + alpha), Qt::LeftButton);
        QCOMPARE(sources.configuration.folders(), QStringList{beta});
        QCOMPARE(removeButtonNames(view, QStringLiteral("removeFolder")),
                 QStringList{QStringLiteral("Remove folder ") + beta});
        QTest::mouseClick(removeButton(view, QStringLiteral("Remove author me@example.org")), Qt::LeftButton);
        QCOMPARE(sources.configuration.authors(), QStringList{QStringLiteral("me@work.example")});
        QCOMPARE(GitConfiguration().folders(), QStringList{beta});
        QVERIFY(sources.asked().contains(&sources.git));

        QTest::mouseClick(removeButton(view, QStringLiteral("Remove folder ") + beta), Qt::LeftButton);
        QVERIFY(sources.configuration.folders().isEmpty());
        QVERIFY(!sources.asked().contains(&sources.git));
    }

    // The picker cancelled adds nothing.
    void cancelledPickerAddsNothing()
    {
        Sources sources;
        ColourScheme scheme;
        GitConfigurationView view(&sources.git, &scheme);
        view.show();
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("addFolderButton")), Qt::LeftButton);
        QFileDialog* dialog = view.folderDialog();
        QVERIFY(dialog);
        // Asked again (the picker is window-modal, but the keyboard of another window may ask), the open picker
        // is raised rather than another stacked on it.
        view.chooseFolder();
        QCOMPARE(view.findChildren<QFileDialog*>().size(), 1);
        dialog->selectFile(isolatedHome());
        dialog->reject();
        QVERIFY(!view.folderDialog());
        QVERIFY(sources.configuration.folders().isEmpty());
    }

    // The Git rules are edited with the rule editor, and the keyboard reaches the rows' buttons in reading order.
    void rulesAndKeyboardOrder()
    {
        Sources sources;
        sources.configuration.setFolders({isolatedHome()});
        sources.configuration.setAuthors({QStringLiteral("me@example.org")});
        ColourScheme scheme;
        GitConfigurationView view(&sources.git, &scheme);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QCOMPARE(view.ruleViews().size(), sources.git.eventConfigurationList().size());
        for (qsizetype i = 0; i < view.ruleViews().size(); ++i)
            QCOMPARE(view.ruleViews().at(i)->eventConfiguration(), sources.git.eventConfigurationList().at(i));

        const QList<QWidget*> expected{
            removeButton(view, QStringLiteral("Remove folder ") + isolatedHome()),
            view.findChild<QWidget*>(QStringLiteral("addFolderButton")),
            removeButton(view, QStringLiteral("Remove author me@example.org")),
            view.findChild<QWidget*>(QStringLiteral("authorField")),
        };
        expected.first()->setFocus(Qt::TabFocusReason);
        for (qsizetype i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), expected.at(i));
        }

        // Removing the focused row leaves the focus on the list's add control, not nowhere.
        removeButton(view, QStringLiteral("Remove folder ") + isolatedHome())->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(sources.configuration.folders().isEmpty());
        QCOMPARE(QApplication::focusWidget(), view.findChild<QWidget*>(QStringLiteral("addFolderButton")));
    }

    // In the popover, Git's gears open its configuration over the list, and Back returns.
    void popoverOpensGitConfiguration()
    {
        Sources sources;
        SystemClock clock;
        EntryStore entries(QStringLiteral("Ledgerly"), QDir(isolatedHome()).filePath(QStringLiteral("git.sqlite")));
        QVERIFY(entries.load().isSuccess());
        TaskStore tasks(entries.context(), &sources.pull, clock, DayKey::today(clock));
        ColourScheme scheme;
        AlertContext alerts;
        ContentView content(&sources.store, &tasks, &scheme, &alerts, &sources.git);
        content.resize(ContentView::preferredWidth, ContentView::preferredHeight);
        content.show();
        content.setTab(QString::fromLatin1(ContentView::IntegrationsTab));

        auto* gitView = content.findChild<GitConfigurationView*>(QStringLiteral("integrationConfigurationView Git"));
        QVERIFY(gitView);
        QVERIFY(!gitView->isVisibleTo(&content));
        auto* list = content.findChild<IntegrationListView*>(QStringLiteral("integrationListView"));
        QTest::mouseClick(list->gitRow()->findChild<IconButton*>(QStringLiteral("integrationButton")), Qt::LeftButton);
        QCOMPARE(content.integrationName(), std::optional<QString>(QStringLiteral("Git")));
        QVERIFY(gitView->isVisibleTo(&content));
        QVERIFY(!list->isVisibleTo(&content));
        content.goBack();
        QVERIFY(!gitView->isVisibleTo(&content));
    }
};

LEDGERLY_GUI_TEST_MAIN(GitConfigurationTest)
#include "tst_git_configuration.moc"
