#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointF>

class QWidget;

namespace ledgerly {

class Clock;

// Drops the second click of a quick double-click on a widget and everything in it, when the first one changed
// what lies under the pointer (a row went, the bin emptied, a screen closed): it would otherwise land on
// whatever took the place of what it was meant for. Clicks elsewhere, and later ones, go through.
class ClickGuard final : public QObject
{
    Q_OBJECT
public:
    // The guard is a child of guarded; clock must outlive it.
    ClickGuard(QWidget* guarded, const Clock& clock);

    // Call when a click has just changed what lies under the pointer: for one double-click interval, clicks
    // where that click ended are dropped. Does nothing when no click ended there within that interval (an
    // action from the keyboard).
    void arm();
    bool isArmed() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool guards(QObject* watched) const;
    bool isNear(const QPointF& position) const;

    QWidget* m_guarded;
    const Clock* m_clock;
    QPointF m_lastRelease; // global, of the last click on the guarded widget
    QDateTime m_lastReleaseAt;
    QPointF m_armedAt;
    QDateTime m_armedUntil;
};

} // namespace ledgerly
