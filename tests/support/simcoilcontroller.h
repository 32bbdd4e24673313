#pragma once
// The Helmholtz-coil controller on a line of its own: a pseudo-terminal pair whose slave a
// QSerialPort opens, and a master side that only listens and keeps every byte it hears.
//
//   SimCoilController coils;
//   port.setPortName(coils.portName()); ...
//   QVERIFY(coils.waitForBytes(7));
//   QCOMPARE(coils.received(), QByteArray("X17321\r"));

#include <QByteArray>
#include <QString>

class SimCoilController
{
public:
    SimCoilController();
    ~SimCoilController();
    SimCoilController(const SimCoilController&) = delete;
    SimCoilController& operator=(const SimCoilController&) = delete;

    bool isOpen() const { return m_master >= 0; }
    QString portName() const { return m_portName; }
    // Every byte heard so far, in order.
    QByteArray received();
    // Waits (without processing events) until n bytes have been heard; false on time-out.
    bool waitForBytes(int n, int timeoutMs = 3000);
    // The controller is unplugged: both sides of the line are closed, so writes on a port that
    // has it open fail.
    void vanish();

private:
    void drain();

    int m_master = -1;
    int m_slave = -1;
    QString m_portName;
    QByteArray m_heard;
};
