#include "app/AppDelegate.h"

#include "journal/TaskList.h"
#include "journal/TaskStore.h"
#include "platform/TerminationSignals.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentContainer.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcApp, "ledgerly.app")

namespace ledgerly {

namespace {

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

AppDelegate::AppDelegate(QString storePath, QObject* parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
{}

AppDelegate::~AppDelegate() = default;

ManagedObjectContext* AppDelegate::viewContext() const
{
    return m_persistentContainer ? m_persistentContainer->viewContext() : nullptr;
}

Result<void> AppDelegate::setUpApplication()
{
    m_persistentContainer = std::make_unique<PersistentContainer>(QStringLiteral("Ledgerly"), m_storePath);
    if (Result<void> loaded = m_persistentContainer->loadPersistentStores(); loaded.isFailure()) {
        const QString message = QStringLiteral("Unresolved error ") + loaded.error().localizedDescription();
        QTextStream(stderr) << message << '\n';
        if (hasDisplay())
            QMessageBox::critical(nullptr, tr("Ledgerly"), message);
        return loaded;
    }

    m_today = DayKey::today();
    m_taskStore = std::make_unique<TaskStore>(viewContext(), m_today);

    m_terminationSignals = new TerminationSignals(this);
    connect(m_terminationSignals, &TerminationSignals::terminationRequested, this, &AppDelegate::requestQuit);

    // A plain window shows the day until the tray icon and its popover take over.
    auto* window = new QLabel;
    m_window.reset(window);
    window->setWindowTitle(tr("Ledgerly"));
    window->setMargin(12);
    window->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const auto refresh = [this, window] { window->setText(m_taskStore->taskList()->summary(m_taskStore->dayTitle())); };
    connect(m_taskStore.get(), &TaskStore::changed, window, refresh);
    refresh();
    window->installEventFilter(this);
    if (hasDisplay())
        window->show();
    qCDebug(lcApp) << "Launched, showing" << m_today.date();
    return {};
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window is quitting: through the same flow, so nothing is lost.
    if (watched == m_window.get() && event->type() == QEvent::Close) {
        event->ignore();
        requestQuit();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::saveAction()
{
    ManagedObjectContext* context = viewContext();
    if (!context || !context->hasChanges())
        return;
    if (Result<void> saved = context->save(); saved.isFailure()) {
        QTextStream(stdout) << "Failed to save context " << saved.error().localizedDescription() << '\n';
        if (hasDisplay())
            QMessageBox::warning(nullptr, tr("Ledgerly"), saved.error().localizedDescription());
    }
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate()
{
    ManagedObjectContext* context = viewContext();
    if (!context || !context->hasChanges())
        return TerminateReply::Now;
    const Result<void> saved = context->save();
    if (saved.isSuccess())
        return TerminateReply::Now;
    QTextStream(stdout) << "Failed to save context " << saved.error().localizedDescription() << '\n';
    return askQuitAnyway(saved.error()) ? TerminateReply::Now : TerminateReply::Cancel;
}

bool AppDelegate::askQuitAnyway(const Error& error)
{
    QMessageBox question;
    question.setObjectName(QStringLiteral("quitAnywayQuestion"));
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(tr("Ledgerly"));
    question.setText(tr("Could not save changes while quitting. Quit anyway?"));
    question.setInformativeText(tr("Quitting now will lose any changes you have made since the last successful save"));
    question.setDetailedText(error.localizedDescription());
    QPushButton* quitAnyway = question.addButton(tr("Quit anyway"), QMessageBox::DestructiveRole);
    QPushButton* cancel = question.addButton(tr("Cancel"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == quitAnyway;
}

void AppDelegate::requestQuit()
{
    // A second request (another signal, the window closed again) while the question is open waits for
    // the answer to the first.
    if (m_askingToQuit)
        return;
    m_askingToQuit = true;
    const TerminateReply reply = applicationShouldTerminate();
    m_askingToQuit = false;
    if (reply == TerminateReply::Now)
        QCoreApplication::quit();
}

} // namespace ledgerly
