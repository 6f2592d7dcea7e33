#pragma once

#include "journal/DayKey.h"

#include <QWidget>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QTimer;

namespace ledgerly {

class TaskStore;

// Search across every day: a field and, as the user types, the entries it finds (SearchQuery), saved or still
// only in memory, newest day first, each with its day and text. Enter or a click on a result opens its day.
class SearchView final : public QWidget
{
    Q_OBJECT
public:
    explicit SearchView(TaskStore* taskStore, QWidget* parent = nullptr);

    // Empties the field and the results and puts the focus in the field.
    void start();
    // The field and the results in the entries' colours.
    void setColours(const QColor& background, const QColor& text);

Q_SIGNALS:
    // Fires when the user chose the result of day.
    void dayChosen(const DayKey& day);
    // Fires when the user leaves the search (Escape).
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void choose(QListWidgetItem* item);

    TaskStore* m_taskStore;
    QLineEdit* m_field;
    QListWidget* m_results;
    QTimer* m_typing;
};

} // namespace ledgerly
