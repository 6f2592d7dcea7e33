#pragma once

#include "journal/DayKey.h"
#include "journal/Result.h"

#include <QObject>
#include <memory>

class QWidget;

namespace ledgerly {

class Error;
class ManagedObjectContext;
class PersistentContainer;
class TaskStore;
class TerminationSignals;

// The composition root: opens the entry store, creates every long-lived object in a fixed order, keeps them
// for the life of the process, saves, and decides whether Ledgerly may quit.
class AppDelegate final : public QObject
{
    Q_OBJECT
public:
    enum class TerminateReply
    {
        Now,
        Cancel
    };

    // storePath overrides the default location of the entry store (tests, benchmarks).
    explicit AppDelegate(QString storePath = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Creates everything. A store that cannot be opened ends here with "Unresolved error ..." on standard
    // error (and in a message box when there is a display); the caller then exits with a failure status.
    Result<void> setUpApplication();

    // Saves pending changes; a failure is shown to the user.
    void saveAction();
    // Saves; on failure asks whether to quit anyway.
    TerminateReply applicationShouldTerminate();
    // The quit flow of the exit button, SIGTERM and SIGINT: quits the event loop when allowed.
    void requestQuit();

    PersistentContainer* persistentContainer() const { return m_persistentContainer.get(); }
    ManagedObjectContext* viewContext() const;
    TaskStore* taskStore() const { return m_taskStore.get(); }
    DayKey today() const { return m_today; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool askQuitAnyway(const Error& error);

    QString m_storePath;
    // Declared in the order of creation, so that what points into the store goes before the store.
    std::unique_ptr<PersistentContainer> m_persistentContainer;
    DayKey m_today;
    std::unique_ptr<TaskStore> m_taskStore;
    TerminationSignals* m_terminationSignals = nullptr;
    std::unique_ptr<QWidget> m_window;
    bool m_askingToQuit = false;
};

} // namespace ledgerly
