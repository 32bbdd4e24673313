/*
 * Works out which output format a received package belongs to and gathers the sentences of formats
 * that span several packages. Text is matched by length and head, or by two checkers that remember
 * the previous sentences; binary packages are matched by their code byte, or by length and sum
 * alone. In each checker, identify() and acceptSentence() share one m_state, so calls to one move
 * the other along. A text format found by a checker is returned to the caller and also emitted as
 * a signal.
 */
#include "kernel/formatrecognition.h"

namespace {

constexpr P_OutputDataFormat FormatQuilletNmea = Quillet_NMEA;
constexpr P_OutputDataFormat FormatTss1 = TSS1;
constexpr P_OutputDataFormat FormatTalvoNmea = TALVO_NMEA;
constexpr P_OutputDataFormat FormatInsSensorsNmea = INSSensorsNMEA;
constexpr P_OutputDataFormat FormatImuNmea = IMU_NMEA;
constexpr P_OutputDataFormat FormatTss1Hehdt = TSS1HEHDT;
constexpr P_OutputDataFormat FormatSeatex = SeatexCombined;

} // namespace

// ---- TSS1 with "$HEHDT" ---------------------------------------------------------------------

PTSS1AndHEHDTDataChecker::PTSS1AndHEHDTDataChecker(QObject* parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the partner wait early
    connect(&m_timer, &QTimer::timeout, this, &PTSS1AndHEHDTDataChecker::tss1IdentifierTimerTimeout);
}

PTSS1AndHEHDTDataChecker::~PTSS1AndHEHDTDataChecker() = default;

void PTSS1AndHEHDTDataChecker::reset()
{
    m_state = 0;
}

bool PTSS1AndHEHDTDataChecker::isTss1Record(const QByteArray& package)
{
    return package.size() == Tss1Length && checkSentenceFrame(package, ":", "\r\n");
}

bool PTSS1AndHEHDTDataChecker::isHehdtSentence(const QByteArray& package)
{
    return package.size() == HehdtLength && checkSentence(package, "$HEHDT");
}

// One TSS1 record cannot tell TSS1 from TSS1 with "$HEHDT", so the first record only starts the
// wait and gives false. The next package decides: "$HEHDT" gives the pair format, a second TSS1
// record gives plain TSS1.
bool PTSS1AndHEHDTDataChecker::identify(const QByteArray& package, P_OutputDataFormat& format)
{
    if (m_state == 0) {
        if (isTss1Record(package)) {
            m_timer.start(PartnerWaitMs);
            m_state = 1;
        }
        return false;
    }

    // Cleared before the package is examined, so each outcome below leaves the checker ready for a
    // new first record.
    m_state = 0;
    if (package.size() == HehdtLength) {
        m_timer.stop();
        // The wait is already stopped here, so a damaged partner yields no format, not even by
        // timeout.
        if (!isHehdtSentence(package))
            return false;
        format = FormatTss1Hehdt;
        emit identifyAutoStartODF(format);
        return true;
    }
    if (package.size() == Tss1Length) {
        m_timer.stop();
        if (!isTss1Record(package))
            return false;
        format = FormatTss1; // two TSS1 records in a row
        emit identifyAutoStartODF(format);
        return true;
    }
    return false; // the partner wait keeps running
}

void PTSS1AndHEHDTDataChecker::tss1IdentifierTimerTimeout()
{
    // identify() returned false long before this, so the signal is the only way this result gets
    // out.
    emit identifyAutoStartODF(FormatTss1);
}

// Gives true only for a "$HEHDT" directly after a TSS1 record; m_tss1 and m_hehdt then belong
// together. No timer is involved.
bool PTSS1AndHEHDTDataChecker::acceptSentence(const QByteArray& package)
{
    if (m_state == 1) {
        m_state = 0;
        if (isHehdtSentence(package)) {
            m_hehdt = package;
            return true;
        }
        // A TSS1 record here means the partner of the previous one was lost: this record
        // begins the next pair instead of being dropped with it.
    }
    if (isTss1Record(package)) {
        m_tss1 = package;
        m_state = 1;
    }
    return false;
}

// ---- Seatex group ---------------------------------------------------------------------------

const std::array<const char*, PSeatexCombinedDataChecker::GroupSize>& PSeatexCombinedDataChecker::heads()
{
    // The order is the order of arrival: m_state indexes this table and m_sentences alike.
    static const std::array<const char*, GroupSize> h = {"$PSXN", "$GPHDT", "$GPHDM", "$GPVTG", "$GPVBW", "$GPVHW"};
    return h;
}

PSeatexCombinedDataChecker::PSeatexCombinedDataChecker(QObject* parent)
    : QObject(parent)
{
}

PSeatexCombinedDataChecker::~PSeatexCombinedDataChecker() = default;

void PSeatexCombinedDataChecker::reset()
{
    m_state = 0;
}

// A position outside the group gives an empty array. The six belong to one group just after
// acceptSentence() gave true; the next "$PSXN" overwrites position 0 while the others are still
// old.
QByteArray PSeatexCombinedDataChecker::sentence(int position) const
{
    return position >= 0 && position < GroupSize ? m_sentences[size_t(position)] : QByteArray();
}

// m_state counts the sentences held and so names the one awaited. With "$PSXN" and "$GPHDT" held
// it is 2 and "$GPHDM" is due; a "$PSXN" instead is stored at position 0 and m_state becomes 1.
bool PSeatexCombinedDataChecker::acceptSentence(const QByteArray& package)
{
    if (m_state < 0 || m_state >= GroupSize)
        m_state = 0;
    if (checkSentence(package, heads()[size_t(m_state)])) {
        m_sentences[size_t(m_state)] = package;
        if (m_state < GroupSize - 1) {
            ++m_state;
            return false;
        }
        m_state = 0;
        return true;
    }
    // Out of order: the group begun is dropped. A "$PSXN" here begins the next group, so that
    // a lost sentence costs one group, not two.
    m_state = 0;
    if (checkSentence(package, heads()[0])) {
        m_sentences[0] = package;
        m_state = 1;
    }
    return false;
}

bool PSeatexCombinedDataChecker::identify(const QByteArray& package, P_OutputDataFormat& format)
{
    if (!acceptSentence(package))
        return false;
    format = FormatSeatex;
    emit identifyAutoStartODF(format);
    return true;
}

// ---- Kernel-side recognition ----------------------------------------------------------------

namespace PFormatRecognition {

namespace {

struct SentenceRule
{
    int length;
    const char* head;
    P_OutputDataFormat format;
    // Resolution value handed to the caller when the rule matches.
    int hssRes;
};

// Single sentences that name their format and resolution by their length.
constexpr SentenceRule resolutionSentences[] = {
    {93, "$PAPR", FormatTalvoNmea, 0},
    {95, "$PAPR", FormatTalvoNmea, 1},
    {141, "$PAPS", FormatInsSensorsNmea, 0},
    {143, "$PAPS", FormatInsSensorsNmea, 1},
    {58, "$PAPR", FormatQuilletNmea, 0},
    {60, "$PAPR", FormatQuilletNmea, 1},
};
constexpr SentenceRule imuNmeaSentence = {115, "$PGAM", FormatImuNmea, HssResUnchanged};

// Binary formats whose package carries the resolution flag, and where.
struct HssByte
{
    quint8 format;
    // Counted from the start of the package, so it must lie within the package length of its
    // format: the read does not compare it with the size.
    int offset;
};
constexpr HssByte hssBytes[] = {{15, 32}, {16, 32}, {25, 34}, {38, 50}};

// Order of the length-and-sum test: where two formats share length and sum position (12/24,
// 26/27), the first one wins.
constexpr quint8 lengthAndSumOrder[] = {11, 12, 13, 29, 30, 31, 14, 15, 16, 38, 25, 17, 26, 35};

bool matches(const QByteArray& package, const SentenceRule& rule)
{
    // The length separates sentences with the same head: "$PAPR" is the short form at 58 or 60
    // bytes and the long one at 93 or 95.
    return package.size() == rule.length && checkSentence(package, rule.head);
}

} // namespace

// A sentence matched by the table returns before the checkers see it, so it does not disturb a
// pair or group in progress. Other packages reach the TSS1 checker first, and the Seatex checker
// only if that one gives false.
bool identifyTextFormat(const QByteArray& package, PTSS1AndHEHDTDataChecker& tss1,
                        PSeatexCombinedDataChecker& seatex, P_OutputDataFormat& format, int& hssRes)
{
    hssRes = HssResUnchanged;
    for (const SentenceRule& rule : resolutionSentences) {
        if (matches(package, rule)) {
            format = rule.format;
            hssRes = rule.hssRes;
            return true;
        }
    }
    if (tss1.identify(package, format))
        return true;
    if (seatex.identify(package, format))
        return true;
    // Only the format is taken from this rule; hssRes keeps the value set at the top.
    if (matches(package, imuNmeaSentence)) {
        format = imuNmeaSentence.format;
        return true;
    }
    return false;
}

// When the result is false, `known` tells the cases apart: false for a package that is too short
// or has an unlisted code, true for a listed code whose package failed the check. In the latter
// case `format` is already set.
bool identifyBinaryPackage(const QByteArray& package, P_OutputDataFormat& format, bool& known, int& hssRes)
{
    known = false;
    hssRes = HssResUnchanged;
    if (package.size() < 4)
        return false;
    // The unsigned cast keeps codes above 127 comparable with startCommand.
    const quint8 code = quint8(package[3]);
    for (const POutputFormat& f : outputFormats()) {
        if (!f.isBinary() || !f.dataCodeInByte3 || f.startCommand != code)
            continue;
        known = true;
        format = P_OutputDataFormat(f.code);
        // The first format with this code decides; a failed check ends the search.
        if (!checkFormatPackage(package, f.packageLength))
            return false;
        for (const HssByte& h : hssBytes)
            if (h.format == f.code)
                hssRes = quint8(package[h.offset]);
        return true;
    }
    return false;
}

// Needs no code byte, so the order of the candidates settles ties. `format` is left alone when
// none fits.
bool identifyByLengthAndSum(const QByteArray& package, P_OutputDataFormat& format)
{
    for (quint8 f : lengthAndSumOrder) {
        if (checkFormatPackage(package, outputFormat(f).packageLength)) {
            format = P_OutputDataFormat(f);
            return true;
        }
    }
    return false;
}

} // namespace PFormatRecognition
