// The second deliberate race: a thread of Ledgerly's reads the buffer of a Qt container that the main thread
// shares, while QtCore frees it there (the container's last reference goes). ThreadSanitizer sees Qt's side
// only through the free it intercepts, called from libQt6Core: a suppression of everything QtCore calls into the
// C library hides this race. scripts/test fails unless it is reported under the suppressions of the other tests.
#include <QByteArray>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <memory>

int main()
{
    QByteArray shared(4096, 'a');
    // The buffer, not the container: the container's own fields are Ledgerly's inlined code on both sides.
    const char* bytes = shared.constData();
    const qsizetype size = shared.size();
    std::atomic<bool> read{false};
    long sum = 0;
    const std::unique_ptr<QThread> reader(QThread::create([&read, &sum, bytes, size] {
        for (qsizetype i = 0; i < size; ++i)
            sum += bytes[i];
        read.store(true, std::memory_order_relaxed);
    }));
    reader->start();
    // A relaxed flag orders nothing for ThreadSanitizer: QtCore's free below races with the reads above.
    while (!read.load(std::memory_order_relaxed))
        QThread::yieldCurrentThread();
    shared.clear(); // compiled into libQt6Core, which frees the buffer there
    reader->wait();
    std::printf("ThreadSanitizer stayed silent about a deliberate data race (%ld)\n", sum);
    return 0;
}
