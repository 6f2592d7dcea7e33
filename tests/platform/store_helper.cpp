// A second process for the store tests.
//   store_helper churn PATH   opens the store and saves changes in a loop, announcing each save before it
//                             starts ("saving N DIGEST") and after it returned ("saved N"), DIGEST being that
//                             of every entry the save leaves in the file.
//   store_helper rounds PATH  saves in a loop: each round adds one entry to one of 2026-03-02..04 and sets the
//                             text of every entry to "round N", so a reader that sees a save only in part
//                             finds two rounds, or a count other than N ("saved N" after each save).
//   store_helper lock PATH    holds the file's write lock until its standard input closes ("locked" once held).
#include "StoreRows.h"
#include "journal/EntryContext.h"
#include "journal/EntryStore.h"
#include "journal/Task.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>
#include <sqlite3.h>
#include <unistd.h>

using namespace ledgerly;

namespace {

void say(const QByteArray& line)
{
    const QByteArray full = line + '\n';
    // One write per line, unbuffered: what was said before a SIGKILL reaches the test.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, full.constData(), size_t(full.size()));
}

QByteArray digestOf(const QList<Task*>& live)
{
    QStringList rows;
    for (const Task* task : live) {
        rows << test::rowLine(task->id().toString(QUuid::WithoutBraces), task->date().toMSecsSinceEpoch(),
                              task->day().stored().toMSecsSinceEpoch(), task->label(), task->text(), task->binned());
    }
    return test::digest(rows);
}

int churn(const QString& path)
{
    EntryStore container(QStringLiteral("Ledgerly"), path);
    if (container.load().isFailure()) {
        say("cannot open");
        return 1;
    }
    EntryContext* context = container.context();
    const QDate first(2026, 3, 1);
    constexpr int Days = 5;
    QList<Task*> live;
    for (int d = 0; d < Days; ++d)
        live << context->fetchTasks(DayKey(first.addDays(d))).value();
    say("ready " + digestOf(live));

    QRandomGenerator* random = QRandomGenerator::global();
    const auto moment = [&] {
        return QDateTime(first.addDays(random->bounded(Days)), QTime(random->bounded(24), random->bounded(60)),
                         Qt::LocalTime);
    };
    for (int round = 1;; ++round) {
        for (int k = 0; k < 3; ++k) {
            Task* task = context->insertTask();
            task->setId(QUuid::createUuid());
            if (random->bounded(2))
                task->setLabel(QStringLiteral("event %1.%2").arg(round).arg(k));
            task->setText(QStringLiteral("entry %1.%2").arg(round).arg(k));
            task->setDate(moment());
            live << task;
        }
        live.at(random->bounded(live.size()))->setText(QStringLiteral("edited in %1").arg(round));
        live.at(random->bounded(live.size()))->setText(std::nullopt);
        Task* toggled = live.at(random->bounded(live.size()));
        toggled->setBinned(!toggled->binned());
        live.at(random->bounded(live.size()))->setDate(moment());
        for (int k = live.size() > 40 ? 4 : 1; k > 0; --k)
            context->removeTask(live.takeAt(random->bounded(live.size())));

        say("saving " + QByteArray::number(round) + ' ' + digestOf(live));
        if (context->save().isFailure()) {
            say("failed");
            return 1;
        }
        say("saved " + QByteArray::number(round));
    }
}

int rounds(const QString& path)
{
    EntryStore container(QStringLiteral("Ledgerly"), path);
    if (container.load().isFailure()) {
        say("cannot open");
        return 1;
    }
    EntryContext* context = container.context();
    const QDate first(2026, 3, 2);
    QList<Task*> live;
    for (int round = 1;; ++round) {
        Task* task = context->insertTask();
        task->setId(QUuid::createUuid());
        task->setDate(QDateTime(first.addDays(round % 3), QTime(9, 0).addSecs(round), Qt::LocalTime));
        live << task;
        for (Task* entry : std::as_const(live))
            entry->setText(QStringLiteral("round %1").arg(round));
        if (context->save().isFailure()) {
            say("failed");
            return 1;
        }
        say("saved " + QByteArray::number(round));
    }
}

int lock(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        say(QByteArray("cannot lock: ") + sqlite3_errmsg(db));
        sqlite3_close(db);
        return 1;
    }
    say("locked");
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return 2;
    if (args.at(1) == QStringLiteral("churn"))
        return churn(args.at(2));
    if (args.at(1) == QStringLiteral("rounds"))
        return rounds(args.at(2));
    if (args.at(1) == QStringLiteral("lock"))
        return lock(args.at(2));
    return 2;
}
