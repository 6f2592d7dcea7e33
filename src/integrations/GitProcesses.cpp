#include "integrations/GitProcesses.h"

#include <QProcess>
#include <QTimer>
#include <algorithm>

namespace ledgerly {

namespace {

// How long a killed child is given to be reaped before it is let go (SIGKILL ends a child waiting on a named
// pipe at once; one stuck in the kernel on a stalled mount ends when the mount answers).
constexpr int KilledChildWait = 100;

Error stopped()
{
    return Error(QStringLiteral("Ledgerly.Git"), GitProcesses::stoppedCode, QStringLiteral("the pull was stopped"));
}

Error refused(const QString& reason)
{
    return Error(QStringLiteral("Ledgerly.Git"), 1, QStringLiteral("could not be read: %1").arg(reason));
}

// git's verdict: its first "fatal:" line, else its first line. Warnings and the errors that led to the verdict
// come before it ("error: inflate: data stream error" before "fatal: loose object ... is corrupt").
QString verdict(const QByteArray& errors)
{
    QString first;
    for (const QByteArray& line : errors.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("fatal:"))
            return QString::fromUtf8(trimmed);
        if (first.isEmpty())
            first = QString::fromUtf8(trimmed);
    }
    return first;
}

} // namespace

// One running git with its time limit. QProcess's own destructor waits up to 30 s for a child it kills; this
// one waits briefly and then lets it go.
class GitProcesses::Child final : public QProcess
{
public:
    Child(Done done, QObject* parent)
        : QProcess(parent)
        , m_done(std::move(done))
    {
        m_limit.setSingleShot(true);
    }

    ~Child() override
    {
        if (state() == NotRunning)
            return;
        disconnect();
        kill();
        if (!waitForFinished(KilledChildWait))
            setProcessState(NotRunning);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    Done takeDone() { return std::exchange(m_done, nullptr); }
    QTimer& limit() { return m_limit; }

private:
    Done m_done;
    QTimer m_limit;
};

GitProcesses::GitProcesses(int limit, std::chrono::milliseconds timeLimit, QObject* parent)
    : QObject(parent)
    , m_limit(std::max(1, limit))
    , m_timeLimit(timeLimit)
{}

GitProcesses::~GitProcesses()
{
    // The children themselves are killed as QObject deletes them, after this.
    std::vector<Done> unanswered;
    for (Child* child : m_running) {
        child->disconnect();
        child->limit().stop();
        unanswered.push_back(child->takeDone());
    }
    m_running.clear();
    for (Request& request : m_queue)
        unanswered.push_back(std::move(request.done));
    m_queue.clear();
    for (const Done& done : unanswered) {
        if (done)
            done(stopped());
    }
}

void GitProcesses::run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                       Done done)
{
    m_queue.push_back(Request{program, arguments, environment, std::move(done)});
    startQueued();
}

QProcessEnvironment GitProcesses::environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_COMMON_DIR", "GIT_INDEX_FILE", "GIT_OBJECT_DIRECTORY",
                             "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_NAMESPACE", "GIT_CEILING_DIRECTORIES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("GIT_PAGER"), QStringLiteral("cat"));
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    environment.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

void GitProcesses::startQueued()
{
    while (!m_queue.empty() && int(m_running.size()) < m_limit) {
        Request request = std::move(m_queue.front());
        m_queue.pop_front();
        auto* child = new Child(std::move(request.done), this);
        m_running.push_back(child);
        child->setProcessEnvironment(request.environment);
        child->setStandardInputFile(QProcess::nullDevice());
        connect(child, &QProcess::finished, this, [this, child](int code, QProcess::ExitStatus status) {
            const QString said = verdict(child->readAllStandardError());
            if (status == QProcess::CrashExit)
                settle(child, refused(QStringLiteral("git stopped unexpectedly")));
            else if (code != 0)
                settle(child, refused(said.isEmpty() ? QStringLiteral("git ended with code %1").arg(code) : said));
            else
                settle(child, child->readAllStandardOutput());
        });
        connect(child, &QProcess::errorOccurred, this, [this, child](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                settle(child, refused(child->errorString()));
        });
        connect(&child->limit(), &QTimer::timeout, this, [this, child] {
            settle(child, Error(QStringLiteral("Ledgerly.Git"), 1,
                                QStringLiteral("did not answer in %1 s").arg(double(m_timeLimit.count()) / 1000)));
        });
        child->limit().start(m_timeLimit);
        child->start(request.program, request.arguments);
    }
}

void GitProcesses::settle(Child* child, Answer answer)
{
    const auto found = std::find(m_running.begin(), m_running.end(), child);
    if (found == m_running.end())
        return;
    m_running.erase(found);
    const Done done = child->takeDone();
    child->disconnect();
    child->limit().stop();
    if (child->state() != QProcess::NotRunning)
        child->kill();
    // Later: this may run inside one of the child's own signals.
    child->deleteLater();
    startQueued();
    if (done)
        done(std::move(answer));
}

} // namespace ledgerly
