#pragma once

#include <QDeadlineTimer>
#include <functional>

class QObject;

namespace ledgerly {

// Work handed to the GUI thread: records, widgets and published properties are touched only there.
namespace GuiThread {

// Runs fn on the GUI thread's event loop, after the current event, from any thread.
void async(std::function<void()> fn);

// Runs fn on the GUI thread after the current event, unless context has been destroyed by then.
// context must live on the GUI thread.
void async(QObject* context, std::function<void()> fn);

// Runs fn on the GUI thread once the deadline has passed (at once if it already has).
void asyncAfter(QDeadlineTimer deadline, std::function<void()> fn);

} // namespace GuiThread

} // namespace ledgerly
