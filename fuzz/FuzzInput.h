#pragma once
// What the fuzz targets share: reading an input as a few choices followed by a stream of bytes,
// cutting that stream into chunks the way the input says, and stopping loudly when an invariant
// breaks.
//
// An input starts with its cuts: one byte n, then n % 9 bytes, each the length (0 to 63) of the
// next chunk, the lengths taken in turn until the stream is used up; no lengths (or only zeros)
// cut the stream one byte at a time. A target reads its own choices after the cuts; what is left
// is the stream. Every byte an input lacks reads as 0, so any input is a valid one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace fuzz {

// Ends the run with what broke: libFuzzer keeps the input as a finding, the replay test fails.
[[noreturn]] inline void Broken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::fuzz::Broken(#condition, __FILE__, __LINE__))

using ByteSpan = std::span<const std::uint8_t>;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_rest(data, size)
    {
        const std::size_t count = byte() % 9;
        for (std::size_t i = 0; i < count; ++i) {
            m_cuts.push_back(byte() % 64);
        }
        if (std::all_of(m_cuts.begin(), m_cuts.end(), [](std::size_t n) { return n == 0; })) {
            m_cuts.assign(1, 1);
        }
    }

    std::uint8_t byte()
    {
        if (m_rest.empty()) {
            return 0;
        }
        const std::uint8_t b = m_rest.front();
        m_rest = m_rest.subspan(1);
        return b;
    }
    // At most `n` bytes.
    ByteSpan take(std::size_t n)
    {
        const ByteSpan taken = m_rest.first(std::min(n, m_rest.size()));
        m_rest = m_rest.subspan(taken.size());
        return taken;
    }
    ByteSpan rest() const { return m_rest; }

    // `stream` cut by the input's lengths; empty chunks included, where a length is 0.
    std::vector<ByteSpan> chunks(ByteSpan stream) const
    {
        std::vector<ByteSpan> out;
        std::size_t at = 0;
        for (std::size_t i = 0; at < stream.size(); i = (i + 1) % m_cuts.size()) {
            const std::size_t n = std::min(m_cuts[i], stream.size() - at);
            out.push_back(stream.subspan(at, n));
            at += n;
        }
        return out;
    }

private:
    ByteSpan m_rest;
    std::vector<std::size_t> m_cuts;
};

}  // namespace fuzz
