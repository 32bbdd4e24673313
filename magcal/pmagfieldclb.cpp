#include "magcal/pmagfieldclb.h"

#include "decoding/pdata.h"
#include "kernel/pkernel.h"

PMagFieldClb::PMagFieldClb(QObject* parent)
    : QObject(parent)
    , m_kernel(qobject_cast<PKernel*>(parent))
{
    if (m_kernel && m_kernel->data())
        m_savedBaseName = m_kernel->data()->baseName();
}

PMagFieldClb::~PMagFieldClb() = default;
