#include "views/SearchView.h"

#include "journal/TaskStore.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ledgerly {

namespace {

// A pause in typing this long runs the search: fast typing costs one search, not one per letter.
constexpr int TypingPauseMs = 120;
constexpr int MostResults = 100;
constexpr int DayRole = Qt::UserRole;

} // namespace

SearchView::SearchView(TaskStore* taskStore, QWidget* parent)
    : QWidget(parent)
    , m_taskStore(taskStore)
    , m_field(new QLineEdit(this))
    , m_results(new QListWidget(this))
    , m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("searchView"));
    m_field->setObjectName(QStringLiteral("searchField"));
    m_field->setPlaceholderText(tr("Search all days"));
    m_field->setClearButtonEnabled(true);
    m_field->setAccessibleName(tr("Search all days"));
    m_field->installEventFilter(this);
    m_results->setObjectName(QStringLiteral("searchResults"));
    m_results->setAccessibleName(tr("Entries found"));
    m_results->setWordWrap(true);
    m_results->setUniformItemSizes(false);
    m_results->installEventFilter(this);

    m_typing->setSingleShot(true);
    m_typing->setInterval(TypingPauseMs);
    connect(m_field, &QLineEdit::textChanged, m_typing, qOverload<>(&QTimer::start));
    connect(m_typing, &QTimer::timeout, this, &SearchView::search);
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        m_typing->stop();
        search(); // what was typed last counts, even within the pause
        choose(m_results->currentItem() ? m_results->currentItem() : m_results->item(0));
    });
    connect(m_results, &QListWidget::itemActivated, this, &SearchView::choose);
    connect(m_results, &QListWidget::itemClicked, this, &SearchView::choose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    layout->addWidget(m_results, 1);
}

void SearchView::start()
{
    m_typing->stop();
    m_field->clear();
    m_results->clear();
    m_field->setFocus(Qt::ShortcutFocusReason);
}

void SearchView::setColours(const QColor& background, const QColor& text)
{
    const QString style = QStringLiteral(
        "QLineEdit, QListWidget { border: none; padding: 5px; background: %1; color: %2; "
        "selection-background-color: %2; selection-color: %1; } QListWidget::item { padding: 4px 0px; }");
    setStyleSheet(style.arg(background.name(QColor::HexArgb), text.name(QColor::HexArgb)));
}

void SearchView::search()
{
    m_results->clear();
    const Result<QList<SearchHit>> hits = m_taskStore->search(m_field->text(), MostResults);
    if (hits.isFailure()) {
        auto* item = new QListWidgetItem(hits.error().message(), m_results);
        item->setFlags(Qt::NoItemFlags);
        return;
    }
    for (const SearchHit& hit : hits.value()) {
        auto* item =
            new QListWidgetItem(m_taskStore->titleOf(DayKey(hit.day)) + QLatin1Char('\n') + hit.text, m_results);
        item->setData(DayRole, hit.day);
    }
    // Whatever was typed, an empty list says why: an emoji or a lone "*" is looked for too, and found nowhere.
    if (hits.value().isEmpty() && !m_field->text().trimmed().isEmpty()) {
        auto* item = new QListWidgetItem(tr("No entry has these words."), m_results);
        item->setFlags(Qt::NoItemFlags);
    }
}

void SearchView::choose(QListWidgetItem* item)
{
    // A click may both click and activate: the first one counts, and the search is gone after it.
    if (!item || !item->data(DayRole).isValid() || !isVisible())
        return;
    Q_EMIT dayChosen(DayKey(item->data(DayRole).toDate()));
}

bool SearchView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            Q_EMIT closed();
            return true;
        }
        // Down from the field goes into the results, up from the first result back to the field.
        if (watched == m_field && key->key() == Qt::Key_Down && m_results->count() > 0) {
            m_results->setFocus(Qt::TabFocusReason);
            if (!m_results->currentItem())
                m_results->setCurrentRow(0);
            return true;
        }
        if (watched == m_results && key->key() == Qt::Key_Up && m_results->currentRow() <= 0) {
            m_field->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace ledgerly
