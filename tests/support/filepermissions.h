#pragma once
// A file's permissions as an ordinary user meets them. Tests often run as root, who may write
// any file whatever its mode bits; while a FilePermissionsHonoured lives, the calling thread
// goes without that override (its effective CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are
// dropped, and raised again at the end), so that opening a read-only file for writing fails
// with "Permission denied" as it would for anyone else. The permission checks that ask the
// system what the user may do (access(), behind QFileInfo::isWritable and QSaveFile's refusal
// of a read-only file) would still give root the capabilities it is permitted; while the object
// lives they see the dropped ones too (SECBIT_NO_SETUID_FIXUP, restored at the end). Without
// those capabilities it changes nothing.

#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

class FilePermissionsHonoured
{
public:
    FilePermissionsHonoured()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0; // this thread
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        m_savedBits = prctl(PR_GET_SECUREBITS);
        if (m_savedBits >= 0 && !(m_savedBits & SECBIT_NO_SETUID_FIXUP))
            m_bitsSet = prctl(PR_SET_SECUREBITS, m_savedBits | SECBIT_NO_SETUID_FIXUP) == 0;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~FilePermissionsHonoured()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
        if (m_bitsSet)
            prctl(PR_SET_SECUREBITS, m_savedBits);
    }
    FilePermissionsHonoured(const FilePermissionsHonoured &) = delete;
    FilePermissionsHonoured &operator=(const FilePermissionsHonoured &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    int m_savedBits = -1;
    bool m_bitsSet = false;
    bool m_dropped = false;
};
