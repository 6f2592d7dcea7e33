#include "views/DayRows.h"

#include "journal/EventData.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/IconButton.h"
#include "views/TaskView.h"
#include "views/theme/Colour.h"
#include "views/theme/Constants.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

namespace ledgerly {

DayRows::DayRows(TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent)
    : QScrollArea(parent)
    , m_taskStore(taskStore)
    , m_colourScheme(colourScheme)
    , m_rowsLayout(new QVBoxLayout)
    , m_addRow(new QWidget)
    , m_addButton(new IconButton(QStringLiteral("Add Colour"),
                                 QSize(Constants::smallIconWidth, Constants::smallIconHeight), 1, m_addRow))
{
    // The add button under the rows; rows stack from the top.
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setLabel(tr("Add entry"));
    m_addButton->setFocusPolicy(Qt::TabFocus); // from the keyboard only, like the other buttons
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

    setObjectName(QStringLiteral("taskList"));
    setAccessibleName(tr("Entries"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidget(content);
    setFocusPolicy(Qt::NoFocus); // Tab goes through the rows; the area follows the focus
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The row with the keyboard focus stays in sight: when the focus moves and when rows come or go.
    content->installEventFilter(this);
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, &DayRows::keepFocusVisible);
}

DayRows::~DayRows()
{
    // The focus moves while the children go; these rows are no longer ones to follow it.
    disconnect(m_focusWatch);
}

bool DayRows::eventFilter(QObject* watched, QEvent* event)
{
    // Once the rows have their new places: filters see the resize before the layout moves them.
    if (watched == widget() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &DayRows::keepFocusVisible, Qt::QueuedConnection);
    return QScrollArea::eventFilter(watched, event);
}

void DayRows::setShowBin(bool showBin)
{
    m_showBin = showBin;
    for (TaskView* row : std::as_const(m_rows))
        row->setShowBin(showBin);
}

void DayRows::addEntries(qsizetype after, const QStringList& texts, const QString& typed, bool selected)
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
    // The rows, once made, take the focus (see sync).
    m_pendingAdds += static_cast<int>(entries.size());
    m_pendingTyped = typed;
    m_pendingSelected = selected;
    m_taskStore->addEntries(list, entries);
}

bool DayRows::focusLastEntry()
{
    const auto last = std::find_if(m_rows.crbegin(), m_rows.crend(),
                                   [](const TaskView* row) { return row->task() && !row->task()->binned(); });
    if (last == m_rows.crend())
        return false;
    (*last)->focusTextEnd();
    return true;
}

QList<QWidget*> DayRows::focusChain() const
{
    QList<QWidget*> chain;
    for (const TaskView* row : std::as_const(m_rows))
        chain.append(row->focusChain());
    chain << m_addButton;
    return chain;
}

void DayRows::setHandleColour(const QColor& colour)
{
    // A slim scroll bar in the popover's colours rather than the desktop's full-size one.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 0px 2px 2px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(Colour::css(colour)));
}

void DayRows::focusAfterRowLeft(TaskView* left, Qt::FocusReason reason)
{
    const int top = verticalScrollBar()->value();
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
        Q_EMIT lastRowLeft(reason);
    // The rows below move up into the place of the one that went; the view itself stays.
    verticalScrollBar()->setValue(top);
}

void DayRows::offerLines(TaskView* row)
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

TaskView* DayRows::makeRow(Task* task)
{
    auto* row = new TaskView(task, m_taskStore, m_colourScheme, widget());
    row->setShowBin(m_showBin);
    connect(row, &TaskView::showBinChanged, this, &DayRows::showBinChanged);
    connect(row, &TaskView::textChanged, this, &DayRows::updatePlaces);
    connect(row, &TaskView::undoOffered, this, &DayRows::undoOffered);
    connect(row, &TaskView::nextEntryRequested, this,
            [this, row] { addEntries(m_taskStore->taskList()->items().indexOf(row->task()), {tr("New task")}); });
    connect(row, &TaskView::entryLeft, this, [this, row](Qt::FocusReason reason) { focusAfterRowLeft(row, reason); });
    connect(row, &TaskView::linesPasted, this, [this, row] { offerLines(row); });
    return row;
}

void DayRows::sync()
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
            row = makeRow(task);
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
        Q_EMIT announced(pulled == 1 ? tr("1 entry added") : tr("%1 entries added").arg(pulled));
    m_addRow->setVisible(!m_showBin);
}

void DayRows::updatePlaces()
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

void DayRows::keepFocusVisible()
{
    QWidget* content = widget();
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !content->isAncestorOf(focused))
        return;
    QWidget* row = focused;
    while (row->parentWidget() != content)
        row = row->parentWidget();
    // Below the last row sits the add button: keep it in sight with the row, as long as both fit.
    const auto last = std::find_if(m_rows.crbegin(), m_rows.crend(), [](const TaskView* r) { return r->isVisible(); });
    if (last != m_rows.crend() && row == *last && m_addRow->isVisible())
        ensureWidgetVisible(m_addRow, 0, 2);
    ensureWidgetVisible(row, 0, 2);
}

} // namespace ledgerly
