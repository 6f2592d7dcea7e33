#include "views/TaskView.h"

#include "journal/ReportFormatter.h"
#include "journal/Task.h"
#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "views/EntryField.h"
#include "views/IconButton.h"
#include "views/theme/Colour.h"
#include "views/theme/ColourScheme.h"
#include "views/theme/Constants.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <limits>

namespace ledgerly {

namespace {

constexpr qreal rowShadowRadius = 1;
// How the field shows a line break of the text: visibly, where a plain field would show a space.
constexpr QChar shownLineBreak = QChar(0x21B5);
// Longer texts are cut in the names screen readers hear; the field still reads out all of it.
constexpr int spokenTextLength = 80;

} // namespace

TaskView::TaskView(Task* task, TaskStore* taskStore, ColourScheme* colourScheme, QWidget* parent)
    : QWidget(parent)
    , m_task(task)
    , m_taskStore(taskStore)
    , m_colourScheme(colourScheme)
    , m_textField(new EntryField(this))
    , m_textLabel(new QLabel(this))
    , m_binButton(new IconButton(QStringLiteral("Remove Colour"),
                                 QSize(Constants::smallIconWidth, Constants::smallIconHeight), rowShadowRadius, this))
    , m_restoreButton(new IconButton(QStringLiteral("Add Colour"),
                                     QSize(Constants::smallIconWidth, Constants::smallIconHeight), rowShadowRadius,
                                     this))
    , m_deleteButton(new IconButton(QStringLiteral("Remove Colour"),
                                    QSize(Constants::smallIconWidth, Constants::smallIconHeight), rowShadowRadius,
                                    this))
{
    setObjectName(QStringLiteral("taskView"));

    // A plain field: no frame and no focus ring, whatever the desktop's style would draw around it.
    m_textField->setObjectName(QStringLiteral("taskText"));
    m_textField->setFrame(false);
    m_textField->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_textField->setPlaceholderText(QString());
    m_textField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The field's default limit of 32,767 characters would cut a longer text, and the next keystroke would
    // write the cut text back to the record: no limit but the one of QString.
    m_textField->setMaxLength(std::numeric_limits<int>::max());
    m_textField->setLineBreakMark(shownLineBreak);

    m_textLabel->setObjectName(QStringLiteral("taskLabel"));
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setWordWrap(true);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textLabel->setContentsMargins(7, 5, 5, 5); // where the field draws its text, so text stays put between modes
    m_textLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    m_binButton->setObjectName(QStringLiteral("binTaskButton"));
    m_restoreButton->setObjectName(QStringLiteral("restoreTaskButton"));
    m_deleteButton->setObjectName(QStringLiteral("deleteTaskButton"));
    // Keyboard focus only: a click on a row button leaves the focus in the field being typed in.
    for (IconButton* button : {m_binButton, m_restoreButton, m_deleteButton})
        button->setFocusPolicy(Qt::TabFocus);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Constants::smallPadding);
    layout->addWidget(m_textField, 1);
    layout->addWidget(m_textLabel, 1);
    layout->addWidget(m_binButton);
    layout->addWidget(m_restoreButton);
    layout->addWidget(m_deleteButton);

    // Every change goes straight to the record, whichever way it came: typing, paste, an input method, undo,
    // or a screen reader or dictation tool setting the text through the accessibility interface.
    connect(m_textField, &QLineEdit::textChanged, this, &TaskView::storeText);
    // Enter ends this entry and starts the next one below it, as list editors do.
    connect(m_textField, &QLineEdit::returnPressed, this, &TaskView::nextEntryRequested);
    connect(m_textField, &EntryField::linesPasted, this, &TaskView::linesPasted);
    connect(m_binButton, &IconButton::clicked, this, &TaskView::moveToBin);
    connect(m_restoreButton, &IconButton::clicked, this, &TaskView::restore);
    connect(m_deleteButton, &IconButton::clicked, this, &TaskView::deleteForGood);

    if (m_task)
        connect(m_task, &Task::changed, this, &TaskView::updateFromTask);
    if (m_colourScheme)
        connect(m_colourScheme, &ColourScheme::changed, this, &TaskView::updateColours);

    updateColours();
    updateFromTask();
}

void TaskView::setShowBin(bool showBin)
{
    if (m_showBin == showBin)
        return;
    m_showBin = showBin;
    updateVisibility();
    Q_EMIT showBinChanged(showBin);
}

QList<QWidget*> TaskView::focusChain() const
{
    return {m_textField, m_binButton, m_restoreButton, m_deleteButton};
}

void TaskView::setPlace(int position, int count, bool textShared)
{
    if (m_position == position && m_count == count && m_textShared == textShared)
        return;
    m_position = position;
    m_count = count;
    m_textShared = textShared;
    updateNames();
}

void TaskView::focusText()
{
    m_textField->focusSelected();
}

void TaskView::focusTextEnd()
{
    m_textField->setFocus(Qt::OtherFocusReason);
    m_textField->end(false);
}

void TaskView::typeText(const QString& text)
{
    m_textField->insert(text);
}

void TaskView::focusButton(Qt::FocusReason reason)
{
    (m_task && m_task->binned() ? m_restoreButton : m_binButton)->setFocus(reason);
}

QStringList TaskView::linesOf(const QString& text)
{
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        for (const QString& mark : {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("\u2022 ")}) {
            if (line.startsWith(mark))
                line = line.mid(mark.size()).trimmed();
        }
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

void TaskView::storeText(const QString& text)
{
    if (!m_task || m_showingRecord)
        return;
    // An empty field means no text at all; the marks the field shows for line breaks are line breaks.
    QString stored = text;
    stored.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    stored.replace(shownLineBreak, QLatin1Char('\n'));
    m_task->setText(stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
}

void TaskView::keyPressEvent(QKeyEvent* event)
{
    // The field leaves Return to its parents; here it ends, so it never presses a default button elsewhere.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TaskView::moveToBin()
{
    if (!m_task)
        return;
    // A click leaves the focus in the field, which is about to hide: drop it rather than let it jump to the
    // next control as if the user had pressed Tab; the day view then gives it a place of its choosing.
    const Qt::FocusReason reason = m_binButton->hasFocus() ? Qt::TabFocusReason : Qt::OtherFocusReason;
    if (m_textField->hasFocus())
        m_textField->clearFocus();
    m_task->setBinned(true);
    m_taskStore->sendChangeNotice();
    Q_EMIT entryLeft(reason);
    Q_EMIT undoOffered(undoingBinnedFlag(tr("Entry moved to bin"), false));
}

void TaskView::restore()
{
    if (!m_task)
        return;
    const Qt::FocusReason reason = m_restoreButton->hasFocus() ? Qt::TabFocusReason : Qt::OtherFocusReason;
    m_task->setBinned(false);
    leaveBinIfEmpty();
    m_taskStore->sendChangeNotice();
    if (m_showBin) // the bin stays: the focus moves on among its rows
        Q_EMIT entryLeft(reason);
    Q_EMIT undoOffered(undoingBinnedFlag(tr("Entry restored"), true));
}

void TaskView::deleteForGood()
{
    if (!m_task)
        return;
    m_deleting = true;
    TaskList* list = m_taskStore->taskList();
    const qsizetype index = list->items().indexOf(m_task.data());
    // The list removes the entry later, on the GUI thread's queue; clearing the flag first keeps it out of
    // the count of binned entries below.
    m_task->setBinned(false);
    m_taskStore->removeEntries(list, {m_task.data()});
    leaveBinIfEmpty();
    m_taskStore->sendChangeNotice();

    // The record stays in memory with the context: undo puts it back in its place, in the bin, where it was.
    auto undo = [task = m_task, list = QPointer(list), store = QPointer(m_taskStore), index] {
        if (!task || !list || !store)
            return;
        task->setBinned(true);
        store->reinstateEntry(list, task, index);
    };
    Q_EMIT undoOffered({tr("Entry deleted"), undo});
}

Undoable TaskView::undoingBinnedFlag(const QString& message, bool binned) const
{
    auto undo = [task = m_task, store = QPointer(m_taskStore), binned] {
        if (!task || !store || task->isDeleted())
            return;
        task->setBinned(binned);
        store->sendChangeNotice();
    };
    return {message, undo};
}

void TaskView::leaveBinIfEmpty()
{
    if (m_taskStore->taskList()->count(true) == 0)
        setShowBin(false);
}

void TaskView::updateFromTask()
{
    const bool binned = m_task && m_task->binned();
    const QString text = m_task ? m_task->text().value_or(QString()) : QString();

    m_textField->setVisible(!binned);
    m_binButton->setVisible(!binned);
    m_textLabel->setVisible(binned);
    m_restoreButton->setVisible(binned);
    m_deleteButton->setVisible(binned);

    // Only when it differs, so the caret stays where the user is typing.
    QString shown = text;
    shown.replace(QLatin1Char('\n'), shownLineBreak);
    if (m_textField->text() != shown) {
        m_showingRecord = true;
        m_textField->setText(shown);
        m_showingRecord = false;
    }
    m_textLabel->setText(text);
    // Where a pulled entry came from; an entry added by hand says nothing.
    setToolTip(m_task && m_task->label()
                   ? tr("From %1").arg(ReportFormatter::sourceShown(m_task->label(), m_task->origin()))
                   : QString());

    updateVisibility();
    if (text != m_shownText || m_binButton->accessibleName().isEmpty()) {
        m_shownText = text;
        updateNames();
        Q_EMIT textChanged();
    }
}

void TaskView::updateNames()
{
    // The text alone names the row while it is unique; otherwise its place tells it apart.
    QString text = m_shownText.left(4 * spokenTextLength).simplified();
    if (text.size() > spokenTextLength) {
        qsizetype cut = spokenTextLength - 1;
        if (text.at(cut - 1).isHighSurrogate())
            --cut; // never half a character
        text = text.left(cut) + QStringLiteral("\u2026");
    }
    QString subject;
    if (text.isEmpty())
        subject = tr("entry %1").arg(m_position);
    else if (m_textShared)
        subject = tr("\u201c%1\u201d (entry %2)").arg(text, QString::number(m_position));
    else
        subject = tr("\u201c%1\u201d").arg(text);

    m_textField->setAccessibleName(tr("Entry %1").arg(m_position));
    m_binButton->setLabel(tr("Move %1 to bin").arg(subject));
    m_restoreButton->setLabel(tr("Restore %1").arg(subject));
    m_deleteButton->setLabel(tr("Delete %1 for ever").arg(subject));
    const QString place = tr("Entry %1 of %2").arg(m_position).arg(m_count);
    for (QWidget* control : focusChain())
        control->setAccessibleDescription(place);
    m_textLabel->setAccessibleDescription(place);
}

void TaskView::updateVisibility()
{
    setVisible(m_task && !m_deleting && m_task->binned() == m_showBin);
}

void TaskView::updateColours()
{
    const QColor background =
        m_colourScheme ? m_colourScheme->headerBackground().toQColor() : Constants::defaultHeaderBackground.toQColor();
    const QColor text =
        m_colourScheme ? m_colourScheme->headerText().toQColor() : Constants::defaultHeaderText.toQColor();
    // A style sheet rather than a palette: it draws exactly this box on every desktop style, with no
    // focus frame of the style's own.
    m_textField->setStyleSheet(QStringLiteral("QLineEdit { border: none; padding: 5px; background: %1; color: %2; "
                                              "selection-background-color: %2; selection-color: %1; }")
                                   .arg(Colour::css(background), Colour::css(text)));
}

} // namespace ledgerly
