#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace ledgerly {

// Keys on the day's add controls (the "+" under the rows, the picture of the empty day): Enter adds an entry as a
// click does (Space already does), and a typed character adds one that starts with it, so that a note typed
// the moment the panel opens lands in an entry instead of being lost.
class TypeToAdd final : public QObject
{
    Q_OBJECT
public:
    explicit TypeToAdd(QObject* parent = nullptr);

    // Watches the keys of control.
    void watch(QObject* control);
    // While collecting says so, a new entry is on its way: every typed key, Space included, is text for it.
    void setCollecting(std::function<bool()> collecting) { m_collecting = std::move(collecting); }

Q_SIGNALS:
    // Fires when a key asks for a new entry; typed is the text it typed (empty for Enter).
    void addRequested(const QString& typed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_collecting;
};

} // namespace ledgerly
