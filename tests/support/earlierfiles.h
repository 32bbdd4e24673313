#pragma once
// Earlier files as users have them where a command writes, and the ordinary user who meets them.
//
// A Folder lays out, in a fresh folder, the files a command is about to replace, each with bytes
// of its own and as its case has it: mode 600, 640 or 2664; another owner of the user's group in
// a group folder; a second name (a hard link); a writable file in a read-only folder; another
// user's writable file in a sticky shared folder (1777); a name of 255 bytes (Cyrillic letters);
// the user's own "<name>.part" beside it. runAsUser() runs the command as an ordinary user, in a
// child process that gives up root (uid 64002, group 64002, with the shared group 64010 beside
// it): root may write what no user may, so only an ordinary user meets these files as users do.
// check() then says whether every file is what it must be: the bytes the command wrote, and the
// earlier file's mode, owner, group and links; the folder holds nothing it did not hold before.
//
// Acting as another user needs root; elsewhere valid() is false and why() says so (the test
// skips with that message).

#include "filebytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace earlierfiles {

constexpr uid_t User = 64002;       // the user who runs the command
constexpr gid_t UserGroup = 64002;
constexpr gid_t SharedGroup = 64010; // a group the user is a member of
constexpr uid_t Other = 64001;      // another member of that group

enum class Case {
    Mode600,
    Mode640,
    Setgid2664,
    OtherOwnerInGroup,
    HardLink,
    WritableInReadOnlyFolder,
    StickyOthersFile,
    LongName,
    OwnPart,
};

// One row per case, for a test's _data() function (column "kind", an int of Case).
inline void addRows()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("earlier file of mode 600") << int(Case::Mode600);
    QTest::newRow("earlier file of mode 640") << int(Case::Mode640);
    QTest::newRow("earlier file of mode 2664 (setgid)") << int(Case::Setgid2664);
    QTest::newRow("another owner in the user's group") << int(Case::OtherOwnerInGroup);
    QTest::newRow("a hard link") << int(Case::HardLink);
    QTest::newRow("a writable file in a read-only folder") << int(Case::WritableInReadOnlyFolder);
    QTest::newRow("a sticky folder, another user's writable file") << int(Case::StickyOthersFile);
    QTest::newRow("a name of 255 bytes") << int(Case::LongName);
    QTest::newRow("the user's own name.part") << int(Case::OwnPart);
}

using filebytes::readAll;

class Folder
{
public:
    // `folderName`: the name of the folder the command writes into, inside a fresh one (root()).
    explicit Folder(Case kind, const QString &folderName = QStringLiteral("work"))
        : m_kind(kind)
    {
        if (::geteuid() != 0) {
            m_why = QStringLiteral("acting as an ordinary user and another member of its group needs root; "
                                   "run the test as root to try it");
            return;
        }
        if (!m_root.isValid()) {
            m_why = QStringLiteral("no temporary folder");
            return;
        }
        ::chmod(QFile::encodeName(m_root.path()).constData(), 0755);
        m_path = m_root.path() + QLatin1Char('/') + folderName;
        m_links = m_root.path() + QStringLiteral("/links");
        QDir().mkpath(m_path);
        QDir().mkpath(m_links);
        const QByteArray work = QFile::encodeName(m_path);
        bool made = ::chown(QFile::encodeName(m_links).constData(), User, UserGroup) == 0;
        switch (m_kind) {
        case Case::OtherOwnerInGroup: // a group folder
            made = made && ::chown(work.constData(), Other, SharedGroup) == 0 && ::chmod(work.constData(), 02775) == 0;
            break;
        case Case::StickyOthersFile: // a shared folder such as /tmp
            made = made && ::chmod(work.constData(), 01777) == 0;
            break;
        default:
            made = made && ::chown(work.constData(), User, UserGroup) == 0 && ::chmod(work.constData(), 0755) == 0;
            break;
        }
        if (!made)
            m_why = QStringLiteral("the folders of the case cannot be given to their owners here (%1)")
                        .arg(qt_error_string(errno));
    }
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    bool valid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }
    Case kind() const { return m_kind; }
    // The folder the command writes into, with no trailing "/".
    QString path() const { return m_path; }
    // The fresh folder that holds it.
    QString root() const { return m_root.path(); }

    // The name of a file of the folder: `stem` + "." + `extension`; in the long-name case the stem
    // is lengthened with Cyrillic letters so that the stem with `longestExtension` (the longest
    // one the command writes under this stem; `extension` when empty) takes 255 bytes.
    QString name(const QString &stem, const QString &extension, const QString &longestExtension = QString()) const
    {
        QString s = stem;
        if (m_kind == Case::LongName) {
            const QString longest = longestExtension.isEmpty() ? extension : longestExtension;
            qsizetype bytes = (stem + QLatin1Char('.') + longest).toUtf8().size();
            if ((255 - bytes) % 2 != 0) {
                s += QLatin1Char('x');
                ++bytes;
            }
            for (; bytes < 255; bytes += 2)
                s += QChar(0x0436); // a two-byte letter
        }
        return m_path + QLatin1Char('/') + s + QLatin1Char('.') + extension;
    }

    // A file the command reads (not an earlier file of its own): owned by the user, readable.
    bool placeInput(const QString &fileName, const QByteArray &bytes)
    {
        if (!writeAs(fileName, bytes, User, UserGroup, 0644))
            return false;
        m_inputs.append(QFileInfo(fileName).fileName());
        return true;
    }

    // An earlier file under each name, with bytes of its own, as the case has it. Then the folder
    // is locked as the case has it (read-only).
    bool place(const QStringList &names)
    {
        for (const QString &fileName : names) {
            const QByteArray bytes = QByteArrayLiteral("earlier file ") + QFileInfo(fileName).fileName().toUtf8()
                + QByteArray(97, char('a' + m_earlier.size() % 26));
            uid_t uid = User;
            gid_t gid = UserGroup;
            mode_t mode = 0644;
            switch (m_kind) {
            case Case::Mode600: mode = 0600; break;
            case Case::Mode640: mode = 0640; gid = SharedGroup; break;
            case Case::Setgid2664: mode = 02664; gid = SharedGroup; break;
            case Case::OtherOwnerInGroup: mode = 0664; uid = Other; gid = SharedGroup; break;
            case Case::WritableInReadOnlyFolder: mode = 0666; break;
            case Case::StickyOthersFile: mode = 0666; uid = Other; gid = Other; break;
            default: break;
            }
            if (!writeAs(fileName, bytes, uid, gid, mode))
                return false;
            Earlier e;
            e.bytes = bytes;
            if (::stat(QFile::encodeName(fileName).constData(), &e.st) != 0)
                return false;
            if (m_kind == Case::HardLink) {
                e.link = m_links + QLatin1Char('/') + QFileInfo(fileName).fileName();
                if (::link(QFile::encodeName(fileName).constData(), QFile::encodeName(e.link).constData()) != 0
                    || ::stat(QFile::encodeName(fileName).constData(), &e.st) != 0)
                    return false;
            }
            if (m_kind == Case::OwnPart) {
                e.part = fileName + QStringLiteral(".part");
                e.partBytes = QByteArrayLiteral("the user's own part file ") + QFileInfo(fileName).fileName().toUtf8();
                if (!writeAs(e.part, e.partBytes, User, UserGroup, 0644))
                    return false;
            }
            m_earlier.insert(fileName, e);
        }
        if (m_kind == Case::WritableInReadOnlyFolder)
            return ::chmod(QFile::encodeName(m_path).constData(), 0555) == 0;
        return true;
    }

    // Runs `command` as the user in a child process; *text is what the command set (say, the
    // reason of a failure). True when the command ran and returned true.
    bool runAsUser(const std::function<bool(QString *text)> &command, QString *text = nullptr)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return false;
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            ::close(pipeFds[0]);
            const gid_t groups[] = {UserGroup, SharedGroup};
            if (::setgroups(2, groups) != 0 || ::setresgid(UserGroup, UserGroup, UserGroup) != 0
                || ::setresuid(User, User, User) != 0 || ::geteuid() != User)
                ::_exit(3);
            ::umask(022);
            QString said;
            const bool ok = command(&said);
            const QByteArray out = said.toUtf8();
            qsizetype done = 0;
            while (done < out.size()) {
                const ssize_t n = ::write(pipeFds[1], out.constData() + done, size_t(out.size() - done));
                if (n <= 0)
                    break;
                done += n;
            }
            ::close(pipeFds[1]);
            ::_exit(ok ? 0 : 1);
        }
        ::close(pipeFds[1]);
        QByteArray out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        ::close(pipeFds[0]);
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (text)
            *text = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? QStringLiteral("the child could not become the user")
                                                                   : QString::fromUtf8(out);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Empty when every earlier file holds `expected` (by name) and is what it was besides its
    // bytes, its second name shows the same bytes, a user's own part file keeps its bytes and the
    // folder holds what it held before, and the files `made` (by name) beside; else what is wrong.
    QString check(const QMap<QString, QByteArray> &expected, const QStringList &made = {}) const
    {
        QStringList wrong;
        QStringList listed = m_inputs;
        for (const QString &fileName : made)
            listed.append(QFileInfo(fileName).fileName());
        for (auto it = m_earlier.cbegin(); it != m_earlier.cend(); ++it) {
            const QString &fileName = it.key();
            const Earlier &e = it.value();
            const QString shortName = QFileInfo(fileName).fileName();
            listed.append(shortName);
            struct stat now {};
            if (::stat(QFile::encodeName(fileName).constData(), &now) != 0) {
                wrong.append(shortName + QStringLiteral(": gone"));
                continue;
            }
            const QByteArray bytes = readAll(fileName);
            const QByteArray want = expected.value(fileName, e.bytes);
            if (bytes != want)
                wrong.append(QStringLiteral("%1: %2 bytes, not the %3 expected%4")
                                 .arg(shortName)
                                 .arg(bytes.size())
                                 .arg(want.size())
                                 .arg(bytes == e.bytes ? QStringLiteral(" (still the earlier ones)") : QString()));
            if ((now.st_mode & 07777) != (e.st.st_mode & 07777))
                wrong.append(QStringLiteral("%1: mode %2, was %3")
                                 .arg(shortName)
                                 .arg(now.st_mode & 07777, 4, 8, QLatin1Char('0'))
                                 .arg(e.st.st_mode & 07777, 4, 8, QLatin1Char('0')));
            if (now.st_uid != e.st.st_uid || now.st_gid != e.st.st_gid)
                wrong.append(QStringLiteral("%1: owner %2:%3, was %4:%5")
                                 .arg(shortName)
                                 .arg(now.st_uid)
                                 .arg(now.st_gid)
                                 .arg(e.st.st_uid)
                                 .arg(e.st.st_gid));
            if (now.st_nlink != e.st.st_nlink)
                wrong.append(QStringLiteral("%1: %2 links, was %3").arg(shortName).arg(now.st_nlink).arg(e.st.st_nlink));
            if (!e.link.isEmpty() && readAll(e.link) != want)
                wrong.append(shortName + QStringLiteral(": its second name does not show the new bytes"));
            if (!e.part.isEmpty()) {
                listed.append(QFileInfo(e.part).fileName());
                if (readAll(e.part) != e.partBytes)
                    wrong.append(QFileInfo(e.part).fileName() + QStringLiteral(": the user's own file was changed"));
            }
        }
        listed.sort();
        QStringList found = QDir(m_path).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        found.sort();
        if (found != listed)
            wrong.append(QStringLiteral("the folder holds %1, not %2").arg(found.join(QLatin1Char(' ')),
                                                                           listed.join(QLatin1Char(' '))));
        return wrong.join(QStringLiteral("; "));
    }

private:
    struct Earlier
    {
        QByteArray bytes;
        struct stat st {};
        QString link;
        QString part;
        QByteArray partBytes;
    };

    static bool writeAs(const QString &fileName, const QByteArray &bytes, uid_t uid, gid_t gid, mode_t mode)
    {
        QFile f(fileName);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();
        const QByteArray path = QFile::encodeName(fileName);
        return ::chown(path.constData(), uid, gid) == 0 && ::chmod(path.constData(), mode) == 0;
    }

    Case m_kind;
    QTemporaryDir m_root;
    QString m_path;
    QString m_links;
    QString m_why;
    QMap<QString, Earlier> m_earlier;
    QStringList m_inputs;
};

} // namespace earlierfiles
