#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>

class QWidget;

namespace ledgerly {

class Clock;

// Swallows mouse clicks on a widget and everything in it for one double-click interval after what was under
// the pointer changed (a row went, the bin emptied, a screen closed): the second click of a quick double-click
// would otherwise land on whatever took the place of what it was meant for.
class ClickGuard final : public QObject
{
    Q_OBJECT
public:
    // The guard is a child of guarded; clock must outlive it.
    ClickGuard(QWidget* guarded, const Clock& clock);

    // Starts the interval now.
    void arm();
    bool isArmed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_guarded;
    const Clock* m_clock;
    QDateTime m_until;
};

} // namespace ledgerly
