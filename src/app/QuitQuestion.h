#pragma once

#include <QCoreApplication>
#include <functional>

namespace ledgerly {

class EntryContext;
class Error;

// Whether Ledgerly may quit: it saves the pending changes first, and when that fails asks whether to quit anyway
// and lose them, or stay. Cancel is the default and Escape's answer, so that no key pressed in passing loses
// anything.
class QuitQuestion
{
    Q_DECLARE_TR_FUNCTIONS(QuitQuestion)
public:
    enum class Reply
    {
        Now,
        Cancel
    };

    // context: the entries to save, or none yet (before the store is open).
    explicit QuitQuestion(std::function<EntryContext*()> context);

    // Saves; on failure asks.
    Reply ask();
    // The quit flow of the exit button, SIGTERM and SIGINT: quits the event loop when allowed. A second request
    // (another signal, the window closed again) while the question is open waits for the answer to the first.
    void requestQuit();

private:
    static bool askQuitAnyway(const Error& error);

    std::function<EntryContext*()> m_context;
    bool m_asking = false;
};

} // namespace ledgerly
