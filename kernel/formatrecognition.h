#pragma once
// Recognition of the output data format of a stream that is already running: from single
// sentences, from the data code in byte 3 of a binary package, from the length and sum
// position of a binary package alone, and from the two sentence groups (a TSS1 record with its
// "$HEHDT" partner, the six sentences of the Seatex group). The two group checkers also
// assemble the groups for the streaming step.

#include "kernel/poutputformats.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <array>

// A TSS1 record followed by a "$HEHDT" sentence (format 33), or TSS1 records alone (19).
class PTSS1AndHEHDTDataChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int Tss1Length = 27;
    static constexpr int HehdtLength = 20;
    // How long a TSS1 record waits for a partner before it counts as a TSS1-only stream.
    static constexpr int PartnerWaitMs = 300;

    explicit PTSS1AndHEHDTDataChecker(QObject* parent = nullptr);
    ~PTSS1AndHEHDTDataChecker() override;

    // Back to waiting for a TSS1 record; the stored sentences stay.
    void reset();
    // Recognition, one package at a time: true (format 33 or 19) when the package completes a
    // pair or is the second TSS1 record in a row. A lone TSS1 record is announced through
    // identifyAutoStartODF(19) once the partner wait has run out. Stores nothing.
    bool identify(const QByteArray& package, P_OutputDataFormat& format);
    // Streaming of format 33: true when the package completes a pair; the pair is then in
    // tss1Record() and hehdtSentence(). A TSS1 record that interrupts a pair starts a new one.
    bool acceptSentence(const QByteArray& package);

    int state() const { return m_state; }
    QByteArray tss1Record() const { return m_tss1; }
    QByteArray hehdtSentence() const { return m_hehdt; }
    bool isWaitingForPartner() const { return m_timer.isActive(); }

    static bool isTss1Record(const QByteArray& package);
    static bool isHehdtSentence(const QByteArray& package);

signals:
    void identifyAutoStartODF(P_OutputDataFormat format);

public slots:
    void tss1IdentifierTimerTimeout();

private:
    int m_state = 0; // 0: waiting for a TSS1 record, 1: its partner is awaited
    QByteArray m_tss1;
    QByteArray m_hehdt;
    QTimer m_timer;
};

// The six sentences of one Seatex sample, in this order: "$PSXN", "$GPHDT", "$GPHDM", "$GPVTG",
// "$GPVBW", "$GPVHW" (format 34).
class PSeatexCombinedDataChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int GroupSize = 6;
    static const std::array<const char*, GroupSize>& heads();

    explicit PSeatexCombinedDataChecker(QObject* parent = nullptr);
    ~PSeatexCombinedDataChecker() override;

    // Back to expecting "$PSXN"; the stored sentences stay.
    void reset();
    // True when the package completes a group in order; the group is then in sentence(0..5).
    // A sentence out of order drops the group begun; a "$PSXN" among them begins a new one.
    bool acceptSentence(const QByteArray& package);
    // acceptSentence, and on a complete group format 34 and identifyAutoStartODF(34).
    bool identify(const QByteArray& package, P_OutputDataFormat& format);

    int state() const { return m_state; }
    QByteArray sentence(int position) const;

signals:
    void identifyAutoStartODF(P_OutputDataFormat format);

private:
    int m_state = 0; // position of the sentence expected next
    std::array<QByteArray, GroupSize> m_sentences;
};

namespace PFormatRecognition {

// What a recognition says about the parameter HSS_res: unchanged, or the value to store.
constexpr int HssResUnchanged = -1;

// The single sentences and the two groups, in the order: "$PAPR" of format 20, "$PAPS" of 21,
// "$PAPR" of 18, the TSS1 checker, the Seatex checker, "$PGAM" of 28. On true the format is
// set; hssRes is 0 or 1 for formats 18, 20 and 21 (by the sentence's length) and
// HssResUnchanged otherwise.
bool identifyTextFormat(const QByteArray& package, PTSS1AndHEHDTDataChecker& tss1,
                        PSeatexCombinedDataChecker& seatex, P_OutputDataFormat& format, int& hssRes);

// A binary package by its data code (byte 3). known is true, and the format set, when byte 3 is
// the data code of a format; the result is true when in addition the package is long enough
// and its sum over the format's length is right. Only then, for formats 15, 16, 25 and 38,
// hssRes is the package's resolution byte; otherwise it is HssResUnchanged.
bool identifyBinaryPackage(const QByteArray& package, P_OutputDataFormat& format, bool& known,
                           int& hssRes);

// A binary package by length and sum position alone, trying the formats 11, 12, 13, 29, 30,
// 31, 14, 15, 16, 38, 25, 17, 26, 35 in this order; true with the first that fits.
bool identifyByLengthAndSum(const QByteArray& package, P_OutputDataFormat& format);

} // namespace PFormatRecognition
