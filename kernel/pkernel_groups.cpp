// The sentence groups of the streaming step: a TSS1 record with its "$HEHDT" partner (format 33)
// and the six sentences of the Seatex group (format 34), assembled by the kernel's two checkers.

#include "kernel/pkernel.h"

#include "kernel/formatrecognition.h"

namespace {

constexpr quint8 kTss1HehdtFormat = 33;
constexpr quint8 kSeatexFormat = 34;

} // namespace

void PKernel::createSentenceCheckers()
{
    m_tss1Checker = new PTSS1AndHEHDTDataChecker(this);
    m_seatexChecker = new PSeatexCombinedDataChecker(this);
}

void PKernel::resetSentenceCheckers()
{
    m_tss1Checker->reset();
    m_seatexChecker->reset();
}

bool PKernel::takeSentenceGroup(quint8 format, const QByteArray& sentence, QList<QByteArray>* group)
{
    if (format == kTss1HehdtFormat) {
        if (!m_tss1Checker->acceptSentence(sentence))
            return false;
        *group = {m_tss1Checker->tss1Record(), m_tss1Checker->hehdtSentence()};
        return true;
    }
    if (format == kSeatexFormat) {
        if (!m_seatexChecker->acceptSentence(sentence))
            return false;
        group->clear();
        for (int i = 0; i < PSeatexCombinedDataChecker::GroupSize; ++i)
            group->append(m_seatexChecker->sentence(i));
        return true;
    }
    return false;
}
