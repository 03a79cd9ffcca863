#pragma once
// A pseudo-terminal pair for serial tests: the console opens the slave path like a serial port;
// the test reads and writes the master side. This is a real kernel tty.

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all of `bytes` to the master side (what the console will receive).
    bool write(const QByteArray& bytes);
    // What the console wrote so far and is waiting on the master side; does not block.
    QByteArray readAvailable();
    // Reads until `count` bytes came or `timeoutMs` passed, running the event loop meanwhile so
    // that the console can write; returns what came, which may be more than `count`.
    QByteArray readExactly(int count, int timeoutMs = 3000);
    // Closes the master side: the console's side sees the line hang up.
    void closeMaster();

    // The line settings in force on the console's side, as the kernel holds them. A pty takes
    // baud rate, character size and stop bits; it refuses parity, so tests of parity look at
    // what the console asked for instead.
    struct Line {
        int baudRate = 0;  // 0 when the speed is not one of the standard rates
        int dataBits = 0;
        int stopBits = 0;
    };
    Line line() const;

private:
    int m_master = -1;
    int m_slaveKeepAlive = -1;  // keeps the pair alive while the console has not opened it
    QString m_slavePath;
};
