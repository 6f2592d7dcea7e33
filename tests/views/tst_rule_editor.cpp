/*
 * Qt Test GUI tests for the rule editor, which pairs an EventConfigurationView with a
 * RuleFeedbackView, and for the IntegrationConfigurationView screens for GitHub, GitLab and Jira.
 * Each test drives fields with simulated keystrokes or through the accessibility interface. It
 * then checks the rule object, the caution labels, the feedback labels and the values read back
 * through Settings. init clears the QSettings store before each test function and each data row,
 * so every storage check starts from nothing. Editor builds one rule in a window, and
 * capturedStdout swaps standard output for a temporary file so returnCommits can check the line
 * printed when a commit fails.
 */
#include "TestEnvironment.h"
#include "TestServices.h"
#include "integrations/EventConfiguration.h"
#include "integrations/GithubIntegration.h"
#include "integrations/GitlabIntegration.h"
#include "integrations/JiraIntegration.h"
#include "platform/ClientConfig.h"
#include "platform/Settings.h"
#include "platform/oauth2/OAuth2Client.h"
#include "views/EventConfigurationView.h"
#include "views/FlowLayout.h"
#include "views/IntegrationConfigurationView.h"
#include "views/RuleFeedbackView.h"
#include "views/WrapperContext.h"
#include "views/theme/ColourScheme.h"

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

using namespace ledgerly;

namespace {

// Standard output while fn runs (commit reports there).
template <typename Fn>
QByteArray capturedStdout(Fn fn)
{
    // The redirected output lands in this temporary file, which is deleted when sink goes out of
    // scope, after it has been read back.
    QTemporaryFile sink;
    // The returned text has no newline and is not empty, so either branch of returnCommits fails
    // on it instead of passing silently.
    if (!sink.open())
        return "cannot capture";
    // Flushing before the swap keeps text buffered by earlier writes out of the captured output.
    std::fflush(stdout);
    // A duplicate of the real standard output is kept so descriptor 1 can be pointed back at it
    // once fn has run.
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(sink.handle(), STDOUT_FILENO);
    // While fn runs, descriptor 1 writes into the temporary file.
    fn();
    // Flushing again pushes whatever fn wrote through stdio into the file before the descriptor is
    // switched back.
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // The file is read through a separate QFile opened read-only on the same path.
    QFile read(sink.fileName());
    read.open(QIODevice::ReadOnly);
    // Qt Test logs to standard output too (the offscreen platform's warnings as a view changes its size).
    QByteArray output;
    // When the output ends in a newline, splitting on '\n' leaves an empty last element: "bad\n"
    // gives "bad" and "", which are rebuilt as "bad\n\n".
    for (const QByteArray& line : read.readAll().split('\n')) {
        // Lines starting with QWARN are dropped, so only what fn printed remains to be compared.
        if (!line.startsWith("QWARN"))
            output += line + '\n';
    }
    // Dropping the one newline appended after the last element restores the text: "bad\n\n"
    // becomes "bad\n", and empty output (split to one empty element, rebuilt as "\n") becomes
    // empty again.
    output.chop(1);
    return output;
}

// One rule in an editor inside a window of the given width.
struct Editor
{
    // resetToDefault expects exactly these default pattern and template strings back after a
    // reset.
    explicit Editor(const QString& name, int width = 560, const QString& pattern = QStringLiteral("(?<title>.*)"),
                    const QString& templateText = QStringLiteral("Opened $title"))
        : rule(name, QStringLiteral("title"), pattern, templateText)
    {
        // The layout belongs to window and has zero margins, so the view gets the whole window
        // width that the wrapping tests compare against.
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        // The view keeps pointers to rule and scheme, which are members of this struct.
        view = new EventConfigurationView(&rule, &scheme);
        column->addWidget(view);
        // The feedback view is built on the editor view and placed under it.
        feedback = new RuleFeedbackView(view);
        column->addWidget(feedback);
        // The stretch takes the spare height of the 300-high window, leaving the view at the
        // height it asks for, which wideRuleWrapsAndGrows compares with totalHeight.
        column->addStretch();
        // Only the width varies between tests; the height stays 300.
        window.resize(width, 300);
        window.show();
    }

    // Fields are looked up by object name; a renamed widget makes these return null, and callers
    // use the result without checking.
    QLineEdit* patternField() const { return view->findChild<QLineEdit*>(QStringLiteral("patternField")); }
    QLineEdit* templateField() const { return view->findChild<QLineEdit*>(QStringLiteral("templateField")); }
    bool patternCaution() const
    {
        // isVisibleTo(view) reports whether the label would show when view is shown, so it holds
        // even in sentence, which does not wait for the window to be exposed.
        return view->findChild<QLabel*>(QStringLiteral("patternCaution"))->isVisibleTo(view);
    }
    bool templateCaution() const
    {
        return view->findChild<QLabel*>(QStringLiteral("templateCaution"))->isVisibleTo(view);
    }
    // Reads what Settings holds under this rule's name; nullopt means nothing has been stored yet.
    std::optional<QString> storedPattern() const { return Settings::string(Settings::Keys::pattern(rule.name())); }
    std::optional<QString> storedTemplate() const
    {
        return Settings::string(Settings::Keys::templateText(rule.name()));
    }

    // These are declared before window so they are destroyed after it: window owns view and
    // feedback through its layout, and both hold pointers to rule and scheme.
    ColourScheme scheme;
    EventConfiguration rule;
    QWidget window;
    EventConfigurationView* view = nullptr;
    RuleFeedbackView* feedback = nullptr;

    // Both labels belong to the feedback view: the reason text and the saved note.
    QLabel* reason() const { return feedback->findChild<QLabel*>(QStringLiteral("ruleReason")); }
    QLabel* savedNote() const { return feedback->findChild<QLabel*>(QStringLiteral("ruleSaved")); }
};

// Replaces a field's text the way a user would, focusing, selecting all, erasing and typing, so
// every keystroke passes through the widget's editing signals rather than setText.
void retype(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    // Backspace over the whole selection empties the field, and it does nothing harmful when the
    // field is already empty.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

} // namespace

// Each slot is one Qt Test function; slots with a _data twin run once per row, with init before
// every row.
class RuleEditorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Constructing QSettings with the application's organisation and name and clearing it wipes
    // stored rules, servers and site choices left by the previous test.
    void init() { QSettings(QStringLiteral("Ledgerly"), QStringLiteral("Ledgerly")).clear(); }

    // The rules screen edits the integration's own rules: what is typed is what its next pull applies, and
    // Return stores it for the integration the next run creates.
    void editsReachTheIntegrationsRules()
    {
        // The same services go to this integration and to the nextRun one below, so the second
        // sees what the first stored.
        test::TestServices services;
        GithubIntegration github{ClientConfig(), services.services()};
        ColourScheme scheme;
        IntegrationConfigurationView screen(&github, &scheme);
        // The view's object name carries the rule name, here "Opened PR".
        auto* rule = screen.findChild<EventConfigurationView*>(QStringLiteral("eventConfigurationView Opened PR"));
        QVERIFY(rule);
        // The view edits the integration's own rule object at the same address, not a copy.
        QCOMPARE(rule->eventConfiguration(), &github.openedPR());
        auto* field = rule->findChild<QLineEdit*>(QStringLiteral("templateField"));
        retype(field, QStringLiteral("Started $title"));
        // With the pattern capturing everything as title, applying to "Fix" and then the retyped
        // template "Started $title" gives "Started Fix" with no Return pressed.
        QCOMPARE(github.openedPR().apply(QStringLiteral("Fix")).value(), std::optional(QStringLiteral("Started Fix")));

        // Return stores the template, which the nextRun integration built afterwards reads back.
        QTest::keyClick(field, Qt::Key_Return);
        const GithubIntegration nextRun{ClientConfig(), services.services()};
        QCOMPARE(nextRun.openedPR().templateText(), QStringLiteral("Started $title"));
    }

    void serverForTheNextStart_data()
    {
        // An empty note means the note label is expected to be hidden.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: nothing stored
        QTest::addColumn<QString>("note");
        // The trailing slash typed here is dropped in the stored value.
        QTest::newRow("a company's server") << "https://gitlab.example.com/"
                                            << "https://gitlab.example.com"
                                            << "GitLab uses https://gitlab.example.com from the next start of "
                                               "Ledgerly: connect it there then.";
        // An http address is refused and nothing is stored, as the note says, since http is
        // accepted only on 127.0.0.1.
        QTest::newRow("in the clear") << "http://gitlab.example.com"
                                      << ""
                                      << "Give the server as an https address, such as https://gitlab.example.com "
                                         "(http only on 127.0.0.1).";
        QTest::newRow("not an address") << "gitlab"
                                        << ""
                                        << "Give the server as an https address, such as "
                                           "https://gitlab.example.com (http only on 127.0.0.1).";
        // Typing the server already in use stores nothing and shows no note.
        QTest::newRow("the one in use") << "https://gitlab.com"
                                        << ""
                                        << "";
    }

    // GitLab's server is chosen in its rules screen for the next start; the sign-in stays with the server in use
    // (its tokens are named after it), and the next run signs in to the chosen one under a name of its own.
    void serverForTheNextStart()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(QString, note);
        test::TestServices services;
        const ClientConfig info(QJsonObject{{"GitLab Client ID", "app"}});
        GitlabIntegration gitlab{info, services.services()};
        ColourScheme scheme;
        IntegrationConfigurationView screen(&gitlab, &scheme);
        screen.show();
        auto* field = screen.findChild<QLineEdit*>(QStringLiteral("serverField"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("https://gitlab.com"));
        QCOMPARE(field->accessibleName(), QStringLiteral("GitLab server"));
        retype(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        auto* shown = screen.findChild<QLabel*>(QStringLiteral("serverNote"));
        // A hidden note is compared as an empty string, so rows with an empty note also assert
        // that the label is not shown.
        QCOMPARE(shown->isVisible() ? shown->text() : QString(), note);
        QCOMPARE(Settings::string(QStringLiteral("GitLab Server URL")).value_or(QString()), stored);
        // The running integration keeps its server whatever was typed; the change applies only to
        // a new instance.
        QCOMPARE(gitlab.server(), QStringLiteral("https://gitlab.com"));

        const GitlabIntegration nextRun{info, services.services()};
        QCOMPARE(nextRun.server(), stored.isEmpty() ? QStringLiteral("https://gitlab.com") : stored);
        QCOMPARE(nextRun.client()->config().tokenName, stored.isEmpty() ? QString() : "GitLab " + stored);
        QCOMPARE(nextRun.client()->config().authorizeUrl.toString(),
                 (stored.isEmpty() ? QStringLiteral("https://gitlab.com") : stored) + "/oauth/authorize");
    }

    // Jira's sites, as its last pull saw them granted, are ticked while all count; leaving one out keeps the
    // choice, ticking every one counts new sites too, and a pull that sees other sites shows them at once.
    void sitesToCount()
    {
        // Each granted entry is an id, a space, then the site URL; only the URL appears as the
        // check box text.
        const QString acme = QStringLiteral("a1 https://acme.atlassian.net");
        const QString beta = QStringLiteral("b2 https://beta.atlassian.net");
        // The granted list is set and any stored choice removed before the integration is built,
        // so every granted site counts and is ticked.
        Settings::setStringList(JiraIntegration::grantedSitesKey(), {acme, beta});
        Settings::remove(JiraIntegration::sitesKey());
        test::TestServices services;
        JiraIntegration jira{ClientConfig(QJsonObject{}), services.services()};
        ColourScheme scheme;
        IntegrationConfigurationView screen(&jira, &scheme);
        screen.show();
        // Each box becomes its text plus " ticked" when checked, sorted so the comparison does not
        // depend on child order.
        const auto boxes = [&screen] {
            QStringList shown;
            for (const QCheckBox* box : screen.findChildren<QCheckBox*>())
                shown << box->text() + (box->isChecked() ? " ticked" : "");
            shown.sort();
            return shown;
        };
        QCOMPARE(boxes(), (QStringList{"https://acme.atlassian.net ticked", "https://beta.atlassian.net ticked"}));

        // first() relies on findChildren order, which the next comparison confirms is acme.
        QCheckBox* first = screen.findChildren<QCheckBox*>().first();
        QCOMPARE(first->text(), QStringLiteral("https://acme.atlassian.net"));
        // Unticking acme stores beta alone as the chosen site.
        first->click();
        QCOMPARE(JiraIntegration::chosenSites(), QStringList{beta});
        // Ticking acme again makes every box ticked, which stores an empty choice: all sites
        // count, including ones granted later.
        first->click();
        QCOMPARE(JiraIntegration::chosenSites(), QStringList{});

        // A new grant without acme plus a hand-emitted choicesChanged rebuilds the boxes, with
        // beta ticked because the choice is still empty.
        Settings::setStringList(JiraIntegration::grantedSitesKey(), {beta});
        Q_EMIT jira.choicesChanged();
        QCOMPARE(boxes(), QStringList{"https://beta.atlassian.net ticked"});
    }

    void sentence()
    {
        // The rule name contains markup characters on purpose.
        Editor editor(QStringLiteral("Opened <b>PR</b>"));
        // The rule's name is shown verbatim, never taken for markup.
        auto* subject = editor.view->findChild<QLabel*>(QStringLiteral("ruleSubject"));
        // The name is escaped inside the bold tags and followed by "'s title", title being the
        // field name the Editor gives the rule.
        QCOMPARE(subject->text(), QStringLiteral("<b>Opened &lt;b&gt;PR&lt;/b&gt;</b>'s title"));
        QCOMPARE(editor.patternField()->text(), QStringLiteral("(?<title>.*)"));
        QCOMPARE(editor.templateField()->text(), QStringLiteral("Opened $title"));
        QVERIFY(!editor.patternCaution());
        QVERIFY(!editor.templateCaution());
    }

    void cautionMarksFollowKeystrokes()
    {
        Editor editor(QStringLiteral("Keystrokes"));
        // Waiting for exposure first keeps simulated keys going to a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));

        // Each keystroke reaches the rule at once; an unclosed group shows the mark while typing.
        retype(editor.patternField(), QStringLiteral("(?<title>.*"));
        // The unfinished pattern is already in the rule, so there is one keystroke per update and
        // no commit step.
        QCOMPARE(editor.rule.pattern(), QStringLiteral("(?<title>.*"));
        QVERIFY(editor.patternCaution());
        // A pattern that does not compile does not by itself mark the template.
        QVERIFY(!editor.templateCaution());
        // retype leaves the cursor at the end, so this closes the group and the pattern compiles
        // again.
        QTest::keyClicks(editor.patternField(), QStringLiteral(")"));
        QVERIFY(!editor.patternCaution());

        retype(editor.templateField(), QStringLiteral("Closed $title by $author"));
        // $author names a group the pattern lacks, so only the template is marked.
        QVERIFY(editor.templateCaution());
        QVERIFY(!editor.patternCaution());
        // Adding the group to the pattern clears the template's mark without touching the template.
        editor.patternField()->setFocus();
        // end(false) moves the cursor to the end without selecting, so the typed text is appended.
        editor.patternField()->end(false);
        // The pattern becomes "(?<title>.*) by (?<author>.*)", which supplies the author group.
        QTest::keyClicks(editor.patternField(), QStringLiteral(" by (?<author>.*)"));
        QVERIFY(!editor.templateCaution());
        QCOMPARE(editor.templateField()->text(), QStringLiteral("Closed $title by $author"));
        // Nothing is stored while typing.
        QCOMPARE(editor.storedPattern(), std::nullopt);
        QCOMPARE(editor.storedTemplate(), std::nullopt);
    }

    // Text a screen reader or dictation tool sets, inserts or deletes reaches the rule as typing does, and Return
    // stores it.
    void accessibleEditsReachTheRule()
    {
        Editor editor(QStringLiteral("Dictated"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        QAccessibleEditableTextInterface* pattern =
            QAccessible::queryAccessibleInterface(editor.patternField())->editableTextInterface();
        QAccessibleEditableTextInterface* templateText =
            QAccessible::queryAccessibleInterface(editor.templateField())->editableTextInterface();

        // Replacing from 0 over the field's full length swaps the whole pattern, as a dictation
        // tool would.
        pattern->replaceText(0, int(editor.patternField()->text().size()), QStringLiteral("(?<title>.*"));
        QCOMPARE(editor.rule.pattern(), QStringLiteral("(?<title>.*"));
        QVERIFY(editor.patternCaution());
        // Inserting at the field's length appends the closing parenthesis.
        pattern->insertText(int(editor.patternField()->text().size()), QStringLiteral(")"));
        QCOMPARE(editor.rule.pattern(), QStringLiteral("(?<title>.*)"));
        QVERIFY(!editor.patternCaution());
        // Deleting the first seven characters removes "Opened " and leaves "$title".
        templateText->deleteText(0, int(QStringLiteral("Opened ").size()));
        QCOMPARE(editor.rule.templateText(), QStringLiteral("$title"));

        editor.templateField()->setFocus();
        // Return in the template field stores both the pattern and the template.
        QTest::keyClick(editor.templateField(), Qt::Key_Return);
        QCOMPARE(editor.storedPattern(), std::optional<QString>(QStringLiteral("(?<title>.*)")));
        QCOMPARE(editor.storedTemplate(), std::optional<QString>(QStringLiteral("$title")));
    }

    void returnCommits_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("templateText");
        QTest::addColumn<bool>("inTemplate"); // Return pressed in the template field, else in the pattern's
        QTest::addColumn<bool>("stored");
        // Rows that store are a named group, the ${title} brace form and a numbered $1; rows that
        // do not are an unclosed group and a template naming an absent group.
        QTest::newRow("sound, Return in the pattern")
            << QStringLiteral("Merge pull request (?<prinfo>.*)") << QStringLiteral("Merged $prinfo") << false << true;
        QTest::newRow("sound, Return in the template")
            << QStringLiteral("(?<title>.*)") << QStringLiteral("Closed: ${title}") << true << true;
        QTest::newRow("numbered placeholder") << QStringLiteral("(.*)") << QStringLiteral("Did $1") << true << true;
        QTest::newRow("unclosed group") << QStringLiteral("(?<title>.*") << QStringLiteral("Opened $title") << true
                                        << false;
        QTest::newRow("missing group") << QStringLiteral("(?<title>.*)") << QStringLiteral("$title by $author") << false
                                       << false;
    }
    void returnCommits()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, templateText);
        QFETCH(bool, inTemplate);
        QFETCH(bool, stored);
        Editor editor(QStringLiteral("Commit"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        retype(editor.patternField(), pattern);
        retype(editor.templateField(), templateText);

        QLineEdit* field = inTemplate ? editor.templateField() : editor.patternField();
        // Only the Return press is captured, not the typing before it.
        const QByteArray output = capturedStdout([&] { QTest::keyClick(field, Qt::Key_Return); });
        if (stored) {
            // A successful commit prints nothing.
            QCOMPARE(output, QByteArray());
            QCOMPARE(editor.storedPattern(), std::optional<QString>(pattern));
            QCOMPARE(editor.storedTemplate(), std::optional<QString>(templateText));
            QVERIFY(editor.savedNote()->isVisible());
            QVERIFY(!editor.reason()->isVisible());
        } else {
            // One line saying what is wrong, and the same words under the fields; nothing stored, the fields as
            // typed.
            QVERIFY2(output.endsWith('\n') && output.count('\n') == 1 && output.size() > 1, output.constData());
            QVERIFY(editor.reason()->isVisible());
            // The label shows the printed line without its newline.
            QCOMPARE(editor.reason()->text(), QString::fromUtf8(output.chopped(1)));
            QVERIFY(!editor.savedNote()->isVisible());
            QCOMPARE(editor.storedPattern(), std::nullopt);
            QCOMPARE(editor.storedTemplate(), std::nullopt);
            QCOMPARE(editor.patternField()->text(), pattern);
            QCOMPARE(editor.templateField()->text(), templateText);
        }
    }

    // The reason shows while the mark does, before any Return.
    void reasonFollowsTheCaution()
    {
        Editor editor(QStringLiteral("Reason"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        // A fresh editor with the defaults has no reason to show.
        QVERIFY(!editor.reason()->isVisible());
        retype(editor.templateField(), QStringLiteral("$title by $author"));
        QVERIFY(editor.templateCaution());
        QVERIFY(editor.reason()->isVisible());
        // The reason names the group the template uses but the pattern lacks.
        QVERIFY2(editor.reason()->text().contains(QStringLiteral("author")), qPrintable(editor.reason()->text()));
        retype(editor.templateField(), QStringLiteral("$title"));
        QVERIFY(!editor.reason()->isVisible());
    }

    // "Reset to default" brings back the rule as shipped, in the fields, the rule and the settings, from a saved
    // edit and from a broken one; with nothing to reset it is disabled.
    void resetToDefault_data()
    {
        QTest::addColumn<bool>("saveFirst");
        QTest::newRow("saved edit") << true;
        QTest::newRow("broken, unsaved edit") << false;
    }
    void resetToDefault()
    {
        QFETCH(bool, saveFirst);
        Editor editor(QStringLiteral("Resettable"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        QPushButton* reset = editor.feedback->resetButton();
        // On a fresh editor the rule already equals its defaults, so reset is disabled.
        QVERIFY(!reset->isEnabled());
        QCOMPARE(reset->text(), QStringLiteral("Reset to default"));
        QVERIFY(!reset->accessibleName().isEmpty());

        // The saved row types a pattern that compiles and presses Return; the broken row leaves an
        // unclosed group that is never stored.
        retype(editor.patternField(), saveFirst ? QStringLiteral("Fix (?<title>.*)") : QStringLiteral("(?<title>.*"));
        if (saveFirst)
            QTest::keyClick(editor.patternField(), Qt::Key_Return);
        QVERIFY(reset->isEnabled());
        // Hiding the note, which Return showed in the saved row, makes the later visibility check
        // depend on the reset alone.
        editor.savedNote()->hide();

        QTest::mouseClick(reset, Qt::LeftButton);
        QCOMPARE(editor.rule.pattern(), QStringLiteral("(?<title>.*)"));
        QCOMPARE(editor.rule.templateText(), QStringLiteral("Opened $title"));
        QCOMPARE(editor.patternField()->text(), QStringLiteral("(?<title>.*)"));
        // Reset stores the defaults even in the row where nothing had been stored.
        QCOMPARE(editor.storedPattern(), std::optional<QString>(QStringLiteral("(?<title>.*)")));
        QCOMPARE(editor.storedTemplate(), std::optional<QString>(QStringLiteral("Opened $title")));
        QVERIFY(!editor.patternCaution());
        QVERIFY(!editor.reason()->isVisible());
        QVERIFY(editor.savedNote()->isVisible());
        // Once the defaults are back there is nothing to reset, so the button is disabled again.
        QVERIFY(!reset->isEnabled());
    }

    void returnStoresBothWhenOneWasEdited()
    {
        // Only the template is edited, yet Return stores the untouched pattern as well.
        Editor editor(QStringLiteral("Only one"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        retype(editor.templateField(), QStringLiteral("Opened: $title"));
        QTest::keyClick(editor.templateField(), Qt::Key_Return);
        QCOMPARE(editor.storedPattern(), std::optional<QString>(QStringLiteral("(?<title>.*)")));
        QCOMPARE(editor.storedTemplate(), std::optional<QString>(QStringLiteral("Opened: $title")));
    }

    void wideRuleWrapsAndGrows()
    {
        const int width = 360;
        // At 360 points this long template cannot share the line, so the sentence wraps.
        Editor editor(QStringLiteral("Pushed Commit"), width, QStringLiteral("Merge pull request (?<prinfo>.*)"),
                      QStringLiteral("Merged $prinfo into the main branch"));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        // The view lays out its words and chips with a FlowLayout; the first item is the leading
        // "if" word.
        auto* flow = qobject_cast<FlowLayout*>(editor.view->layout());
        QVERIFY(flow);
        QWidget* templateChip = editor.view->findChild<QWidget*>(QStringLiteral("templateChip"));
        QWidget* ifWord = flow->itemAt(0)->widget();

        // The height is taken after the layout pass that measured it.
        QTRY_VERIFY(editor.view->totalHeight() > 0);
        // The height is retried because the view takes it only after the layout pass that measured
        // it.
        QTRY_COMPARE(editor.view->height(), editor.view->totalHeight());
        // The template does not fit after "create": it starts the next line 20 points in (plus its own padding).
        const int padding = int(WrapperContext::horizontal);
        // A wrapped line starts at the leading indent, plus the chip's own horizontal padding.
        QCOMPARE(templateChip->x(), int(WrapperContext::leading) + padding);
        QVERIFY(templateChip->y() > ifWord->y());
        // QRect::bottom is inclusive, hence the +1 before adding the vertical padding.
        QCOMPARE(editor.view->totalHeight(), templateChip->geometry().bottom() + 1 + int(WrapperContext::vertical));

        // Wide enough for one line: the sentence shrinks back to the height of that line.
        const int wrappedHeight = editor.view->totalHeight();
        // At 1200 points everything fits on one line.
        editor.window.resize(1200, 300);
        QTRY_VERIFY(editor.view->totalHeight() < wrappedHeight);
        QTRY_COMPARE(editor.view->height(), editor.view->totalHeight());
        // The template chip is back on the same line as the pattern chip.
        QCOMPARE(templateChip->y(), editor.view->findChild<QWidget*>(QStringLiteral("patternChip"))->y());
    }

    void chipNeverWiderThanALine()
    {
        const int width = 300;
        // Eighty x characters make the pattern wider than the 300-point window.
        Editor editor(QStringLiteral("Long"), width, QStringLiteral("(?<title>.*) ") + QString(80, QLatin1Char('x')));
        QVERIFY(QTest::qWaitForWindowExposed(&editor.window));
        QWidget* patternChip = editor.view->findChild<QWidget*>(QStringLiteral("patternChip"));
        QTRY_VERIFY(editor.view->totalHeight() > 0);
        // The chip is capped at the line width less the leading indent.
        QVERIFY(patternChip->width() <= width - int(WrapperContext::leading));
        // It sits on a line of its own, indented.
        QCOMPARE(patternChip->x(), int(WrapperContext::leading) + int(WrapperContext::horizontal));
    }
};

// The macro supplies main, and the moc include is required because Q_OBJECT is declared in this
// .cpp file.
LEDGERLY_GUI_TEST_MAIN(RuleEditorTest)
#include "tst_rule_editor.moc"
