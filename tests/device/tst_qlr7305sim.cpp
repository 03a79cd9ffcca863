// The standalone simulator as other programs meet it: started as a process, with its options, and
// judged by a real MODBUS master, libmodbus in RTU mode, on the pseudo-terminal it prints.
// libmodbus blocks while it waits for an answer; the simulator is another process, so it serves
// meanwhile.

#include <QProcess>
#include <QTest>

#include <cerrno>
#include <memory>

#include <modbus.h>
#include "TestProgram.h"

namespace {

// Bounds each wait in start and stop, and the whole run in helpAndBadOptions; start can take
// longer in total, since each wait for output gets its own 10 seconds.
constexpr int kStartTimeoutMs = 10000;

// The simulator's process; stopped with SIGTERM, as a user's Ctrl+C or a service manager would.
class Simulator {
public:
    // Succeeds only when the process starts, prints a whole first line in time, and that line,
    // trimmed, begins with "/dev/"; the line is kept as the path even when the check fails, so
    // cleanup still stops the process.
    bool start(const QStringList& arguments = {})
    {
        m_process.start(QStringLiteral(QLR7305_SIM), arguments);
        if (!m_process.waitForStarted(kStartTimeoutMs)) {
            return false;
        }
        // Output can arrive in pieces, so this waits until a whole line is buffered; reading
        // sooner would return part of the path.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(kStartTimeoutMs)) {
                return false;
            }
        }
        m_path = QString::fromLocal8Bit(m_process.readLine().trimmed());
        return m_path.startsWith(QLatin1String("/dev/"));
    }

    // Ends it with SIGTERM; true when it ended by itself with exit code 0.
    bool stop()
    {
        // A process that had no handler for SIGTERM would end as a crash and give false here; one
        // still running when the wait runs out also gives false.
        m_process.terminate();
        return m_process.waitForFinished(kStartTimeoutMs) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    // Empty until start has read a line; cleanup goes by this to decide whether there is a process
    // to stop.
    QString path() const { return m_path; }

private:
    QProcess m_process;
    QString m_path;
};

// A MODBUS RTU master on the simulator's line.
class Master {
public:
    // Opens the line as 8N1 at the given speed for one slave address; 0 s plus 400000 µs is the
    // 400 ms after which the tests' unanswered requests end with ETIMEDOUT. With no context from
    // modbus_new_rtu the master stays unconnected.
    Master(const QString& path, int baud, int slave)
        : m_ctx(modbus_new_rtu(path.toLocal8Bit().constData(), baud, 'N', 8, 1))
    {
        if (m_ctx) {
            modbus_set_slave(m_ctx, slave);
            modbus_set_response_timeout(m_ctx, 0, 400'000);
            m_connected = modbus_connect(m_ctx) == 0;
        }
    }
    // Closing lets a later Master open the same line again at another speed, as
    // baudCodeTakesEffectWhenTheLineOpensAgain needs.
    ~Master()
    {
        if (m_ctx) {
            modbus_close(m_ctx);
            modbus_free(m_ctx);
        }
    }
    Master(const Master&) = delete;
    Master& operator=(const Master&) = delete;

    bool isConnected() const { return m_connected; }
    modbus_t* ctx() const { return m_ctx; }

    // One register, or -1 with the master's error in `error`.
    int read(int reg)
    {
        std::uint16_t value = 0;
        if (modbus_read_registers(m_ctx, reg, 1, &value) != 1) {
            error = errno;
            return -1;
        }
        return value;
    }

    // Set only on failure; after a success it still holds the last error.
    int error = 0;

private:
    modbus_t* m_ctx;
    bool m_connected = false;
};

// Requests that the device refuses, each with the exception libmodbus reports for it.
struct Refused {
    const char* name;
    // Returns what the libmodbus call returns: -1 on an exception, with errno set.
    int (*call)(modbus_t*);
    int error;
};

// The lambdas capture nothing, so each converts to the plain function pointer in call. Reads of
// registers 0 to 4 succeed, so two from 4 reach past them; the refused values lie outside the
// ranges the options also enforce, such as baud-rate codes 1 to 5.
const Refused kRefused[] = {
    {"01 read input registers", [](modbus_t* ctx) { std::uint16_t v; return modbus_read_input_registers(ctx, 0, 1, &v); }, EMBXILFUN},
    {"01 write coil", [](modbus_t* ctx) { return modbus_write_bit(ctx, 0, 1); }, EMBXILFUN},
    {"01 write registers", [](modbus_t* ctx) { const std::uint16_t v = 2; return modbus_write_registers(ctx, 3, 1, &v); }, EMBXILFUN},
    {"02 read past the map", [](modbus_t* ctx) { std::uint16_t v[2]; return modbus_read_registers(ctx, 4, 2, v); }, EMBXILADD},
    {"02 write information word", [](modbus_t* ctx) { return modbus_write_register(ctx, 2, 1); }, EMBXILADD},
    {"03 address 0", [](modbus_t* ctx) { return modbus_write_register(ctx, 0, 0); }, EMBXILVAL},
    {"03 baud-rate code 6", [](modbus_t* ctx) { return modbus_write_register(ctx, 1, 6); }, EMBXILVAL},
    {"03 sampling-rate code 4", [](modbus_t* ctx) { return modbus_write_register(ctx, 3, 4); }, EMBXILVAL},
    {"03 decimal-point code 5", [](modbus_t* ctx) { return modbus_write_register(ctx, 5, 5); }, EMBXILVAL},
};

}  // namespace

// Each test function gets its own simulator from init and loses it in cleanup, so a setting
// written in one test never reaches the next.
class TestQlr7305Sim : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readsTheRegisters();
    void writesEachSetting_data();
    void writesEachSetting();
    void newAddressAnswersNextRequest();
    void baudCodeTakesEffectWhenTheLineOpensAgain();
    void exceptions_data();
    void exceptions();
    void badCrcTimesOut();
    void broadcastWriteIsApplied();

    void optionsSetAddressAndBaudRate_data();
    void optionsSetAddressAndBaudRate();
    void helpAndBadOptions_data();
    void helpAndBadOptions();

private:
    std::unique_ptr<Simulator> m_sim;
};

void TestQlr7305Sim::init()
{
    m_sim = std::make_unique<Simulator>();
    // helpAndBadOptions starts its own processes, whose options make them exit at once; its
    // Simulator stays unstarted, and the empty path tells cleanup to skip stop.
    if (QByteArray(QTest::currentTestFunction()) != "helpAndBadOptions") {
        QVERIFY(m_sim->start());
    }
}

void TestQlr7305Sim::cleanup()
{
    // A failed stop fails the test just finished.
    if (!m_sim->path().isEmpty()) {
        QVERIFY(m_sim->stop());
    }
    m_sim.reset();
}

void TestQlr7305Sim::readsTheRegisters()
{
    Master master(m_sim->path(), 9600, 1);
    QVERIFY(master.isConnected());
    std::uint16_t words[5] = {};
    // One request for all five words; word 0 follows the reading, so only its range is checked.
    QCOMPARE(modbus_read_registers(master.ctx(), 0, 5, words), 5);
    QVERIFY2(words[0] <= 3000, qPrintable(QString::number(words[0])));  // 0 to 3.000
    QCOMPARE(words[1], std::uint16_t{0x0103});  // category 01, range code 03
    QCOMPARE(words[2], std::uint16_t{52300});   // factory number
    QCOMPARE(words[3], std::uint16_t{0x0105});  // address 01, baud-rate code 05
    QCOMPARE(words[4], std::uint16_t{0x0103});  // sampling-rate code 01, decimal-point code 03
}

// Writes go to registers 0, 1, 3 and 5, one setting each, but reads pack two settings into a word,
// so readBack names the word that shows the code. Example: code 4 written to register 1 reads back
// in register 3 as 0x0104, address 01 high and baud-rate code 04 low; sampling-rate code 3 lands
// in the high byte of register 4, giving 0x0303.
void TestQlr7305Sim::writesEachSetting_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("readBack");
    QTest::addColumn<int>("expected");
    QTest::newRow("baud-rate code") << 1 << 4 << 3 << 0x0104;
    QTest::newRow("sampling-rate code") << 3 << 3 << 4 << 0x0303;
    QTest::newRow("decimal-point code") << 5 << 1 << 4 << 0x0101;
}

void TestQlr7305Sim::writesEachSetting()
{
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(int, readBack);
    QFETCH(int, expected);

    Master master(m_sim->path(), 9600, 1);
    QVERIFY(master.isConnected());
    // modbus_write_register returns 1 when the device echoes the write.
    QCOMPARE(modbus_write_register(master.ctx(), reg, value), 1);
    QCOMPARE(master.read(readBack), expected);
}

void TestQlr7305Sim::newAddressAnswersNextRequest()
{
    Master master(m_sim->path(), 9600, 1);
    QVERIFY(master.isConnected());
    // 0xF7 is 247, the highest address the options accept; the device takes it at once, so the
    // next request to address 1 goes unanswered until the 400 ms timeout.
    QCOMPARE(modbus_write_register(master.ctx(), 0, 0xF7), 1);
    QCOMPARE(master.read(3), -1);
    QCOMPARE(master.error, ETIMEDOUT);
    modbus_set_slave(master.ctx(), 0xF7);
    // 0xF705: the new address in the high byte, the baud-rate code still 05.
    QCOMPARE(master.read(3), 0xF705);
}

void TestQlr7305Sim::baudCodeTakesEffectWhenTheLineOpensAgain()
{
    {
        Master master(m_sim->path(), 9600, 1);
        QVERIFY(master.isConnected());
        // The read that follows shows the code stored while the open line keeps its old speed.
        QCOMPARE(modbus_write_register(master.ctx(), 1, 3), 1);  // 38400
        QCOMPARE(master.read(3), 0x0103);                         // still heard at 9600
    }
    {
        // The first master closed the line at the end of its block; opened again at 38400, the
        // device answers at the new speed.
        Master master(m_sim->path(), 38400, 1);
        QCOMPARE(master.read(3), 0x0103);
    }
    // A master still at 9600 now gets no answer.
    Master old(m_sim->path(), 9600, 1);
    QCOMPARE(old.read(3), -1);
    QCOMPARE(old.error, ETIMEDOUT);
}

void TestQlr7305Sim::exceptions_data()
{
    QTest::addColumn<int>("index");
    // The row carries only the table index; exceptions looks the entry up itself.
    for (int i = 0; i < int(std::size(kRefused)); ++i) {
        QTest::newRow(kRefused[i].name) << i;
    }
}

void TestQlr7305Sim::exceptions()
{
    QFETCH(int, index);

    Master master(m_sim->path(), 9600, 1);
    QVERIFY(master.isConnected());
    // errno is read straight after the call, before read can change it.
    QCOMPARE(kRefused[index].call(master.ctx()), -1);
    QCOMPARE(errno, kRefused[index].error);
    // Nothing was changed by the refused request.
    QCOMPARE(master.read(3), 0x0105);
    // Register 4 still holds the default sampling-rate code 01 and decimal-point code 03.
    QCOMPARE(master.read(4), 0x0103);
}

// libmodbus appends the right CRC to a raw request, so a request that carries a wrong CRC of its
// own ends where the device expects its CRC; the two extra bytes are dropped at the silence.
void TestQlr7305Sim::badCrcTimesOut()
{
    Master master(m_sim->path(), 9600, 1);
    QVERIFY(master.isConnected());
    const std::uint8_t request[] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01, 0x84, 0x0B};  // the CRC is 84 0A
    // Returns the number of bytes sent; libmodbus adds its own CRC after the eight bytes given.
    QVERIFY(modbus_send_raw_request(master.ctx(), request, sizeof request) > 0);
    std::uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    // The full 400 ms passes with nothing sent back by the device.
    QCOMPARE(modbus_receive_confirmation(master.ctx(), reply), -1);
    QCOMPARE(errno, ETIMEDOUT);
    // The next valid frame is answered, so the refused one left nothing behind in the device's
    // receiver.
    QCOMPARE(master.read(1), 0x0103);
}

void TestQlr7305Sim::broadcastWriteIsApplied()
{
    // MODBUS_BROADCAST_ADDRESS is slave 0, which every device takes and none answers.
    Master master(m_sim->path(), 9600, MODBUS_BROADCAST_ADDRESS);
    QVERIFY(master.isConnected());
    // Nothing answers a broadcast; whether libmodbus waits for that is its own affair.
    modbus_write_register(master.ctx(), 5, 4);
    // Back to address 1 to read the result: register 4 now holds decimal-point code 04 beside
    // sampling-rate code 01.
    modbus_set_slave(master.ctx(), 1);
    QCOMPARE(master.read(4), 0x0104);
}

void TestQlr7305Sim::optionsSetAddressAndBaudRate_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("expected");
    // "010" giving 10 shows a leading zero does not mean octal, and "08", which octal would
    // refuse, is read as 8.
    QTest::newRow("hex") << "0x2A" << 42;
    QTest::newRow("decimal with a leading zero") << "010" << 10;
    QTest::newRow("decimal 08") << "08" << 8;
}

void TestQlr7305Sim::optionsSetAddressAndBaudRate()
{
    QFETCH(QString, address);
    QFETCH(int, expected);
    // The simulator init started is replaced by one with options; cleanup then stops the new one.
    QVERIFY(m_sim->stop());
    m_sim = std::make_unique<Simulator>();
    QVERIFY(m_sim->start({QStringLiteral("--address"), address, QStringLiteral("--baud-code"), QStringLiteral("4")}));
    Master master(m_sim->path(), 19200, expected);
    QVERIFY(master.isConnected());
    // << binds tighter than |, so the hex row expects 42 << 8 | 4 = 0x2A04: the address high,
    // baud-rate code 4 low, heard at 19200.
    QCOMPARE(master.read(3), expected << 8 | 0x04);
}

// Rows with exit code 0 write to standard output and rows with 2 to standard error; says is a
// piece that must appear there.
void TestQlr7305Sim::helpAndBadOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "--baud-code";
    QTest::newRow("--help-all") << QStringList{"--help-all"} << 0 << "--baud-code";
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "qlr7305-sim 3.";
    QTest::newRow("unknown option") << QStringList{"--speed", "9600"} << 2 << "speed";
    QTest::newRow("address 0") << QStringList{"--address", "0"} << 2 << "--address takes a number from 1 to 247";
    QTest::newRow("address 248") << QStringList{"--address", "248"} << 2 << "--address takes";
    QTest::newRow("baud-rate code 6") << QStringList{"--baud-code", "6"} << 2 << "--baud-code takes a number from 1 to 5";
    QTest::newRow("not a number") << QStringList{"--baud-code", "fast"} << 2 << "\"fast\"";
    QTest::newRow("value missing") << QStringList{"--address"} << 2 << "address";
    QTest::newRow("stray argument") << QStringList{"/dev/ttyUSB0"} << 2 << "/dev/ttyUSB0";
}

void TestQlr7305Sim::helpAndBadOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    // No Simulator here: these runs end by themselves and print no path.
    QProcess process;
    process.start(QStringLiteral(QLR7305_SIM), arguments);
    QVERIFY(process.waitForFinished(kStartTimeoutMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString output = QString::fromLocal8Bit(exitCode == 0 ? process.readAllStandardOutput()
                                                                : process.readAllStandardError());
    QVERIFY2(output.contains(says), qPrintable(output));
}

CORVANE_TEST_GUILESS_MAIN(TestQlr7305Sim)
#include "tst_qlr7305sim.moc"
