#pragma once
// Root as a container has it: user 0 in a user namespace of its own, which is an ordinary user
// (uid 64003) to the system. Such a root may not use a file system's root reserve, though every
// check of "am I root" in the process says it is. runAsContainerRoot() runs a command so, in a
// child process; files it is to write must belong to ContainerUser (or be writable by all).
//
// Making the namespace needs root (or a system that lets users make them); elsewhere the result
// is false and *text says why.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace containerroot {

constexpr uid_t ContainerUser = 64003;

// True when `command` ran as the container's root and returned true; *text is what it set (or
// why it could not run).
inline bool runAsContainerRoot(const std::function<bool(QString *text)> &command, QString *text)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        const char made = ::unshare(CLONE_NEWUSER) == 0 ? 'y' : 'n';
        (void)::write(fromChild[1], &made, 1);
        char mapped = 'n';
        if (made != 'y' || ::read(toChild[0], &mapped, 1) != 1 || mapped != 'y')
            ::_exit(3);
        // The namespace's root, which the system knows as ContainerUser.
        if (::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0)
            ::_exit(3);
        QString said;
        const bool ok = command(&said);
        const QByteArray out = said.toUtf8();
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fromChild[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(ok ? 0 : 1);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    char made = 'n';
    bool mapped = ::read(fromChild[0], &made, 1) == 1 && made == 'y';
    if (mapped) {
        const QByteArray dir = "/proc/" + QByteArray::number(child) + '/';
        const QByteArray map = "0 " + QByteArray::number(ContainerUser) + " 1\n";
        const auto put = [](const QByteArray &path, const QByteArray &bytes) {
            QFile f(QFile::decodeName(path));
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        mapped = put(dir + "uid_map", map) && put(dir + "setgroups", "deny") && put(dir + "gid_map", map);
    }
    const char go = mapped ? 'y' : 'n';
    (void)::write(toChild[1], &go, 1);
    ::close(toChild[1]);
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fromChild[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fromChild[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (text)
        *text = mapped ? QString::fromUtf8(out) : QStringLiteral("a user namespace cannot be made here");
    return mapped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace containerroot
