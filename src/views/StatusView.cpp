#include "views/StatusView.h"

#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/DayRows.h"
#include "views/IconButton.h"
#include "views/SearchView.h"
#include "views/StatusFooter.h"
#include "views/StatusHeader.h"
#include "views/StatusLook.h"
#include "views/TypeToAdd.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QApplication>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ledgerly {

StatusView::StatusView(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_colourScheme(colourScheme)
    , m_header(new StatusHeader(taskStore, this))
    , m_body(new QStackedWidget(this))
    , m_rows(new DayRows(taskStore, colourScheme, m_body))
    , m_unicornButton(new IconButton(QStringLiteral("Unicorn"), QSize(), StatusLook::iconShadowRadius, m_body))
    , m_searchView(new SearchView(taskStore, m_body))
    , m_footer(new StatusFooter(taskStore, this))
{
    setObjectName(QStringLiteral("statusView"));
    setAutoFillBackground(true);

    // The empty day: one large picture that adds the first entry.
    m_unicornButton->setObjectName(QStringLiteral("unicornButton"));
    m_unicornButton->setLabel(tr("Add entry"));
    m_unicornButton->setAccessibleDescription(tr("Nothing done yet on this day"));
    // Like every button here, from the keyboard only, so a click never pulls the focus out of a field.
    m_unicornButton->setFocusPolicy(Qt::TabFocus);

    m_body->setObjectName(QStringLiteral("statusBody"));
    m_body->addWidget(m_rows);
    m_body->addWidget(m_unicornButton);
    m_body->addWidget(m_searchView);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_footer);

    connect(m_header, &StatusHeader::searchClicked, this, [this] { setSearching(!m_searching); });
    connect(m_header, &StatusHeader::binClicked, this, [this] { setShowBin(!m_showBin); });
    setUpKeys();
    connect(m_searchView, &SearchView::closed, this, [this] { setSearching(false); });
    connect(m_searchView, &SearchView::dayChosen, this, [this](const DayKey& day) {
        setSearching(false);
        m_taskStore->changeDate(day);
    });
    connect(m_rows->addButton(), &IconButton::clicked, this, &StatusView::addEntry);
    connect(m_unicornButton, &IconButton::clicked, this, &StatusView::addEntry);
    connect(m_rows, &DayRows::showBinChanged, this, &StatusView::setShowBin);
    connect(m_rows, &DayRows::undoOffered, this, &StatusView::undoOffered);
    connect(m_rows, &DayRows::lastRowLeft, this, [this](Qt::FocusReason reason) { addControl()->setFocus(reason); });
    connect(m_rows, &DayRows::announced, m_footer, &StatusFooter::announce);
    connect(m_footer, &StatusFooter::noted, this, &StatusView::noted);

    connect(m_taskStore, &TaskStore::changed, this, &StatusView::refresh);
    if (m_colourScheme)
        connect(m_colourScheme, &ColourScheme::changed, this, &StatusView::updateColours);

    updateColours();
    refresh();
    updatePulling();
}

void StatusView::setShowBin(bool showBin)
{
    if (m_showBin == showBin)
        return;
    m_showBin = showBin;
    // The controls in sight are about to change (the header's, the rows'): keep the focus in the view rather than
    // let it jump on to the next control, such as the notice bar's Undo, which it would then hold open.
    if (isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
    m_rows->setShowBin(showBin);
    refresh();
    Q_EMIT showBinChanged(showBin);
}

bool StatusView::isCalendarShown() const
{
    return m_header->isCalendarShown();
}

void StatusView::setUpKeys()
{
    // The panel's keys work wherever the focus is in its window, or when nothing has it, while the day is shown.
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] { setSearching(true); });
    auto* add = new QShortcut(QKeySequence::New, this);
    add->setContext(Qt::WindowShortcut);
    connect(add, &QShortcut::activated, this, [this] {
        setSearching(false);
        setShowBin(false);
        addEntry();
    });
    auto* typing = new TypeToAdd(this);
    typing->watch(m_rows->addButton());
    typing->watch(m_unicornButton);
    typing->setCollecting([this] { return m_rows->isAwaitingRows(); });
    connect(typing, &TypeToAdd::addRequested, this, [this](const QString& typed) {
        // Keys typed before the new row is there belong to it, not to another new entry.
        if (m_rows->isAwaitingRows() && !typed.isEmpty())
            m_rows->appendTyped(typed);
        else
            m_rows->addEntries(-1, {tr("New task")}, typed);
    });
}

void StatusView::addEntry()
{
    m_rows->addEntries(-1, {tr("New task")});
    Q_EMIT entryAdded();
}

QWidget* StatusView::addControl() const
{
    return m_unicornButton->isVisibleTo(this) ? m_unicornButton : m_rows->addButton();
}

void StatusView::focusList()
{
    if (m_showBin || m_searching)
        return;
    if (!m_rows->focusLastEntry())
        addControl()->setFocus(Qt::OtherFocusReason);
}

void StatusView::setSearching(bool searching)
{
    if (searching && m_showBin)
        setShowBin(false);
    const bool started = searching && !m_searching;
    m_searching = searching;
    refresh();
    if (started)
        m_searchView->start();
}

void StatusView::refresh()
{
    const TaskList* list = m_taskStore->taskList();
    m_header->refresh(m_showBin, list->count(true));

    m_rows->sync();
    if (m_searching)
        m_body->setCurrentWidget(m_searchView);
    else
        m_body->setCurrentWidget(list->count(false) > 0 || m_showBin ? static_cast<QWidget*>(m_rows) : m_unicornButton);

    m_footer->setVisible(!m_showBin);
    m_footer->setHasEntries(!list->items().isEmpty());

    updateTabOrder();
}

void StatusView::showEvent(QShowEvent* event)
{
    // Services are connected and folders chosen in other screens: coming back here is when it shows.
    updatePulling();
    QWidget::showEvent(event);
}

void StatusView::updatePulling()
{
    m_header->updatePulling();
}

void StatusView::updateColours()
{
    const QColor bodyBackground =
        m_colourScheme ? m_colourScheme->bodyBackground().toQColor() : Constants::defaultBodyBackground.toQColor();
    const QColor bodyText =
        m_colourScheme ? m_colourScheme->bodyText().toQColor() : Constants::defaultBodyText.toQColor();
    const QColor headerBackground =
        m_colourScheme ? m_colourScheme->headerBackground().toQColor() : Constants::defaultHeaderBackground.toQColor();
    const QColor headerText =
        m_colourScheme ? m_colourScheme->headerText().toQColor() : Constants::defaultHeaderText.toQColor();

    QPalette body = palette();
    body.setColor(QPalette::Window, bodyBackground);
    body.setColor(QPalette::WindowText, bodyText);
    body.setColor(QPalette::Text, bodyText);
    body.setColor(QPalette::ButtonText, bodyText);
    body.setColor(QPalette::Highlight, headerText); // the buttons' keyboard focus rings, like the title's
    setPalette(body);

    m_header->setColours(bodyText, headerBackground, headerText);
    m_searchView->setColours(headerBackground, headerText);
    QColor handle = headerText;
    handle.setAlphaF(0.4);
    m_rows->setHandleColour(handle);
    update();
}

void StatusView::updateTabOrder()
{
    // Reading order: the header, the rows top to bottom, the add button, the bottom row.
    QList<QWidget*> chain = m_header->focusChain();
    chain << m_rows->focusChain() << m_unicornButton << m_footer->focusChain();
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

} // namespace ledgerly
