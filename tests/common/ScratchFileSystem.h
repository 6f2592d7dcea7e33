#pragma once

#include <QFile>
#include <QString>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace ledgerly::test {

// A small file system of its own (tmpfs) on dir for the life of the object. Mounting needs root, or the
// capability, which CI and the developers' machines have; elsewhere the test that needs it skips.
class ScratchFileSystem
{
public:
    ScratchFileSystem(const QString& dir, qint64 bytes)
        : m_dir(dir)
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", dir.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~ScratchFileSystem()
    {
        if (m_mounted)
            ::umount2(m_dir.toLocal8Bit().constData(), MNT_DETACH);
    }
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;
    bool isMounted() const { return m_mounted; }
    const QString& error() const { return m_error; }
    // Makes the whole file system read-only; fails (busy) while a file is open for writing.
    bool makeReadOnly()
    {
        return ::mount(nullptr, m_dir.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_dir;
    bool m_mounted = false;
    QString m_error;
};

// Fills the file system of path's folder with one file until it is full; removes the file when it goes.
class Filler
{
public:
    explicit Filler(QString path)
        : m_path(std::move(path))
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
        // What the last block left free, byte by byte.
        while (file.write("f", 1) == 1 && file.flush()) {
        }
    }
    ~Filler() { QFile::remove(m_path); }
    Filler(const Filler&) = delete;
    Filler& operator=(const Filler&) = delete;

private:
    QString m_path;
};

} // namespace ledgerly::test
