#include "views/StatusView.h"

#include "journal/EventData.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/Announcer.h"
#include "views/DayCalendar.h"
#include "views/DayCopier.h"
#include "views/DayStepper.h"
#include "views/DayTitleButton.h"
#include "views/IconButton.h"
#include "views/Images.h"
#include "views/SearchView.h"
#include "views/TaskView.h"
#include "views/TypeToAdd.h"
#include "views/theme/Colour.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcStatusView, "ledgerly.views.status")

namespace ledgerly {

namespace {

constexpr qreal iconShadowRadius = 5;
constexpr int spinMilliseconds = 4000;
constexpr int settleMilliseconds = 300;

void addShadow(QWidget* widget, qreal radius)
{
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setColor(QColor(0, 0, 0, 84)); // 33 % black
    shadow->setBlurRadius(radius);
    shadow->setOffset(0, 0);
    widget->setGraphicsEffect(shadow);
}

QFont titleFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(24);
    font.setBold(true);
    return font;
}

IconButton* largeButton(const QString& imageName, const QString& objectName, const QString& label, QWidget* parent)
{
    auto* button = new IconButton(imageName, QSize(Constants::largeIconWidth, Constants::largeIconHeight),
                                  iconShadowRadius, parent);
    button->setObjectName(objectName);
    button->setLabel(label);
    return button;
}

} // namespace

StatusView::StatusView(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_colourScheme(colourScheme)
    , m_header(new QWidget(this))
    , m_dayTitle(new DayTitleButton(this))
    , m_dayStepper(new DayStepper(taskStore, this))
    , m_binTitle(new QLabel(tr("Bin"), this))
    , m_searchButton(
          largeButton(QStringLiteral("Search Colour"), QStringLiteral("searchButton"), tr("Search all days"), this))
    , m_binButton(largeButton(QStringLiteral("Dump"), QStringLiteral("binButton"), tr("Show bin"), this))
    , m_pullButton(largeButton(QStringLiteral("Sync Colour"), QStringLiteral("pullButton"), tr("Pull activity"), this))
    , m_body(new QStackedWidget(this))
    , m_scrollArea(new QScrollArea(m_body))
    , m_rowsLayout(new QVBoxLayout)
    , m_addRow(new QWidget)
    , m_addButton(new IconButton(QStringLiteral("Add Colour"),
                                 QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, m_addRow))
    , m_unicornButton(new IconButton(QStringLiteral("Unicorn"), QSize(), iconShadowRadius, m_body))
    , m_searchView(new SearchView(taskStore, m_body))
    , m_bottomRow(new QWidget(this))
    , m_copyButton(largeButton(QStringLiteral("File"), QStringLiteral("copyButton"), tr("Copy day"), m_bottomRow))
    , m_copyMenu(new QMenu(this))
    , m_copier(std::make_unique<DayCopier>(taskStore, QGuiApplication::clipboard()))
    , m_sendButton(
          largeButton(QStringLiteral("Send"), QStringLiteral("sendButton"), tr("Send day (coming soon)"), m_bottomRow))
    , m_calendarPopup(new QFrame(this, Qt::Popup))
    , m_calendar(new DayCalendar(m_calendarPopup))
    , m_spin(new QVariantAnimation(this))
    , m_settle(new QVariantAnimation(this))
    , m_announcer(new Announcer(m_bottomRow))
{
    setObjectName(QStringLiteral("statusView"));
    setAutoFillBackground(true);

    // Header: the day's title (or "Bin") with the day steps, then the search, bin and pull buttons at the
    // trailing edge.
    m_dayTitle->setObjectName(QStringLiteral("dayTitleButton"));
    m_dayTitle->setFont(titleFont(font()));
    m_dayTitle->setFlat(true);
    m_dayTitle->setAutoDefault(false);
    m_dayTitle->setCursor(Qt::PointingHandCursor);
    m_dayTitle->setFocusPolicy(Qt::TabFocus);
    m_dayTitle->setAccessibleName(tr("Choose day"));
    m_dayTitle->installEventFilter(this);
    addShadow(m_dayTitle, iconShadowRadius);

    m_binTitle->setObjectName(QStringLiteral("binTitle"));
    m_binTitle->setFont(titleFont(font()));
    m_binTitle->setContentsMargins(4, 0, 0, 0); // where the title's text sits inside its focus ring
    addShadow(m_binTitle, iconShadowRadius);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    // The day steps keep their place whatever the title's length ("Today" or a long date), so repeated clicks
    // land on them; the title gives way to them and to the buttons.
    header->addWidget(m_dayTitle);
    header->addWidget(m_binTitle);
    header->addStretch(1);
    header->addSpacing(Constants::smallPadding);
    header->addWidget(m_dayStepper);
    header->addSpacing(Constants::largePadding);
    header->addWidget(m_searchButton);
    header->addSpacing(Constants::largePadding);
    header->addWidget(m_binButton);
    header->addSpacing(Constants::largePadding);
    header->addWidget(m_pullButton);
    m_header->setObjectName(QStringLiteral("statusHeader"));
    m_header->setLayout(header);
    m_header->setMinimumHeight(Constants::largeIconHeight);

    // The day's rows, and the add button under them; rows stack from the top.
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setLabel(tr("Add entry"));
    auto* addLayout = new QHBoxLayout(m_addRow);
    addLayout->setContentsMargins(0, 0, 0, 0);
    addLayout->addStretch(1);
    addLayout->addSpacing(Constants::smallPadding);
    addLayout->addWidget(m_addButton);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("taskListContent"));
    auto* contentLayout = new QVBoxLayout(content);
    // Room for the buttons' shadows, which would otherwise be cut at the edges of the scrolled area.
    contentLayout->setContentsMargins(2, 2, 2, 2);
    contentLayout->setSpacing(6);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    contentLayout->addLayout(m_rowsLayout);
    contentLayout->addWidget(m_addRow);
    contentLayout->addStretch(1);

    m_scrollArea->setObjectName(QStringLiteral("taskList"));
    m_scrollArea->setAccessibleName(tr("Entries"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollArea->setWidget(content);
    m_scrollArea->setFocusPolicy(Qt::NoFocus); // Tab goes through the rows; the area follows the focus
    m_scrollArea->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The row with the keyboard focus stays in sight: when the focus moves and when rows come or go.
    content->installEventFilter(this);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &StatusView::keepFocusVisible);

    // The empty day: one large picture that adds the first entry.
    m_unicornButton->setObjectName(QStringLiteral("unicornButton"));
    m_unicornButton->setLabel(tr("Add entry"));
    m_unicornButton->setAccessibleDescription(tr("Nothing done yet on this day"));

    m_body->setObjectName(QStringLiteral("statusBody"));
    m_body->addWidget(m_scrollArea);
    m_body->addWidget(m_unicornButton);
    m_body->addWidget(m_searchView);

    // Bottom row: copy and (not yet) send.
    m_bottomRow->setObjectName(QStringLiteral("statusFooter"));
    m_sendButton->setEnabled(false);
    auto* bottom = new QHBoxLayout(m_bottomRow);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(0);
    bottom->addWidget(m_announcer);
    bottom->addStretch(1);
    bottom->addSpacing(Constants::largePadding);
    bottom->addWidget(m_copyButton);
    bottom->addSpacing(Constants::largePadding);
    bottom->addWidget(m_sendButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_header);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_bottomRow);

    // The calendar: a popup under the title; no day after today.
    m_calendarPopup->setObjectName(QStringLiteral("calendarPopup"));
    m_calendarPopup->setAttribute(Qt::WA_NoMouseReplay); // a click on the title closes it, and no more
    m_calendarPopup->setFrameShape(QFrame::Box);
    m_calendarPopup->setLineWidth(1);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setGridVisible(false);
    m_calendar->setDateEditEnabled(false);
    m_calendar->setMinimumSize(320, 240);
    auto* popupLayout = new QVBoxLayout(m_calendarPopup);
    popupLayout->setContentsMargins(1, 1, 1, 1);
    popupLayout->addWidget(m_calendar);

    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(spinMilliseconds);
    m_spin->setLoopCount(-1);
    m_spin->setEasingCurve(QEasingCurve::Linear);
    m_settle->setDuration(settleMilliseconds);
    m_settle->setEasingCurve(QEasingCurve::OutCubic);
    for (QVariantAnimation* animation : {m_spin, m_settle})
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { m_pullButton->setRotation(value.toReal()); });
    connect(m_settle, &QVariantAnimation::finished, this, [this] { m_pullButton->setRotation(0); });

    connect(m_dayTitle, &QPushButton::clicked, this, &StatusView::toggleCalendar);
    connect(m_calendar, &QCalendarWidget::clicked, this, &StatusView::chooseDay);
    connect(m_calendar, &QCalendarWidget::activated, this, &StatusView::chooseDay);
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, &StatusView::markDaysWithEntries);
    // Buttons take focus from the keyboard only, so a click never pulls it out of the field being typed in.
    for (IconButton* button :
         {m_searchButton, m_binButton, m_pullButton, m_addButton, m_unicornButton, m_copyButton, m_sendButton})
        button->setFocusPolicy(Qt::TabFocus);

    connect(m_searchButton, &IconButton::clicked, this, [this] { setSearching(!m_searching); });
    setUpKeys();
    connect(m_searchView, &SearchView::closed, this, [this] { setSearching(false); });
    connect(m_searchView, &SearchView::dayChosen, this, [this](const DayKey& day) {
        setSearching(false);
        m_taskStore->changeDate(day);
    });
    connect(m_binButton, &IconButton::clicked, this, [this] { setShowBin(!m_showBin); });
    connect(m_pullButton, &IconButton::clicked, this, [this] { m_taskStore->pull(true); });
    connect(m_addButton, &IconButton::clicked, this, &StatusView::addEntry);
    connect(m_unicornButton, &IconButton::clicked, this, &StatusView::addEntry);
    connect(m_copyButton, &IconButton::clicked, this, &StatusView::copyDay);
    // Right click, or the menu key on the focused button, offers the other copies.
    m_copyMenu->setObjectName(QStringLiteral("copyMenu"));
    m_copyMenu
        ->addAction(tr("Copy as Markdown"), this,
                    [this] {
                        m_copier->copyDayAsMarkdown();
                        noteCopiedDay();
                    })
        ->setObjectName(QStringLiteral("copyMarkdownAction"));
    m_copyMenu
        ->addAction(tr("Copy this week"), this,
                    [this] {
                        const DayRange copied = m_copier->copyWeek(QLocale().firstDayOfWeek());
                        Q_EMIT noted(copied.isValid() ? tr("Copied %1").arg(DayCopier::rangeName(copied))
                                                      : tr("Copied the week"));
                    })
        ->setObjectName(QStringLiteral("copyWeekAction"));
    m_copyButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_copyButton, &QWidget::customContextMenuRequested, this, &StatusView::showCopyMenu);

    connect(m_taskStore, &TaskStore::changed, this, &StatusView::refresh);
    connect(m_taskStore, &TaskStore::isPullingChanged, this, &StatusView::updatePulling);
    if (m_colourScheme)
        connect(m_colourScheme, &ColourScheme::changed, this, &StatusView::updateColours);

    updateColours();
    refresh();
    updatePulling();
}

StatusView::~StatusView()
{
    // The focus moves while the children go; this view is no longer one to follow it.
    disconnect(m_focusWatch);
}

bool StatusView::eventFilter(QObject* watched, QEvent* event)
{
    // Once the rows have their new places: filters see the resize before the layout moves them.
    if (watched == m_scrollArea->widget() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &StatusView::keepFocusVisible, Qt::QueuedConnection);
    // The title's ring shows only when the keyboard brought the focus there.
    if (watched == m_dayTitle && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const auto* focus = static_cast<QFocusEvent*>(event);
        const bool keyboard = event->type() == QEvent::FocusIn &&
                              (focus->reason() == Qt::TabFocusReason || focus->reason() == Qt::BacktabFocusReason ||
                               focus->reason() == Qt::ShortcutFocusReason);
        if (m_dayTitle->property("keyboardFocus").toBool() != keyboard) {
            m_dayTitle->setProperty("keyboardFocus", keyboard);
            m_dayTitle->style()->unpolish(m_dayTitle);
            m_dayTitle->style()->polish(m_dayTitle);
        }
    }
    return QWidget::eventFilter(watched, event);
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
    for (TaskView* row : std::as_const(m_rows))
        row->setShowBin(showBin);
    refresh();
    Q_EMIT showBinChanged(showBin);
}

bool StatusView::isCalendarShown() const
{
    return m_calendarPopup->isVisible();
}

void StatusView::toggleCalendar()
{
    if (m_calendarPopup->isVisible()) {
        m_calendarPopup->hide();
        return;
    }
    const QDate shown = m_taskStore->date().date();
    // Read today afresh at every opening: the popover may stay up across midnight.
    m_calendar->setToday(m_taskStore->today().date());
    m_calendar->setSelectedDate(shown);
    m_calendar->setCurrentPage(shown.year(), shown.month());
    markDaysWithEntries(); // also when the page stayed, for what was added since

    m_calendarPopup->adjustSize();
    QPoint position = m_dayTitle->mapToGlobal(QPoint(0, m_dayTitle->height() + Constants::smallPadding));
    if (const QScreen* screen = m_dayTitle->screen()) {
        const QRect available = screen->availableGeometry();
        const QSize size = m_calendarPopup->size();
        position.setX(qBound(available.left(), position.x(), available.right() - size.width() + 1));
        position.setY(qBound(available.top(), position.y(), available.bottom() - size.height() + 1));
    }
    m_calendarPopup->move(position);
    m_calendarPopup->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void StatusView::markDaysWithEntries()
{
    // One look at the store for the whole page, however many entries its days hold.
    const Result<QSet<DayKey>> found =
        m_taskStore->daysWithEntries(DayKey(m_calendar->firstDayShown()), DayKey(m_calendar->lastDayShown()));
    QSet<QDate> days;
    if (found.isSuccess()) {
        for (const DayKey& day : found.value())
            days.insert(day.date());
    } else {
        qCWarning(lcStatusView) << found.error().message();
    }
    m_calendar->setMarkedDays(days);
}

void StatusView::chooseDay(QDate date)
{
    if (!date.isValid() || date > m_taskStore->today().date())
        return;
    m_taskStore->changeDate(DayKey(date));
    m_calendarPopup->hide();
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
    typing->watch(m_addButton);
    typing->watch(m_unicornButton);
    typing->setCollecting([this] { return m_pendingAdds > 0; });
    connect(typing, &TypeToAdd::addRequested, this, [this](const QString& typed) {
        // Keys typed before the new row is there belong to it, not to another new entry.
        if (m_pendingAdds > 0 && !typed.isEmpty())
            m_pendingTyped += typed;
        else
            addEntries(-1, {tr("New task")}, typed);
    });
}

void StatusView::addEntry()
{
    addEntries(-1, {tr("New task")});
    Q_EMIT entryAdded();
}

void StatusView::addEntries(qsizetype after, const QStringList& texts, const QString& typed, bool selected)
{
    TaskList* list = m_taskStore->taskList();
    const DayKey day = m_taskStore->date();
    // Each text takes the moment that puts it where it was asked for, on screen and in the store alike.
    QDateTime moment =
        list->makeRoomAfter(after, day, m_taskStore->clock().currentDateTime(), static_cast<int>(texts.size()));
    const QDateTime end = day.addDays(1).localStart();
    QList<EventData> entries;
    for (const QString& text : texts) {
        EventData entry;
        entry.text = text;
        entry.date = moment;
        entries.append(entry);
        if (moment.addMSecs(1) < end) // never into the next day
            moment = moment.addMSecs(1);
    }
    // The rows, once made, take the focus (see syncRows).
    m_pendingAdds += static_cast<int>(entries.size());
    m_pendingTyped = typed;
    m_pendingSelected = selected;
    m_taskStore->addEntries(list, entries);
}

void StatusView::focusList()
{
    if (m_showBin || m_searching)
        return;
    const auto last = std::find_if(m_rows.crbegin(), m_rows.crend(),
                                   [](const TaskView* row) { return row->task() && !row->task()->binned(); });
    if (last != m_rows.crend())
        (*last)->focusTextEnd();
    else
        (m_unicornButton->isVisibleTo(this) ? m_unicornButton : m_addButton)->setFocus(Qt::OtherFocusReason);
}

void StatusView::focusAfterRowLeft(TaskView* left, Qt::FocusReason reason)
{
    const int top = m_scrollArea->verticalScrollBar()->value();
    const auto shown = [this](const TaskView* row) { return row->task() && row->task()->binned() == m_showBin; };
    const qsizetype at = m_rows.indexOf(left);
    if (at < 0)
        return;
    const auto next = std::find_if(m_rows.cbegin() + at + 1, m_rows.cend(), shown);
    const auto previous = std::find_if(m_rows.crbegin() + (m_rows.size() - at), m_rows.crend(), shown);
    if (next != m_rows.cend())
        (*next)->focusButton(reason);
    else if (previous != m_rows.crend())
        (*previous)->focusButton(reason);
    else if (!m_showBin)
        (m_unicornButton->isVisibleTo(this) ? m_unicornButton : m_addButton)->setFocus(reason);
    // The rows below move up into the place of the one that went; the view itself stays.
    m_scrollArea->verticalScrollBar()->setValue(top);
}

void StatusView::offerLines(TaskView* row)
{
    Task* task = row->task();
    if (!task)
        return;
    const qsizetype count = TaskView::linesOf(task->text().value_or(QString())).size();
    if (count < 2)
        return;
    // The lines as they stand when the user accepts: typing may have gone on meanwhile.
    auto split = [this, task = QPointer<Task>(task)] {
        TaskList* list = m_taskStore->taskList();
        const qsizetype at = task ? list->items().indexOf(task.data()) : -1;
        const QStringList lines = at < 0 ? QStringList() : TaskView::linesOf(task->text().value_or(QString()));
        if (lines.size() < 2)
            return; // the paste was taken back meanwhile: nothing to split
        task->setText(lines.first());
        // Lines the user wrote: the focus comes with them, but typing must not replace one.
        addEntries(at, lines.mid(1), QString(), false);
    };
    Q_EMIT undoOffered({tr("Pasted %1 lines into one entry").arg(count), split, tr("Add as %1 entries").arg(count)});
}

void StatusView::copyDay()
{
    m_copier->copyDay();
    noteCopiedDay();
}

void StatusView::noteCopiedDay()
{
    const int copied = m_taskStore->taskList()->summaryCount();
    if (copied == 0)
        Q_EMIT noted(tr("Copied the day (no entries)"));
    else
        Q_EMIT noted(copied == 1 ? tr("Copied 1 entry") : tr("Copied %1 entries").arg(copied));
}

void StatusView::showCopyMenu(const QPoint& position)
{
    if (!m_copyButton->isEnabled())
        return;
    const QList<QAction*> actions = m_copyMenu->actions();
    actions.last()->setEnabled(m_copier->weekHasEntries(QLocale().firstDayOfWeek()));
    m_copyMenu->popup(m_copyButton->mapToGlobal(position));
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
    const int binned = list->count(true);
    const int unbinned = list->count(false);

    const QString title = m_taskStore->dayTitle();
    m_dayTitle->setTitle(title);
    m_dayTitle->setAccessibleDescription(title);

    m_dayTitle->setVisible(!m_showBin);
    m_dayStepper->setVisible(!m_showBin);
    m_binTitle->setVisible(m_showBin);
    m_binButton->setVisible(!m_showBin);
    m_pullButton->setVisible(!m_showBin);
    m_searchButton->setVisible(!m_showBin);
    m_binButton->setImageName(binned == 0 ? QStringLiteral("Dump") : QStringLiteral("Dump Colour"));
    m_binButton->setEnabled(binned > 0);

    syncRows();
    m_addRow->setVisible(!m_showBin);
    if (m_searching)
        m_body->setCurrentWidget(m_searchView);
    else
        m_body->setCurrentWidget(unbinned > 0 || m_showBin ? static_cast<QWidget*>(m_scrollArea) : m_unicornButton);

    m_bottomRow->setVisible(!m_showBin);
    const bool hasItems = !list->items().isEmpty();
    m_copyButton->setImageName(hasItems ? QStringLiteral("File Colour") : QStringLiteral("File"));
    m_copyButton->setEnabled(hasItems);

    updateTabOrder();
}

void StatusView::syncRows()
{
    const QList<Task*>& items = m_taskStore->taskList()->items();

    // Rows whose entry left the list (deleted, or another day shown) go.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        TaskView* row = *it;
        if (row->task() && items.contains(row->task())) {
            ++it;
            continue;
        }
        m_rowsLayout->removeWidget(row);
        row->hide();
        row->deleteLater();
        it = m_rows.erase(it);
    }

    // Rows for another day's list are the day being shown, not news; rows added to the same list are.
    const bool sameList = m_rowsList == m_taskStore->taskList();
    if (!sameList)
        m_pendingAdds = 0;
    m_rowsList = m_taskStore->taskList();
    TaskView* userRow = nullptr;
    int pulled = 0;

    // One row per entry, in list order; existing rows are kept so a field being typed in keeps its focus.
    QList<TaskView*> ordered;
    ordered.reserve(items.size());
    for (Task* task : items) {
        auto found =
            std::find_if(m_rows.cbegin(), m_rows.cend(), [task](const TaskView* row) { return row->task() == task; });
        TaskView* row = found != m_rows.cend() ? *found : nullptr;
        if (!row) {
            row = new TaskView(task, m_taskStore, m_colourScheme, m_scrollArea->widget());
            row->setShowBin(m_showBin);
            connect(row, &TaskView::showBinChanged, this, &StatusView::setShowBin);
            connect(row, &TaskView::textChanged, this, &StatusView::updatePlaces);
            connect(row, &TaskView::undoOffered, this, &StatusView::undoOffered);
            connect(row, &TaskView::nextEntryRequested, this, [this, row] {
                addEntries(m_taskStore->taskList()->items().indexOf(row->task()), {tr("New task")});
            });
            connect(row, &TaskView::entryLeft, this,
                    [this, row](Qt::FocusReason reason) { focusAfterRowLeft(row, reason); });
            connect(row, &TaskView::linesPasted, this, [this, row] { offerLines(row); });
            // The user's new entry has no label; what a pull brings always has one.
            if (!task->label() && m_pendingAdds > 0) {
                --m_pendingAdds;
                if (!userRow)
                    userRow = row;
            } else if (sameList && !task->binned()) {
                ++pulled;
            }
        }
        if (m_rowsLayout->indexOf(row) != ordered.size()) {
            m_rowsLayout->removeWidget(row);
            m_rowsLayout->insertWidget(static_cast<int>(ordered.size()), row);
        }
        ordered.append(row);
    }
    m_rows = ordered;
    updatePlaces();

    if (userRow && !m_showBin) {
        if (m_pendingSelected)
            userRow->focusText();
        else
            userRow->focusTextEnd();
        if (!m_pendingTyped.isEmpty())
            userRow->typeText(std::exchange(m_pendingTyped, QString()));
    }
    if (pulled > 0)
        m_announcer->announce(pulled == 1 ? tr("1 entry added") : tr("%1 entries added").arg(pulled));
}

void StatusView::updatePlaces()
{
    QList<TaskView*> shown;
    QHash<QString, int> uses;
    for (TaskView* row : std::as_const(m_rows)) {
        const Task* task = row->task();
        if (!task || task->binned() != m_showBin)
            continue;
        shown.append(row);
        ++uses[task->text().value_or(QString())];
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString text = shown[i]->task()->text().value_or(QString());
        shown[i]->setPlace(static_cast<int>(i + 1), static_cast<int>(shown.size()), uses.value(text) > 1);
    }
}

void StatusView::keepFocusVisible()
{
    QWidget* content = m_scrollArea->widget();
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !content->isAncestorOf(focused))
        return;
    QWidget* row = focused;
    while (row->parentWidget() != content)
        row = row->parentWidget();
    // Below the last row sits the add button: keep it in sight with the row, as long as both fit.
    const auto last = std::find_if(m_rows.crbegin(), m_rows.crend(), [](const TaskView* r) { return r->isVisible(); });
    if (last != m_rows.crend() && row == *last && m_addRow->isVisible())
        m_scrollArea->ensureWidgetVisible(m_addRow, 0, 2);
    m_scrollArea->ensureWidgetVisible(row, 0, 2);
}

void StatusView::showEvent(QShowEvent* event)
{
    // Services are connected and folders chosen in other screens: coming back here is when it shows.
    updatePulling();
    QWidget::showEvent(event);
}

void StatusView::updatePulling()
{
    const bool sources = m_taskStore->hasPullSources();
    // A pull that asks nobody (a day change with nothing connected) is not shown running.
    const bool pulling = m_taskStore->isPulling() && sources;
    m_pullButton->setImageName(pulling || !sources ? QStringLiteral("Sync") : QStringLiteral("Sync Colour"));
    m_pullButton->setEnabled(!pulling && sources);
    // Still named for what it does; the tooltip, and the description screen readers add, say why it cannot.
    const QString hint = sources ? QString() : tr("Connect a service under Integrations");
    m_pullButton->setToolTip(sources ? tr("Pull activity") : hint);
    m_pullButton->setAccessibleDescription(hint);

    if (pulling) {
        m_settle->stop();
        if (m_spin->state() != QAbstractAnimation::Running)
            m_spin->start();
        return;
    }
    if (m_spin->state() == QAbstractAnimation::Running) {
        m_spin->stop();
        // Come to rest the short way round rather than jumping back.
        const qreal angle = m_pullButton->rotation();
        m_settle->setStartValue(angle);
        m_settle->setEndValue(angle < 180 ? 0.0 : 360.0);
        m_settle->start();
    }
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

    // The title is a button only for the calendar: no bezel, and a ring only for keyboard focus.
    m_dayTitle->setStyleSheet(
        QStringLiteral("QPushButton { border: 2px solid transparent; border-radius: 6px; padding: 0px 2px; "
                       "background: transparent; color: %1; text-align: left; outline: none; }"
                       "QPushButton[keyboardFocus=\"true\"] { border-color: %2; }")
            .arg(Colour::css(bodyText), Colour::css(headerText)));

    m_searchView->setColours(headerBackground, headerText);
    m_dayStepper->setColours(bodyText, headerText);

    // A slim scroll bar in the popover's colours rather than the desktop's full-size one.
    QColor handle = headerText;
    handle.setAlphaF(0.4);
    m_scrollArea->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 0px 2px 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(Colour::css(handle)));

    QPalette calendar = m_calendarPopup->palette();
    const QColor days = headerBackground.lighter(125);
    // Window is also what the calendar lays under days that cannot be chosen; those fade their text instead.
    calendar.setColor(QPalette::Window, days);
    calendar.setColor(QPalette::WindowText, headerText);
    calendar.setColor(QPalette::Base, days);
    calendar.setColor(QPalette::AlternateBase, headerBackground);
    calendar.setColor(QPalette::Text, headerText);
    calendar.setColor(QPalette::ButtonText, headerText);
    // The month bar and the chosen day.
    calendar.setColor(QPalette::Highlight, headerText);
    calendar.setColor(QPalette::HighlightedText, headerBackground);
    // Days of other months and days after today.
    QColor faded = headerText;
    faded.setAlphaF(0.35);
    calendar.setColor(QPalette::Disabled, QPalette::Text, faded);
    m_calendarPopup->setPalette(calendar);
    QTextCharFormat weekend;
    weekend.setForeground(headerText);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // Plain chevrons in the month bar's colours instead of the style's coloured icons.
    for (const bool previous : {true, false}) {
        const char* name = previous ? "qt_calendar_prevmonth" : "qt_calendar_nextmonth";
        if (auto* arrow = m_calendar->findChild<QToolButton*>(QLatin1String(name)))
            arrow->setIcon(
                QIcon(Images::arrow(headerBackground, previous ? Qt::LeftArrow : Qt::RightArrow, devicePixelRatioF())));
    }
    update();
}

void StatusView::updateTabOrder()
{
    // Reading order: the header, the rows top to bottom, the add button, the bottom row.
    QList<QWidget*> chain{m_dayTitle};
    chain << m_dayStepper->focusChain() << m_searchButton << m_binButton << m_pullButton;
    for (const TaskView* row : std::as_const(m_rows))
        chain.append(row->focusChain());
    chain << m_addButton << m_unicornButton << m_copyButton << m_sendButton;
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

} // namespace ledgerly
