// A data race on purpose. scripts/test runs it under ThreadSanitizer with the suppressions of the other tests
// and fails when no race is reported: a clean run of those tests then means something. The racing write runs
// in a QThread, so a suppression that matches any Qt frame in a stack hides this race too.
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>

int main()
{
    int unguarded = 0;
    std::atomic<bool> written{false};
    const std::unique_ptr<QThread> writer(QThread::create([&] {
        unguarded = 1;
        written.store(true, std::memory_order_relaxed);
    }));
    writer->start();
    // A relaxed flag orders nothing for ThreadSanitizer: the write below races with the one above, every time.
    while (!written.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    unguarded = 2;
    writer->wait();
    std::puts("ThreadSanitizer stayed silent about a deliberate data race");
    return 0;
}
