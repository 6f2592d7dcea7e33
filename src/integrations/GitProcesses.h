#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QObject>
#include <QProcessEnvironment>
#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace ledgerly {

// The git children of the Git source's pulls, run on the thread this lives on (the GUI thread; nothing there
// waits for them): at most limit at once, the rest queued; each with an argument list (no shell), no input, and
// a time limit after which it is killed. Destruction kills the children still running without waiting on them
// (a child stuck on a named pipe or a stalled mount must not hold up a quit) and answers every request left.
class GitProcesses final : public QObject
{
    Q_OBJECT
public:
    // The answer of one child: what it printed on standard output, or why there is nothing to read, in words
    // that follow the repository's path in an alert line ("did not answer in 20 s", "could not be read: fatal:
    // not a git repository ..."). Stopped answers carry stoppedCode.
    using Answer = Result<QByteArray>;
    using Done = std::function<void(Answer)>;
    static constexpr int stoppedCode = 2;

    GitProcesses(int limit, std::chrono::milliseconds timeLimit, QObject* parent = nullptr);
    ~GitProcesses() override;

    // Runs program with arguments and environment once a place is free; done is called on this thread, once.
    void run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment, Done done);

    // The environment every git child gets: the user's, without what would point git at another repository,
    // with no pager, no prompt, no optional locks and messages in English.
    static QProcessEnvironment environment();

private:
    struct Request
    {
        QString program;
        QStringList arguments;
        QProcessEnvironment environment;
        Done done;
    };
    class Child;

    void startQueued();
    void settle(Child* child, Answer answer);

    int m_limit;
    std::chrono::milliseconds m_timeLimit;
    std::deque<Request> m_queue;
    std::vector<Child*> m_running; // children of this object
};

} // namespace ledgerly
