// The Telnet / RFC 2217 client layer fed what a server sends.
//
// Input: the cuts (FuzzInput.h), then the server's bytes.
// Invariants, beyond no crash and no sanitizer report:
//   - decoding the bytes cut into chunks gives the same serial data, the same answers to the
//     server, the same COM-PORT-OPTION replies, the same verdict on COM-PORT-OPTION and the same
//     failure as decoding them whole;
//   - the codec never sends more bytes back than it was given (a server cannot make it grow its
//     answers), and gives no more serial data than bytes came;
//   - the serial data, escaped as the console writes it and decoded by a fresh codec, is itself
//     with each CR NUL read as CR (a fresh codec has no BINARY yet), with nothing to answer;
//   - a COM-PORT-OPTION command made of the first bytes of the input decodes to that command
//     and value.

#include <QByteArray>

#include "FuzzInput.h"
#include "platform/serial/TelnetCodec.h"

using platform::serial::TelnetCodec;

namespace {

struct Decoded {
    TelnetCodec::Output out;
    TelnetCodec::ComPortState state;
    bool failed;
};

Decoded Decode(const std::vector<fuzz::ByteSpan>& chunks)
{
    TelnetCodec codec;
    codec.start();
    Decoded d{};
    for (const fuzz::ByteSpan chunk : chunks) {
        codec.feed(QByteArrayView(chunk.data(), qsizetype(chunk.size())), d.out);
    }
    d.state = codec.comPortState();
    d.failed = codec.failed();
    return d;
}

QByteArray Bytes(fuzz::ByteSpan span)
{
    return QByteArray(reinterpret_cast<const char*>(span.data()), qsizetype(span.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const fuzz::ByteSpan stream = input.rest();

    const Decoded whole = Decode({stream});
    const Decoded cut = Decode(input.chunks(stream));
    FUZZ_CHECK(cut.out.data == whole.out.data);
    FUZZ_CHECK(cut.out.reply == whole.out.reply);
    FUZZ_CHECK(cut.out.comPort == whole.out.comPort);
    FUZZ_CHECK(cut.state == whole.state);
    FUZZ_CHECK(cut.failed == whole.failed);

    FUZZ_CHECK(std::size_t(whole.out.reply.size()) <= stream.size());
    FUZZ_CHECK(std::size_t(whole.out.data.size()) <= stream.size());

    const QByteArray escaped = TelnetCodec::escape(whole.out.data);
    const Decoded back = Decode({fuzz::ByteSpan(reinterpret_cast<const std::uint8_t*>(escaped.constData()),
                                                std::size_t(escaped.size()))});
    QByteArray folded = whole.out.data;
    folded.replace(QByteArrayView("\r\0", 2), QByteArrayView("\r", 1));
    FUZZ_CHECK(back.out.data == folded);
    FUZZ_CHECK(back.out.reply.isEmpty());
    FUZZ_CHECK(back.out.comPort.isEmpty());
    FUZZ_CHECK(!back.failed);

    if (!stream.empty()) {
        const std::uint8_t command = stream[0];
        const QByteArray value = Bytes(stream.subspan(1, std::min<std::size_t>(stream.size() - 1,
                                                                               TelnetCodec::kMaxSubnegotiation - 1)));
        const QByteArray wire = TelnetCodec::comPortCommand(command, value);
        const Decoded reply = Decode({fuzz::ByteSpan(reinterpret_cast<const std::uint8_t*>(wire.constData()),
                                                     std::size_t(wire.size()))});
        FUZZ_CHECK(reply.out.comPort.size() == 1);
        FUZZ_CHECK(reply.out.comPort.front() == (TelnetCodec::ComPortReply{command, value}));
        FUZZ_CHECK(reply.out.data.isEmpty());
    }
    return 0;
}
